/*
 * Draws each frame of the scene. Update sets the sampler and ambient states and advances the
 * camera, the flock, the units, the skeletons and the scene graph. It then draws the sky, fog and
 * backdrops, the scene with water and units around it, shadows, grass, leaves, the hidden lamp
 * objects, the sorted additive parts, bats, glow and halos, in that order. RenderEnvironment draws
 * a reduced pass through a static camera copy fed from the cached device transforms, then puts the
 * scene camera back. DrawTextureQuad shows a texture as a screen rectangle placed by tuning
 * values.
 */
#include "OstrevaneApp.h"

#include "DXUtil.h"
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/LightManager.h"
#include "Engine/RenderQueueObjectPart.h"
#include "Engine/Scene.h"
#include "Engine/SimpleCamera.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    // Sampler states take a float as its raw bit pattern; memcpy copies the bits without
    // converting the value.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A simple camera holding the whole state of the given one (a plain one when there is none).
std::unique_ptr<CSimpleCamera> CopyOfCamera(const Camera* camera)
{
    auto copy = std::make_unique<CSimpleCamera>(camera ? camera->GetName() : std::string("EnvironmentCamera"));
    if (camera)
        copy->CopyFrom(*camera);
    return copy;
}

float ChannelOf(D3DCOLOR colour, int shift)
{
    // Example: 0xFFFF8000 with shift 8 gives 0x80 = 128, about 0.502.
    return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
}

} // namespace

void COstrevaneApp::Update()
{
    CDebugInfo::GetInstance().ClearFrame();

    DeviceStateManager& states = DeviceStateManager::Instance();
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        states.SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_MipMapLodBias));
    states.SetRenderState(D3DRS_AMBIENT, m_AmbientColor);

    // The camera switch comes first, so everything after it uses this frame's camera.
    UpdateCamera();
    if (m_bBoidsEnabled)
        UpdateBoids();
    UpdateShadowVolumes();
    if (m_bUnitsEnabled)
        UpdateUnits();
    UpdateSkeletons();
    // The scene graph is updated after the skeletons choose their clips, and the camera is applied
    // after that.
    m_pMainScene->GetRoot()->Update();
    if (Camera* camera = m_pMainScene->GetCamera())
        camera->Apply();
    UpdateFallingStar();
    RenderSkyPass();
    m_SceneFog.Apply();
    // The backdrops stand behind the scene in this frame's fog.
    RenderBackgrounds();
    if (m_bWaterEnabled)
        UpdateWaterFog();
    UpdateSmoke();

    const bool waterDrawn = m_bWaterEnabled && m_WaterMode != 0;
    if (waterDrawn)
        RenderWaterTextures(m_pMainScene->GetCamera());
    // Units are hidden during the main render and drawn separately after it.
    if (m_bUnitsEnabled)
        HideUnits(false);
    m_pMainScene->Render();
    if (waterDrawn) {
        // The water surface is drawn after the scene with the lights cleared and the fog colour
        // split into channels; shaded water draws with fixed-function fog off.
        m_pMainScene->GetLightManager()->SetupLights(nullptr);
        if (IsWaterShaded())
            states.SetRenderState(D3DRS_FOGENABLE, FALSE);
        RenderWaterSurface(ChannelOf(m_SceneFog.colour, 16), ChannelOf(m_SceneFog.colour, 8),
                           ChannelOf(m_SceneFog.colour, 0));
    }
    if (m_bUnitsEnabled) {
        HideUnits(true);
        RenderUnits();
    }
    if (m_bProjectedShadows)
        RenderShadowCasters();
    RenderGrass();
    // Fog is switched on again before the leaves, whatever the water pass left.
    states.SetRenderState(D3DRS_FOGENABLE, TRUE);
    RenderLeaves();
    // Lamp objects are hidden from the scene render and drawn here, after it.
    RenderHiddenObjects(m_LampObjects);
    DrawAdditiveParts();
    if (m_bBoidsEnabled)
        RenderBats();
    if (m_bGlowEnabled)
        RenderGlow();
    RenderLightHalos();
}

void COstrevaneApp::DrawAdditiveParts()
{
    // Sort keys are refreshed each frame; the stable sort orders by group, then by key, and keeps
    // the insertion order of equal parts.
    for (RenderQueueObjectPart* part : m_AdditiveParts)
        part->UpdateSortKey();
    std::stable_sort(m_AdditiveParts.begin(), m_AdditiveParts.end(),
                     [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
                         if (a->GetGroup() != b->GetGroup())
                             return a->GetGroup() < b->GetGroup();
                         return a->GetSortKey() < b->GetSortKey();
                     });
    for (RenderQueueObjectPart* part : m_AdditiveParts)
        part->Render();
}

void COstrevaneApp::RenderEnvironment()
{
    Camera* ownCamera = m_pMainScene->GetCamera();
    // Built once, from whichever camera the scene has on the first call; later calls refresh only
    // its projection, view and position.
    static const std::unique_ptr<CSimpleCamera> s_pCamera = CopyOfCamera(ownCamera);
    CSimpleCamera* const camera = s_pCamera.get();
    DeviceStateManager& states = DeviceStateManager::Instance();
    const D3DXMATRIX view(*states.CachedTransform(D3DTS_VIEW));
    camera->Projection() = D3DXMATRIX(*states.CachedTransform(D3DTS_PROJECTION));
    camera->SetGivenView(view);
    // The position is the negated translation row of the cached view matrix.
    camera->SetSimplePosition(D3DXVECTOR3(-view._41, -view._42, -view._43));

    m_pMainScene->SetCamera(camera);
    RenderSkyPass();

    // The fog is read once under 'Fog.' and reused on later calls.
    static const FogSettings s_Fog = ReadFogSettings("Fog.");
    s_Fog.Apply();

    RenderWaterTextures(camera);
    m_pMainScene->Render();
    m_pMainScene->GetLightManager()->SetupLights(nullptr);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    RenderWaterSurface(ChannelOf(s_Fog.colour, 16), ChannelOf(s_Fog.colour, 8), ChannelOf(s_Fog.colour, 0));
    RenderGrass();
    RenderLeaves();

    // The scene camera is restored; until this line the scene draws from the copy.
    m_pMainScene->SetCamera(ownCamera);
}

void COstrevaneApp::DrawTextureQuad(IDirect3DTexture9* texture, const std::string& prefix)
{
    // Enable 0 hides the quad; the other values are registered with defaults, so an untuned quad
    // covers (200, 10) to (500, 310) at alpha 255.
    if (!texture || *m_Tuning.GetLiveValue(prefix + ".Enable") == 0.0f)
        return;
    const int x = static_cast<int>(*m_Tuning.RegisterParameter(200.0f, prefix + ".X"));
    const int y = static_cast<int>(*m_Tuning.RegisterParameter(10.0f, prefix + ".Y"));
    const int width = static_cast<int>(*m_Tuning.RegisterParameter(300.0f, prefix + ".Width"));
    const int height = static_cast<int>(*m_Tuning.RegisterParameter(300.0f, prefix + ".Height"));
    const int alpha = static_cast<int>(*m_Tuning.RegisterParameter(255.0f, prefix + ".Alpha"));
    const RECT rect = {x, y, x + width, y + height};
    DrawTexturedRect(m_pd3dDevice, rect, texture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                     true, 0xFFFFFFFF);
}
