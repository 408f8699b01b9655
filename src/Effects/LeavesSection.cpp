#include "LeavesSection.h"

#include "BoundedExpression.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"

std::vector<LeavesSection> ParseLeavesSections(const std::vector<std::string>& lines, Scene& scene)
{
    std::vector<LeavesSection> sections;
    LeavesSection current;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        if (line[0] == '[') {
            if (line.size() < 3)
                continue;
            if (!current.objects.empty())
                sections.push_back(current);
            current.name = line.substr(1, line.size() - 2);
            current.objects.clear();
            continue;
        }
        CBoundedExpression expression;
        std::string refusal;
        if (!expression.Assign(line, &refusal)) {
            LogPrintf(&g_Log, "Error in leaves list: \"%s\" is not a valid expression; it matches nothing.\n",
                      line.c_str());
            continue;
        }
        for (const auto& entry : scene.GetObjects())
            if (GeomObject* object = dynamic_cast<GeomObject*>(entry.second))
                if (expression.Matches(entry.first))
                    current.objects.push_back(object);
    }
    if (!current.objects.empty())
        sections.push_back(current);
    return sections;
}

std::vector<std::string> SplitLeavesListText(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}
