// The packs gen_scene_packs can write, one recipe each, chosen by name. A recipe returns the
// whole file content, so malformed packs (cut, missing fields, unknown values) come from the
// same place as good ones.
#pragma once

#include <functional>
#include <map>
#include <string>

using Recipe = std::function<std::string()>;

// Every recipe by name ("empty", "basic", ...).
const std::map<std::string, Recipe>& Recipes();

// Plain image files for the storage, by file name; gen_scene_packs writes them into a folder.
using ImageSet = std::function<std::map<std::string, std::string>()>;
const std::map<std::string, ImageSet>& ImageSets();
