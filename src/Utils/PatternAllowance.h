// The work one reader call may spend on regular expressions whose text comes from outside our
// code (a list file, a script, an effect file): counted in units of RE2's own work, so that the
// bound is the same on every machine and however busy it is. It compiles and matches through
// CBoundedExpression and charges each; it neither logs nor reads anything: its callers log.
#pragma once

#include "BoundedExpression.h"

#include <cstdint>
#include <string>

class CPatternAllowance
{
public:
    // The largest program an outside pattern may compile into: up to about 2,100 instructions
    // the fast matcher still gets memory within the expression's budget.
    static constexpr int kMaxProgramSize = 2000;
    // A unit is about one step of the slow matcher: one instruction for one character, 3 to 6 ns
    // here. Each character costs its program's instructions plus kStepUnits (the matcher's own
    // work per character, which a small program does not hide); compiling costs
    // kCompileUnitsPerInstruction for each instruction of the program (its two compiles).
    static constexpr std::int64_t kStepUnits = 48;
    static constexpr std::int64_t kCompileUnitsPerInstruction = 400;
    // One call that takes a pattern (a storage's search, a template's lookup, one table of
    // object names, a text's tags), and one whole list file: about 0.2 s and 1.6 s.
    static constexpr std::int64_t kCallUnits = 40000000;
    static constexpr std::int64_t kFileUnits = 320000000;

    explicit CPatternAllowance(std::int64_t units) : m_nLeft(units) {}

    // Compiles an outside pattern into *expression. Refused, with *reason saying why, when the
    // expression refuses the text, when its program is larger than kMaxProgramSize, or when the
    // allowance cannot pay for it (then Spent()). A refused compile costs what the compiler
    // may have done before refusing.
    bool Compile(const std::string& text, CBoundedExpression* expression, std::string* reason,
                 CBoundedExpression::Case letterCase = CBoundedExpression::Case::Sensitive);
    // Whether the expression matches the whole subject. A match the allowance cannot pay for is
    // not tried: false, and Spent().
    bool Matches(const CBoundedExpression& expression, const std::string& subject);
    // CBoundedExpression::Find, charged for the text it reads: the rest of the subject when it
    // finds nothing, twice the text up to the match's end when it does. Tried only when the
    // allowance can pay for the rest of the subject; otherwise false and Spent().
    bool Find(const CBoundedExpression& expression, const std::string& subject, std::size_t from, std::size_t* begin,
              std::size_t* end);

    bool Spent() const { return m_bSpent; }
    std::int64_t Left() const { return m_nLeft; }

    static std::int64_t MatchUnits(int programSize, std::size_t subjectLength);
    static std::int64_t CompileUnits(int programSize);

private:
    bool Pay(std::int64_t units);

    std::int64_t m_nLeft;
    bool m_bSpent = false;
};
