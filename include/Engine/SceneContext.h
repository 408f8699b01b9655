// What the map, material, mesh and geometry-object readers use of the scene they load into: its
// device, its texture cache, its materials by name and its objects by name. The scene implements
// it; the readers never own it.
#pragma once

#include <d3d9.h>

#include <string>

class Material;
class Object;
class SceneTextureCache;

class ISceneContext
{
public:
    virtual ~ISceneContext() = default;

    virtual IDirect3DDevice9* GetDevice() = 0;
    virtual SceneTextureCache& GetTextureCache() = 0;

    // The scene's material of that name, or null.
    virtual Material* FindMaterial(const std::string& name) = 0;
    // Stores the material under the name, replacing (not deleting) an earlier one; the scene owns it.
    virtual void SetMaterial(const std::string& name, Material* material) = 0;
    // The object of that name when its type is the given one (Object::Type; TypeObject for any).
    virtual Object* FindObject(const std::string& name, int type) = 0;
    // Registers the object by name; false, after the scene's message, when the name is taken: the
    // object is then neither registered nor owned by the scene.
    virtual bool AddObject(Object* object) = 0;
};
