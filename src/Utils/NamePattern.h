// The name patterns of the storages' FindFiles: an ECMAScript regular expression compiled
// without regard to case that must match a whole name. A pattern that does not compile is
// logged and matches nothing.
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
