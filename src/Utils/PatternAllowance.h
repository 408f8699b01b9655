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
    // The longest text an outside pattern may have: as long as a name may be. A longer one is
    // refused before anything reads it.
    static constexpr std::size_t kMaxTextLength = 255;
    // A unit is what one instruction of the slow matcher costs for one character at its dearest
    // (25.7 ns at most measured here, on a machine at load 53 to 62; priced at 40 ns). Each
    // character a match reads costs its program's instructions plus kStepUnits (the matcher's
    // own work per character, which a small program does not hide). A compile costs
    // kParseUnitsPerCharacter for each character of its text, whether it compiles or not (case
    // folding makes a parse cost up to 2.4 us a character), and kCompileUnitsPerInstruction for
    // each instruction of its program: its two compiles and its first match, which builds the
    // fast matcher's first states (4.6 us an instruction for the largest programs).
    static constexpr std::int64_t kStepUnits = 48;
    static constexpr std::int64_t kParseUnitsPerCharacter = 128;
    static constexpr std::int64_t kCompileUnitsPerInstruction = 250;
    // One call that takes a pattern (a storage's search, a template's lookup, one table of
    // object names, a text's tags), and one whole list file (or all lookups of the name
    // templates): 0.24 s and 1.92 s at 40 ns a unit.
    static constexpr std::int64_t kCallUnits = 6000000;
    static constexpr std::int64_t kFileUnits = 48000000;

    explicit CPatternAllowance(std::int64_t units) : m_nLeft(units) {}

    // Compiles an outside pattern into *expression. Refused, with *reason saying why, when the
    // text is longer than kMaxTextLength (at no cost), when it names a Unicode class (\p, \P:
    // names are Latin-1 bytes), when the expression refuses the text, when its program is larger
    // than kMaxProgramSize, or when the allowance cannot pay for it (then Spent()). A refused
    // compile costs its parse and what the compiler may have done before refusing.
    // A caller that bounded the outside part of a text it built around it may allow that text
    // more than kMaxTextLength.
    bool Compile(const std::string& text, CBoundedExpression* expression, std::string* reason,
                 CBoundedExpression::Case letterCase = CBoundedExpression::Case::Sensitive,
                 std::size_t maxTextLength = kMaxTextLength);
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
    static std::int64_t ParseUnits(std::size_t textLength);

private:
    bool Pay(std::int64_t units);

    std::int64_t m_nLeft;
    bool m_bSpent = false;
};
