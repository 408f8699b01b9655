/*
 * Checks how CVertexBufferManager and CIndexBufferManager pack ranges (CManagedBuffer) into shared
 * device buffers on the recording device. The tests cover which ranges share a buffer, how buffers
 * grow, what an update writes, and how ranges survive release, reset, failed creation and the
 * removal of their pool. The tests create ranges through the pools' Instance() and place them by
 * calling GetBuffer or Update. They then check offsets, sizes and the recorded device calls. Read
 * and Scribble lock a buffer directly to see which bytes an upload touched.
 */
#include "BoundDeviceTest.h"
#include "Engine/BufferManager.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using VertexRange = CVertexBufferManager::CManagedBuffer;
using IndexRange = CIndexBufferManager::CManagedBuffer;
using Bytes = std::vector<std::uint8_t>;

const DWORD kFvf20 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE; // 0x44: 20-byte vertices

void Fill(VertexRange& range, std::uint8_t value)
{
    // Overwrites every byte of the range with one value through its own Lock, not the device
    // buffer's.
    std::memset(range.Lock(true), value, range.GetSize());
}

// An empty result on a null buffer or a failed lock makes the comparison in the test fail rather
// than crash.
Bytes Read(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size)
{
    Bytes bytes;
    void* data = nullptr;
    if (buffer && SUCCEEDED(buffer->Lock(offset, size, &data, D3DLOCK_READONLY))) {
        bytes.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        buffer->Unlock();
    }
    return bytes;
}

void Scribble(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, std::uint8_t value)
{
    void* data = nullptr;
    // ASSERT_EQ in a void helper returns only from the helper; the test itself continues.
    ASSERT_EQ(buffer->Lock(offset, size, &data, 0), D3D_OK);
    std::memset(data, value, size);
    buffer->Unlock();
}

Bytes Repeat(std::uint8_t value, UINT size)
{
    return Bytes(size, value);
}

class BufferPools : public BoundDeviceTest
{
protected:
    CVertexBufferManager& Vertices() { return *CVertexBufferManager::Instance(); }
    CIndexBufferManager& Indices() { return *CIndexBufferManager::Instance(); }
    // Ranges of 20-byte vertices with usage 0, in system memory by default, so they share a buffer
    // unless startNew is set.
    std::shared_ptr<VertexRange> Vertex(UINT size, bool startNew = false, D3DPOOL pool = D3DPOOL_SYSTEMMEM)
    {
        return Vertices().CreateBuffer(size, kFvf20, 0, pool, startNew, "test vertices");
    }
    const DeviceStateManager::VideoMemoryAccount& Account() { return Manager().GetVideoMemoryAccount(); }
};

TEST_F(BufferPools, RangesOfOneFormatUsageAndPoolShareOneBufferBackToBack)
{
    auto first = Vertices().CreateBuffer(80, kFvf20, 0x208, D3DPOOL_DEFAULT, false, "first");
    auto second = Vertices().CreateBuffer(80, kFvf20, 0x208, D3DPOOL_DEFAULT, false, "second");
    EXPECT_EQ(first->GetElementSize(), 20u);
    EXPECT_EQ(first->GetElementCount(), 4u);
    EXPECT_EQ(first->GetName(), "first");
    // Creating a range assigns it a buffer and an offset but no device buffer. GetBuffer below
    // triggers the single CreateVertexBuffer.
    EXPECT_EQ(first->CurrentBuffer(), nullptr); // placed at the first update only

    ASSERT_NE(first->GetBuffer(), nullptr);
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(first->GetOffset(), 0u);
    EXPECT_EQ(second->GetOffset(), 80u);
    ASSERT_EQ(Vertices().GetSharedBufferCount(), 1u);
    // The needed size is the two ranges back to back, 80 + 80. The allocation is a whole growth
    // step, and the last device record carries that size.
    EXPECT_EQ(Vertices().GetSharedBuffer(0).GetNeededSize(), 160u);
    EXPECT_EQ(Vertices().GetSharedBuffer(0).GetAllocatedSize(), 100000u);
    ASSERT_EQ(Count(Call::CreateVertexBuffer), 1u);
    EXPECT_EQ(Device().Records().back().value, 100000u);
}

TEST_F(BufferPools, BuffersGrowInWholeStepsWithRoomToSpare)
{
    struct Case
    {
        UINT bytes;
        UINT expected;
    };
    // The expected sizes are whole steps of 100000 bytes, 5000 of these vertices. An exact fit
    // still gets another step: 100000 bytes need 200000, while 199980 (9999 vertices) fit in
    // 200000.
    const Case vertexCases[] = {{160, 100000}, {99999, 100000}, {100000, 200000}, {199980, 200000}};
    for (const Case& c : vertexCases) {
        auto range = Vertex(c.bytes, true);
        range->Update();
        const auto& info = Vertices().GetSharedBuffer(Vertices().GetSharedBufferCount() - 1);
        EXPECT_EQ(info.GetAllocatedSize(), c.expected) << c.bytes << " bytes";
    }

    auto small16 = Indices().CreateBuffer(600, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "small");
    auto large16 = Indices().CreateBuffer(3000000, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "1.5M indices");
    auto small32 = Indices().CreateBuffer(400, D3DFMT_INDEX32, 0, D3DPOOL_SYSTEMMEM, false, "32-bit");
    ASSERT_EQ(Indices().GetSharedBufferCount(), 3u); // the large range fits no shared buffer
    small16->Update();
    large16->Update();
    small32->Update();
    // Index steps are counted in indices: 40000 indices is 80000 bytes at 16 bits and 160000 bytes
    // at 32 bits. 1.5 million indices is 37.5 steps, rounded up to 38, which gives 3040000 bytes.
    EXPECT_EQ(Indices().GetSharedBuffer(0).GetAllocatedSize(), 80000u);
    EXPECT_EQ(Indices().GetSharedBuffer(1).GetAllocatedSize(), 3040000u);
    EXPECT_EQ(Indices().GetSharedBuffer(2).GetAllocatedSize(), 160000u);
    EXPECT_EQ(large16->GetOffset(), 0u);
}

TEST_F(BufferPools, ASharedIndexBufferHoldsAtMostAMillionIndices)
{
    auto big = Indices().CreateBuffer(999999 * 2, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "big");
    auto two = Indices().CreateBuffer(2 * 2, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "two");
    auto one = Indices().CreateBuffer(1 * 2, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "one");
    // "big" plus "two" would exceed one million indices, so "two" opens a second buffer. "one"
    // fills the first buffer to exactly 1000000 and joins it behind "big", even though it was
    // created later.
    ASSERT_EQ(Indices().GetSharedBufferCount(), 2u);
    EXPECT_EQ(Indices().GetSharedBuffer(0).GetElementCount(), 1000000u);
    EXPECT_EQ(Indices().GetSharedBuffer(1).GetElementCount(), 2u);
    EXPECT_EQ(one->GetBuffer(), big->GetBuffer());
    EXPECT_EQ(one->GetOffset(), 999999u * 2);
    EXPECT_NE(two->GetBuffer(), big->GetBuffer());
}

TEST_F(BufferPools, RangesShareOnlyWhenKeyUsageAndPoolAllMatch)
{
    struct Case
    {
        D3DFORMAT format;
        DWORD usage;
        D3DPOOL pool;
        bool shares;
        UINT elementSize;
    };
    // Each case differs from "base" in one property, except the last. D3DFMT_UNKNOWN is expected
    // to give 4-byte elements and its own buffer.
    const Case cases[] = {
        {D3DFMT_INDEX32, 0, D3DPOOL_SYSTEMMEM, false, 4},
        {D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_SYSTEMMEM, false, 2},
        {D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, 2},
        {D3DFMT_UNKNOWN, 0, D3DPOOL_SYSTEMMEM, false, 4},
        {D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, true, 2},
    };
    auto base = Indices().CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "base");
    for (const Case& c : cases) {
        // Counted relative to before, since the previous case's range is released at the end of
        // each loop pass.
        const std::size_t before = Indices().GetSharedBufferCount();
        auto range = Indices().CreateBuffer(64, c.format, c.usage, c.pool, false, "other");
        EXPECT_EQ(Indices().GetSharedBufferCount(), c.shares ? before : before + 1)
            << "format " << c.format << " usage " << c.usage << " pool " << c.pool;
        EXPECT_EQ(range->GetElementSize(), c.elementSize);
    }
}

TEST_F(BufferPools, StartNewOpensABufferThatLaterRangesMayJoin)
{
    auto older = Vertex(40);
    // startNew opens a second buffer even though "older" has room, and the new range starts at
    // offset 0 there.
    auto fresh = Vertex(40, true);
    auto later = Vertex(40);
    ASSERT_EQ(Vertices().GetSharedBufferCount(), 2u);
    EXPECT_EQ(later->GetBuffer(), older->GetBuffer()); // the first match in creation order
    EXPECT_EQ(fresh->GetOffset(), 0u);

    // With no older match, a later range joins the buffer the start-new range opened.
    auto index32 = Indices().CreateBuffer(40, D3DFMT_INDEX32, 0, D3DPOOL_SYSTEMMEM, false, "32");
    auto fresh16 = Indices().CreateBuffer(40, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, true, "16 new");
    auto later16 = Indices().CreateBuffer(40, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "16");
    ASSERT_EQ(Indices().GetSharedBufferCount(), 2u);
    EXPECT_EQ(later16->GetBuffer(), fresh16->GetBuffer());
    EXPECT_EQ(fresh16->GetOffset(), 0u);
    EXPECT_EQ(later16->GetOffset(), 40u);
}

TEST_F(BufferPools, WithoutStreamOffsetsEveryRangeHasItsOwnBuffer)
{
    D3DCAPS9 real;
    Real()->GetDeviceCaps(&real);
    ASSERT_TRUE(real.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    // The real device is asserted to support stream offsets, so the overridden caps are what turn
    // sharing off.
    Device().OverrideCaps().DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;

    auto a = Vertex(40);
    auto b = Vertex(40);
    auto c = Indices().CreateBuffer(40, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "indices");
    auto d = Indices().CreateBuffer(40, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "indices");
    // Without stream offsets every range needs offset 0, so the index pool stops sharing as well.
    EXPECT_EQ(Vertices().GetSharedBufferCount(), 2u);
    EXPECT_EQ(Indices().GetSharedBufferCount(), 2u);
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_EQ(d->GetOffset(), 0u);
}

TEST_F(BufferPools, AStaticUpdateRewritesOnlyTheDirtySpanAndADeadRangePacksTheBuffer)
{
    auto a = Vertex(100);
    auto b = Vertex(60);
    // Offsets 0, 100 and 160 in one 200-byte span.
    auto c = Vertex(40);
    Fill(*a, 0xA1);
    Fill(*b, 0xB1);
    Fill(*c, 0xC1);
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    // GetBuffer on "a" uploaded every range of the buffer, so b and c are already filled.
    EXPECT_TRUE(b->IsUploaded());
    EXPECT_TRUE(c->IsUploaded());
    // Marks outside B's bytes: an upload that touched them would overwrite the marks.
    Scribble(buffer, 0, 100, 0xEE);
    Scribble(buffer, 160, 40, 0xEE);

    Fill(*b, 0xB2);
    // Update rewrites only B's 60 bytes, so both marked spans stay 0xEE.
    b->Update();
    EXPECT_EQ(Read(buffer, 0, 100), Repeat(0xEE, 100));
    EXPECT_EQ(Read(buffer, 100, 60), Repeat(0xB2, 60));
    EXPECT_EQ(Read(buffer, 160, 40), Repeat(0xEE, 40));
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(c->GetOffset(), 160u);

    // Dropping B leaves a gap. The next update packs the buffer: C moves from 160 to 100 and takes
    // its bytes along. This gives 140 needed bytes (7 vertices), 2 entries and no new device
    // buffer.
    b.reset();
    Fill(*a, 0xA2);
    a->Update();
    const auto& info = Vertices().GetSharedBuffer(0);
    EXPECT_EQ(a->GetBuffer(), buffer);
    EXPECT_EQ(c->GetOffset(), 100u);
    EXPECT_EQ(info.GetNeededSize(), 140u);
    EXPECT_EQ(info.GetElementCount(), 7u);
    EXPECT_EQ(info.GetEntryCount(), 2u);
    EXPECT_EQ(info.GetAllocatedSize(), 100000u);
    EXPECT_EQ(Read(buffer, 0, 100), Repeat(0xA2, 100));
    EXPECT_EQ(Read(buffer, 100, 40), Repeat(0xC1, 40));
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 1u);
}

TEST_F(BufferPools, ADynamicBufferIsRewrittenWholeWithDiscardWhenOneRangeChanges)
{
    // A discarding lock gives the driver a fresh buffer: a partial write would lose the other
    // ranges on real drivers, so the whole buffer is written again.
    Device().RecordVertexBufferLocks(true);
    const DWORD dynamic = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    auto a = Vertices().CreateBuffer(100, kFvf20, dynamic, D3DPOOL_DEFAULT, false, "a");
    auto b = Vertices().CreateBuffer(60, kFvf20, dynamic, D3DPOOL_DEFAULT, false, "b");
    auto c = Vertices().CreateBuffer(40, kFvf20, dynamic, D3DPOOL_DEFAULT, false, "c");
    ASSERT_NE(a->GetBuffer(), nullptr);
    ASSERT_EQ(Vertices().GetSharedBufferCount(), 1u);

    Fill(*b, 0xB2);
    Device().ClearRecords();
    b->Update();
    // One whole-buffer lock from 0 over all 200 needed bytes (100 + 60 + 40), with
    // D3DLOCK_DISCARD, and no lock of B's span alone.
    const std::vector<RecordingDevice::Record> expected = {{Call::LockVertexBuffer, 0, 200, D3DLOCK_DISCARD}};
    EXPECT_EQ(Device().Records(), expected);
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_TRUE(c->IsUploaded());
}

TEST_F(BufferPools, ARangeJoiningABufferWithRoomIsWrittenBehindTheOthers)
{
    auto a = Vertex(100);
    Fill(*a, 0xA1);
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    Scribble(buffer, 0, 100, 0xEE);

    auto b = Vertex(60);
    Fill(*b, 0xB1);
    EXPECT_EQ(b->GetBuffer(), buffer);
    // B is placed behind A at 100, and writing it leaves A's marked bytes untouched.
    EXPECT_EQ(b->GetOffset(), 100u);
    EXPECT_EQ(Read(buffer, 0, 100), Repeat(0xEE, 100));
    EXPECT_EQ(Read(buffer, 100, 60), Repeat(0xB1, 60));
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 1u);

    // An uploaded range costs no device call.
    Device().ClearRecords();
    b->Update();
    EXPECT_EQ(b->GetBuffer(), buffer);
    EXPECT_TRUE(Device().Records().empty());
}

TEST_F(BufferPools, AfterTheReleaseHookOneUpdateRefillsEveryRangeOfTheBuffer)
{
    const DWORD accountBefore = Account().vertexBuffers;
    auto a = Vertex(100);
    auto b = Vertex(60);
    Fill(*a, 0xA1);
    Fill(*b, 0xB1);
    a->Update();
    // The video-memory account is charged the allocated 100000 bytes, not the 160 needed.
    EXPECT_EQ(Account().vertexBuffers - accountBefore, 100000u);

    // Releasing drops the device buffer and its charge, but keeps each range's data and the
    // layout, with 160 bytes still needed.
    Vertices().ReleaseDeviceResources();
    EXPECT_EQ(a->CurrentBuffer(), nullptr);
    EXPECT_EQ(b->CurrentBuffer(), nullptr);
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_FALSE(b->IsUploaded());
    EXPECT_EQ(Account().vertexBuffers, accountBefore);
    EXPECT_EQ(Vertices().GetSharedBuffer(0).GetNeededSize(), 160u);

    Device().ClearRecords();
    // GetBuffer on B alone recreates the buffer with one call and refills A too, each at its old
    // offset.
    IDirect3DVertexBuffer9* buffer = b->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 1u);
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_EQ(a->CurrentBuffer(), buffer);
    EXPECT_EQ(Read(buffer, 0, 100), Repeat(0xA1, 100));
    EXPECT_EQ(Read(buffer, 100, 60), Repeat(0xB1, 60));
}

TEST_F(BufferPools, RangesKeepTheirDataAcrossADeviceReset)
{
    auto vertices = Vertex(100, false, D3DPOOL_DEFAULT);
    auto more = Vertex(60, false, D3DPOOL_DEFAULT);
    auto indices = Indices().CreateBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "indices");
    Fill(*vertices, 0x5A);
    Fill(*more, 0x6B);
    const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices->Lock(true), quad, sizeof(quad));
    ASSERT_NE(vertices->GetBuffer(), nullptr);
    ASSERT_NE(indices->GetBuffer(), nullptr);

    D3DPRESENT_PARAMETERS pp = SharedRealDevice().PresentParameters();
    // A reset drops the default-pool buffers. GetBuffer on "more" recreates the vertex buffer, and
    // the data of "vertices" comes back with it.
    ASSERT_TRUE(Manager().ResetDevice(&pp));
    EXPECT_EQ(vertices->CurrentBuffer(), nullptr);
    EXPECT_EQ(indices->CurrentBuffer(), nullptr);

    IDirect3DVertexBuffer9* buffer = more->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Read(buffer, vertices->GetOffset(), 100), Repeat(0x5A, 100));
    EXPECT_EQ(Read(buffer, more->GetOffset(), 60), Repeat(0x6B, 60));
    IDirect3DIndexBuffer9* indexBuffer = indices->GetBuffer();
    ASSERT_NE(indexBuffer, nullptr);
    void* data = nullptr;
    // Index data is checked through a raw lock because Read takes only vertex buffers.
    ASSERT_EQ(indexBuffer->Lock(indices->GetOffset(), sizeof(quad), &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, quad, sizeof(quad)), 0);
    indexBuffer->Unlock();
}

TEST_F(BufferPools, AFailedCreationIsLoggedAndRetriedAtTheNextUpdate)
{
    auto range = Vertex(100);
    Fill(*range, 0x33);
    // The next CreateVertexBuffer fails. Fill's Lock did not create a buffer, so the GetBuffer
    // below is what fails.
    Device().ScriptResult(Call::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    const DWORD accountBefore = Account().vertexBuffers;
    const std::size_t logBefore = g_Log.GetText().size();

    EXPECT_EQ(range->GetBuffer(), nullptr);
    EXPECT_FALSE(range->IsUploaded());
    EXPECT_EQ(Account().vertexBuffers, accountBefore);
    const std::string logged = g_Log.GetText().substr(logBefore);
    EXPECT_NE(logged.find("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                          "4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"),
              std::string::npos)
        << logged;

    // The second GetBuffer retries. The total of 2 creations is the failed call and this
    // successful one.
    IDirect3DVertexBuffer9* buffer = range->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Read(buffer, 0, 100), Repeat(0x33, 100));
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 2u);
}

TEST_F(BufferPools, IndexCreationFailureNamesTheIndexPool)
{
    auto range = Indices().CreateBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "indices");
    Device().ScriptResult(Call::CreateIndexBuffer, E_OUTOFMEMORY);
    const std::size_t logBefore = g_Log.GetText().size();
    EXPECT_EQ(range->GetBuffer(), nullptr);
    // The log line names the index pool's class, so the two pools' failures can be told apart.
    EXPECT_NE(g_Log.GetText().substr(logBefore).find(
                  "FAILED to create buffer: CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,"
                  "40000>::TBufferInfo::UpdateManagedBuffers (E_OUTOFMEMORY)\n"),
              std::string::npos);
}

TEST_F(BufferPools, AnEmptyRangeOfItsOwnNeverGetsABuffer)
{
    // A zero-size range in a buffer of its own needs no bytes, so no device buffer is created.
    auto empty = Vertex(0, true);
    EXPECT_EQ(empty->GetBuffer(), nullptr);
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 0u);
}

TEST_F(BufferPools, RangesOutliveTheirPoolWithoutABuffer)
{
    auto range = Vertex(40);
    Fill(*range, 0x44);
    ASSERT_NE(range->GetBuffer(), nullptr);

    // After the pool is unset, the range keeps its own copy of the data: Lock still returns the
    // 0x44 bytes. GetBuffer and Update yield no device buffer.
    CVertexBufferManager::SetInstance(nullptr);
    EXPECT_EQ(CVertexBufferManager::CurrentInstance(), nullptr);
    EXPECT_EQ(range->GetBuffer(), nullptr);
    const auto* data = static_cast<const std::uint8_t*>(range->Lock(true));
    EXPECT_EQ(Bytes(data, data + 40), Repeat(0x44, 40));
    range->Update();
    EXPECT_EQ(range->CurrentBuffer(), nullptr);

    // A new pool starts empty.
    EXPECT_EQ(Vertices().GetSharedBufferCount(), 0u);
}

} // namespace
