#include "NamePattern.h"

#include "Log.h"

namespace Storage
{

CNamePattern::CNamePattern(const std::string& pattern)
{
    try {
        m_Regex.assign(pattern, std::regex::ECMAScript | std::regex::icase);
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
