// The scene features' set-ups and per-frame steps that are not built yet, each with the body it
// keeps until its feature arrives: the scene build and the frame already call them in place.
#include "OstrevaneApp.h"

HRESULT COstrevaneApp::FadeInAudio()
{
    return S_OK;
}

void COstrevaneApp::StartAmbientSoundOnce() {}

void COstrevaneApp::InitSounds()
{
    CScreensaverApp::InitSounds();
}

void COstrevaneApp::ApplySoundTuning() {}

void COstrevaneApp::InitSmoke() {}

void COstrevaneApp::InitWater() {}

void COstrevaneApp::InitCameras() {}

void COstrevaneApp::UpdateCamera() {}

void COstrevaneApp::UpdateRotationObjects() {}

void COstrevaneApp::AddAnimTextureObject(const std::string&) {}

void COstrevaneApp::UpdateAnimTextureObjects() {}

void COstrevaneApp::InitFogObjects() {}

void COstrevaneApp::InitFlames() {}

void COstrevaneApp::InitBackgrounds() {}

void COstrevaneApp::RenderBackgrounds() {}

void COstrevaneApp::InitLeaves() {}

void COstrevaneApp::RenderLeaves() {}

void COstrevaneApp::InitLightHalos() {}

void COstrevaneApp::RenderLightHalos() {}

void COstrevaneApp::InitGrass() {}

void COstrevaneApp::RenderGrass() {}

void COstrevaneApp::ApplyGrassTuning() {}

void COstrevaneApp::InitEnvSpecMaterials() {}

void COstrevaneApp::RenderHiddenObjects(const std::vector<GeomObject*>&) {}

void COstrevaneApp::InitProjectedShadows() {}

void COstrevaneApp::RenderShadowCasters() {}

void COstrevaneApp::InitShadowVolumes() {}

void COstrevaneApp::UpdateShadowVolumes() {}

void COstrevaneApp::InitFog() {}

void COstrevaneApp::InitUnits() {}

void COstrevaneApp::UpdateUnits() {}

void COstrevaneApp::HideUnits(bool) {}

void COstrevaneApp::RenderUnits() {}

void COstrevaneApp::InitStarrySky() {}

void COstrevaneApp::RenderSkyPass() {}

void COstrevaneApp::SetUpBumpMaterials(const std::vector<Scene*>&) {}

void COstrevaneApp::InitFallingStar() {}

void COstrevaneApp::UpdateFallingStar() {}

void COstrevaneApp::UpdateSmoke() {}

void COstrevaneApp::UpdateWaterFog() {}

void COstrevaneApp::RenderWaterTextures(Camera*) {}

void COstrevaneApp::RenderWaterSurface(float, float, float) {}
