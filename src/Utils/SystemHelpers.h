// Small locale, security, process and geometry utilities of the engine foundations. They keep
// no state and decide nothing for their callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Starts a program. With useShell through the shell's default verb (an empty path is passed
// as ""), else directly: the program path, quoted, leads the command line, so a path with
// blanks names exactly that program; without a path the arguments are the command line
// (with neither, nothing is started). True when the program was started.
bool LaunchProcess(const char* programPath, const char* arguments, bool useShell);

// The size of a disk file, 0 when it cannot be opened; found (may be null) tells which.
uint32_t QueryFileSize(const char* path, bool* found);

// The user's locale shows times with a 24-hour clock; false when the locale cannot be read.
bool Uses24HourClock();
// The current thread's token is a member of the built-in Administrators group.
bool IsUserAdministrator();
// The user's geographic location is neither 24 nor 244; true also when it cannot be read.
bool IsGeoIdOutsideList();

// The angle in radians brought into [0, 2π).
float WrapAngle(float angle);

// Appends node and every node below it, breadth first, to nodes and returns how many entries
// nodes then holds. children(node) gives a node's own list of child pointers.
template <class TNode, class TChildren>
std::size_t CollectSubtree(TNode* node, std::vector<TNode*>* nodes, TChildren children)
{
    nodes->push_back(node);
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        for (TNode* child : children((*nodes)[i]))
            nodes->push_back(child);
    }
    return nodes->size();
}
