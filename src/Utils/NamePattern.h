// The name patterns of the storages' FindFiles: a regular expression compiled without regard to
// case that must match a whole name, through CBoundedExpression. A pattern it refuses is logged
// and matches nothing.
#pragma once

#include "BoundedExpression.h"

#include <string>

namespace Storage
{

class CNamePattern
{
public:
    explicit CNamePattern(const std::string& pattern);

    bool IsValid() const { return m_Expression.IsValid(); }
    bool Matches(const std::string& name) const { return m_Expression.Matches(name); }

private:
    CBoundedExpression m_Expression;
};

} // namespace Storage
