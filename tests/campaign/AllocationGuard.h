// AllocationGuard: the campaign program's own operator new and delete, which count the bytes
// the C++ code holds and refuse (std::bad_alloc) any request that would take one input past the
// ceiling, noting the request so the input is reported. Memory the C libraries take (Lua, Ogg,
// Wine's own heaps) is not seen here; the child's watchdog samples the working set for those.
#pragma once

#include <cstddef>
#include <cstdint>

namespace AllocationGuard {

// Starts one input: its allocations are measured against what is held now.
void Arm(uint64_t ceilingBytes);
// Ends the input; returns the largest refused request (0 when none was refused).
uint64_t Disarm();
// Bytes held through operator new now.
uint64_t HeldBytes();

} // namespace AllocationGuard
