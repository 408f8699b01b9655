/*
 * Replaces global operator new and delete to track, across threads, the largest requested size and
 * the bytes currently held. An AllocationWatch records the held total when it is built and clears
 * the largest, so Held gives the net change and Largest the biggest request since then.
 */
#include "AllocationWatch.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_Largest{0};
std::atomic<long long> g_Held{0};

void Note(std::size_t size)
{
    std::size_t seen = g_Largest.load(std::memory_order_relaxed);
    // Retries only while size still exceeds the stored value. A failed compare_exchange reloads
    // seen, so concurrent callers keep the maximum.
    while (size > seen && !g_Largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void Release(void* memory)
{
    if (!memory)
        return;
    g_Held.fetch_sub(static_cast<long long>(_msize(memory)), std::memory_order_relaxed);
    std::free(memory);
}
} // namespace

void* operator new(std::size_t size)
{
    Note(size);
    // A zero-byte request gets one byte so that new still returns a usable pointer.
    if (void* memory = std::malloc(size ? size : 1)) {
        // Counts _msize, the block's usable size, which Release subtracts too. The two therefore
        // balance even when the usable size exceeds the request.
        g_Held.fetch_add(static_cast<long long>(_msize(memory)), std::memory_order_relaxed);
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    Release(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    Release(memory);
}

AllocationWatch::AllocationWatch() : m_nHeldAtStart(g_Held.load())
{
    g_Largest.store(0);
}

std::size_t AllocationWatch::Largest() const
{
    return g_Largest.load();
}

long long AllocationWatch::Held() const
{
    return g_Held.load() - m_nHeldAtStart;
}
