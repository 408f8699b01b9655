#include "NamePattern.h"

#include "Log.h"

namespace Storage
{

CNamePattern::CNamePattern(const std::string& pattern)
{
    try {
        // Matched breadth-first (time linear in the name for a given pattern): a pattern such as
        // ".*.*.*.*.*.*x" backtracks for ever on a long name in the depth-first matcher.
        // Back-references need the depth-first matcher, so a pattern with one does not compile.
        m_Regex.assign(pattern, std::regex::ECMAScript | std::regex::icase | std::regex_constants::__polynomial);
        m_bValid = true;
    } catch (const std::regex_error& e) {
        LogPrintf(&g_Log, "Storage::FindFiles: invalid name pattern \"%s\": %s\n", pattern.c_str(), e.what());
    }
}

bool CNamePattern::Matches(const std::string& name) const
{
    return m_bValid && std::regex_match(name, m_Regex);
}

} // namespace Storage
