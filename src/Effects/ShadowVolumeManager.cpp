/*
 * Manages shadow regions and the objects they darken. AddShadowVolume hides a scene box and puts
 * its ShadowVolume into group 0. AddShadowedObject gives each mesh of an object its own white
 * material copy and records which object's position decides its shading. Update, run each frame,
 * finds the first volume in group order that contains each position. It then passes the frame
 * time, the clamped minimum factor and the inside flag to UpdateShadowVolumeFade.
 */
#include "ShadowVolumeManager.h"

#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <algorithm>
#include <cstdio>

namespace {

// Numbers the material copies of every manager of the process, so that their names never meet.
int g_ShadowMaterialNumber = 1;

} // namespace

// The frame timer runs on the given clock, or on the global timer when the clock is null.
ShadowVolumeManager::ShadowVolumeManager(Scene* scene, CTimer* clock)
    : m_pScene(scene), m_Timer(1.0f, 0.0f, clock ? clock : GetGlobalTimer())
{
}

ShadowVolumeManager::~ShadowVolumeManager() = default;

bool ShadowVolumeManager::AddShadowVolume(const std::string& name)
{
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error: trying to add NULL as shadow volume. Volume name: \"%s\"\n", name.c_str());
        return false;
    }
    // The box is hidden together with everything below it; it only marks a region.
    object->SetVisible(false, true);
    auto volume = std::make_unique<ShadowVolume>(object);
    // Every volume added here goes into group 0; resize(1) creates that group on first use.
    m_Groups.resize(1);
    m_Groups[0].push_back(std::move(volume));
    return true;
}

void ShadowVolumeManager::AddShadowedObject(const std::string& shadowedName, const std::string& positionName)
{
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(shadowedName) : nullptr;
    // Both names are looked up before either is checked. An unknown name is logged and nothing is
    // changed.
    Object* position = m_pScene ? m_pScene->FindObject(positionName, Object::TypeObject) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error: trying to add NULL as shadowed object. Object name: \"%s\"\n", shadowedName.c_str());
        return;
    }
    if (!position) {
        LogPrintf(&g_Log, "Error: trying to add NULL as position object. Object name: \"%s\"\n", positionName.c_str());
        return;
    }
    for (unsigned index = 0; index < object->GetNumMeshes(); ++index) {
        Mesh* mesh = object->GetMesh(index);
        const Material* own = mesh->GetMaterial();
        char suffix[32];
        // %02i pads to two digits but lets larger numbers grow. A material "Wall" becomes
        // "Wall_ShadVol01", the next copy gets 02, and the hundredth gets "_ShadVol100". A mesh
        // without a material gets a default one named by the suffix alone.
        std::snprintf(suffix, sizeof suffix, "_ShadVol%02i", g_ShadowMaterialNumber++);
        const std::string name = (own ? own->name : std::string()) + suffix;
        Material* copy = own ? new Material(*own, name) : new Material();
        copy->name = name;
        // Whatever the original colours, the copy has white diffuse and ambient and no specular or
        // emissive light.
        copy->colours.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        copy->colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
        copy->colours.Specular = D3DCOLORVALUE{0, 0, 0, 0};
        copy->colours.Emissive = D3DCOLORVALUE{0, 0, 0, 0};
        copy->colours.Power = 0.0f;
        mesh->SetMaterial(copy);
        // The copy is also registered with the scene under its new name, and the mesh's old
        // material is not restored later.
        m_pScene->SetMaterial(name, copy);
    }
    m_ShadowedObjects.push_back(std::make_unique<ShadowedObjectInfo>(object, position));
}

void ShadowVolumeManager::SetFadeTime(int group, float seconds)
{
    if (group < 0)
        return;
    // The list grows with zeros: group 2 on an empty list gives [0, 0, seconds]. A fade time may
    // exist for a group that has no volumes.
    m_FadeTimes.resize(static_cast<std::size_t>(group) + 1, 0.0f);
    m_FadeTimes[static_cast<std::size_t>(group)] = seconds;
}

void ShadowVolumeManager::SetMinFactor(int group, float factor)
{
    // Only the volumes present now get the factor; a volume added later starts at ShadowVolume's
    // 0.
    if (group < 0 || static_cast<std::size_t>(group) >= m_Groups.size())
        return;
    for (const auto& volume : m_Groups[static_cast<std::size_t>(group)])
        volume->SetMinFactor(factor);
}

void ShadowVolumeManager::SetObjectMinFactor(const std::string& name, float factor)
{
    if (ShadowedObjectInfo* record = FindShadowedObject(name))
        record->SetMinFactor(factor);
}

ShadowVolume* ShadowVolumeManager::FindVolume(const std::string& name) const
{
    // Returns the first match across all groups by the box object's name.
    for (const auto& group : m_Groups)
        for (const auto& volume : group)
            if (volume->GetObject() && volume->GetObject()->GetName() == name)
                return volume.get();
    return nullptr;
}

// Returns the first record that has an object and a matching name, or null when none does.
ShadowedObjectInfo* ShadowVolumeManager::FindShadowedObject(const std::string& name) const
{
    for (const auto& record : m_ShadowedObjects)
        if (record->GetObject() && record->GetName() == name)
            return record.get();
    return nullptr;
}

void ShadowVolumeManager::Update()
{
    const auto frameSeconds = static_cast<float>(m_Timer.GetFrameTime());
    for (const auto& record : m_ShadowedObjects) {
        const D3DXVECTOR3 position = *record->GetPositionObject()->GetPosition();
        // These are the defaults for an object in no volume: factor 1 and outside.
        float minFactor = 1.0f;
        bool inside = false;
        // The outer loop stops after the group with the matching volume. An earlier group
        // therefore wins over a later one, and within a group the volume added first wins.
        for (std::size_t group = 0; group < m_Groups.size() && !inside; ++group)
            for (const auto& volume : m_Groups[group]) {
                if (!volume->Contains(position))
                    continue;
                // The factor is clamped into [0, 1]: -0.2 gives 0 and 1.5 gives 1.
                minFactor = std::max(0.0f, std::min(1.0f, volume->GetMinFactor()));
                // The fade time is set only while the object is inside a volume; outside, the
                // record keeps its last value. A group without a fade time uses 0.
                record->SetFadeTime(group < m_FadeTimes.size() ? m_FadeTimes[group] : 0.0f);
                inside = true;
                break;
            }
        UpdateShadowVolumeFade(*record, frameSeconds, minFactor, inside);
    }
}

void ShadowVolumeManager::DrawDebug(int volume, int triangle) const
{
    int number = 0;
    // Volumes are numbered across all groups in order, and -1 selects every volume. The triangle
    // argument is passed through unchanged.
    for (const auto& group : m_Groups)
        for (const auto& shown : group) {
            if (volume == -1 || volume == number)
                shown->DrawDebug(triangle);
            ++number;
        }
}
