// Regular expressions, whether a file, a script or our own code chooses their text: compiled by
// RE2 within a memory budget and matched in time linear in the subject, with neither compiler
// nor matcher recursing per character. It neither reads the text from anywhere nor logs: each
// user logs a refusal with its own line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace re2
{
class RE2;
}

class CBoundedExpression
{
public:
    enum class Case
    {
        Sensitive,
        Ignored
    };

    // What one compiled expression may take, its program and the matcher's caches. It holds
    // programs of up to about 43,000 instructions (ProgramSize: 43,205 were taken, 48,005
    // refused), but only up to about 2,100 does the fast matcher still get memory of its own:
    // larger programs are matched by the slow one, at the subject's length times the program's
    // size. Our own code's expressions compile into a few dozen instructions each.
    static constexpr std::int64_t kMemoryBudget = 1 << 20;

    CBoundedExpression();
    // Our own code's fixed expressions: compiled at once; one refused matches nothing.
    explicit CBoundedExpression(const std::string& text, Case letterCase = Case::Sensitive);
    ~CBoundedExpression();
    CBoundedExpression(const CBoundedExpression&) = default;
    CBoundedExpression& operator=(const CBoundedExpression&) = default;

    // Compiles the text, whose syntax is RE2's (the ECMAScript subset of classes, groups,
    // alternations, greedy and lazy repeats). Look-arounds, back-references, a repeat of more
    // than 1,000, an expression over the budget and bad syntax are refused: false, *reason says
    // why, and the expression matches nothing. Subjects are bytes (Latin-1), not UTF-8.
    bool Assign(const std::string& text, std::string* reason, Case letterCase = Case::Sensitive);
    // The same, also refusing a program of more than maxProgramSize instructions; what the
    // compiler does before refusing is bounded by that size, not by the budget.
    bool Assign(const std::string& text, std::string* reason, Case letterCase, int maxProgramSize);

    bool IsValid() const { return m_pExpression != nullptr; }
    // Whether the last Assign refused the text for its program's size rather than its syntax.
    bool WasTooLarge() const { return m_bTooLarge; }
    // The compiled program's instructions: what a match costs per subject character. 0 when
    // invalid.
    int ProgramSize() const;
    // True when the expression matches the whole subject.
    bool Matches(const std::string& subject) const;
    // The same, with the whole match and every capturing group's text in *groups (an empty
    // string for a group that took no part). For our own code's expressions: finding the groups
    // costs the subject's length times the expression's size, where plain matching does not.
    bool Matches(const std::string& subject, std::vector<std::string>* groups) const;
    // The first match in subject's text from `from` on, found as if that text began there (a
    // "^" matches at `from`): its offsets in subject.
    bool Find(const std::string& subject, std::size_t from, std::size_t* begin, std::size_t* end) const;

private:
    std::shared_ptr<const re2::RE2> m_pExpression;
    bool m_bTooLarge = false;
};
