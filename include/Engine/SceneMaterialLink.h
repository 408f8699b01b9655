// What the scene hands the material code: the current camera's eye and the lights a light manager
// set on the device (in slot order) with their world positions and shader range and smoothness.
// The application installs one with SetMaterialScene before drawing; it owns no camera and no light.
#pragma once

#include "Engine/MaterialScene.h"

class SceneMaterialLink : public IMaterialScene
{
public:
    bool GetEyePosition(D3DXVECTOR3* eye) override;
    void GetLights(LightManager* manager, std::vector<MaterialLight>* lights) override;
};
