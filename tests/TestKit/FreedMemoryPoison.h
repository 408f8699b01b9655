// FreedMemoryPoison: while one lives, every block given back through the global operator delete
// is filled with 0xDB bytes and held back from reuse, so code that reads an object after its
// deletion meets pointers that fault at once instead of a stale copy that happens to work. The
// held blocks are freed when the last one ends, and a fault meanwhile ends the program at once
// (UnhandledFaultExit); a write into a held block shows in WrittenBlocks. It replaces the
// program's global operator delete, so it is a library of its own (osv_testkit_poison) for the
// programs that use it.
#pragma once

#include "UnhandledFaultExit.h"

#include <cstddef>

class FreedMemoryPoison
{
public:
    FreedMemoryPoison();
    ~FreedMemoryPoison();
    FreedMemoryPoison(const FreedMemoryPoison&) = delete;
    FreedMemoryPoison& operator=(const FreedMemoryPoison&) = delete;

    // How many of the blocks held so far hold something other than the poison: each was written
    // after its deletion.
    std::size_t WrittenBlocks() const;

private:
    UnhandledFaultExit m_FaultExit;
};
