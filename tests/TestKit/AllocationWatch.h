// AllocationWatch: the largest single request made through the global operator new since the
// watch began, and the bytes those requests hold, for tests that check a reader sizes its buffers
// by the data it has or that many objects do not each hold a copy of what they share. Linking it
// replaces the program's global operator new and delete (plain malloc and free underneath).
#pragma once

#include <cstddef>

class AllocationWatch
{
public:
    AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // The largest request in bytes since construction (0 when there was none).
    std::size_t Largest() const;
    // The bytes taken through operator new since construction less those given back through
    // operator delete (the blocks' usable sizes): negative when more was given back than taken.
    long long Held() const;

private:
    long long m_nHeldAtStart;
};
