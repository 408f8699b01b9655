#include "PatternAllowance.h"

#include <algorithm>

namespace {

// Whether the text names a Unicode class (\p or \P), outside a quoted \Q...\E stretch.
bool NamesUnicodeClass(const std::string& text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        const char escaped = text[i + 1];
        if (escaped == 'p' || escaped == 'P')
            return true;
        if (escaped == 'Q') {
            const std::size_t end = text.find("\\E", i + 2);
            if (end == std::string::npos)
                return false;
            i = end;
        }
        ++i;
    }
    return false;
}

} // namespace

std::int64_t CPatternAllowance::MatchUnits(int programSize, std::size_t subjectLength)
{
    return (std::int64_t(programSize) + kStepUnits) * (std::int64_t(subjectLength) + 1);
}

std::int64_t CPatternAllowance::CompileUnits(int programSize)
{
    return std::int64_t(programSize) * kCompileUnitsPerInstruction;
}

std::int64_t CPatternAllowance::ParseUnits(std::size_t textLength)
{
    return std::int64_t(textLength) * kParseUnitsPerCharacter;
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
                                CBoundedExpression::Case letterCase, std::size_t maxTextLength)
{
    *expression = CBoundedExpression();
    if (text.size() > maxTextLength) {
        *reason = "longer than " + std::to_string(maxTextLength) + " characters";
        return false;
    }
    // The most a compile may cost is paid first: its parse at the dearest, and the compiler
    // stops soon after the largest program.
    if (!Pay(ParseUnits(text.size()) + CompileUnits(kMaxProgramSize))) {
        *reason = "the work allowed for its call is spent";
        return false;
    }
    if (NamesUnicodeClass(text)) {
        m_nLeft += CompileUnits(kMaxProgramSize);
        *reason = "a Unicode class (\\p, \\P): names are Latin-1 bytes, which POSIX classes such as [[:alpha:]] "
                  "cover";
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
