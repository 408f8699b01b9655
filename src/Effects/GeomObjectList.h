// The reader of object-name lists ("glow_objects.txt" and the like): one whole-name regular
// expression a line, each matched against a scene's geometry objects. It only reads and
// matches; it never changes the scene or the objects it returns.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Scene;

// Every geometry object of the scene whose whole name matches a line of the file, each once, in
// the order of the first line that matches it and per line in name order. The file is read
// within NameListBounds: a file that passes its line count or byte bound is logged and read up
// to the bound (empty lines are skipped and not counted), a line longer than the line bound or
// that is not a valid outside pattern (CPatternAllowance) is logged with its line number and file
// and skipped. The file's compiling and matching share one CPatternAllowance::kFileUnits: once
// spent, that is logged and the objects found so far are returned. A missing file gives nothing
// (LoadTextLines logs it).
std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene& scene);
