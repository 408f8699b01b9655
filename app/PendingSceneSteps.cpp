// The scene features' set-ups and per-frame steps that are not built yet, each with the body it
// keeps until its feature arrives: the scene build and the frame already call them in place.
#include "OstrevaneApp.h"

void COstrevaneApp::InitWater() {}

void COstrevaneApp::InitProjectedShadows() {}

void COstrevaneApp::RenderShadowCasters() {}

void COstrevaneApp::InitShadowVolumes() {}

void COstrevaneApp::UpdateShadowVolumes() {}

void COstrevaneApp::UpdateWaterFog() {}

void COstrevaneApp::RenderWaterTextures(Camera*) {}

void COstrevaneApp::RenderWaterSurface(float, float, float) {}
