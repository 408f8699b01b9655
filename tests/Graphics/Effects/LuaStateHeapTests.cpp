#include "Engine/LuaStateHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// A block moved to another size keeps its first bytes, whichever sizes it moves between: within
// one small size, between two, from small to large and back, between two large ones.
TEST(LuaStateHeap, AReallocatedBlockKeepsItsBytes)
{
    const struct
    {
        std::size_t from;
        std::size_t to;
    } cases[] = {{1, 16},    {16, 17},    {17, 16},    {40, 256},     {256, 257},
                 {257, 256}, {100, 5000}, {5000, 100}, {5000, 90000}, {90000, 300}};
    LuaStateHeap heap;
    ASSERT_TRUE(heap.Create());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const std::string bytes = Pattern(c.from);
        void* block = heap.Reallocate(nullptr, 0, c.from);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, bytes.data(), c.from);
        // A neighbour of the same size, written all over, must not reach into the block.
        void* neighbour = heap.Reallocate(nullptr, 0, c.from);
        ASSERT_NE(neighbour, nullptr);
        std::memset(neighbour, 0xFF, c.from);
        void* moved = heap.Reallocate(block, c.from, c.to);
        ASSERT_NE(moved, nullptr);
        const std::size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_EQ(std::string(static_cast<const char*>(moved), kept), bytes.substr(0, kept));
        std::memset(moved, 0, c.to);
        EXPECT_EQ(std::string(static_cast<const char*>(neighbour), c.from), std::string(c.from, '\xFF'))
            << "the moved block is as long as asked";
        EXPECT_EQ(heap.Reallocate(moved, c.to, 0), nullptr);
        EXPECT_EQ(heap.Reallocate(neighbour, c.from, 0), nullptr);
    }
}

// A freed small block is the next one handed out of its size, not of another; once the heap
// stops freeing, it is not, and the release takes every block at once.
TEST(LuaStateHeap, FreedSmallBlocksAreReusedUntilFreeingStops)
{
    LuaStateHeap heap;
    ASSERT_TRUE(heap.Create());
    void* sixteen = heap.Reallocate(nullptr, 0, 16);
    void* forty = heap.Reallocate(nullptr, 0, 40);
    heap.Reallocate(sixteen, 16, 0);
    heap.Reallocate(forty, 40, 0);
    EXPECT_EQ(heap.Reallocate(nullptr, 0, 33), forty) << "33 to 48 bytes share one size";
    EXPECT_EQ(heap.Reallocate(nullptr, 0, 9), sixteen);
    EXPECT_NE(heap.Reallocate(nullptr, 0, 40), forty);

    heap.StopFreeing();
    heap.Reallocate(sixteen, 16, 0);
    EXPECT_NE(heap.Reallocate(nullptr, 0, 16), sixteen);
    heap.Release();
    ASSERT_TRUE(heap.Create());
    void* fresh = heap.Reallocate(nullptr, 0, 16);
    heap.Reallocate(fresh, 16, 0);
    EXPECT_EQ(heap.Reallocate(nullptr, 0, 16), fresh) << "a new heap frees again";
}

// Blocks of every small size, two of each held at once and written whole, keep their bytes and
// fit in the one chunk the heap took; freed and taken again, they come from the free lists and
// still do.
TEST(LuaStateHeap, BlocksOfEverySmallSizeAreWholeAndApart)
{
    LuaStateHeap heap;
    ASSERT_TRUE(heap.Create());
    std::vector<std::pair<void*, std::size_t>> blocks;
    const auto takeAndWrite = [&] {
        for (int round = 0; round < 2; ++round)
            for (std::size_t bytes = 1; bytes <= LuaStateHeap::kMaxSmallBytes; ++bytes) {
                void* block = heap.Reallocate(nullptr, 0, bytes);
                ASSERT_NE(block, nullptr) << bytes << " bytes";
                std::memset(block, static_cast<int>(blocks.size() % 251), bytes);
                blocks.emplace_back(block, bytes);
            }
        for (std::size_t i = 0; i < blocks.size(); ++i)
            ASSERT_EQ(std::string(static_cast<const char*>(blocks[i].first), blocks[i].second),
                      std::string(blocks[i].second, static_cast<char>(i % 251)))
                << "block " << i << " of " << blocks[i].second << " bytes";
    };
    ASSERT_NO_FATAL_FAILURE(takeAndWrite());
    EXPECT_EQ(heap.GetSystemBytes(), LuaStateHeap::kChunkBytes);
    for (const auto& block : blocks)
        heap.Reallocate(block.first, block.second, 0);
    blocks.clear();
    ASSERT_NO_FATAL_FAILURE(takeAndWrite());
    EXPECT_EQ(heap.GetSystemBytes(), LuaStateHeap::kChunkBytes) << "taken again from the free lists";
    EXPECT_EQ(heap.GetPeakSystemBytes(), LuaStateHeap::kChunkBytes);
}

// The release takes the free lists with the heap: blocks of every size freed before it are not
// handed out by the new heap, whose first small block takes a chunk of its own.
TEST(LuaStateHeap, AReleasedHeapKeepsNoFreeBlocks)
{
    LuaStateHeap heap;
    ASSERT_TRUE(heap.Create());
    for (std::size_t bytes = 1; bytes <= LuaStateHeap::kMaxSmallBytes; bytes += LuaStateHeap::kGrain)
        heap.Reallocate(heap.Reallocate(nullptr, 0, bytes), bytes, 0);
    void* large = heap.Reallocate(nullptr, 0, 5000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetSystemBytes(), LuaStateHeap::kChunkBytes + 5000);
    heap.Release();
    EXPECT_EQ(heap.GetSystemBytes(), 0u);
    EXPECT_EQ(heap.GetPeakSystemBytes(), 0u);

    ASSERT_TRUE(heap.Create());
    for (std::size_t bytes = 1; bytes <= LuaStateHeap::kMaxSmallBytes; bytes += LuaStateHeap::kGrain) {
        void* block = heap.Reallocate(nullptr, 0, bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, bytes);
        EXPECT_EQ(heap.GetSystemBytes(), LuaStateHeap::kChunkBytes) << bytes << " bytes from the new heap's chunk";
    }
}

// What the heap holds from the system: its chunks, whatever is freed in them, and its large
// blocks as long as they live, moved or not; the peak is the most it held at once.
TEST(LuaStateHeap, CountsWhatItTakesFromTheSystem)
{
    const std::size_t chunk = LuaStateHeap::kChunkBytes;
    LuaStateHeap heap;
    ASSERT_TRUE(heap.Create());
    EXPECT_EQ(heap.GetSystemBytes(), 0u);
    void* small = heap.Reallocate(nullptr, 0, LuaStateHeap::kMaxSmallBytes);
    EXPECT_EQ(heap.GetSystemBytes(), chunk);
    const std::size_t leastLarge = LuaStateHeap::kMaxSmallBytes + 1;
    void* large = heap.Reallocate(nullptr, 0, leastLarge);
    EXPECT_EQ(heap.GetSystemBytes(), chunk + leastLarge);
    large = heap.Reallocate(large, leastLarge, 90000);
    EXPECT_EQ(heap.GetSystemBytes(), chunk + 90000);
    large = heap.Reallocate(large, 90000, 3000);
    EXPECT_EQ(heap.GetSystemBytes(), chunk + 3000);
    EXPECT_EQ(heap.GetPeakSystemBytes(), chunk + 90000);
    void* moved = heap.Reallocate(large, 3000, 200);
    EXPECT_EQ(heap.GetSystemBytes(), chunk) << "a large block moved to a small one";
    moved = heap.Reallocate(moved, 200, 400);
    EXPECT_EQ(heap.GetSystemBytes(), chunk + 400) << "and back";
    heap.Reallocate(small, LuaStateHeap::kMaxSmallBytes, 0);
    EXPECT_EQ(heap.GetSystemBytes(), chunk + 400) << "a freed small block stays in its chunk";
    for (int i = 0; i < 2; ++i)
        heap.Reallocate(nullptr, 0, LuaStateHeap::kChunkBytes / 2);
    EXPECT_EQ(heap.GetSystemBytes(), 2 * chunk + 400);
    EXPECT_EQ(heap.GetPeakSystemBytes(), 2 * chunk + 400);
    heap.StopFreeing();
    heap.Reallocate(moved, 400, 0);
    EXPECT_EQ(heap.GetSystemBytes(), 2 * chunk + 400) << "nothing is freed once freeing stopped";
}

} // namespace
