// The name patterns of the storages' searches: a regular expression compiled without regard to
// case that must match a whole name, compiled and matched within a work allowance, one call's
// own or one a caller shares between searches. A refused pattern is logged, and so is its own
// allowance spent (once; a shared one is logged by its caller); it matches nothing from then on.
#pragma once

#include "BoundedExpression.h"
#include "PatternAllowance.h"

#include <string>

namespace Storage
{

class CNamePattern
{
public:
    // Compiles within an allowance of its own: one call's.
    explicit CNamePattern(const std::string& pattern);
    // Compiles within the caller's allowance, which must outlive the pattern; a pattern the
    // caller built around a bounded name may be longer than an outside pattern (maxTextLength).
    // Once that allowance is spent, in the compile or a match, the caller logs it: the pattern
    // does not.
    CNamePattern(const std::string& pattern, CPatternAllowance* allowance,
                 std::size_t maxTextLength = CPatternAllowance::kMaxTextLength);
    CNamePattern(const CNamePattern&) = delete;
    CNamePattern& operator=(const CNamePattern&) = delete;

    bool IsValid() const { return m_Expression.IsValid(); }
    // Whether the pattern matches the whole name; false for every name once the allowance
    // cannot pay for a match.
    bool Matches(const std::string& name);
    bool Spent() const { return m_pAllowance->Spent(); }

private:
    void Compile(std::size_t maxTextLength);

    std::string m_strPattern;
    CPatternAllowance m_OwnAllowance{CPatternAllowance::kCallUnits};
    CPatternAllowance* m_pAllowance;
    CBoundedExpression m_Expression;
    bool m_bSpentLogged = false;
};

} // namespace Storage
