/*
 * Models a branch of the tuning tree, shown as rows of a collapsible, word-filtered list.
 * CountRows walks the subtree bottom-up and caches visibility, opened state and row count in the
 * counted fields. The public row, draw and path queries call it once, then recurse through Counted
 * variants that only read those caches. A branch opens through the user flag m_bOpened or through
 * m_bFilterOpened, which ApplyFilter sets above matches; children are always visited branches
 * first, then leaves.
 */
#include "CBranch.h"

#include "CDrawSettings.h"
#include "TuningControl.h"

#include <cctype>
#include <cstdlib>
#include <tuple>

namespace TuningControl {

namespace {

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the name is upper-cased; word is searched as given, so filter words must be upper case to
// match.
bool NameContains(const std::string& name, const std::string& word)
{
    return UpperCase(name).find(word) != std::string::npos;
}

} // namespace

// Clearing the filter-opened flags here and in every branch below leaves the user's choice as the
// only one for this subtree.
void CBranch::SetOpened(bool opened)
{
    m_bOpened = opened;
    ClearFilterOpened();
}

bool CBranch::IsOpened() const
{
    CountRows();
    return m_bCountedOpened;
}

int CBranch::GetRowCount() const
{
    return CountRows();
}

// Children are counted even under a closed branch, as its visibility and filter state come from
// them. Example: opened, holding a closed visible branch and two one-row leaves, it counts 1 + 1 +
// 1 + 1 = 4; closed, it counts 1; with nothing visible, it counts 0 unless it is the root.
int CBranch::CountRows() const
{
    bool visible = m_bRoot;
    bool filterOpenedBelow = false;
    int childRows = 0;
    for (const auto& child : m_Branches) {
        const CBranch& branch = child.second;
        childRows += branch.CountRows();
        visible = visible || branch.m_bCountedVisible;
        filterOpenedBelow = filterOpenedBelow || branch.m_bFilterOpened || branch.m_bCountedFilterOpenedBelow;
    }
    for (const auto& child : m_Leaves) {
        visible = visible || child.second.IsVisible();
        childRows += child.second.GetRowCount();
    }
    m_bCountedVisible = visible;
    m_bCountedFilterOpenedBelow = filterOpenedBelow;
    // A filter match at any depth opens every branch on the way up to it.
    m_bCountedOpened = m_bOpened || m_bFilterOpened || filterOpenedBelow;
    m_nCountedRows = !visible ? 0 : !m_bCountedOpened ? 1 : 1 + childRows;
    return m_nCountedRows;
}

CRowRef CBranch::GetRow(int index, const std::string& path)
{
    CountRows();
    return GetCountedRow(index, path);
}

// index counts from this branch's own row, which is 0, and must stay below its counted rows.
// Example: if the first child branch has 2 rows, indices 1 and 2 fall inside it and 3 is row 0 of
// the next child.
CRowRef CBranch::GetCountedRow(int index, const std::string& path)
{
    if (index == 0) {
        CRowRef row;
        row.m_pNode = this;
        row.m_nValueIndex = -1;
        row.m_strPath = path;
        return row;
    }
    int running = 1;
    for (auto& child : m_Branches) {
        const int rows = child.second.m_nCountedRows;
        if (index < running + rows)
            return child.second.GetCountedRow(index - running, ChildPath(path, child.first));
        running += rows;
    }
    for (auto& child : m_Leaves) {
        const int rows = child.second.GetRowCount();
        if (index < running + rows)
            return child.second.GetRow(index - running, ChildPath(path, child.first));
        running += rows;
    }
    return CRowRef();
}

void CBranch::Draw(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
                   int selectedRow, bool details) const
{
    CountRows();
    DrawCounted(canvas, settings, row, depth, name, selectedRow, details);
}

void CBranch::DrawCounted(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth,
                          const std::string& name, int selectedRow, bool details) const
{
    // A hidden branch draws nothing and takes no rows, matching its count of 0.
    if (!m_bCountedVisible)
        return;
    const bool opened = m_bCountedOpened;
    // Only rows within m_nRowsShown of the selection are drawn; the difference is taken in long
    // long so it cannot overflow int. Children are still walked when this row is skipped.
    if (std::abs(static_cast<long long>(row) - selectedRow) <= settings.m_nRowsShown) {
        float colour[4];
        TuningControl::RowColour(settings.m_Branches, settings, m_bActive, colour);
        TuningControl::DrawLine(canvas, settings, row, depth, name, opened ? "- " : "+ ", colour, selectedRow);
    }
    if (!opened)
        return;
    int childRow = row + 1;
    for (const auto& child : m_Branches) {
        child.second.DrawCounted(canvas, settings, childRow, depth + 1, child.first, selectedRow, details);
        childRow += child.second.m_nCountedRows;
    }
    for (const auto& child : m_Leaves) {
        child.second.Draw(canvas, settings, childRow, depth + 1, child.first, selectedRow, details);
        childRow += child.second.GetRowCount();
    }
}

void CBranch::WriteValues(std::FILE* file, const std::string& path) const
{
    for (const auto& child : m_Branches)
        child.second.WriteValues(file, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteValues(file, ChildPath(path, child.first));
}

void CBranch::WriteOpenedPaths(std::FILE* file, const std::string& path) const
{
    // Only user-opened branches are written, as "%path " lines; the root, with its empty path, and
    // filter-opened branches are not.
    if (m_bOpened && !path.empty())
        std::fprintf(file, "%%%s \n", path.c_str());
    for (const auto& child : m_Branches)
        child.second.WriteOpenedPaths(file, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteOpenedPaths(file, ChildPath(path, child.first));
}

// The root is never disabled; any other branch is disabled when every child is, which includes
// having no children.
bool CBranch::IsDisabled() const
{
    if (m_bRoot)
        return false;
    for (const auto& child : m_Branches) {
        if (!child.second.IsDisabled())
            return false;
    }
    for (const auto& child : m_Leaves) {
        if (!child.second.IsDisabled())
            return false;
    }
    return true;
}

bool CBranch::IsVisible() const
{
    CountRows();
    return m_bCountedVisible;
}

void CBranch::Disable()
{
    for (auto& child : m_Branches)
        child.second.Disable();
    for (auto& child : m_Leaves)
        child.second.Disable();
}

void CBranch::SetFilterMatch(bool match)
{
    for (auto& child : m_Branches)
        child.second.SetFilterMatch(match);
    for (auto& child : m_Leaves)
        child.second.SetFilterMatch(match);
}

CBranch* CBranch::FindBranch(const std::string& name)
{
    for (auto& child : m_Branches) {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

CLeaf* CBranch::FindLeaf(const std::string& name)
{
    for (auto& child : m_Leaves) {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

CBranch& CBranch::AddBranch(const std::string& name)
{
    m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Branches.back().second;
}

CLeaf& CBranch::AddLeaf(const std::string& name)
{
    m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Leaves.back().second;
}

bool CBranch::HasChanges() const
{
    for (const auto& child : m_Branches) {
        if (child.second.HasChanges())
            return true;
    }
    for (const auto& child : m_Leaves) {
        if (child.second.HasChanges())
            return true;
    }
    return false;
}

void CBranch::MarkSaved()
{
    for (auto& child : m_Branches)
        child.second.MarkSaved();
    for (auto& child : m_Leaves)
        child.second.MarkSaved();
}

void CBranch::ClearFilterOpened()
{
    m_bFilterOpened = false;
    for (auto& child : m_Branches)
        child.second.ClearFilterOpened();
}

bool CBranch::HasFilterOpened() const
{
    CountRows();
    return m_bCountedFilterOpenedBelow;
}

void CBranch::SetOpenedAll(bool opened)
{
    if (!m_bRoot)
        m_bOpened = opened;
    for (auto& child : m_Branches)
        child.second.SetOpenedAll(opened);
    for (auto& child : m_Leaves)
        child.second.SetOpened(opened);
}

void CBranch::ClearActive()
{
    SetActive(false);
    for (auto& child : m_Branches)
        child.second.ClearActive();
    for (auto& child : m_Leaves)
        child.second.SetActive(false);
}

void CBranch::OpenPath(const std::vector<std::string>& segments)
{
    CBranch* branch = this;
    for (const std::string& segment : segments) {
        branch = branch->FindBranch(segment);
        // A missing segment stops the walk, leaving the branches already passed opened.
        if (!branch)
            return;
        branch->SetOpened(true);
    }
}

int CBranch::GetRowOfPath(const std::vector<std::string>& segments, int valueIndex) const
{
    CountRows();
    return GetCountedRowOfPath(segments, 0, valueIndex);
}

// Returns the row relative to this branch's own row (0), or kHiddenRow when something on the path
// is hidden. Example: for {"A","x"}, with A after a branch of 3 rows and x the first leaf of A, A
// is at 3 + 1 = 4 and x at 4 + 1 = 5.
int CBranch::GetCountedRowOfPath(const std::vector<std::string>& segments, size_t first, int valueIndex) const
{
    if (first >= segments.size())
        return 0;
    const std::string& name = segments[first];
    int running = 0;
    for (const auto& child : m_Branches) {
        if (child.first != name) {
            running += child.second.m_nCountedRows;
            continue;
        }
        if (!child.second.m_bCountedVisible)
            return kHiddenRow;
        const int inside = child.second.GetCountedRowOfPath(segments, first + 1, valueIndex);
        return inside == kHiddenRow ? kHiddenRow : running + 1 + inside;
    }
    // A name with segments still after it can only be a branch.
    if (segments.size() - first > 1)
        return kHiddenRow;
    for (const auto& child : m_Leaves) {
        if (child.first != name) {
            running += child.second.GetRowCount();
            continue;
        }
        if (!child.second.IsVisible())
            return kHiddenRow;
        // An array leaf's values follow its own row, so value 0 is at running + 2.
        return child.second.IsArray() ? running + 2 + valueIndex : running + 1;
    }
    // A name that is not found falls back to this branch's own row.
    return 0;
}

void CBranch::ApplyFilter(const std::vector<std::string>& words)
{
    ApplyFilterFrom(words, 0);
}

// Words are matched in order down a path: a branch whose name holds the current word passes the
// next word to its children, and any other branch passes the same word on. Once every word is
// used, the whole subtree matches. Example: {"FOG", "COL"} matches leaf Colour under branch Fog
// and sets Fog's filter-opened flag.
void CBranch::ApplyFilterFrom(const std::vector<std::string>& words, size_t first)
{
    if (first >= words.size()) {
        SetFilterMatch(true);
        return;
    }
    for (auto& child : m_Branches) {
        if (NameContains(child.first, words[first])) {
            child.second.ApplyFilterFrom(words, first + 1);
            // A branch that takes the last word opens its parent, not itself.
            if (first + 1 == words.size())
                m_bFilterOpened = true;
        } else {
            child.second.ApplyFilterFrom(words, first);
        }
    }
    for (auto& child : m_Leaves) {
        // A leaf can take only the last word.
        const bool match = first + 1 == words.size() && NameContains(child.first, words[first]);
        child.second.SetFilterMatch(match);
        if (match)
            m_bFilterOpened = true;
    }
}

CLeaf* FindLeafByPath(CBranch& branch, const std::vector<std::string>& segments)
{
    if (segments.empty())
        return nullptr;
    CBranch* parent = &branch;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        parent = parent->FindBranch(segments[i]);
        if (!parent)
            return nullptr;
    }
    return parent->FindLeaf(segments.back());
}

CBranch* FindBranchByPath(CBranch& branch, const std::vector<std::string>& segments)
{
    CBranch* current = &branch;
    for (const std::string& segment : segments) {
        current = current->FindBranch(segment);
        if (!current)
            return nullptr;
    }
    return current;
}

void StoreLeaf(CBranch& root, const std::vector<std::string>& segments, const CValueInfo& description,
               const std::vector<float>& numbers)
{
    if (segments.empty())
        return;
    CBranch* parent = &root;
    // Missing branches on the path are created.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        CBranch* next = parent->FindBranch(segments[i]);
        parent = next ? next : &parent->AddBranch(segments[i]);
    }
    // An existing leaf is reused and reassigned rather than duplicated.
    CLeaf* leaf = parent->FindLeaf(segments.back());
    if (!leaf)
        leaf = &parent->AddLeaf(segments.back());
    leaf->Assign(description, numbers);
}

} // namespace TuningControl
