// CPlayerApp: the scene player's application until the scene application exists. It names the
// product and supplies empty scene hooks, so the player runs the screensaver application's
// start-up, run and shutdown around an empty frame. It draws and loads nothing.
#pragma once

#include "ScreensaverApp/ScreensaverApp.h"

#include <string>

class CPlayerApp : public CScreensaverApp
{
public:
    explicit CPlayerApp(std::string commandLine);

    HRESULT UpdateFrame() override;
    void BuildScene() override;
    void ReleaseRenderTargets() override;
    void Update() override;
    // The base defaults, and the desktop's display mode until the scene application chooses one.
    void SetDefaultSettings() override;
};
