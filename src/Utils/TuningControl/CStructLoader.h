// The values-file reader: parses one line of the values text at a time and builds the tuning
// tree through its actions. It keeps only the current line's state and the last selected
// path; it never removes nodes and never writes.
#pragma once

#include "CBranch.h"
#include "CValueInfo.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace TuningControl {

// What a leaf line that starts with "#" becomes.
enum LoadMode
{
    SkipDisabled = 0,       // read but not stored
    IgnoreDisabledMark = 1, // stored as an ordinary, enabled leaf
    KeepDisabled = 2        // stored with its disabled flag set
};

class CStructLoader
{
public:
    // The most names a path may have; a line with a longer path is logged and ignored, so the
    // tree stays shallow enough for the walks that recurse through it.
    static constexpr std::size_t kMaxPathSegments = 32;

    explicit CStructLoader(CBranch* root);
    ~CStructLoader();
    CStructLoader(const CStructLoader&) = delete;
    CStructLoader& operator=(const CStructLoader&) = delete;

    // True when the line was read. lineNumber is the line's place in its text, for messages.
    bool ParseLine(const std::string& line, LoadMode mode, unsigned lineNumber = 1);
    const std::vector<std::string>& GetSelectedPath() const { return m_SelectedPath; }

    // The grammar's actions, in the order a line's parts are read.
    void Reset();
    void Disable();
    void PushSegment(const std::string& segment);
    void SetArray();
    void AddValue(double number);
    void SetStep(double step);
    void SetType(const std::string& word);
    void SetPrecision(int precision);
    void SetMin(double number);
    void SetMax(double number);
    void SetCandidateName(const std::string& name);
    void AddCandidate(double number);
    void Commit();
    void ClearPath();
    void OpenNode();
    void SelectPath();

private:
    struct Grammar;

    // False, with a log line naming the line, when the current path has too many names.
    bool PathWithinBound() const;

    CBranch* m_pRoot;
    int m_nMode = KeepDisabled;
    unsigned m_nLineNumber = 1;
    CValueInfo m_Info;
    std::vector<float> m_Numbers;
    std::vector<std::string> m_Segments;
    std::string m_strCandidateName;
    std::vector<std::string> m_SelectedPath;
    std::unique_ptr<Grammar> m_pGrammar;
};

} // namespace TuningControl
