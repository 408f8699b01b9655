#include "Engine/LuaStateHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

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

} // namespace
