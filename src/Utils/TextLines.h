// Text files of the main storage read as lists of lines (object-name lists and the like). It
// reads and splits only; what the names mean is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces lines with the file's lines. A line ends at LF, CR LF or CR; empty lines between
// others are kept, and a line end at the very end starts no further line. A file that is
// missing or empty is logged and leaves lines unchanged.
void LoadTextLines(const std::string& fileName, std::vector<std::string>* lines);
// The same over at most the file's first maxBytes bytes, so that a file of any size costs no more
// than those: when the file holds more, *cut is set and the line the bound cuts (the text after
// the last line end read) is left out; otherwise *cut is cleared.
void LoadTextLines(const std::string& fileName, std::uint32_t maxBytes, std::vector<std::string>* lines, bool* cut);
