// A tuning parameter: the shared description and the leaf's numbers. Every value lives in its
// own allocation and is never freed before the leaf, so a pointer to a live number stays valid
// for the leaf's whole life, through reloads and array edits alike.
#pragma once

#include "CNode.h"
#include "CValue.h"
#include "CValueInfo.h"

#include <memory>
#include <vector>

namespace TuningControl {

class CLeaf : public CNode
{
public:
    using ValueList = std::vector<std::unique_ptr<CValue>>;

    // A new leaf holds one value 0, not yet requested.
    CLeaf();

    bool IsLeaf() const override { return true; }
    int GetRowCount() const override;
    CRowRef GetRow(int index, const std::string& path) override;
    void Draw(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
              int selectedRow, bool details) const override;
    void WriteValues(std::FILE* file, const std::string& path) const override;
    void WriteOpenedPaths(std::FILE* file, const std::string& path) const override;
    bool IsDisabled() const override { return m_Info.m_bDisabled; }
    bool IsVisible() const override;
    void Disable() override { m_Info.m_bDisabled = true; }
    void SetFilterMatch(bool match) override { m_nFilterMatch = match ? 1 : 0; }

    // Takes a normalised copy of the description and one fresh value per number (at least
    // one: an empty list gives the value 0). Values already held keep their addresses and are
    // reset in place; values no longer needed are retired, not freed.
    void Assign(const CValueInfo& description, const std::vector<float>& numbers);
    void SetInfo(const CValueInfo& description);
    const CValueInfo& GetInfo() const { return m_Info; }

    // A value differs from its loaded number, whether or not the filter shows the leaf.
    bool HasChanges() const;
    void MarkSaved();
    void SetActiveIndex(int index) { m_nActiveIndex = index; }
    int GetActiveIndex() const { return m_nActiveIndex; }
    bool IsArray() const { return m_Info.m_bArray; }

    // The program's requests: each enables the leaf first.
    float* RequestLiveValue();
    std::vector<float*> RequestLivePointers();
    CValue& RequestFirstValue();
    const ValueList& RequestValues();

    // Array edits: a new value 0 after the given index; removal keeps at least one value.
    void InsertValue(int afterIndex);
    void RemoveValue(int index);

    // The editor's access: no request, the used marks and the disabled flag stay as they are.
    int GetValueCount() const { return static_cast<int>(m_Values.size()); }
    // The value at index, or null outside the list.
    CValue* GetValue(int index);
    void Enable() { m_Info.m_bDisabled = false; }

    // One step of 10^exponent up (delta > 0) or down; a value showing its candidate moves to
    // the next or previous candidate instead, round the list. Clamped either way.
    void StepValue(int index, int delta);
    void ChangeStepExponent(int delta);
    // Shows the candidate name of the value only when asked and the leaf has candidates.
    bool SetCandidateMode(int index, bool on);
    bool IsCandidateMode(int index) const;

    // "(step [min - max])" after the values of a row, or "(..)" without details; nothing for
    // bool leaves. Returns the width drawn.
    int DrawDetails(CTextCanvas& canvas, float x, float y, const float colour[4], float scale, bool showDetails) const;

private:
    void Retire(ValueList::iterator first, ValueList::iterator last);

    int m_nFilterMatch = 1;
    CValueInfo m_Info;
    ValueList m_Values;
    // Values taken out of the leaf: kept alive for holders of their live numbers.
    ValueList m_Retired;
    int m_nActiveIndex = 0;
};

} // namespace TuningControl
