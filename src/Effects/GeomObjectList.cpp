#include "GeomObjectList.h"

#include "BoundedExpression.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TextLines.h"

namespace {

// A line longer than a file name is no object name: it is refused before it is compiled.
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
        std::string refusal;
        CBoundedExpression pattern;
        if (line.size() > kMaxPatternLength)
            refusal = "longer than 255 characters";
        else
            pattern.Assign(line, &refusal);
        if (!pattern.IsValid()) {
            LogPrintf(&g_Log, "LoadGeomObjectList: line %u of \"%s\" is not a valid pattern (%s): %s\n",
                      static_cast<unsigned>(index + 1), fileName.c_str(), refusal.c_str(), line.c_str());
            continue;
        }
        for (const auto& entry : scene.GetObjects())
            if (entry.second && entry.second->GetType() == Object::TypeGeometry && pattern.Matches(entry.first))
                objects.push_back(static_cast<GeomObject*>(entry.second));
    }
    return objects;
}
