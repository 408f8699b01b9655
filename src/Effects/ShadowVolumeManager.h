// The shadow volumes of a scene and the objects they darken: every frame each watched object's
// position is tested against the volumes, and its direct and ambient light fade towards their
// targets. It owns the volumes and the records; the scene owns the objects and the material
// copies it registers. The application creates it, binds its tuning and calls Update per frame.
#pragma once

#include "Engine/LocalTimer.h"
#include "ShadowVolume.h"
#include "ShadowedObjectInfo.h"

#include <memory>
#include <string>
#include <vector>

class CTimer;
class Scene;

class ShadowVolumeManager
{
public:
    // The fades run on a local timer at speed 1 over the clock (the global frame clock when
    // none is given), starting at time 0.
    explicit ShadowVolumeManager(Scene* scene, CTimer* clock = nullptr);
    ~ShadowVolumeManager();
    ShadowVolumeManager(const ShadowVolumeManager&) = delete;
    ShadowVolumeManager& operator=(const ShadowVolumeManager&) = delete;

    // Hides the named box (with its geometry children) and appends its volume to group 0; false,
    // logged, when the scene has no such geometry object.
    bool AddShadowVolume(const std::string& name);
    // Gives every mesh of the shadowed object a material copy of its own, registered in the
    // scene, and watches the position object's world position. Missing objects are logged.
    void AddShadowedObject(const std::string& shadowedName, const std::string& positionName);
    // The group's fade time in seconds; the list grows to hold the group.
    void SetFadeTime(int group, float seconds);
    void SetMinFactor(int group, float factor);
    void SetObjectMinFactor(const std::string& name, float factor);
    ShadowVolume* FindVolume(const std::string& name) const;
    ShadowedObjectInfo* FindShadowedObject(const std::string& name) const;
    // Once per frame: each record fades by the timer's frame time, inside the first volume (in
    // group and list order) that contains its position, or outside.
    void Update();
    // Restarts the fade timer at time 0 over another clock.
    void SetClock(CTimer* clock) { m_Timer = CLocalTimer(1.0f, 0.0f, clock); }
    // The selected volume (-1: all, counted across groups) and triangle (-1: all).
    void DrawDebug(int volume, int triangle) const;

    std::size_t GetGroupCount() const { return m_Groups.size(); }
    const std::vector<std::unique_ptr<ShadowVolume>>& GetGroup(std::size_t group) const { return m_Groups[group]; }
    const std::vector<float>& GetFadeTimes() const { return m_FadeTimes; }
    const std::vector<std::unique_ptr<ShadowedObjectInfo>>& GetShadowedObjects() const { return m_ShadowedObjects; }

private:
    std::vector<std::vector<std::unique_ptr<ShadowVolume>>> m_Groups;
    std::vector<float> m_FadeTimes;
    std::vector<std::unique_ptr<ShadowedObjectInfo>> m_ShadowedObjects;
    Scene* m_pScene;
    CLocalTimer m_Timer;
};
