// The scene's lights in scene order (not owned) and, once per frame, their hand-over to the
// device's eight light slots through the device-state cache; the lights it set are the list
// the material code reads.
#pragma once

#include <vector>

class DeviceStateManager;
class Light;
class Object;

class LightManager
{
public:
    LightManager();

    void AddLight(Light* light, bool renumber);
    // Enabled lights 0, 1, 2, ... in list order; disabled ones -1.
    void UpdateLightIndices();
    // Switches off every enabled slot, then sets the first eight enabled lights in slots 0-7.
    void SetupLights(Object* unused);

    const std::vector<Light*>& GetLights() const { return m_Lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
    DeviceStateManager* m_pDeviceState;
};
