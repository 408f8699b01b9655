// What the material code reads of the scene it draws: the current camera's eye and the lights
// of a light manager with their shader values. The scene installs it at start; without one a
// material sees no camera and no lights. The material never owns or changes it.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <vector>

class LightManager;

// One scene light as the standard variables read it.
struct MaterialLight
{
    D3DLIGHT9 light = {};
    D3DXVECTOR4 position = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f); // world position, four components
    float range = 0.0f;                                         // shader range
    float smooth = 0.0f;                                        // shader attenuation smoothness
};

class IMaterialScene
{
public:
    virtual ~IMaterialScene() = default;

    // False when no camera is current.
    virtual bool GetEyePosition(D3DXVECTOR3* eye) = 0;
    // The lights the manager set on the device at its last SetupLights, in slot order.
    virtual void GetLights(LightManager* manager, std::vector<MaterialLight>* lights) = 0;
};

void SetMaterialScene(IMaterialScene* scene);
IMaterialScene* GetMaterialScene();
