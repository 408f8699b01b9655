// A branch of the tuning tree: its child branches and leaves, each owned inside its list in
// creation order, and the walks over them. Nothing here reorders or removes children, so a
// node's address is stable for the life of the tree.
#pragma once

#include "CLeaf.h"
#include "CNode.h"

#include <climits>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace TuningControl {

class CBranch : public CNode
{
public:
    using BranchList = std::list<std::pair<std::string, CBranch>>;
    using LeafList = std::list<std::pair<std::string, CLeaf>>;

    CBranch() = default;

    bool IsLeaf() const override { return false; }
    void SetOpened(bool opened) override;
    bool IsOpened() const override;
    int GetRowCount() const override;
    CRowRef GetRow(int index, const std::string& path) override;
    void Draw(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
              int selectedRow, bool details) const override;
    void WriteValues(std::FILE* file, const std::string& path) const override;
    void WriteOpenedPaths(std::FILE* file, const std::string& path) const override;
    bool IsDisabled() const override;
    bool IsVisible() const override;
    void Disable() override;
    void SetFilterMatch(bool match) override;

    // The first child of that exact name, or null.
    CBranch* FindBranch(const std::string& name);
    CLeaf* FindLeaf(const std::string& name);
    // New default children, appended at the end of their lists.
    CBranch& AddBranch(const std::string& name);
    CLeaf& AddLeaf(const std::string& name);

    const BranchList& GetBranches() const { return m_Branches; }
    const LeafList& GetLeaves() const { return m_Leaves; }

    // A changed value in any leaf below, shown or hidden by the filter.
    bool HasChanges() const;
    // Every value below as saved: HasChanges is false until the next change.
    void MarkSaved();
    void ClearFilterOpened();
    bool HasFilterOpened() const;

    // The editor's operations. Opens or closes every node below (and this branch unless it
    // is the root).
    void SetOpenedAll(bool opened);
    // Clears the active flag of this branch and of every node below.
    void ClearActive();
    // Opens the branch of each segment in turn; stops at the first missing one.
    void OpenPath(const std::vector<std::string>& segments);
    // The row of the named node counted from this branch's row (0), the row of the searched
    // branch when the last segment names nothing, or kHiddenRow when the node is hidden.
    // valueIndex picks an array leaf's element row (-1: its own row).
    int GetRowOfPath(const std::vector<std::string>& segments, int valueIndex) const;
    // Matches the words in order against upper-case names along every path below; the caller
    // clears the filter-opened marks first. No words show everything.
    void ApplyFilter(const std::vector<std::string>& words);

    static constexpr int kHiddenRow = INT_MIN;

    void SetRoot() { m_bRoot = true; }
    bool IsRoot() const { return m_bRoot; }

private:
    // ApplyFilter with the words from index first on.
    void ApplyFilterFrom(const std::vector<std::string>& words, size_t first);

    // Visibility, the opened state and the row count of this branch and of every branch below,
    // found in one walk of the subtree and kept in each branch; returns the row count. The
    // walks below read the kept values, so each of the editor's operations is linear in the
    // size of the tree.
    int CountRows() const;
    CRowRef GetCountedRow(int index, const std::string& path);
    void DrawCounted(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
                     int selectedRow, bool details) const;
    int GetCountedRowOfPath(const std::vector<std::string>& segments, size_t first, int valueIndex) const;

    BranchList m_Branches;
    LeafList m_Leaves;
    bool m_bRoot = false;
    bool m_bFilterOpened = false;
    // Kept by CountRows for the walk that follows it.
    mutable bool m_bCountedVisible = false;
    mutable bool m_bCountedOpened = false;
    mutable bool m_bCountedFilterOpenedBelow = false;
    mutable int m_nCountedRows = 0;
};

// Walks the branches for all segments but the last and finds the leaf named by the last.
CLeaf* FindLeafByPath(CBranch& branch, const std::vector<std::string>& segments);
// Walks the branches for every segment; no segments give the branch itself.
CBranch* FindBranchByPath(CBranch& branch, const std::vector<std::string>& segments);
// Creates the missing branches and leaf of the path, then assigns the leaf.
void StoreLeaf(CBranch& root, const std::vector<std::string>& segments, const CValueInfo& description,
               const std::vector<float>& numbers);

} // namespace TuningControl
