// The scene's moving creatures and props: the bat flock with its bat pass, the rope and the boats
// swaying by noise, the skeletons rising when the camera comes near with their heads turning to
// it, and the spiders' set-up.
#include "OstrevaneApp.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Obstacle.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <cfloat>
#include <cstdlib>

namespace {

// The frame's time in ms on the object's frame clock, truncated.
int FrameMs(const Object* object, int frame)
{
    // Example: frame time 1/30 s and frame 80 give 2.6667 s, so 2666 ms.
    return static_cast<int>(object->GetFrameTime() * static_cast<float>(frame) * 1000.0f);
}

float RandomUnit()
{
    // std::rand() divided by 32767; scaled below into the spreads for random noise phases.
    return static_cast<float>(std::rand()) / 32767.0f;
}

// The first mesh draws with a skinning effect, the object skinned on the device.
void UseHardwareSkinning(GeomObject* object)
{
    // Only the first mesh's material gets the skinning template; hardware skinning is enabled even
    // when the object has no mesh.
    if (object->GetNumMeshes() > 0) {
        if (Material* material = object->GetMesh(0)->GetMaterial())
            material->SetEffectNameTemplate(".*Skin");
    }
    object->SetEnableHardwareSkinning(true);
}

} // namespace

void COstrevaneApp::InitBoids()
{
    // Built from the scene, the tuning tree and the quality setting; the wing animations start and
    // one update runs before the first frame.
    m_pBoidArea = std::make_unique<BoidArea>(m_pMainScene, &m_Tuning, m_GraphicsQuality, "Bird01", "");
    m_pBoidArea->StartWingAnimations();
    UpdateBoids();
}

void COstrevaneApp::UpdateBoids()
{
    if (!m_pBoidArea)
        return;
    m_pBoidArea->Update();
    // A live value stays where it is for as long as the tree: the editor and a values reload
    // change the number in place.
    if (!m_pBoidsBoxSwitch) {
        m_pBoidsBoxSwitch = m_Tuning.GetLiveValue("Boids.RenderAreaBoundingBox");
        m_pBoidsObstaclesSwitch = m_Tuning.GetLiveValue("Boids.DrawObstacles");
    }
    // A value above zero turns each debug drawing on.
    if (*m_pBoidsBoxSwitch > 0.0f)
        m_pBoidArea->OutputDebugInfo();
    if (*m_pBoidsObstaclesSwitch > 0.0f)
        m_pBoidArea->DrawObstacles();
}

void COstrevaneApp::TakeOverBats(const std::vector<Boid*>& boids)
{
    m_pBoidArea->TakeOverBats(boids);
}

void COstrevaneApp::RenderBats()
{
    if (!m_pBoidArea)
        return;
    // The boids are handed over to the bat pass once, on the first render.
    if (!m_bBatsTakenOver) {
        m_bBatsTakenOver = true;
        TakeOverBats(m_pBoidArea->GetBoids());
    }
    m_pBoidArea->RenderBats();
}

void COstrevaneApp::InitRope()
{
    GeomObject* rope = FindGeomObject(m_pMainScene, "Rope02");
    if (!rope)
        return;
    rope->AddModifier(&m_RopeNoise);
    // The defaults are registered before the link that reads them.
    m_Tuning.RegisterParameter(0.1f, "RopeRotation.Strength");
    m_Tuning.RegisterParameter(1.0f, "RopeRotation.Speed");
    m_Tuning.AddParameterLink2("RopeRotation.Strength", "RopeRotation.Speed", [this](float strength, float speed) {
        m_RopeNoise.SetFrequency(speed);
        m_RopeNoise.SetStrength(strength, 0.0f, 0.0f);
        // Each change to strength or speed also draws a new phase in [-1000, 1000]; the strength
        // acts on x only.
        m_RopeNoise.SetPhase(RandomUnit() * 2000.0f - 1000.0f);
    });
}

void COstrevaneApp::AddNoiseModifiers(GeomObject* object, const std::string& prefix)
{
    // The modifiers live in owning vectors whose heap addresses stay fixed as the vectors grow, so
    // the raw pointers held by the object and the links stay valid.
    m_NoiseRotations.push_back(std::make_unique<CNoiseRotation>());
    CNoiseRotation* rotation = m_NoiseRotations.back().get();
    const auto link = [this, &prefix](const std::string& group, CNoiseCoord* noise, bool strength) {
        // Keys are '<prefix>.Noise.<group><axis>', for example 'Boat.Noise.Rotation.Strength.x'
        // for the prefix 'Boat'.
        const std::string path = prefix + ".Noise." + group;
        m_Tuning.AddParameterLink3(path + "x", path + "y", path + "z", [noise, strength](float x, float y, float z) {
            if (strength)
                noise->SetStrength(x, y, z);
            else
                noise->SetFrequency(x, y, z);
        });
    };
    link("Rotation.Strength.", rotation, true);
    link("Rotation.Frequency.", rotation, false);
    m_NoiseTranslations.push_back(std::make_unique<CNoiseTranslation>());
    CNoiseTranslation* translation = m_NoiseTranslations.back().get();
    link("Translation.Strength.", translation, true);
    link("Translation.Frequency.", translation, false);

    // Each call moves the base phase by 10000 and adds a random part of up to 9000, so successive
    // objects sway out of step.
    rotation->SetPhase(m_NoisePhaseOffset + RandomUnit() * 9000.0f);
    translation->SetPhase(m_NoisePhaseOffset + RandomUnit() * 9000.0f);
    m_NoisePhaseOffset += 10000.0f;
    object->AddModifier(rotation);
    object->AddModifier(translation);
}

void COstrevaneApp::InitSkeletons()
{
    static const int kEndFrames[5] = {160, 180, 200, 200, 200};
    m_Skeletons.reserve(3);
    for (int n = 1; n <= 5; ++n) {
        const std::string name = FormatString("Skeleton%02i", n);
        GeomObject* skin = FindGeomObject(m_pMainScene, name);
        GeomObject* rig = FindGeomObject(m_pMainScene, name + "_metarig");
        // Skinning needs both the skin and its rig; only skeletons that have a rig are registered.
        if (skin && rig)
            UseHardwareSkinning(skin);
        GeomObject* companion = n == 3 ? FindGeomObject(m_pMainScene, "Tombstone004") : nullptr;
        if (!rig)
            continue;
        const std::size_t index = m_Skeletons.size();
        // The rise plays from frame 80 to the table's end frame; the trigger distance starts at
        // 10000 and is replaced through the link below (default 5000).
        m_Skeletons.push_back(SkeletonTrigger{rig, companion, 80, kEndFrames[n - 1], false, 10000.0f});
        const std::string path = "Skeletons." + name + ".TrigDistance";
        m_Tuning.RegisterParameter(5000.0f, path);
        // The link captures the index, not a pointer, because the vector may reallocate as later
        // skeletons are added.
        m_Tuning.AddParameterLink(path, [this, index](float distance) { m_Skeletons[index].triggerDistance = distance; });
    }

    // Each matching head gets its own camera-facing modifier, owned by m_HeadModifiers and tuned
    // under 'SkeletonHeads'.
    m_pMainScene->ForEachObjectMatching("Unit_skeleton0\\d_ ?Head", [this](Object* head) {
        if (!head)
            return;
        m_HeadModifiers.push_back(std::make_unique<CRotateToCameraModifier>());
        head->AddModifier(m_HeadModifiers.back().get());
        m_HeadModifiers.back()->BindTuning(m_Tuning, "SkeletonHeads");
    });
}

void COstrevaneApp::UpdateSkeletons()
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    for (SkeletonTrigger& skeleton : m_Skeletons) {
        // A skeleton whose clip is still playing is left alone, so each clip finishes before the
        // next is chosen.
        if (skeleton.rig->IsAnimationPlaying(true))
            continue;
        // Without a camera the distance stays FLT_MAX and no skeleton rises.
        float distance = FLT_MAX;
        if (camera) {
            const D3DXVECTOR3 offset = *camera->GetPosition() - *skeleton.rig->GetPosition();
            distance = D3DXVec3Length(&offset);
        }
        if (distance > skeleton.triggerDistance)
            skeleton.triggered = false;
        int from = 0;
        int to = 80;
        // Inside the range and armed, the rise plays once; otherwise frames 0 to 80 play. Example:
        // trigger 5000 and camera at 3000: the rise plays, later clips are idle, and only after
        // the camera goes beyond 5000 and returns does it rise again.
        if (skeleton.triggerDistance > distance && !skeleton.triggered) {
            from = skeleton.startFrame;
            to = skeleton.endFrame;
            skeleton.triggered = true;
        }
        skeleton.rig->PlayAnimation(FrameMs(skeleton.rig, from), FrameMs(skeleton.rig, to), 0.0f, 1.0f, 1, true,
                                    false);
        // The companion plays the same frame range on its own frame clock.
        if (skeleton.companion)
            skeleton.companion->PlayAnimation(FrameMs(skeleton.companion, from), FrameMs(skeleton.companion, to), 0.0f,
                                              1.0f, 1, true, false);
    }
}

void COstrevaneApp::InitSpiders()
{
    static const int kLoopFrames[3] = {100, 70, 120};
    for (int n = 1; n <= 3; ++n) {
        GeomObject* spider = FindGeomObject(m_pMainScene, FormatString("Spider%02i", n));
        GeomObject* hub = FindGeomObject(m_pMainScene, FormatString("Spider%02iHub", n));
        // Skinning happens only when the hub exists too; the hub plays from frame 0 to the
        // per-spider end frame.
        if (spider && hub)
            UseHardwareSkinning(spider);
        if (hub)
            hub->PlayAnimation(0, FrameMs(hub, kLoopFrames[n - 1]), 0.0f, 1.0f, -1, true, false);
    }
}
