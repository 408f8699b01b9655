// One number of a tuning leaf: the loaded number, the live number handed out to the program,
// its used mark, text forms, candidate matching and the editor's pending text. It never owns
// its description, which belongs to the leaf.
#pragma once

#include "CValueInfo.h"

#include <string>

namespace TuningControl {

// Truncated toward zero; numbers beyond the int range give its nearest end, NaN gives 0.
int TruncateToInt(float number);

class CValue
{
public:
    CValue(float number, const CValueInfo* description, bool mayShowCandidates);

    // Stores the number as current, then clamps it.
    void Set(float number);
    // Minimum, then maximum (a maximum below the minimum wins), then bool to 0 or 1.
    void Clamp();

    bool IsChanged() const;
    // The current number becomes the loaded one: it is what the values file now holds.
    void MarkSaved() { m_fLoaded = m_fCurrent; }
    // Within half of 10^precision of the number.
    bool IsNear(float number) const;
    bool AsBool() const;
    // Truncated toward zero; numbers beyond the int range give its nearest end, NaN gives 0.
    int GetInt() const;
    float GetFloat() const { return m_fCurrent; }
    float GetLoaded() const { return m_fLoaded; }

    std::string ToString() const;
    std::string FormatFloat() const;

    // The first candidate within the candidate tolerance, or -1.
    int CandidateIndex() const;
    // Shows the candidate name only when asked and the description has candidates.
    bool SetCandidateMode(bool on);
    bool IsCandidateMode() const { return m_bShowsCandidate; }

    // Reads a number from the edit text and sets it; the text is cleared in any case.
    bool ApplyEditText();
    void AppendEditChar(char c);

    float* MarkUsed();
    bool IsUsed() const { return m_bUsed; }

    const CValueInfo* GetDescription() const { return m_pInfo; }
    void SetDescription(const CValueInfo* description) { m_pInfo = description; }

private:
    float m_fLoaded;
    float m_fCurrent;
    bool m_bUsed = false;
    const CValueInfo* m_pInfo;
    bool m_bShowsCandidate = false;
    bool m_bMayShowCandidates;
    std::string m_strEditText;
};

} // namespace TuningControl
