// A scene object carrying one fixed-function Direct3D light, built from a pack light and
// placed by the tree. The light manager hands enabled lights to the device's eight slots;
// the light itself only switches its own slot through the device-state cache.
#pragma once

#include "Engine/Object.h"

#include <string>
#include <vector>

class DeviceStateManager;

class Light : public Object
{
public:
    // From a pack; call MessageError first and skip the light when it names a reason. A type
    // the schema does not know (read as missing) is taken as a point light, with a log line.
    explicit Light(const ScenePack::Light& message);

    static std::string MessageError(const ScenePack::Light& message);

    int GetType() const override { return TypeLight; }
    // A disabled light keeps its last place; an enabled one takes position and direction
    // (the negated world Z axis) from its world matrix.
    void UpdateTransform(const D3DXMATRIX& parentWorld) override;

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // Switches the light's device slot while it has one (enabled, index below 8).
    void SetDeviceEnabled(bool enable);
    bool IsExcluded(const std::string& objectName) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }

    int GetIndex() const { return m_nIndex; }
    void SetIndex(int index) { m_nIndex = index; }
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }

    D3DLIGHT9& GetLight() { return m_Light; }
    const D3DLIGHT9& GetLight() const { return m_Light; }
    D3DXVECTOR3 GetDirection() const { return D3DXVECTOR3(m_Light.Direction); }

    void SetDiffuse(const D3DXCOLOR& colour);
    void SetDiffuseRGB(float r, float g, float b);
    void SetSpecular(const D3DXCOLOR& colour);
    void SetSpecularRGB(float r, float g, float b);
    void SetAttenuation(float constant, float linear, float quadratic);
    void SetRange(float range) { m_Light.Range = range; }
    void SetShaderAttenuationSmooth(float value) { m_fShaderAttenuationSmooth = value; }
    float GetShaderAttenuationSmooth() const { return m_fShaderAttenuationSmooth; }
    void SetShaderRange(float range) { m_fShaderRange = range; }
    float GetShaderRange() const { return m_fShaderRange; }

private:
    D3DLIGHT9 m_Light = {};
    bool m_bEnabled = false;
    int m_nIndex = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    DeviceStateManager* m_pDeviceState;
    float m_fShaderAttenuationSmooth = 0.0f;
    float m_fShaderRange = 0.0f;
};
