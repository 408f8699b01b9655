#include "GeomObjectList.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TextLines.h"

#include <regex>

std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene& scene)
{
    // Kept between calls and emptied at the start of each.
    static std::vector<std::string> lines;
    lines.clear();
    LoadTextLines(fileName, &lines);

    std::vector<GeomObject*> objects;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::regex pattern;
        try {
            pattern.assign(lines[index], std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            LogPrintf(&g_Log, "LoadGeomObjectList: line %u of \"%s\" is not a valid pattern (%s): %s\n",
                      static_cast<unsigned>(index + 1), fileName.c_str(), error.what(), lines[index].c_str());
            continue;
        }
        for (const auto& entry : scene.GetObjects())
            if (entry.second && entry.second->GetType() == Object::TypeGeometry &&
                std::regex_match(entry.first, pattern))
                objects.push_back(static_cast<GeomObject*>(entry.second));
    }
    return objects;
}
