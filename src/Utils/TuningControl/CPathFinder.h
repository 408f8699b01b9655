// Lookup of tuning leaves by dotted path ("Camera.Rotation.Strength.x"), creating what is
// missing when asked to. It owns no nodes: the tree belongs to TuningControl.
#pragma once

#include "CBranch.h"
#include "CLeaf.h"

#include <string>
#include <vector>

namespace TuningControl {

// The names of a dotted path; runs of dots count as one separator, so the empty path has none.
std::vector<std::string> SplitPath(const std::string& path);

class CPathFinder
{
public:
    explicit CPathFinder(CBranch* root);

    // The path's segments; runs of dots count as one separator.
    const std::vector<std::string>& Split(const std::string& path);
    // The leaf, or null; creates nothing.
    CLeaf* FindLeaf(const std::string& path);
    // The leaf, with the missing branches and the leaf appended to their parents: a new leaf
    // is a float of the given array kind holding one value 0, not yet requested.
    CLeaf* GetLeaf(const std::string& path, bool array);

private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Segments;
};

} // namespace TuningControl
