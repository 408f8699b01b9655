// A branch of the tuning tree: its child branches and leaves, each owned inside its list in
// creation order, and the walks over them. Nothing here reorders or removes children, so a
// node's address is stable for the life of the tree.
#pragma once

#include "CLeaf.h"
#include "CNode.h"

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

    // A changed value in a filter-matching leaf anywhere below.
    bool HasChanges() const;
    void ClearFilterOpened();
    bool HasFilterOpened() const;

    void SetRoot() { m_bRoot = true; }
    bool IsRoot() const { return m_bRoot; }

private:
    BranchList m_Branches;
    LeafList m_Leaves;
    bool m_bRoot = false;
    bool m_bFilterOpened = false;
};

// Walks the branches for all segments but the last and finds the leaf named by the last.
CLeaf* FindLeafByPath(CBranch& branch, const std::vector<std::string>& segments);
// Walks the branches for every segment; no segments give the branch itself.
CBranch* FindBranchByPath(CBranch& branch, const std::vector<std::string>& segments);
// Creates the missing branches and leaf of the path, then assigns the leaf.
void StoreLeaf(CBranch& root, const std::vector<std::string>& segments, const CValueInfo& description,
               const std::vector<float>& numbers);

} // namespace TuningControl
