// The bounds every object-name list file is read within (the glow, water and leaves lists): how
// many lines, how long a line and how much of the file. Numbers only: each list applies them and
// logs a file that passes them with its own line.
#pragma once

#include <cstddef>
#include <cstdint>

struct NameListBounds
{
    // Lines read from a list; the rest of a longer file is ignored.
    static constexpr std::size_t kMaxLines = 1024;
    // A line longer than a file name is no object name: it is refused before it is compiled.
    static constexpr std::size_t kMaxLineLength = 255;
    // What kMaxLines lines of kMaxLineLength characters take with CR LF ends: no more of a file is
    // read, whatever its size, and the line that this bound cuts is left out.
    static constexpr std::uint32_t kMaxBytes = kMaxLines * (kMaxLineLength + 2);
};
