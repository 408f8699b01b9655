#include "NamePattern.h"

#include "Log.h"

namespace Storage
{

CNamePattern::CNamePattern(const std::string& pattern)
{
    std::string refusal;
    if (!m_Expression.Assign(pattern, &refusal, CBoundedExpression::Case::Ignored))
        LogPrintf(&g_Log, "Storage::FindFiles: invalid name pattern \"%s\": %s\n", pattern.c_str(), refusal.c_str());
}

} // namespace Storage
