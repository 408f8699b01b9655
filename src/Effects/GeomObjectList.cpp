#include "GeomObjectList.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TextLines.h"

#include <regex>

namespace {

// The library's pattern compiler recurses once per group, so a line of thousands of "(" would
// overflow the stack: a line longer than a file name is refused before it is compiled.
constexpr std::size_t kMaxPatternLength = 255;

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
        const char* refusal = line.size() > kMaxPatternLength ? "longer than 255 characters" : nullptr;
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
