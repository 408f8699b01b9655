// The tangent-cache files: for a mesh, a ".mend" file (new vertex set and triangle list) and a
// ".tbn" file (its tangent frames), looked for in the "Tangents" folder and then in the main
// storage. It reads and checks a pair and keeps the process-wide switch; it never writes a file,
// and its folder is never added to the main storage, so no other reader sees that folder.
#pragma once

#include "Engine/DiskStorage.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TangentCache
{
public:
    // Bytes per tangent frame in the ".tbn" file and the tangent stream.
    static constexpr uint32_t kFrameBytes = 32;

    // A checked pair.
    struct Contents
    {
        std::vector<uint32_t> vertexMap;
        std::vector<uint32_t> indices;
        std::vector<BYTE> frames;
    };

    // Turns the process-wide switch on; nothing in the program turns it off.
    static void Enable();
    static bool IsEnabled();
    // Switch off and no folder opened yet, as at program start (tests only).
    static void Reset();

    // Reads base + ".mend" and base + ".tbn" for a mesh of vertexCount vertices. False when a file
    // is missing, or, after "Tangent cache %s refused: %s\n", when the pair does not fit the mesh.
    static bool Load(const std::string& base, uint32_t vertexCount, Contents* contents);

private:
    static bool ReadFile(const std::string& name, std::vector<BYTE>* bytes);
};

// The application's name for TangentCache::Enable.
void EnableTangentCache();
