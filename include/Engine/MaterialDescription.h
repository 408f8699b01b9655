// A material as a scene pack describes it, in plain types: the scene's reader fills it from the
// pack's message, and the material is built from it. It holds no textures and reads no pack.
#pragma once

#include "Engine/TextureLoading.h"

#include <d3d9.h>

#include <string>
#include <vector>

struct MaterialTextureMap
{
    std::string typeName; // the map's id text, e.g. "Diffuse", "EnvAlpha"
    TextureMapEntry entry;
};

struct MaterialDescription
{
    std::string name;
    D3DMATERIAL9 colours = {};
    int twoSided = 0;
    int alphaRef = 0;
    std::vector<MaterialTextureMap> maps;
    bool hasMetadata = false;
    std::string metadata; // JSON text
};
