// The night sky of the scene application: the starry-sky set-up, the sky pass drawn before the
// scene, the distant backdrops, the lamp and window halos and the falling star.
#include "OstrevaneApp.h"

#include "AstronomyClock.h"
#include "BoundedExpression.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseMap.h"
#include "Engine/GeomObject.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

// A pseudo-random fraction in [0, 1] from the C library generator.
float RandomFraction()
{
    // For example rand() returning 16384 gives about 0.5.
    return static_cast<float>(std::rand()) / 32767.0f;
}

// The visible flag of the object, and every direct geometry child with its own geometry children.
void ShowWithChildren(GeomObject* object, bool visible)
{
    // The object's own flag is set with false as the second argument, while its geometry children
    // get true.
    object->SetVisible(visible, false);
    for (int i = 0; i < object->GetChildCount(); ++i) {
        Object* child = object->GetChild(i);
        if (child && child->GetType() == Object::TypeGeometry)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}

// Takes the object out of the scene's name table, by value, and out of its render queue. It
// stays in the object tree, and the scene keeps it to delete with its other objects.
void TakeFromScene(Scene* scene, GeomObject* object)
{
    scene->RemoveObject(object);
    auto& objects = scene->GetObjects();
    // Every map entry that points at the object is erased, not just the first. erase returns the
    // next iterator, so the loop only advances by hand when nothing is erased.
    for (auto it = objects.begin(); it != objects.end();) {
        if (it->second == object)
            it = objects.erase(it);
        else
            ++it;
    }
}

} // namespace

// The speed-up factor is registered with default 0 before its link is added. The starry sky loads
// its tuning before Init builds it on the main scene.
void COstrevaneApp::InitStarrySky()
{
    m_Tuning.RegisterParameter(0.0f, "StarrySky.SpeedUpFactor");
    m_Tuning.AddParameterLink("StarrySky.SpeedUpFactor",
                              [](float factor) { GetAstronomyTimer().GetTimer().SetSpeed(factor); });
    m_StarrySky.LoadTuning(m_Tuning);
    m_StarrySky.Init(*m_pMainScene);
}

// Applies the main camera, then rewrites its projection: _33 is zeroed and _43 set to 0.999,
// replacing the depth terms while x and y stay as the camera gives them. Callers must restore the
// projection themselves, as RenderSkyPass does.
void COstrevaneApp::ApplySkyCamera()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    if (Camera* camera = m_pMainScene->GetCamera())
        camera->Apply();
    D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    projection._33 = 0.0f;
    projection._43 = 0.999f;
    states.SetTransform(D3DTS_PROJECTION, &projection);
}

// Does nothing for a null object; otherwise renders every part in index order.
void COstrevaneApp::RenderObjectParts(GeomObject* object)
{
    if (!object)
        return;
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
        object->RenderPart(m_pd3dDevice, i);
}

// Looks up the sky objects lazily. The skybox and falling star are searched again on each pass
// until found, while the gradient and moon are searched only once, even if they are absent. Fog is
// off and depth writes are disabled on the sky objects, so later draws cover earlier ones: skybox,
// stars, gradient, falling star, moon.
void COstrevaneApp::RenderSkyPass()
{
    if (!m_pMainScene)
        return;
    if (m_pSkyScene)
        m_pSkyScene->GetRoot()->Update();

    if (!m_pSkybox && m_pSkyScene) {
        m_pSkybox = m_pSkyScene->FindGeomObject("Skybox01");
        if (m_pSkybox)
            LightSkybox();
    }
    if (!m_pSkyFallingStar) {
        m_pSkyFallingStar = m_pMainScene->FindGeomObject("FallingStar01");
        if (m_pSkyFallingStar) {
            m_pSkyFallingStar->SetZWrite(FALSE);
            m_pSkyFallingStar->SetFogEnable(false);
            m_pSkyFallingStar->SetSrcBlend(D3DBLEND_SRCALPHA);
            m_pSkyFallingStar->SetDestBlend(D3DBLEND_INVSRCALPHA);
            // Taking the falling star out of the render queue means it is drawn here in the sky
            // pass instead.
            m_pMainScene->GetRenderQueue().Remove(m_pSkyFallingStar);
        }
    }
    if (!m_bSkyLookupsDone) {
        m_pSkyGradient = m_pMainScene->FindGeomObject("Skygradient01");
        m_pSkyMoon = m_pMainScene->FindGeomObject("Moon01");
        m_bSkyLookupsDone = true;
    }

    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The projection is saved before ApplySkyCamera rewrites it, and is restored just before
    // PopStates.
    const D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    ApplySkyCamera();

    RenderObjectParts(m_pSkybox);
    if (m_bStarrySkyEnabled)
        m_StarrySky.Render();
    if (m_pSkyGradient) {
        m_pSkyGradient->SetZWrite(FALSE);
        // The gradient and the moon are shown only around their own draw and left hidden
        // afterwards.
        ShowWithChildren(m_pSkyGradient, true);
        RenderObjectParts(m_pSkyGradient);
        ShowWithChildren(m_pSkyGradient, false);
    }
    // Only the falling star's first part is drawn, and only while it is visible.
    if (m_pSkyFallingStar && m_pSkyFallingStar->IsVisible() && m_pSkyFallingStar->GetPartCount() > 0)
        m_pSkyFallingStar->RenderPart(m_pd3dDevice, 0);
    if (m_pSkyMoon) {
        ShowWithChildren(m_pSkyMoon, true);
        // Every moon mesh is set to counter-clockwise culling on each pass, and then culling is
        // turned off on the first mesh.
        for (unsigned i = 0; i < m_pSkyMoon->GetNumMeshes(); ++i)
            m_pSkyMoon->GetMesh(i)->SetCullMode(D3DCULL_CCW);
        m_pSkyMoon->SetZWrite(FALSE);
        if (m_pSkyMoon->GetNumMeshes() > 0)
            m_pSkyMoon->GetMesh(0)->SetCullingEnabled(false);
        RenderObjectParts(m_pSkyMoon);
        ShowWithChildren(m_pSkyMoon, false);
    }

    states.SetTransform(D3DTS_PROJECTION, &projection);
    states.PopStates();
}

// The return value of LoadScene is ignored; success is judged by whether FindSkybox finds
// Skybox01. This needs m_pSkyScene to be non-null.
bool COstrevaneApp::LoadSkybox()
{
    const char* const pack = "Skybox2048.sss";
    LogPrintf(&g_Log, "Loading %s\n", pack);
    m_pSkyScene->LoadScene(pack, nullptr);
    return FindSkybox();
}

// On success the skybox is drawn without depth writes or fog, and it is lit through LightSkybox.
bool COstrevaneApp::FindSkybox()
{
    m_pSkybox = m_pSkyScene ? m_pSkyScene->FindGeomObject("Skybox01") : nullptr;
    if (!m_pSkybox) {
        LogPrintf(&g_Log, "FAILED to find skybox object.\n");
        return false;
    }
    m_pSkybox->SetZWrite(FALSE);
    m_pSkybox->SetFogEnable(false);
    LightSkybox();
    return true;
}

// Needs m_pSkybox to be non-null. A light is added to the exclusion list only if it is not already
// there, so repeated calls from FindSkybox and RenderSkyPass add no duplicates.
void COstrevaneApp::LightSkybox()
{
    LightManager* lights = m_pMainScene->GetLightManager();
    lights->SetupLights(m_pSkybox);
    // The skybox is lit by the main scene's first light alone: every later one is kept off it.
    const std::vector<Light*>& all = lights->GetLights();
    const std::vector<Light*>& excluded = m_pSkybox->GetExcludedLights();
    for (std::size_t i = 1; i < all.size(); ++i)
        if (std::find(excluded.begin(), excluded.end(), all[i]) == excluded.end())
            m_pSkybox->AddExcludedLight(all[i]);
}

// A name with no geometry object is ignored. A found object leaves the scene's tables and is drawn
// only by RenderBackgrounds.
void COstrevaneApp::AddBackground(const std::string& name)
{
    if (GeomObject* object = m_pMainScene->FindGeomObject(name)) {
        TakeFromScene(m_pMainScene, object);
        m_Backgrounds.push_back(object);
    }
}

// All three names are looked up first, and then every entry of m_Backgrounds is taken from the
// scene, including any added earlier by AddBackground.
void COstrevaneApp::InitBackgrounds()
{
    for (const char* name : {"Landscape02", "SnowBack02", "SnowBack01"})
        if (GeomObject* object = m_pMainScene->FindGeomObject(name))
            m_Backgrounds.push_back(object);
    for (GeomObject* object : m_Backgrounds)
        TakeFromScene(m_pMainScene, object);
}

void COstrevaneApp::RenderBackgrounds()
{
    for (GeomObject* object : m_Backgrounds)
        RenderObjectParts(object);
}

// Matches names starting with bb, an optional 2 and _Halo. Each halo is set up for additive
// blending without depth writes and queued in m_LightHaloQueue. The halos are taken from the scene
// only after the walk, because TakeFromScene erases entries from the same map being iterated.
void COstrevaneApp::InitLightHalos()
{
    const CBoundedExpression haloName("bb2?_Halo.*");
    for (const auto& entry : m_pMainScene->GetObjects()) {
        Object* object = entry.second;
        if (!object || object->GetType() != Object::TypeGeometry || !haloName.Matches(entry.first))
            continue;
        GeomObject* halo = static_cast<GeomObject*>(object);
        halo->SetSrcBlend(D3DBLEND_SRCALPHA);
        halo->SetDestBlend(D3DBLEND_ONE);
        halo->SetZWrite(FALSE);
        halo->SetAlphaBlend(true);
        m_LightHalos.push_back(halo);
        m_LightHaloQueue.Add(halo);
    }
    for (GeomObject* halo : m_LightHalos)
        TakeFromScene(m_pMainScene, halo);
}

// Returns 0 closer than the disappear distance, ramps linearly, and reaches 1 at the start
// distance. With the defaults 10 and 20, a distance of 15 gives 0.5. If the two distances are
// equal, the ramp branch can never run, so it never divides by zero.
float COstrevaneApp::LightHaloFade(float distance) const
{
    if (distance < m_LightHaloDisappearDist)
        return 0.0f;
    if (distance < m_LightHaloStartDisappearDist)
        return (distance - m_LightHaloDisappearDist) / (m_LightHaloStartDisappearDist - m_LightHaloDisappearDist);
    return 1.0f;
}

void COstrevaneApp::RenderLightHalos()
{
    // Both distances are read from tuning only once, with defaults 20 and 10.
    if (!m_bLightHaloDistancesRead) {
        m_LightHaloStartDisappearDist = *m_Tuning.RegisterParameter(20.0f, "LightHalo.StartDisappearDist");
        m_LightHaloDisappearDist = *m_Tuning.RegisterParameter(10.0f, "LightHalo.DisappearDist");
        m_bLightHaloDistancesRead = true;
    }

    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (camera) {
        const D3DXVECTOR3 eye(*camera->GetPosition());
        // A halo with no mesh, or with no diffuse map on its first mesh's material, keeps whatever
        // opacity it had.
        for (GeomObject* halo : m_LightHalos) {
            if (halo->GetNumMeshes() == 0)
                continue;
            Material* material = halo->GetMesh(0)->GetMaterial();
            DiffuseMap* diffuse =
                material ? dynamic_cast<DiffuseMap*>(material->GetEffect().GetMap(MapDiffuse)) : nullptr;
            if (!diffuse)
                continue;
            const D3DXVECTOR3 offset = *halo->GetPosition() - eye;
            const float fade = LightHaloFade(D3DXVec3Length(&offset));
            // The fade is truncated to a byte, so 0.5 gives 127.
            diffuse->SetOpacity(static_cast<BYTE>(static_cast<int>(fade * 255.0f)));
        }
    }

    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    if (!m_LightHalos.empty()) {
        // The fog colour change lasts only inside the pushed states; PopStates restores it.
        states.SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
        m_LightHaloQueue.Render();
    }
    states.PopStates();
}

// Hooks a rotation modifier onto Dummy_FallingStar01, with speed default -2. It sets a countdown
// timer (speed -1) to a random delay between the min and max times, hides the star and marks it
// inactive. The modifier is owned by m_pFallingStarModifier, while the lambda and the object hold
// only its raw pointer.
void COstrevaneApp::InitFallingStar()
{
    m_pFallingStar = FindGeomObject(m_pMainScene, "Dummy_FallingStar01");
    if (m_pFallingStar) {
        m_Tuning.RegisterParameter(-2.0f, "FallingStar.Speed");
        m_pFallingStarModifier = std::make_unique<CRotationModifier>();
        m_pFallingStarModifier->SetAxis(0);
        m_pFallingStarModifier->SetMode(0);
        CRotationModifier* modifier = m_pFallingStarModifier.get();
        m_Tuning.AddParameterLink("FallingStar.Speed", [modifier](float speed) { modifier->SetSpeed(speed); });
        m_pFallingStar->AddModifier(modifier);
        m_Tuning.AddParameterLink2("FallingStar.TimeBetweenStarsMin", "FallingStar.TimeBetweenStarsMax",
                                   [this](float low, float high) {
                                       m_FallingStarDelayMin = low;
                                       m_FallingStarDelayMax = high;
                                   });
        m_FallingStarTimer.SetSpeed(-1.0f);
        m_FallingStarTimer.SetTime(m_FallingStarDelayMin +
                                   RandomFraction() * (m_FallingStarDelayMax - m_FallingStarDelayMin));
        m_Tuning.AddParameterLink("FallingStar.AngleDispersionMin", [this](float value) { m_FallingStarAngleMin = value; });
        m_Tuning.AddParameterLink("FallingStar.AngleDispersionMax", [this](float value) { m_FallingStarAngleMax = value; });
        ShowWithChildren(m_pFallingStar, false);
        m_bFallingStarActive = false;
        m_pFallingStarModifier->ResetTime();
    }
    // The centre's starting local matrix is saved so that each new star's azimuth is applied to it
    // afresh, not stacked on the last one.
    m_pFallingStarCenter = FindGeomObject(m_pMainScene, "Dummy_FallingStar_center01");
    if (m_pFallingStarCenter)
        m_FallingStarCenterMatrix = m_pFallingStarCenter->GetLocalMatrix();
}

void COstrevaneApp::UpdateFallingStar()
{
    if (!m_pFallingStar || !m_pFallingStarModifier)
        return;
    // An active star ends once the modifier's angle passes 2.0943952 radians, about 120 degrees,
    // in either direction. It is then hidden and the timer is rearmed with a new random delay.
    if (std::fabs(m_pFallingStarModifier->GetAngle()) > 2.0943952f && m_bFallingStarActive) {
        ShowWithChildren(m_pFallingStar, false);
        m_FallingStarTimer.SetTime(m_FallingStarDelayMin +
                                   RandomFraction() * (m_FallingStarDelayMax - m_FallingStarDelayMin));
        m_bFallingStarActive = false;
    } else if (m_FallingStarTimer.GetTime() <= 0.0 && !m_bFallingStarActive) {
        ShowWithChildren(m_pFallingStar, true);
        m_pFallingStarModifier->ResetTime();
        m_bFallingStarActive = true;
        // The low bit of rand() picks the tilt's sign.
        const float sign = (std::rand() & 1) ? -1.0f : 1.0f;
        // The tilt is in degrees, converted to radians. For example min 10, max 30, fraction 0.5
        // and sign -1 give -20 degrees, about -0.349 radians.
        const float tilt =
            (m_FallingStarAngleMin + RandomFraction() * (m_FallingStarAngleMax - m_FallingStarAngleMin)) * sign *
            0.017453292f;
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, tilt);
        m_pFallingStar->SetLocalMatrix(rotation);
        if (m_pFallingStarCenter) {
            // The azimuth is uniform in [-pi, pi]; for example a fraction of 0.75 gives about
            // 1.571 radians. It is multiplied after the saved centre matrix.
            const float azimuth = RandomFraction() * 6.2831855f - 3.1415927f;
            D3DXMatrixRotationZ(&rotation, azimuth);
            const D3DXMATRIX centre = m_FallingStarCenterMatrix * rotation;
            m_pFallingStarCenter->SetLocalMatrix(centre);
        }
    }
}
