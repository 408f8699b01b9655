// What the map, material and mesh readers use of the scene they load into: here its device and
// its texture cache. The scene implements it; the readers never own it.
#pragma once

#include <d3d9.h>

class SceneTextureCache;

class ISceneContext
{
public:
    virtual ~ISceneContext() = default;

    virtual IDirect3DDevice9* GetDevice() = 0;
    virtual SceneTextureCache& GetTextureCache() = 0;
};
