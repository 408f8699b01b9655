#include "Engine/LuaHost.h"
#include "Engine/LuaStateHeap.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Runs a chunk in the host's state, with none of the blocks' bounds: true when it ran to its end.
bool RunChunk(LuaHost& host, const std::string& chunk)
{
    lua_State* state = host.GetState();
    const bool ran = luaL_loadstring(state, chunk.c_str()) == 0 && lua_pcall(state, 0, 0, 0) == 0;
    if (!ran)
        ADD_FAILURE() << lua_tostring(state, -1);
    lua_settop(state, 0);
    return ran;
}

// A chunk that keeps strings in blocks of blockBytes until they hold more than bytes together,
// and drops them at its end. A string of n characters takes a block of a 24-byte header and
// n + 1 bytes rounded up to 4: blockBytes − 36 characters (7 at least) fall in the middle of
// the heap's size of blockBytes.
std::string KeepStrings(std::size_t blockBytes, std::size_t bytes)
{
    const std::size_t digits = 7;
    const std::size_t length = blockBytes > 36 + digits ? blockBytes - 36 : digits;
    return "local pad = ('x'):rep(" + std::to_string(length - digits) + ") local kept = {} for i = 1, " +
           std::to_string(bytes / blockBytes + 1) + " do kept[i] = pad .. (i + 1000000) end";
}

// Texts one after another on one host, each keeping more than a kept heap may hold in blocks of
// another size (every small size a string takes, 32 to 256 bytes, no Lua object taking 16 or
// fewer, and a large one) and ending with them collected: once each text's state is freed, the
// heap holds no more than a kept heap may, not every size's worth.
TEST(LuaHost, TextsFillingEveryBlockSizeLeaveNoMoreThanAKeptHeap)
{
    LuaHost host;
    const LuaStateHeap& heap = host.GetHeap();
    const std::size_t before = heap.GetPeakSystemBytes();
    const std::size_t filled = LuaHost::kReusedHeapBytes + LuaStateHeap::kChunkBytes;
    std::vector<std::size_t> sizes;
    for (std::size_t bytes = 2 * LuaStateHeap::kGrain; bytes <= LuaStateHeap::kMaxSmallBytes;
         bytes += LuaStateHeap::kGrain)
        sizes.push_back(bytes);
    sizes.push_back(LuaStateHeap::kMaxSmallBytes + 80);
    for (const std::size_t blockBytes : sizes) {
        SCOPED_TRACE("blocks of " + std::to_string(blockBytes) + " bytes");
        ASSERT_TRUE(RunChunk(host, KeepStrings(blockBytes, filled)));
        ASSERT_TRUE(host.CollectGarbage());
        EXPECT_GT(heap.GetPeakSystemBytes(), filled) << "the text filled its blocks";
        EXPECT_LT(host.GetAllocatedBytes(), LuaHost::kReusedHeapBytes) << "and ended small";
        EXPECT_FALSE(host.ReachedMemoryLimit());
        host.Reset();
        EXPECT_LE(heap.GetPeakSystemBytes(), before + LuaHost::kReusedHeapBytes);
    }
}

// A heap goes on to the next state, which finds its blocks there, while it never held more than
// kReusedHeapBytes from the system at once; one byte more, and the next state opens in a fresh
// heap. The state's heap is brought to the peak by one userdata, whose block is as long as asked
// plus its header, and which is the only block taken while the collector is stopped.
TEST(LuaHost, AHeapGoesToTheNextStateUpToTheBytesItHeld)
{
    const std::size_t fresh = LuaHost().GetHeap().GetPeakSystemBytes();
    const struct
    {
        const char* rule;
        std::size_t peak;
        bool handedOn;
    } cases[] = {
        {"a state that took a MiB more than a fresh one leaves its heap to the next", fresh + 1024 * 1024, true},
        {"a heap that held the limit goes on, its peak with it", LuaHost::kReusedHeapBytes, true},
        {"one that held a byte more is released", LuaHost::kReusedHeapBytes + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        LuaHost host;
        const LuaStateHeap& heap = host.GetHeap();
        lua_State* state = host.GetState();
        ASSERT_NE(state, nullptr);
        lua_gc(state, LUA_GCSTOP, 0);
        const std::size_t probe = 1000;
        const std::size_t allocated = host.GetAllocatedBytes();
        lua_newuserdata(state, probe);
        const std::size_t header = host.GetAllocatedBytes() - allocated - probe;
        ASSERT_LE(heap.GetPeakSystemBytes(), c.peak);
        lua_newuserdata(state, c.peak - heap.GetSystemBytes() - header);
        ASSERT_EQ(heap.GetPeakSystemBytes(), c.peak);

        host.Reset();
        EXPECT_EQ(heap.GetPeakSystemBytes(), c.handedOn ? c.peak : fresh);
    }
}

} // namespace
