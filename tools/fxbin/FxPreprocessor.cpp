/*
 * Resolves conditionals one line at a time with a stack of open levels. A line is kept only when
 * the innermost level's branch is taken and the lines around that level were active. Directives
 * are still parsed inside untaken branches so the nesting stays balanced. Each directive or
 * dropped line becomes an empty line.
 */
#include "FxPreprocessor.h"

#include <sstream>
#include <vector>

namespace {

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

bool FxPreprocessor::Resolve(const std::string& text, const std::set<std::string>& defines, std::string& result,
                             std::string& error)
{
    // One entry per open conditional: whether its current branch is taken, and whether the
    // enclosing lines are.
    struct Level
    {
        // outer records whether the enclosing lines were active when the level opened. seenElse
        // allows one #else per level.
        bool taken;
        bool outer;
        bool seenElse;
    };
    std::vector<Level> levels;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    result.clear();
    while (std::getline(lines, line))
    {
        ++number;
        const std::string trimmed = Trim(line);
        const bool active = levels.empty() || (levels.back().taken && levels.back().outer);
        if (!trimmed.empty() && trimmed[0] == '#')
        {
            std::istringstream words(trimmed.substr(1));
            std::string directive, name;
            // operator>> skips white space, so "# ifdef X" reads as "#ifdef X". name stays empty
            // when the line has none.
            words >> directive >> name;
            if (directive == "ifdef" || directive == "ifndef")
            {
                if (name.empty())
                {
                    error = "line " + std::to_string(number) + ": #" + directive + " without a name";
                    return false;
                }
                const bool defined = defines.count(name) != 0;
                // Example: #ifdef A with A undefined pushes taken false. A nested #ifdef B with B
                // defined pushes taken true but outer false, so its lines stay dropped.
                levels.push_back({directive == "ifdef" ? defined : !defined, active, false});
            }
            else if (directive == "else")
            {
                if (levels.empty() || levels.back().seenElse)
                {
                    error = "line " + std::to_string(number) + ": #else without #ifdef";
                    return false;
                }
                // Flipping taken leaves outer alone, so an #else inside a dropped region stays
                // dropped.
                levels.back().taken = !levels.back().taken;
                levels.back().seenElse = true;
            }
            else if (directive == "endif")
            {
                if (levels.empty())
                {
                    error = "line " + std::to_string(number) + ": #endif without #ifdef";
                    return false;
                }
                levels.pop_back();
            }
            else
            {
                error = "line " + std::to_string(number) + ": unknown directive #" + directive;
                return false;
            }
            result += "\n";
            continue;
        }
        result += active ? line + "\n" : "\n";
    }
    if (!levels.empty())
    {
        error = "#ifdef without #endif at the end of the text";
        return false;
    }
    return true;
}
