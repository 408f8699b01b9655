/*
 * Keeps the filter text and its words. On every edit it reparses the words, reapplies them to the
 * tree from the root, and rewrites the text in normal form.
 */
#include "CVisibleFilter.h"

#include "CBranch.h"

#include <cctype>

namespace TuningControl {

namespace {

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

CVisibleFilter::CVisibleFilter(CBranch* root) : m_pRoot(root) {}

void CVisibleFilter::Clear()
{
    m_strText.clear();
    Apply();
}

void CVisibleFilter::AppendChar(char c)
{
    m_strText += c;
    Apply();
}

void CVisibleFilter::SetText(const std::string& text)
{
    m_strText = text;
    Apply();
}

void CVisibleFilter::Backspace()
{
    if (m_strText.empty())
        return;
    m_strText.pop_back();
    Apply();
}

void CVisibleFilter::Apply()
{
    m_Words.clear();
    std::string word;
    for (const char c : m_strText) {
        if (IsWordCharacter(c)) {
            word += c;
        } else if (c == '.') {
            if (!word.empty())
                m_Words.push_back(word);
            word.clear();
        } else {
            // Reading stops at the first other character: "ab..c d" gives the words ab and c, and
            // the text becomes "ab.c".
            break;
        }
    }
    if (!word.empty())
        m_Words.push_back(word);

    m_pRoot->ClearFilterOpened();
    m_pRoot->ApplyFilter(m_Words);

    // This is tested on the text as typed, so "ab." keeps its dot while the next word is being
    // typed.
    const bool endsWithDot = !m_strText.empty() && m_strText.back() == '.';
    std::string text;
    for (const std::string& each : m_Words)
        text += (text.empty() ? "" : ".") + each;
    if (endsWithDot)
        text += '.';
    m_strText = text;
}

} // namespace TuningControl
