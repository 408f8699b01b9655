// Regular expressions whose text a file or a script chooses: compiled only when the text keeps
// the automaton within a name pattern's size, and matched breadth-first. It neither reads the
// text from anywhere nor logs: each user logs a refusal with its own line.
#pragma once

#include <regex>
#include <string>

class CBoundedExpression
{
public:
    // Compiles the ECMAScript text. The library's compiler and matcher recurse once per state
    // and its depth-first matcher backtracks exponentially on nested repeats, so text that would
    // compile into more states than Storage::CNamePattern::kMaxCompiledSize, or that holds a
    // back-reference (which only the depth-first matcher runs), is refused like text that does
    // not compile: false, *reason says why, and the expression matches nothing.
    bool Assign(const std::string& text, std::string* reason);

    bool IsValid() const { return m_bValid; }
    // True when the expression matches the whole subject.
    bool Matches(const std::string& subject) const;

private:
    std::regex m_Regex;
    bool m_bValid = false;
};
