// AllocationWatch: the largest single request made through the global operator new since the
// watch began, for tests that check a reader sizes its buffers by the data it has. Linking it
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
};
