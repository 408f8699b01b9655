/*
 * Computes one frame of a shadowed record's fade and writes the resulting colours into its
 * object's mesh materials. UpdateShadowVolumeFade moves the ambient and direct factors towards
 * their targets, clamps both to [0, 1], scales the loaded base colours into the current ones and
 * then calls WriteColours, which copies the current colours into the material of every mesh.
 */
#include "ShadowedObjectInfo.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

#include <algorithm>
#include <cmath>

namespace {

// The rate used for a fade time of 0: any frame reaches the target.
constexpr float kInstantRate = 100000.0f;

// Alpha is copied unscaled, so fading darkens a colour without changing its transparency.
void ScaleColour(D3DCOLORVALUE& colour, const D3DCOLORVALUE& base, float factor)
{
    colour.r = base.r * factor;
    colour.g = base.g * factor;
    colour.b = base.b * factor;
    colour.a = base.a;
}

} // namespace

ShadowedObjectInfo::ShadowedObjectInfo(GeomObject* object, Object* positionObject)
    : m_pObject(object), m_pPositionObject(positionObject)
{
    // An object with no meshes, or no material on its first mesh, keeps the zero-initialised base,
    // so every faded colour stays zero.
    if (object && object->GetNumMeshes() > 0)
        if (const Material* material = object->GetMesh(0)->GetMaterial())
            m_Base = material->colours;
    m_Current = m_Base;
}

const std::string& ShadowedObjectInfo::GetName() const
{
    // A static is returned because the result is a reference and must outlive the call.
    static const std::string s_None;
    return m_pObject ? m_pObject->GetName() : s_None;
}

void ShadowedObjectInfo::WriteColours()
{
    if (!m_pObject)
        return;
    for (unsigned index = 0; index < m_pObject->GetNumMeshes(); ++index)
        if (Material* material = m_pObject->GetMesh(index)->GetMaterial())
            material->colours = m_Current;
}

void UpdateShadowVolumeFade(ShadowedObjectInfo& record, float frameSeconds, float minFactor, bool inside)
{
    // The target is the smaller of the two minimum factors, floored at 0; e.g. a record factor of
    // 0.5 and a group factor of 0.3 give 0.3.
    const float target = std::max(0.0f, std::min(record.m_fMinFactor, minFactor));
    const float fadeTime = record.m_fFadeTime;
    float ambientRate = kInstantRate;
    float directRate = kInstantRate;
    if (fadeTime != 0.0f) {
        // The ambient rate covers the longer trip, from 1 down to the target or from 0 up to it,
        // in the fade time; e.g. target 0.3 and fade time 2 give max(0.35, 0.15) = 0.35 per
        // second, while direct moves at 0.5 per second.
        ambientRate = std::max((1.0f - target) / fadeTime, target / fadeTime);
        directRate = 1.0f / fadeTime;
    }

    float& ambient = record.m_fAmbientFactor;
    float& direct = record.m_fDirectFactor;
    if (inside) {
        // Already settled, so the materials are not rewritten.
        if (ambient == target && direct == 0.0f)
            return;
        const float step = ambientRate * frameSeconds;
        // Snapping when the step would overshoot keeps the ambient factor from swinging around the
        // target.
        if (step >= std::fabs(target - ambient))
            ambient = target;
        else
            ambient += ambient < target ? step : -step;
        // Direct may drop below 0 here; the clamp below brings it back to 0.
        direct -= directRate * frameSeconds;
    } else {
        if (ambient == 1.0f && direct == 1.0f)
            return;
        const float ambientStep = ambientRate * frameSeconds;
        ambient = ambientStep > 1.0f - ambient ? 1.0f : ambient + ambientStep;
        const float directStep = directRate * frameSeconds;
        direct = directStep > 1.0f - direct ? 1.0f : direct + directStep;
    }
    ambient = std::max(0.0f, std::min(1.0f, ambient));
    direct = std::max(0.0f, std::min(1.0f, direct));

    const D3DMATERIAL9& base = record.m_Base;
    D3DMATERIAL9& current = record.m_Current;
    ScaleColour(current.Diffuse, base.Diffuse, direct);
    ScaleColour(current.Specular, base.Specular, direct);
    ScaleColour(current.Ambient, base.Ambient, ambient);
    ScaleColour(current.Emissive, base.Emissive, ambient);
    // Power is kept from the base, so specular sharpness does not fade.
    current.Power = base.Power;
    record.WriteColours();
}
