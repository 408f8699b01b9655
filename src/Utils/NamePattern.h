// The name patterns of the storages' FindFiles: an ECMAScript regular expression compiled
// without regard to case that must match a whole name, in time that grows with the name's length
// alone. A pattern that does not compile (or holds a back-reference) is logged and matches nothing.
#pragma once

#include <regex>
#include <string>

namespace Storage
{

class CNamePattern
{
public:
    explicit CNamePattern(const std::string& pattern);

    bool IsValid() const { return m_bValid; }
    bool Matches(const std::string& name) const;

private:
    std::regex m_Regex;
    bool m_bValid = false;
};

} // namespace Storage
