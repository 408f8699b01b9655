// The scene application of the app tests: every feature step that the scene build and the
// frame call is recorded by name (with its arguments where it has any) instead of acting, the
// loading screen is not drawn, and the backdrop and grass steps also note the fog they find. Its
// destructor leaves the process-wide frame clock alone and hands its windows to
// DefWindowProcA, so one test process can make many applications.
#pragma once

#include "OstrevaneApp.h"

#include <string>
#include <vector>

class RecordingSceneApp : public COstrevaneApp
{
public:
    explicit RecordingSceneApp(const std::string& commandLine = "/s");
    ~RecordingSceneApp() override;

    // Fails without doing anything when failCreate is set; else the application's own.
    HRESULT Create(HINSTANCE instance) override;
    void DrawLoadingScreen(unsigned increment) override;
    HRESULT FadeInAudio() override;
    void ApplySoundTuning() override;
    void InitSmoke() override;
    void InitWater() override;
    void InitCameras() override;
    void UpdateCamera() override;
    void UpdateRotationObjects() override;
    void AddAnimTextureObject(const std::string& name) override;
    void UpdateAnimTextureObjects() override;
    void InitFogObjects() override;
    void InitFlames() override;
    void InitSkeletons() override;
    void UpdateSkeletons() override;
    void InitBackgrounds() override;
    void RenderBackgrounds() override;
    void InitLeaves() override;
    void RenderLeaves() override;
    void InitLightHalos() override;
    void RenderLightHalos() override;
    void InitGlow() override;
    void RenderGlow() override;
    void InitGrass() override;
    void RenderGrass() override;
    void ApplyGrassTuning() override;
    void InitEnvSpecMaterials() override;
    void RenderHiddenObjects(const std::vector<GeomObject*>&) override;
    void InitRope() override;
    void AddNoiseModifiers(GeomObject* object, const std::string& prefix) override;
    void InitBoids() override;
    void UpdateBoids() override;
    void RenderBats() override;
    void InitProjectedShadows() override;
    void RenderShadowCasters() override;
    void InitShadowVolumes() override;
    void UpdateShadowVolumes() override;
    void InitFog() override;
    void InitUnits() override;
    void UpdateUnits() override;
    void HideUnits(bool restore) override;
    void RenderUnits() override;
    void InitStarrySky() override;
    void RenderSkyPass() override;
    void SetUpBumpMaterials(const std::vector<Scene*>& scenes) override;
    void InitFallingStar() override;
    void UpdateFallingStar() override;
    void UpdateSmoke() override;
    void UpdateWaterFog() override;
    void RenderWaterTextures(Camera*) override;
    void RenderWaterSurface(float, float, float) override;
    void InitSounds() override;
    void StartAmbientSoundOnce() override;

    bool failCreate = false;
    std::vector<std::string> calls;
    // The cached fog states when the backdrops and when the grass were drawn.
    DWORD backdropFogEnable = 0;
    DWORD backdropFogColour = 0;
    DWORD grassFogEnable = 0;
    // The fog colour the water surface was last handed, red, green and blue.
    float waterSurfaceFog[3] = {-1.0f, -1.0f, -1.0f};

    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_dwCurrentAdapter;
    using CD3DApplication::m_dwVideoMemory;
    using CD3DApplication::m_pd3dDevice;
    using COstrevaneApp::m_AdditiveParts;
    using COstrevaneApp::m_AmbientColor;
    using COstrevaneApp::m_bGlowEnabled;
    using COstrevaneApp::m_bLeavesEnabled;
    using COstrevaneApp::m_bProjectedShadows;
    using COstrevaneApp::m_bUnitsEnabled;
    using COstrevaneApp::m_bWaterEnabled;
    using COstrevaneApp::m_MipMapLodBias;
    using COstrevaneApp::m_pPlanetScene;
    using COstrevaneApp::m_SceneFog;
    using COstrevaneApp::m_WaterMode;
    using CScreensaverApp::m_ClearColour;
    using CScreensaverApp::m_KeepFullTextureSize;
    using CScreensaverApp::m_LoadingTotal;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_Tuning;
};
