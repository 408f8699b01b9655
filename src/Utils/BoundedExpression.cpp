#include "BoundedExpression.h"

#include "NamePattern.h"

bool CBoundedExpression::Assign(const std::string& text, std::string* reason)
{
    m_bValid = false;
    m_Regex = std::regex();
    if (Storage::CNamePattern::CompiledSize(text) > Storage::CNamePattern::kMaxCompiledSize) {
        *reason = "more states than an expression may have";
        return false;
    }
    try {
        m_Regex.assign(text, std::regex::ECMAScript | std::regex_constants::__polynomial);
    } catch (const std::regex_error& error) {
        *reason = error.what();
        return false;
    }
    m_bValid = true;
    return true;
}

bool CBoundedExpression::Matches(const std::string& subject) const
{
    return m_bValid && std::regex_match(subject, m_Regex);
}
