// LuaStateHeap: the memory of one Lua state, a private heap released whole when the state ends.
// Small blocks of a few sizes are kept on free lists of their own, so that a collection freeing
// millions of objects costs little and the release does not walk them. It counts what it takes
// from the system but bounds neither that nor what it hands out (LuaHost keeps the state's
// ceiling and decides when the heap goes); one thread at a time.
#pragma once

#include <cstddef>

class LuaStateHeap
{
public:
    // Blocks up to kMaxSmallBytes come in sizes of kGrain steps, carved from chunks of
    // kChunkBytes; larger ones are the heap's own.
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kMaxSmallBytes = 256;
    static constexpr std::size_t kChunkBytes = 256 * 1024;

    LuaStateHeap() = default;
    ~LuaStateHeap();
    LuaStateHeap(const LuaStateHeap&) = delete;
    LuaStateHeap& operator=(const LuaStateHeap&) = delete;

    // A fresh heap: false, with nothing held, when the system gives none.
    bool Create();
    // The heap and every block in it, gone at once.
    void Release();
    bool IsCreated() const { return m_pHeap != nullptr; }
    // A Lua allocator's work: a block of newSize bytes that begins with the first bytes of block
    // (oldSize long, as Lua passes it; none when null), or null when there is no memory for it.
    // A newSize of 0 frees the block and returns null.
    void* Reallocate(void* block, std::size_t oldSize, std::size_t newSize);
    // Frees do nothing from now until Release: the state is closing and its heap goes whole.
    void StopFreeing() { m_bFreeing = false; }

    // Bytes the heap holds from the system now: its chunks, kept until Release however many of
    // their blocks are free, and its large blocks.
    std::size_t GetSystemBytes() const { return m_nChunkBytes + m_nLargeBytes; }
    // The most it has held at once since Create: what a kept heap may go on holding, since the
    // system's heap keeps the room of freed large blocks as well.
    std::size_t GetPeakSystemBytes() const { return m_nPeakBytes; }

private:
    static constexpr std::size_t kSizeClasses = kMaxSmallBytes / kGrain;

    static std::size_t SizeClass(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }
    void* Allocate(std::size_t bytes);
    void Free(void* block, std::size_t bytes);
    // The heap took more from the system: the peak follows.
    void NotePeak();

    void* m_pHeap = nullptr;
    void* m_FreeLists[kSizeClasses] = {};
    char* m_pChunkNext = nullptr;
    char* m_pChunkEnd = nullptr;
    bool m_bFreeing = true;
    std::size_t m_nChunkBytes = 0;
    std::size_t m_nLargeBytes = 0;
    std::size_t m_nPeakBytes = 0;
};
