/*
 * Replaces the global operator new and delete with malloc-based allocation that keeps a running
 * total of the bytes held. While armed, it refuses any request that would push the bytes held
 * since arming past the ceiling. Each block stores its size in a 16-byte header so Release can
 * subtract it again. Arm takes the current total as the base, and Disarm returns the largest
 * refused size. The throwing forms turn a refusal into std::bad_alloc; the nothrow forms return
 * null.
 */
#include "AllocationGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size in front, padded to keep the caller's alignment.
constexpr std::size_t kHeader = 16;

std::atomic<uint64_t> g_Held{0};
std::atomic<bool> g_Armed{false};
std::atomic<uint64_t> g_Base{0};
std::atomic<uint64_t> g_Ceiling{0};
std::atomic<uint64_t> g_Refused{0};

void* Allocate(std::size_t size)
{
    if (g_Armed.load(std::memory_order_relaxed)) {
        const uint64_t held = g_Held.load(std::memory_order_relaxed);
        const uint64_t base = g_Base.load(std::memory_order_relaxed);
        const uint64_t ceiling = g_Ceiling.load(std::memory_order_relaxed);
        // Example: base 1000, held 1500, ceiling 1000. A 600-byte request gives 500+600=1100, so
        // it is refused. When held is at or below base, only the single request is checked against
        // the ceiling.
        if (size > ceiling || (held > base && held - base + size > ceiling)) {
            uint64_t largest = g_Refused.load();
            // This loop keeps the largest refused size even when threads race.
            while (size > largest && !g_Refused.compare_exchange_weak(largest, size)) {
            }
            return nullptr;
        }
    }
    // The header must not overflow size_t.
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    g_Held.fetch_add(size, std::memory_order_relaxed);
    return block + kHeader;
}

void Release(void* pointer)
{
    if (!pointer)
        return;
    // The size sits in the header 16 bytes before the caller's pointer.
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_Held.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

void* AllocateOrThrow(std::size_t size)
{
    // A zero-size request becomes 1 byte, so each call still gets its own non-null block.
    void* pointer = Allocate(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

} // namespace

namespace AllocationGuard {

void Arm(uint64_t ceilingBytes)
{
    g_Refused = 0;
    g_Ceiling = ceilingBytes;
    // Later requests are measured from the bytes held at this point.
    g_Base = g_Held.load();
    g_Armed = true;
}

uint64_t Disarm()
{
    g_Armed = false;
    return g_Refused.exchange(0);
}

uint64_t HeldBytes()
{
    return g_Held.load();
}

} // namespace AllocationGuard

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size ? size : 1);
}

void operator delete(void* pointer) noexcept
{
    Release(pointer);
}

void operator delete[](void* pointer) noexcept
{
    Release(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    Release(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    Release(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}
