#include "GeomObjectList.h"

#include "BoundedExpression.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "NameListBounds.h"
#include "PatternAllowance.h"
#include "TextLines.h"

#include <utility>

std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene& scene)
{
    // Kept between calls and emptied at the start of each.
    static std::vector<std::string> lines;
    lines.clear();
    bool cut = false;
    LoadTextLines(fileName, NameListBounds::kMaxBytes, &lines, &cut);
    // Empty lines are neither patterns nor counted, as in the leaves list; each kept line keeps
    // its number in the file for the log.
    std::vector<std::size_t> numbers;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].empty())
            continue;
        numbers.push_back(index + 1);
        lines[kept++].swap(lines[index]);
    }
    lines.resize(kept);
    if (cut)
        LogPrintf(&g_Log,
                  "LoadGeomObjectList: \"%s\" is larger than %u bytes; only the lines in its first %u are read\n",
                  fileName.c_str(), static_cast<unsigned>(NameListBounds::kMaxBytes),
                  static_cast<unsigned>(NameListBounds::kMaxBytes));
    if (lines.size() > NameListBounds::kMaxLines) {
        LogPrintf(&g_Log, "LoadGeomObjectList: \"%s\" has more than %u lines; the lines after line %u are ignored\n",
                  fileName.c_str(), static_cast<unsigned>(NameListBounds::kMaxLines),
                  static_cast<unsigned>(NameListBounds::kMaxLines));
        lines.resize(NameListBounds::kMaxLines);
    }

    // The geometry objects no line has matched yet, in name order. Once none is left, the lines
    // are still compiled, so that every invalid line is logged whatever the scene holds.
    std::vector<std::pair<const std::string*, GeomObject*>> unlisted;
    for (const auto& entry : scene.GetObjects())
        if (entry.second && entry.second->GetType() == Object::TypeGeometry)
            unlisted.emplace_back(&entry.first, static_cast<GeomObject*>(entry.second));

    // The whole file's patterns share one allowance: once it is spent, the objects found so far
    // are kept and the rest of the file is not read.
    CPatternAllowance allowance(CPatternAllowance::kFileUnits);
    std::vector<GeomObject*> objects;
    for (std::size_t index = 0; index < lines.size() && !allowance.Spent(); ++index) {
        const std::string& line = lines[index];
        std::string refusal;
        CBoundedExpression pattern;
        allowance.Compile(line, &pattern, &refusal);
        if (!pattern.IsValid() && !allowance.Spent()) {
            LogPrintf(&g_Log, "LoadGeomObjectList: line %u of \"%s\" is not a valid pattern (%s): %.*s\n",
                      static_cast<unsigned>(numbers[index]), fileName.c_str(), refusal.c_str(),
                      static_cast<int>(NameListBounds::kMaxLineLength), line.c_str());
            continue;
        }
        auto kept = unlisted.begin();
        for (const auto& candidate : unlisted) {
            if (allowance.Matches(pattern, *candidate.first))
                objects.push_back(candidate.second);
            else if (allowance.Spent())
                break;
            else
                *kept++ = candidate;
        }
        if (allowance.Spent())
            LogPrintf(&g_Log,
                      "LoadGeomObjectList: the patterns of \"%s\" have spent the work allowed for one list at "
                      "line %u; the objects found before are kept and the rest of the list is not read\n",
                      fileName.c_str(), static_cast<unsigned>(numbers[index]));
        else
            unlisted.erase(kept, unlisted.end());
    }
    return objects;
}
