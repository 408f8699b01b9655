/*
 * Compiles a storage name pattern within its allowance and logs a refused pattern. A match that
 * fails because the pattern's own allowance is spent is logged once; running out of a shared
 * allowance is left to the caller to log.
 */
#include "NamePattern.h"

#include "Log.h"

namespace Storage
{

CNamePattern::CNamePattern(const std::string& pattern) : m_strPattern(pattern), m_pAllowance(&m_OwnAllowance)
{
    Compile(CPatternAllowance::kMaxTextLength);
}

CNamePattern::CNamePattern(const std::string& pattern, CPatternAllowance* allowance, std::size_t maxTextLength)
    : m_strPattern(pattern), m_pAllowance(allowance)
{
    Compile(maxTextLength);
}

void CNamePattern::Compile(std::size_t maxTextLength)
{
    std::string refusal;
    if (m_pAllowance->Compile(m_strPattern, &m_Expression, &refusal, CBoundedExpression::Case::Ignored,
                              maxTextLength))
        return;
    // A shared allowance spent is its caller's to log.
    m_bSpentLogged = m_pAllowance->Spent();
    // When its own allowance is spent, the log line below reports that, and m_bSpentLogged keeps
    // Matches from reporting it a second time.
    if (m_bSpentLogged && m_pAllowance != &m_OwnAllowance)
        return;
    LogPrintf(&g_Log, "Storage::FindFiles: invalid name pattern \"%.255s\": %s\n", m_strPattern.c_str(),
              refusal.c_str());
}

bool CNamePattern::Matches(const std::string& name)
{
    if (!m_Expression.IsValid())
        return false;
    if (m_pAllowance->Matches(m_Expression, name))
        return true;
    // Only a miss caused by the pattern's own spent allowance is logged, and at most once per
    // pattern; an ordinary non-match leaves Spent() false and logs nothing.
    if (m_pAllowance->Spent() && !m_bSpentLogged && m_pAllowance == &m_OwnAllowance) {
        m_bSpentLogged = true;
        LogPrintf(&g_Log,
                  "Storage::FindFiles: the name pattern \"%.255s\" has spent the work allowed for one search; "
                  "names from \"%.255s\" on are not searched\n",
                  m_strPattern.c_str(), name.c_str());
    }
    return false;
}

} // namespace Storage
