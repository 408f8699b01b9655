#include "GeomObjectList.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TextLines.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace {

// The library's pattern compiler recurses once per element and group, and copies what a
// counted repetition repeats once per count: a name pattern longer than a file name, or one
// that would compile to more than kMaxStates matcher states, is refused before it is compiled.
constexpr std::size_t kMaxPatternLength = 255;
constexpr double kMaxStates = 100000.0;

// What a pattern compiles to, roughly: one state an element, a group the sum of its parts, a
// counted repetition what it repeats times its largest count.
double EstimatedStates(const std::string& pattern)
{
    std::vector<double> groups{0.0};
    double last = 0.0; // the element just read: what a repetition repeats
    const std::size_t length = pattern.size();
    for (std::size_t i = 0; i < length; ++i) {
        const char c = pattern[i];
        if (c == '(') {
            groups.push_back(0.0);
            last = 0.0;
            continue;
        }
        if (c == ')' && groups.size() > 1) {
            last = groups.back() + 1.0;
            groups.pop_back();
            groups.back() += last;
            continue;
        }
        if (c == '{' && i + 1 < length && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
            char* end = nullptr;
            double count = std::strtod(pattern.c_str() + i + 1, &end);
            if (*end == ',') {
                const char* upper = end + 1;
                count = *upper >= '0' && *upper <= '9' ? std::max(count, std::strtod(upper, &end)) : count + 1.0;
                if (upper == end)
                    ++end;
            }
            groups.back() += last * std::max(count - 1.0, 0.0);
            last *= count;
            i = static_cast<std::size_t>(end - pattern.c_str()) - 1;
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < length && pattern[j] == '^')
                ++j;
            if (j < length && pattern[j] == ']')
                ++j;
            while (j < length && pattern[j] != ']')
                j += pattern[j] == '\\' ? 2 : 1;
            i = j;
            last = 1.0;
            groups.back() += 1.0;
        } else {
            if (c == '\\')
                ++i;
            last = 1.0;
            groups.back() += 1.0;
        }
        if (groups.back() > kMaxStates)
            return groups.back();
    }
    double total = 0.0;
    for (double size : groups)
        total += size;
    return total;
}

} // namespace

std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene& scene)
{
    // Kept between calls and emptied at the start of each.
    static std::vector<std::string> lines;
    lines.clear();
    LoadTextLines(fileName, &lines);

    std::vector<GeomObject*> objects;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        const char* refusal = line.size() > kMaxPatternLength    ? "longer than 255 characters"
                              : EstimatedStates(line) > kMaxStates ? "repeats too much"
                                                                   : nullptr;
        // The breadth-first matcher: its time grows with the name's length times the pattern's
        // size, never exponentially as backtracking would (it takes no back-references).
        std::regex pattern;
        if (!refusal) {
            try {
                pattern.assign(line, std::regex::ECMAScript | std::regex_constants::__polynomial);
            } catch (const std::regex_error& error) {
                refusal = error.what();
            }
        }
        if (refusal) {
            LogPrintf(&g_Log, "LoadGeomObjectList: line %u of \"%s\" is not a valid pattern (%s): %s\n",
                      static_cast<unsigned>(index + 1), fileName.c_str(), refusal, line.c_str());
            continue;
        }
        for (const auto& entry : scene.GetObjects())
            if (entry.second && entry.second->GetType() == Object::TypeGeometry &&
                std::regex_match(entry.first, pattern))
                objects.push_back(static_cast<GeomObject*>(entry.second));
    }
    return objects;
}
