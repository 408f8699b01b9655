// The name patterns of the storages' FindFiles: an ECMAScript regular expression compiled
// without regard to case that must match a whole name, in time that grows with the name's length
// alone. A pattern that does not compile, holds a back-reference or would compile into more than
// kMaxCompiledSize states is logged and matches nothing.
#pragma once

#include <cstddef>
#include <regex>
#include <string>

namespace Storage
{

class CNamePattern
{
public:
    // Matching costs the name's length times the states, and the library's compiler and matcher
    // recurse once per state: the bound keeps both small. A literal name of up to MAX_PATH (260)
    // characters fits, so does every module name with its ".lua".
    static constexpr std::size_t kMaxCompiledSize = 264;

    explicit CNamePattern(const std::string& pattern);

    // An upper bound of the states the pattern compiles into, read from its text alone; a value
    // above kMaxCompiledSize stands for any larger size.
    static std::size_t CompiledSize(const std::string& pattern);

    bool IsValid() const { return m_bValid; }
    bool Matches(const std::string& name) const;

private:
    std::regex m_Regex;
    bool m_bValid = false;
};

} // namespace Storage
