/*
 * Packs many small vertex or index ranges into shared Direct3D buffers. CreateBuffer gives each
 * caller a CManagedBuffer with an aligned, zeroed system-memory copy. It adds that range to the
 * first TBufferInfo with the same key, usage and pool that has room under MaxElements, or to a new
 * one. Callers write through Lock; GetBuffer and GetOffset then run UpdateManagedBuffers. That
 * update grows the device buffer when needed and copies dirty ranges into it at consecutive
 * offsets. A TBufferInfo holds its ranges weakly, so a dropped range is packed out at a later
 * update.
 */
#include "Engine/BufferManager.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <d3dx9.h>

#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr std::size_t kCopyAlignment = 16;

// Chooses the vertex or index branch of the helpers below at compile time.
template <class TBuffer> constexpr bool kIsVertexPool = std::is_same_v<TBuffer, IDirect3DVertexBuffer9*>;

template <class TBuffer, class TKey> UINT ElementSize(TKey key)
{
    // Vertex sizes come from the FVF code; every index format other than 16-bit counts as 4 bytes.
    if constexpr (kIsVertexPool<TBuffer>)
        return D3DXGetFVFVertexSize(key);
    else
        return key == D3DFMT_INDEX16 ? 2 : 4;
}

template <class TBuffer, class TKey>
HRESULT CreateDeviceBuffer(UINT length, DWORD usage, TKey key, D3DPOOL pool, TBuffer* buffer)
{
    if constexpr (kIsVertexPool<TBuffer>)
        return DeviceStateManager::Instance().CreateVertexBuffer(length, usage, key, pool, buffer);
    else
        return DeviceStateManager::Instance().CreateIndexBuffer(length, usage, key, pool, buffer);
}

template <class TBuffer> void ReleaseAccountedBytes(UINT bytes)
{
    // Zero bytes need no accounting, and the device manager is not called once IsAlive reports
    // false.
    if (bytes == 0 || !DeviceStateManager::IsAlive())
        return;
    if constexpr (kIsVertexPool<TBuffer>)
        DeviceStateManager::Instance().ReleaseVertexBufferBytes(bytes);
    else
        DeviceStateManager::Instance().ReleaseIndexBufferBytes(bytes);
}

template <class TBuffer> const char* UpdateFunctionText()
{
    if constexpr (kIsVertexPool<TBuffer>)
        return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
               "UpdateManagedBuffers";
    else
        return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
               "UpdateManagedBuffers";
}

template <class TPool> std::unique_ptr<TPool>& InstanceSlot()
{
    // Each instantiation has its own slot, so the vertex and index pools keep separate instances.
    static std::unique_ptr<TPool> slot;
    return slot;
}

} // namespace

#define BUFFER_MANAGER_TEMPLATE template <class TBuffer, class TKey, unsigned long MaxElements, unsigned long GrowStep>
#define BUFFER_MANAGER CBufferManager<TBuffer, TKey, MaxElements, GrowStep>

// ---- CManagedBuffer ----

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::CManagedBuffer::AlignedFree::operator()(unsigned char* data) const
{
    ::operator delete[](data, std::align_val_t(kCopyAlignment));
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::CManagedBuffer::CManagedBuffer(UINT size, TKey key, DWORD usage, D3DPOOL pool, const char* name)
    : m_pData(static_cast<unsigned char*>(::operator new[](size, std::align_val_t(kCopyAlignment)))), m_nSize(size),
      m_Key(key), m_dwUsage(usage), m_Pool(pool), m_nElementSize(ElementSize<TBuffer, TKey>(key)),
      m_nElementCount(m_nElementSize ? size / m_nElementSize : 0), m_strName(name ? name : "")
{
    std::memset(m_pData.get(), 0, size);
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::CManagedBuffer::~CManagedBuffer() = default;

BUFFER_MANAGER_TEMPLATE
void* BUFFER_MANAGER::CManagedBuffer::Lock(bool markDirty)
{
    // Only a lock that marks the range dirty makes the next Update copy this range again.
    if (markDirty)
        m_bUploaded = false;
    return m_pData.get();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::CManagedBuffer::Update()
{
    if (m_bUploaded)
        return;
    // Once its TBufferInfo no longer exists, the range is not uploaded.
    if (std::shared_ptr<TBufferInfo> info = m_Info.lock())
        info->UpdateManagedBuffers();
}

BUFFER_MANAGER_TEMPLATE
TBuffer BUFFER_MANAGER::CManagedBuffer::GetBuffer()
{
    // Updates first so the returned buffer matches the range's latest data and placement.
    Update();
    return CurrentBuffer();
}

BUFFER_MANAGER_TEMPLATE
UINT BUFFER_MANAGER::CManagedBuffer::GetOffset()
{
    Update();
    return m_nOffset;
}

// ---- TBufferInfo ----

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::TBufferInfo::TBufferInfo(const std::shared_ptr<CManagedBuffer>& first)
    : m_nNeededSize(first->m_nSize), m_dwUsage(first->m_dwUsage), m_Pool(first->m_Pool), m_Key(first->m_Key),
      m_nElementSize(first->m_nElementSize), m_nElementCount(first->m_nElementCount)
{
    m_Ranges.push_back(first);
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::TBufferInfo::~TBufferInfo()
{
    if (m_pBuffer)
        m_pBuffer->Release();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::ReleaseBuffer()
{
    // Hands back the bytes counted for this buffer, so the device manager's tally matches what is
    // still allocated.
    ReleaseAccountedBytes<TBuffer>(m_nAllocatedSize);
    m_nAllocatedSize = 0;
    ReleaseAndClear(m_pBuffer);
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::UpdateManagedBuffers()
{
    using RangeIterator = typename std::list<std::weak_ptr<CManagedBuffer>>::iterator;

    // With every range gone, the device buffer is freed and both totals drop to zero.
    if (m_Ranges.empty()) {
        ReleaseBuffer();
        m_nNeededSize = 0;
        m_nElementCount = 0;
        return;
    }

    bool newBuffer = false;
    if (m_nNeededSize > m_nAllocatedSize) {
        ReleaseBuffer();
        // Whole steps with at least one byte to spare, so later ranges usually fit.
        const unsigned long long step = static_cast<unsigned long long>(m_nElementSize ? m_nElementSize : 1) * GrowStep;
        // For 12-byte vertices with GrowStep 5000 the step is 60,000 bytes: a need of 59,999 gives
        // 60,000 bytes, and a need of 60,000 gives 120,000.
        const unsigned long long length = (m_nNeededSize / step + 1) * step;
        HRESULT result = E_OUTOFMEMORY;
        // A length that does not fit a UINT is not requested and is reported as out of memory.
        if (length <= 0xFFFFFFFFull)
            result = CreateDeviceBuffer<TBuffer, TKey>(static_cast<UINT>(length), m_dwUsage, m_Key, m_Pool, &m_pBuffer);
        if (SUCCEEDED(result) && m_pBuffer) {
            m_nAllocatedSize = static_cast<UINT>(length);
        } else {
            m_pBuffer = nullptr;
            LogPrintf(&g_Log, "FAILED to create buffer: %s (%s)\n", UpdateFunctionText<TBuffer>(),
                      GetDXErrorName(result));
            // Ranges drop their old buffer pointer; with nothing allocated, the next update tries
            // to create the buffer again.
            for (const std::weak_ptr<CManagedBuffer>& entry : m_Ranges)
                if (std::shared_ptr<CManagedBuffer> range = entry.lock())
                    range->m_pBuffer = nullptr;
        }
        newBuffer = true;
    }
    if (!m_pBuffer)
        return;

    const bool dynamic = (m_dwUsage & D3DUSAGE_DYNAMIC) != 0;
    const DWORD lockFlags = dynamic ? D3DLOCK_DISCARD : 0;

    // The span of the buffer to rewrite and the ranges to copy into it: everything, or from
    // the first dirty range to the last one (to the end when a range joined since last time).
    UINT spanStart = 0;
    UINT spanEnd = m_nNeededSize;
    RangeIterator first = m_Ranges.begin();
    RangeIterator last = m_Ranges.end();
    // Only an existing static buffer is partly rewritten; a new or dynamic one gets every range
    // from offset 0, dynamic ones under D3DLOCK_DISCARD.
    if (!newBuffer && !dynamic) {
        UINT offset = 0;
        bool dirtySeen = false;
        bool toEnd = false;
        for (RangeIterator it = m_Ranges.begin(); it != m_Ranges.end(); ++it) {
            std::shared_ptr<CManagedBuffer> range = it->lock();
            if (!range) {
                // A range died: rewrite and pack the whole buffer.
                spanStart = 0;
                spanEnd = m_nNeededSize;
                first = m_Ranges.begin();
                dirtySeen = true;
                toEnd = true;
                break;
            }
            // A range not yet placed in this buffer is written together with everything after it,
            // to the end of the needed size.
            if (!range->m_pBuffer) {
                if (!dirtySeen) {
                    first = it;
                    spanStart = offset;
                }
                dirtySeen = true;
                spanEnd = m_nNeededSize;
                toEnd = true;
                break;
            }
            // Example: ranges of 100, 200 and 300 bytes with only the middle one dirty give a span
            // from 100 to 300; if the third were also dirty, the span would end at 600.
            if (!range->m_bUploaded) {
                if (!dirtySeen) {
                    first = it;
                    spanStart = offset;
                    dirtySeen = true;
                }
                spanEnd = offset + range->m_nSize;
                last = std::next(it);
            }
            offset += range->m_nSize;
        }
        // Nothing is dirty, so the buffer already holds every range.
        if (!dirtySeen)
            return;
        if (toEnd)
            last = m_Ranges.end();
    }

    unsigned char* locked = nullptr;
    // A zero-length span locks nothing, but the ranges are still placed and marked uploaded.
    if (spanEnd > spanStart) {
        void* data = nullptr;
        if (FAILED(m_pBuffer->Lock(spanStart, spanEnd - spanStart, &data, lockFlags)) || !data)
            return;
        locked = static_cast<unsigned char*>(data);
    }

    bool removed = false;
    UINT position = 0;
    // Copies the ranges back to back from spanStart and records each one's offset; dead ranges met
    // on the way are unlinked, so the ranges after them move down.
    for (RangeIterator it = first; it != last;) {
        std::shared_ptr<CManagedBuffer> range = it->lock();
        if (!range) {
            it = m_Ranges.erase(it);
            removed = true;
            continue;
        }
        range->m_nOffset = spanStart + position;
        range->m_pBuffer = m_pBuffer;
        if (locked && range->m_nSize)
            std::memcpy(locked + position, range->m_pData.get(), range->m_nSize);
        range->m_bUploaded = true;
        position += range->m_nSize;
        ++it;
    }
    if (locked)
        m_pBuffer->Unlock();

    // Once a range has been unlinked, the totals are recounted from the live ranges.
    if (removed) {
        // The buffer keeps its length; only the bookkeeping shrinks.
        m_nNeededSize = 0;
        m_nElementCount = 0;
        for (const std::weak_ptr<CManagedBuffer>& entry : m_Ranges)
            if (std::shared_ptr<CManagedBuffer> range = entry.lock()) {
                m_nNeededSize += range->m_nSize;
                m_nElementCount += range->m_nElementCount;
            }
    }
}

// ---- CBufferManager ----

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER* BUFFER_MANAGER::Instance()
{
    // Made on first use unless SetInstance has put one in place.
    std::unique_ptr<CBufferManager>& slot = InstanceSlot<CBufferManager>();
    if (!slot)
        slot.reset(new CBufferManager);
    return slot.get();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::SetInstance(CBufferManager* pool)
{
    // Takes ownership of pool and destroys the previous instance; null empties the slot, so the
    // next Instance call makes a new one.
    InstanceSlot<CBufferManager>().reset(pool);
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER* BUFFER_MANAGER::CurrentInstance()
{
    return InstanceSlot<CBufferManager>().get();
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::~CBufferManager()
{
    // The account stays true: what the shared buffers held is no longer in use.
    for (const std::shared_ptr<TBufferInfo>& info : m_SharedBuffers)
        ReleaseAccountedBytes<TBuffer>(info->m_nAllocatedSize);
}

BUFFER_MANAGER_TEMPLATE
std::shared_ptr<typename BUFFER_MANAGER::CManagedBuffer>
BUFFER_MANAGER::CreateBuffer(UINT size, TKey key, DWORD usage, D3DPOOL pool, bool startNew, const char* name)
{
    // Without stream offsets a range can only be drawn from offset 0 of its own buffer.
    const D3DCAPS9* caps = DeviceStateManager::Instance().GetDeviceCaps();
    if (!(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        startNew = true;

    auto range = std::make_shared<CManagedBuffer>(size, key, usage, pool, name);

    if (!startNew) {
        for (const std::shared_ptr<TBufferInfo>& info : m_SharedBuffers) {
            if (info->m_Key != key || info->m_dwUsage != usage || info->m_Pool != pool)
                continue;
            // The sum is taken in 64 bits so it cannot wrap before the comparison.
            if (static_cast<unsigned long long>(info->m_nElementCount) + range->m_nElementCount > MaxElements)
                continue;
            // The range is only booked here; the device buffer is grown and filled at the next
            // update.
            info->m_nNeededSize += range->m_nSize;
            info->m_nElementCount += range->m_nElementCount;
            info->m_Ranges.push_back(range);
            range->m_Info = info;
            return range;
        }
    }

    // With no compatible shared buffer, or a new one required, the range starts its own
    // TBufferInfo.
    auto info = std::make_shared<TBufferInfo>(range);
    m_SharedBuffers.push_back(info);
    range->m_Info = info;
    return range;
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::ReleaseDeviceResources()
{
    for (const std::shared_ptr<TBufferInfo>& info : m_SharedBuffers) {
        // Ranges keep their system-memory data; clearing their flags and buffers makes the next
        // update create the device buffer anew and refill it.
        info->ReleaseBuffer();
        for (const std::weak_ptr<CManagedBuffer>& entry : info->m_Ranges)
            if (std::shared_ptr<CManagedBuffer> range = entry.lock()) {
                range->m_bUploaded = false;
                range->m_pBuffer = nullptr;
            }
    }
}

#undef BUFFER_MANAGER
#undef BUFFER_MANAGER_TEMPLATE

// The vertex pool is keyed by FVF code and the index pool by index format; the third argument caps
// the elements per shared buffer, and the fourth is the growth step in elements.
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000UL>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000UL, 40000UL>;
