#include "AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_Largest{0};

void Note(std::size_t size)
{
    std::size_t seen = g_Largest.load(std::memory_order_relaxed);
    while (size > seen && !g_Largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
} // namespace

void* operator new(std::size_t size)
{
    Note(size);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

AllocationWatch::AllocationWatch()
{
    g_Largest.store(0);
}

std::size_t AllocationWatch::Largest() const
{
    return g_Largest.load();
}
