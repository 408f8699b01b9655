/*
 * Stands in for the screensaver application in tests. Each feature override appends its name, plus
 * any argument, to calls instead of doing the work, so a test can read back the order of the scene
 * build and the frame. The backdrop and grass steps also sample fog render states through
 * DeviceStateManager, and the water surface keeps the fog colour it was handed. Setting failCreate
 * makes Create fail. The destructor unhooks the windows, releases the render targets and deletes
 * the main scene, but only clears its pointer to the device.
 */
#include "RecordingSceneApp.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"

RecordingSceneApp::RecordingSceneApp(const std::string& commandLine) : COstrevaneApp(commandLine) {}

RecordingSceneApp::~RecordingSceneApp()
{
    // A null handle and a window that is already destroyed are both skipped. For a live window,
    // putting DefWindowProcA back as the procedure sends any later message to the default handler
    // instead of the procedure the application installed.
    const auto release = [](HWND window) {
        if (window && IsWindow(window))
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    };
    for (const MonitorInfo& monitor : m_Monitors)
        release(monitor.hWnd);
    release(m_hWnd);
    // As the device-object clean-up does: the features before the scene.
    ReleaseRenderTargets();
    // Clearing the pointer after the delete means anything that reads m_pMainScene later sees
    // null, not the freed scene.
    delete m_pMainScene;
    m_pMainScene = nullptr;
    // The test's device is the kit's and outlives the application.
    m_pd3dDevice = nullptr;
}

HRESULT RecordingSceneApp::Create(HINSTANCE instance)
{
    // With failCreate set, the base Create is never called, so none of its set-up happens before
    // E_FAIL is returned.
    return failCreate ? E_FAIL : COstrevaneApp::Create(instance);
}

// The increment is ignored, so no loading progress is drawn.
void RecordingSceneApp::DrawLoadingScreen(unsigned) {}

HRESULT RecordingSceneApp::FadeInAudio()
{
    // Entries are appended in the order the build or frame calls them, and nothing here clears
    // calls, so tests can compare the whole trace.
    calls.push_back("FadeInAudio");
    return S_OK;
}

void RecordingSceneApp::ApplySoundTuning()
{
    calls.push_back("ApplySoundTuning");
}

void RecordingSceneApp::InitSmoke()
{
    calls.push_back("InitSmoke");
}

void RecordingSceneApp::InitWater()
{
    calls.push_back("InitWater");
}

void RecordingSceneApp::InitCameras()
{
    calls.push_back("InitCameras");
}

void RecordingSceneApp::UpdateCamera()
{
    calls.push_back("UpdateCamera");
}

void RecordingSceneApp::UpdateRotationObjects()
{
    calls.push_back("UpdateRotationObjects");
}

void RecordingSceneApp::AddAnimTextureObject(const std::string& name)
{
    // The name follows a single space, giving entries such as "AddAnimTextureObject SnowBack01".
    calls.push_back(std::string("AddAnimTextureObject") + " " + name);
}

void RecordingSceneApp::UpdateAnimTextureObjects()
{
    calls.push_back("UpdateAnimTextureObjects");
}

void RecordingSceneApp::InitFogObjects()
{
    calls.push_back("InitFogObjects");
}

void RecordingSceneApp::InitFlames()
{
    calls.push_back("InitFlames");
}

void RecordingSceneApp::InitSkeletons()
{
    calls.push_back("InitSkeletons");
}

void RecordingSceneApp::UpdateSkeletons()
{
    calls.push_back("UpdateSkeletons");
}

void RecordingSceneApp::InitBackgrounds()
{
    calls.push_back("InitBackgrounds");
}

void RecordingSceneApp::RenderBackgrounds()
{
    calls.push_back("RenderBackgrounds");
    // Read at the moment the backdrop step runs, so a test sees the fog enable and colour the
    // frame had set up before the backdrops. A later frame overwrites both.
    backdropFogEnable = DeviceStateManager::Instance().GetRenderState(D3DRS_FOGENABLE);
    backdropFogColour = DeviceStateManager::Instance().GetRenderState(D3DRS_FOGCOLOR);
}

void RecordingSceneApp::InitLeaves()
{
    calls.push_back("InitLeaves");
}

void RecordingSceneApp::RenderLeaves()
{
    calls.push_back("RenderLeaves");
}

void RecordingSceneApp::InitLightHalos()
{
    calls.push_back("InitLightHalos");
}

void RecordingSceneApp::RenderLightHalos()
{
    calls.push_back("RenderLightHalos");
}

void RecordingSceneApp::InitGlow()
{
    calls.push_back("InitGlow");
}

void RecordingSceneApp::RenderGlow()
{
    calls.push_back("RenderGlow");
}

void RecordingSceneApp::InitGrass()
{
    calls.push_back("InitGrass");
}

void RecordingSceneApp::RenderGrass()
{
    calls.push_back("RenderGrass");
    // Only the enable state is sampled here, for comparison with the backdrop's.
    grassFogEnable = DeviceStateManager::Instance().GetRenderState(D3DRS_FOGENABLE);
}

void RecordingSceneApp::ApplyGrassTuning()
{
    calls.push_back("ApplyGrassTuning");
}

void RecordingSceneApp::InitEnvSpecMaterials()
{
    calls.push_back("InitEnvSpecMaterials");
}

void RecordingSceneApp::RenderHiddenObjects(const std::vector<GeomObject*>&)
{
    calls.push_back("RenderHiddenObjects");
}

void RecordingSceneApp::InitRope()
{
    calls.push_back("InitRope");
}

void RecordingSceneApp::AddNoiseModifiers(GeomObject* object, const std::string& prefix)
{
    // The object's name is read, so object must not be null. Boat01 with prefix "Boat" records
    // "AddNoiseModifiers Boat01 Boat".
    calls.push_back(std::string("AddNoiseModifiers") + " " + object->GetName() + " " + prefix);
}

void RecordingSceneApp::InitBoids()
{
    calls.push_back("InitBoids");
}

void RecordingSceneApp::UpdateBoids()
{
    calls.push_back("UpdateBoids");
}

void RecordingSceneApp::RenderBats()
{
    calls.push_back("RenderBats");
}

void RecordingSceneApp::InitProjectedShadows()
{
    calls.push_back("InitProjectedShadows");
}

void RecordingSceneApp::RenderShadowCasters()
{
    calls.push_back("RenderShadowCasters");
}

void RecordingSceneApp::InitShadowVolumes()
{
    calls.push_back("InitShadowVolumes");
}

void RecordingSceneApp::UpdateShadowVolumes()
{
    calls.push_back("UpdateShadowVolumes");
}

void RecordingSceneApp::InitFog()
{
    calls.push_back("InitFog");
}

void RecordingSceneApp::InitUnits()
{
    calls.push_back("InitUnits");
}

void RecordingSceneApp::UpdateUnits()
{
    calls.push_back("UpdateUnits");
}

void RecordingSceneApp::HideUnits(bool restore)
{
    // true records "HideUnits restore" and false records "HideUnits hide".
    calls.push_back(std::string("HideUnits") + std::string(restore ? " restore" : " hide"));
}

void RecordingSceneApp::RenderUnits()
{
    calls.push_back("RenderUnits");
}

void RecordingSceneApp::InitStarrySky()
{
    calls.push_back("InitStarrySky");
}

void RecordingSceneApp::RenderSkyPass()
{
    calls.push_back("RenderSkyPass");
}

void RecordingSceneApp::SetUpBumpMaterials(const std::vector<Scene*>& scenes)
{
    // Only the count is kept, so one scene records "SetUpBumpMaterials 1".
    calls.push_back(std::string("SetUpBumpMaterials") + " " + std::to_string(scenes.size()));
}

void RecordingSceneApp::InitFallingStar()
{
    calls.push_back("InitFallingStar");
}

void RecordingSceneApp::UpdateFallingStar()
{
    calls.push_back("UpdateFallingStar");
}

void RecordingSceneApp::UpdateSmoke()
{
    calls.push_back("UpdateSmoke");
}

void RecordingSceneApp::UpdateWaterFog()
{
    calls.push_back("UpdateWaterFog");
}

void RecordingSceneApp::RenderWaterTextures(Camera*)
{
    calls.push_back("RenderWaterTextures");
}

void RecordingSceneApp::RenderWaterSurface(float fogR, float fogG, float fogB)
{
    calls.push_back("RenderWaterSurface");
    // Each call overwrites the last colour. The initial -1s show that the step has not been called
    // yet.
    waterSurfaceFog[0] = fogR;
    waterSurfaceFog[1] = fogG;
    waterSurfaceFog[2] = fogB;
}

void RecordingSceneApp::InitSounds()
{
    calls.push_back("InitSounds");
}

void RecordingSceneApp::StartAmbientSoundOnce()
{
    calls.push_back("StartAmbientSoundOnce");
}
