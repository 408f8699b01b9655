// gen_scene_packs: writes a scene pack (one ScenePack::Scene message) from one of its recipes,
// or the files of an image set into a folder. The build runs it for the packs and images the
// tests embed and for the player's stand-in scene; "large" writes the benchmark pack on request.
// Usage: gen_scene_packs RECIPE OUTPUT | gen_scene_packs IMAGESET FOLDER
#include "Recipes.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace
{
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "gen_scene_packs: writing %s failed\n", path.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (!Recipes().count(argv[1]) && !ImageSets().count(argv[1]))) {
        std::fprintf(stderr, "usage: gen_scene_packs RECIPE OUTPUT | IMAGESET FOLDER\nrecipes:");
        for (const auto& recipe : Recipes())
            std::fprintf(stderr, " %s", recipe.first.c_str());
        std::fprintf(stderr, "\nimage sets:");
        for (const auto& set : ImageSets())
            std::fprintf(stderr, " %s", set.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    try {
        if (ImageSets().count(argv[1])) {
            for (const auto& file : ImageSets().at(argv[1])())
                if (!WriteFile(std::string(argv[2]) + "/" + file.first, file.second))
                    return 1;
            return 0;
        }
        return WriteFile(argv[2], Recipes().at(argv[1])()) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gen_scene_packs: %s: %s\n", argv[1], error.what());
        return 1;
    }
}
