#include "PatternAllowance.h"

#include <algorithm>

std::int64_t CPatternAllowance::MatchUnits(int programSize, std::size_t subjectLength)
{
    return (std::int64_t(programSize) + kStepUnits) * (std::int64_t(subjectLength) + 1);
}

std::int64_t CPatternAllowance::CompileUnits(int programSize)
{
    return std::int64_t(programSize) * kCompileUnitsPerInstruction;
}

bool CPatternAllowance::Pay(std::int64_t units)
{
    if (m_bSpent || units > m_nLeft) {
        m_bSpent = true;
        return false;
    }
    m_nLeft -= units;
    return true;
}

bool CPatternAllowance::Compile(const std::string& text, CBoundedExpression* expression, std::string* reason,
                                CBoundedExpression::Case letterCase)
{
    // The most a compile may cost is paid first: the compiler stops soon after the largest
    // program, and parsing costs the text's length.
    const std::int64_t most = CompileUnits(kMaxProgramSize) + std::int64_t(text.size());
    if (!Pay(most)) {
        *expression = CBoundedExpression();
        *reason = "the work allowed for its call is spent";
        return false;
    }
    const bool compiled = expression->Assign(text, reason, letterCase, kMaxProgramSize);
    // A text refused for its syntax never reached the compiler.
    if (compiled || !expression->WasTooLarge())
        m_nLeft += CompileUnits(kMaxProgramSize) - CompileUnits(expression->ProgramSize());
    return compiled;
}

bool CPatternAllowance::Matches(const CBoundedExpression& expression, const std::string& subject)
{
    return expression.IsValid() && Pay(MatchUnits(expression.ProgramSize(), subject.size())) &&
           expression.Matches(subject);
}

bool CPatternAllowance::Find(const CBoundedExpression& expression, const std::string& subject, std::size_t from,
                             std::size_t* begin, std::size_t* end)
{
    if (!expression.IsValid() || from > subject.size())
        return false;
    // A search that finds nothing reads the rest of the text; one that finds a match reads up to
    // its end, and back again to its start.
    const std::int64_t most = MatchUnits(expression.ProgramSize(), subject.size() - from);
    if (!Pay(most))
        return false;
    if (!expression.Find(subject, from, begin, end))
        return false;
    m_nLeft += most - std::min(most, 2 * MatchUnits(expression.ProgramSize(), *end - from));
    return true;
}
