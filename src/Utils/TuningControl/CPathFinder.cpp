/*
 * Splits dotted paths and resolves them from the root branch, either only finding a leaf or
 * creating the missing branches and leaf. Split keeps its result in m_Segments, so the reference
 * it returns is replaced by the finder's next Split.
 */
#include "CPathFinder.h"

namespace TuningControl {

CPathFinder::CPathFinder(CBranch* root) : m_pRoot(root) {}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start < path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        // Empty pieces from leading, trailing or repeated dots are skipped: "..a..b." gives {"a",
        // "b"}.
        if (dot > start)
            segments.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return segments;
}

const std::vector<std::string>& CPathFinder::Split(const std::string& path)
{
    m_Segments = SplitPath(path);
    // A path without any name still names one leaf: the one with the empty name.
    if (m_Segments.empty())
        m_Segments.emplace_back();
    return m_Segments;
}

CLeaf* CPathFinder::FindLeaf(const std::string& path)
{
    return FindLeafByPath(*m_pRoot, Split(path));
}

CLeaf* CPathFinder::GetLeaf(const std::string& path, bool array)
{
    const std::vector<std::string>& segments = Split(path);
    CBranch* parent = m_pRoot;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        CBranch* next = parent->FindBranch(segments[i]);
        // Each segment but the last reuses the first branch of that name, or appends a new one.
        parent = next ? next : &parent->AddBranch(segments[i]);
    }
    if (CLeaf* leaf = parent->FindLeaf(segments.back()))
        return leaf;
    CLeaf& leaf = parent->AddLeaf(segments.back());
    CValueInfo description;
    description.m_bArray = array;
    leaf.Assign(description, std::vector<float>(1, 0.0f));
    return &leaf;
}

} // namespace TuningControl
