/*
 * Replaces the global operator delete: while any FreedMemoryPoison scope is open, deleted blocks
 * are poisoned and kept in a fixed array instead of freed, and the last scope to close frees them.
 * One lock guards the scope count and the held array; WrittenBlocks scans the held blocks for
 * bytes other than the poison.
 */
#include "FreedMemoryPoison.h"

#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kPoison = 0xDB;
// Beyond this many held blocks the next ones are poisoned and freed at once.
constexpr std::size_t kMaxHeld = 1 << 18;

SRWLOCK g_Lock = SRWLOCK_INIT;
long g_Scopes = 0;
std::size_t g_HeldCount = 0;
void* g_Held[kMaxHeld];

void Release(void* block)
{
    if (!block)
        return;
    AcquireSRWLockExclusive(&g_Lock);
    if (g_Scopes == 0) {
        ReleaseSRWLockExclusive(&g_Lock);
        std::free(block);
        return;
    }
    // Poisons the block's whole usable size as _msize reports it, not just the size that was
    // requested.
    std::memset(block, kPoison, _msize(block));
    const bool held = g_HeldCount < kMaxHeld;
    if (held)
        g_Held[g_HeldCount++] = block;
    ReleaseSRWLockExclusive(&g_Lock);
    // With the array full (2^18 = 262,144 blocks), the poisoned block is freed at once, outside
    // the lock.
    if (!held)
        std::free(block);
}

} // namespace

FreedMemoryPoison::FreedMemoryPoison()
{
    AcquireSRWLockExclusive(&g_Lock);
    ++g_Scopes;
    ReleaseSRWLockExclusive(&g_Lock);
}

FreedMemoryPoison::~FreedMemoryPoison()
{
    AcquireSRWLockExclusive(&g_Lock);
    // Scopes nest, so only the last one to close frees the held blocks.
    if (--g_Scopes == 0) {
        for (std::size_t i = 0; i < g_HeldCount; ++i)
            std::free(g_Held[i]);
        g_HeldCount = 0;
    }
    ReleaseSRWLockExclusive(&g_Lock);
}

std::size_t FreedMemoryPoison::WrittenBlocks() const
{
    std::size_t written = 0;
    AcquireSRWLockShared(&g_Lock);
    for (std::size_t i = 0; i < g_HeldCount; ++i) {
        const unsigned char* bytes = static_cast<const unsigned char*>(g_Held[i]);
        const std::size_t size = _msize(g_Held[i]);
        // A block counts once, at its first byte that differs from the poison.
        for (std::size_t j = 0; j < size; ++j)
            if (bytes[j] != kPoison) {
                ++written;
                break;
            }
    }
    ReleaseSRWLockShared(&g_Lock);
    return written;
}

void operator delete(void* block) noexcept
{
    Release(block);
}

void operator delete[](void* block) noexcept
{
    Release(block);
}

// The sized forms ignore the size and go the same way.
void operator delete(void* block, std::size_t) noexcept
{
    Release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    Release(block);
}
