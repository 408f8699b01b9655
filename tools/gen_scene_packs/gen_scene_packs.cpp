// gen_scene_packs: writes a scene pack (one ScenePack::Scene message) from one of its recipes.
// The build runs it for the packs the tests embed; "large" writes the benchmark pack on request.
// Usage: gen_scene_packs RECIPE OUTPUT
#include "Recipes.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3 || !Recipes().count(argv[1])) {
        std::fprintf(stderr, "usage: gen_scene_packs RECIPE OUTPUT\nrecipes:");
        for (const auto& recipe : Recipes())
            std::fprintf(stderr, " %s", recipe.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::string bytes;
    try {
        bytes = Recipes().at(argv[1])();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gen_scene_packs: %s: %s\n", argv[1], error.what());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "gen_scene_packs: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
