/*
 * Escapes each character that has a meaning in an expression with a backslash, and joins the paths
 * as the alternatives of one anchored group.
 */
#include "PathExpression.h"

namespace TuningControl {

std::string ExactPathsExpression(const std::vector<std::string>& paths)
{
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string alternatives;
    for (const std::string& path : paths) {
        if (!alternatives.empty())
            alternatives += '|';
        for (char c : path) {
            if (special.find(c) != std::string::npos)
                alternatives += '\\';
            alternatives += c;
        }
    }
    // An empty list gives "^(?:)$", which matches only the empty path.
    return "^(?:" + alternatives + ")$";
}

} // namespace TuningControl
