// The reader of object-name lists ("glow_objects.txt" and the like): one whole-name regular
// expression a line, each matched against a scene's geometry objects. It only reads and
// matches; it never changes the scene or the objects it returns.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Scene;

// For each line of the file, in file order, every geometry object of the scene whose whole name
// matches it, in name order; an object matched by two lines is listed twice. A missing file
// gives nothing (LoadTextLines logs it); a line that is not a valid expression is logged with
// its line number and file and skipped.
std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene& scene);
