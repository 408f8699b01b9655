/*
 * Allocator for a Lua state on a private Windows heap. Requests above kMaxSmallBytes go to the
 * heap directly and are counted in m_nLargeBytes. Smaller requests are rounded to a size class and
 * served from that class's free list, or else carved from the current chunk of kChunkBytes. Freed
 * small blocks return only to their list, so chunks go back to Windows only when Release destroys
 * the heap. NotePeak records the largest system footprint seen.
 */
#include "Engine/LuaStateHeap.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

LuaStateHeap::~LuaStateHeap()
{
    Release();
}

bool LuaStateHeap::Create()
{
    Release();
    m_pHeap = HeapCreate(0, 0, 0);
    return m_pHeap != nullptr;
}

void LuaStateHeap::Release()
{
    if (m_pHeap)
        HeapDestroy(m_pHeap);
    m_pHeap = nullptr;
    // The lists and chunk pointers point into the destroyed heap, so they are cleared. Freeing is
    // turned back on for the next heap.
    std::fill(std::begin(m_FreeLists), std::end(m_FreeLists), nullptr);
    m_pChunkNext = nullptr;
    m_pChunkEnd = nullptr;
    m_bFreeing = true;
    m_nChunkBytes = 0;
    m_nLargeBytes = 0;
    m_nPeakBytes = 0;
}

void LuaStateHeap::NotePeak()
{
    m_nPeakBytes = std::max(m_nPeakBytes, GetSystemBytes());
}

void* LuaStateHeap::Allocate(std::size_t bytes)
{
    if (bytes > kMaxSmallBytes) {
        void* block = HeapAlloc(m_pHeap, 0, bytes);
        if (block) {
            m_nLargeBytes += bytes;
            NotePeak();
        }
        return block;
    }
    void*& list = m_FreeLists[SizeClass(bytes)];
    if (list) {
        void* block = list;
        list = *static_cast<void**>(block);
        return block;
    }
    // A block of class n is n+1 grains long.
    const std::size_t size = (SizeClass(bytes) + 1) * kGrain;
    if (static_cast<std::size_t>(m_pChunkEnd - m_pChunkNext) < size) {
        // The rest of the old chunk, less than one block, stays unused.
        char* chunk = static_cast<char*>(HeapAlloc(m_pHeap, 0, kChunkBytes));
        if (!chunk)
            return nullptr;
        m_pChunkNext = chunk;
        m_pChunkEnd = chunk + kChunkBytes;
        m_nChunkBytes += kChunkBytes;
        NotePeak();
    }
    void* block = m_pChunkNext;
    m_pChunkNext += size;
    return block;
}

void LuaStateHeap::Free(void* block, std::size_t bytes)
{
    if (bytes > kMaxSmallBytes) {
        HeapFree(m_pHeap, 0, block);
        m_nLargeBytes -= bytes;
        return;
    }
    void*& list = m_FreeLists[SizeClass(bytes)];
    *static_cast<void**>(block) = list;
    list = block;
}

void* LuaStateHeap::Reallocate(void* block, std::size_t oldSize, std::size_t newSize)
{
    if (newSize == 0) {
        // While freeing is off, blocks are left to go with the whole heap.
        if (block && m_bFreeing)
            Free(block, oldSize);
        return nullptr;
    }
    if (!block)
        return Allocate(newSize);
    if (oldSize > kMaxSmallBytes && newSize > kMaxSmallBytes) {
        void* moved = HeapReAlloc(m_pHeap, 0, block, newSize);
        if (moved) {
            m_nLargeBytes = m_nLargeBytes - oldSize + newSize;
            NotePeak();
        }
        return moved;
    }
    // Sizes in the same class share one block size, so the block is returned in place.
    if (oldSize <= kMaxSmallBytes && newSize <= kMaxSmallBytes && SizeClass(oldSize) == SizeClass(newSize))
        return block;
    // The request crosses classes, or crosses the small/large line, so the block is moved. Only
    // the smaller of the two sizes is copied.
    void* moved = Allocate(newSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(oldSize, newSize));
    Free(block, oldSize);
    return moved;
}
