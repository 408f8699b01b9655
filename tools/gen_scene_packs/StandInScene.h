// Our stand-in night scene for the scene player: the packs "Ostrevane.SSS", "Space.SSS" and
// "Planets.SSS" and the cube maps "Environment.dds" and "Specular.dds", described here in code.
// It owns the scene's layout and object names; the writing of packs and images is PackBuilder's.
#pragma once

#include <map>
#include <string>

class StandInScene
{
public:
    // The swing in the open south-east of the house: the middle of its bar over the rope's end,
    // where its riders hold it, kSwingGrip above the ground at (kSwingX, kSwingY), the
    // characters' pack's "Dummy_Rope01".
    static constexpr float kSwingX = 16.0f, kSwingY = -3.0f, kSwingGrip = 1.5f;

    // The main pack: ground and hills, the house, the pond, firs, a bridge, a boat, lamps, the
    // swing and every object the scene's feature set-ups look for by name.
    static std::string MainPack();
    // The sky objects: the gradient dome, the horizon's haze, the moon, the milky-way backdrops,
    // the falling star.
    static std::string SpacePack();
    // The moon as a sky body ("PLANET_Moon"), moved into the main scene by the scene build.
    static std::string PlanetsPack();
    // "Environment.dds" and "Specular.dds", the night's cube maps, and the pond's "Bump.dds",
    // by file name.
    static std::map<std::string, std::string> CubeMaps();
    // "Grass_Surface01_01.jpg": the meadow's grass density, grey, with a bare patch below the
    // grass's minimum height; "Grass_Surface01.bin": the meadow's surface net, so that the
    // player loads it instead of casting it at start-up.
    static std::map<std::string, std::string> GrassFiles();
};
