/*
 * Keeps the scene's lights in insertion order and hands device light slots to the enabled ones.
 * UpdateLightIndices only numbers the lights: enabled ones get 0, 1, 2 in list order and disabled
 * ones -1. SetupLights first switches off every slot the device state reports enabled. It then
 * fills slots from zero with enabled lights until kLightCount is reached, recording them in
 * m_ActiveLights.
 */
#include "Engine/LightManager.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/Light.h"

LightManager::LightManager()
    : m_pDeviceState(&DeviceStateManager::Instance())
{
}

void LightManager::AddLight(Light* light, bool renumber)
{
    m_Lights.push_back(light);
    if (renumber)
        UpdateLightIndices();
}

void LightManager::UpdateLightIndices()
{
    int next = 0;
    for (Light* light : m_Lights)
        light->SetIndex(light->IsEnabled() ? next++ : -1);
}

void LightManager::SetupLights(Object*)
{
    m_pDeviceState->SetLightManager(this);
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        if (m_pDeviceState->CachedLight(slot).enable)
            m_pDeviceState->LightEnable(slot, FALSE);
    m_ActiveLights.clear();
    DWORD slot = 0;
    for (Light* light : m_Lights) {
        if (!light->IsEnabled())
            continue;
        light->SetIndex(static_cast<int>(slot));
        D3DLIGHT9& description = light->GetLight();
        description.Position = *light->GetPosition();
        m_pDeviceState->SetLight(slot, &description);
        m_pDeviceState->LightEnable(slot, TRUE);
        m_ActiveLights.push_back(light);
        if (++slot == DeviceStateManager::kLightCount)
            break;
    }
}
