/*
 * Gives material shading the current camera's eye position and a list of active lights, each with
 * its world position, range and smoothing.
 */
#include "Engine/SceneMaterialLink.h"

#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"

bool SceneMaterialLink::GetEyePosition(D3DXVECTOR3* eye)
{
    const Camera* camera = Camera::GetCurrent();
    if (!camera)
        return false;
    *eye = *camera->GetPosition();
    return true;
}

void SceneMaterialLink::GetLights(LightManager* manager, std::vector<MaterialLight>* lights)
{
    lights->clear();
    if (!manager)
        return;
    for (const Light* light : manager->GetActiveLights()) {
        MaterialLight entry;
        entry.light = light->GetLight();
        const D3DXMATRIX& world = light->GetWorldMatrix();
        // The fourth row of a D3DX world matrix holds the translation, so this is the light's
        // world position.
        entry.position = D3DXVECTOR4(world._41, world._42, world._43, world._44);
        entry.range = light->GetShaderRange();
        entry.smooth = light->GetShaderAttenuationSmooth();
        lights->push_back(entry);
    }
}
