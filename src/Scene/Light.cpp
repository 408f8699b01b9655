/*
 * Builds a fixed-function light description from a scene-pack message and keeps it current.
 * UpdateTransform takes position and direction from the world matrix, and the setters change
 * colours and attenuation. SetDeviceEnabled switches the device slot named by the light's index,
 * which is assigned from outside. Excluded object names are stored for IsExcluded.
 */
#include "Engine/Light.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/ScenePackReader.h"
#include "Log.h"

#include <algorithm>

namespace
{
D3DCOLORVALUE ColourValue(const ScenePack::Color& message)
{
    return D3DCOLORVALUE{message.r(), message.g(), message.b(), message.a()};
}
} // namespace

Light::Light(const ScenePack::Light& message)
    : Object(message.object())
    , m_pDeviceState(&DeviceStateManager::Instance())
{
    m_Light.Ambient = ColourValue(message.ambient());
    m_Light.Diffuse = ColourValue(message.diffuse());
    m_Light.Specular = ColourValue(message.specular());
    ScenePack::Light::Type type = message.type();
    // Without a type field, the value read above is ignored: the light is logged and built as a
    // point light.
    if (!message.has_type()) {
        LogPrintf(&g_Log, "Light \"%s\": no known light type; taken as a point light\n", m_strName.c_str());
        type = ScenePack::Light::POINT;
    }
    switch (type) {
    case ScenePack::Light::SPOT:
        m_Light.Type = D3DLIGHT_SPOT;
        m_Light.Falloff = message.falloff();
        m_Light.Theta = message.theta();
        m_Light.Phi = message.phi();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    // Any type not named here, point included, becomes a point light.
    default:
        m_Light.Type = D3DLIGHT_POINT;
        break;
    }
    // Directional lights keep their attenuation and range fields as they were. The others also
    // copy the range into the shader range.
    if (m_Light.Type != D3DLIGHT_DIRECTIONAL) {
        m_Light.Attenuation0 = message.attenconst();
        m_Light.Attenuation1 = message.attenlinear();
        m_Light.Attenuation2 = message.attenquad();
        m_Light.Range = message.range();
        m_fShaderRange = message.range();
    }
    // At most 65535 excluded names are kept; any further ones are dropped.
    const int excluded = std::min(message.excludedobject_size(), 65535);
    m_ExcludedObjects.assign(message.excludedobject().begin(), message.excludedobject().begin() + excluded);
}

std::string Light::MessageError(const ScenePack::Light& message)
{
    return PropertiesError(message.object());
}

void Light::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    // A disabled light skips the whole update, base transform included, so its position and
    // direction stay as they were at its last enabled update.
    if (!m_bEnabled)
        return;
    Object::UpdateTransform(parentWorld);
    // Position is the translation row of the world matrix. Direction is the negated third row, so
    // the light points along its object's negative local z.
    m_Light.Position = D3DVECTOR{m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
    m_Light.Direction = D3DVECTOR{-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

void Light::SetDeviceEnabled(bool enable)
{
    // Only an enabled light with an index from 0 to 7 reaches the device; the -1 that LightManager
    // gives disabled lights does nothing.
    if (m_bEnabled && m_nIndex >= 0 && m_nIndex < 8)
        m_pDeviceState->LightEnable(static_cast<DWORD>(m_nIndex), enable ? TRUE : FALSE);
}

bool Light::IsExcluded(const std::string& objectName) const
{
    // Exact, case-sensitive match, linear in the number of names.
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), objectName) != m_ExcludedObjects.end();
}

void Light::SetDiffuse(const D3DXCOLOR& colour)
{
    m_Light.Diffuse = colour;
}

void Light::SetDiffuseRGB(float r, float g, float b)
{
    // The RGB setters always set alpha to 1.
    m_Light.Diffuse = D3DCOLORVALUE{r, g, b, 1.0f};
}

void Light::SetSpecular(const D3DXCOLOR& colour)
{
    m_Light.Specular = colour;
}

void Light::SetSpecularRGB(float r, float g, float b)
{
    m_Light.Specular = D3DCOLORVALUE{r, g, b, 1.0f};
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    m_Light.Attenuation0 = constant;
    m_Light.Attenuation1 = linear;
    m_Light.Attenuation2 = quadratic;
}
