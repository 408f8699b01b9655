// The scene features' set-ups and per-frame steps that are not built yet, each with the body it
// keeps until its feature arrives: the scene build and the frame already call them in place.
#include "OstrevaneApp.h"

void COstrevaneApp::InitUnits() {}

void COstrevaneApp::UpdateUnits() {}

void COstrevaneApp::HideUnits(bool) {}

void COstrevaneApp::RenderUnits() {}
