// A scene context for tests of maps and materials: the test gives the device and the texture
// cache; the scene holds no materials and no objects, and registers nothing.
#pragma once

#include "Engine/SceneContext.h"

class BareSceneContext : public ISceneContext
{
public:
    Material* FindMaterial(const std::string&) override { return nullptr; }
    void SetMaterial(const std::string&, Material*) override {}
    Object* FindObject(const std::string&, int) override { return nullptr; }
    bool AddObject(Object*) override { return false; }
};
