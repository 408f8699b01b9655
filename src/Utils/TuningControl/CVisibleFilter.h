// The editor's word filter over the tuning tree: the filter text, its words, and applying them
// to the tree's filter marks. It owns no nodes; every edit of the text applies the filter.
#pragma once

#include <string>
#include <vector>

namespace TuningControl {

class CBranch;

class CVisibleFilter
{
public:
    explicit CVisibleFilter(CBranch* root);

    void Clear();
    void AppendChar(char c);
    void SetText(const std::string& text);
    // Removes the last character; nothing when the text is empty.
    void Backspace();
    const std::string& GetText() const { return m_strText; }
    const std::vector<std::string>& GetWords() const { return m_Words; }

    // Reads the words (runs of letters, digits and "_" separated by "."; reading stops at any
    // other character), filters the tree with them and rewrites the text as the words joined
    // by ".", with a final "." kept.
    void Apply();

private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Words;
    std::string m_strText;
};

} // namespace TuningControl
