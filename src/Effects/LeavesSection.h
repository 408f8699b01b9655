// The leaves list: named sections of scene geometry objects read from the lines of a list text
// ("[Name]" headers, whole-name expressions). Both the collection's own loader and the scene
// application's set-up read it here; it never creates leaves or changes the scene.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Scene;

struct LeavesSection
{
    std::string name;
    // In entry order, and per entry in name order.
    std::vector<GeomObject*> objects;
};

// Reads the list file from the main storage, at most NameListBounds::kMaxBytes of it (a larger
// file is logged, and the line the bound cuts left out), and parses its lines. False, logged,
// when the storage does not have the file or cannot read it.
bool LoadLeavesSections(const std::string& fileName, Scene& scene, std::vector<LeavesSection>* sections);
// The sections with objects, in list order. A header of three or more characters starts a
// section (the text between its first and last character); shorter "[" lines are ignored;
// entries before the first header form a section with an empty name; an entry that is not an
// expression is logged and matches nothing. Each object joins the section of the first entry
// that matches it, and only once: a section whose entries match only objects taken before is
// dropped like one without objects. The first NameListBounds::kMaxLines lines are read (empty
// ones are not counted), and a line longer than NameListBounds::kMaxLineLength is ignored like
// a short "[" line; both are logged with the file's name. Entries are outside patterns whose
// compiling and matching share one CPatternAllowance::kFileUnits: once spent, that is logged
// and the sections found so far are returned.
std::vector<LeavesSection> ParseLeavesSections(const std::string& fileName, const std::vector<std::string>& lines,
                                               Scene& scene);
// The lines of a list text, split at CR, LF or both, empty lines left out.
std::vector<std::string> SplitLeavesListText(const std::string& text);
