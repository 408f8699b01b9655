// CSmallTargetsApp: the scene application with its largest render targets kept small (the pond's
// reflection and refraction at 512 x 512, the shadow texture and its blur at 256 x 256), for the
// programs that run it on a software renderer: the preview still and the test hosts. It changes
// nothing else of the application, and the player never uses it.
#pragma once

#include "OstrevaneApp.h"

#include <string>

class CSmallTargetsApp : public COstrevaneApp
{
public:
    explicit CSmallTargetsApp(std::string commandLine);

    // The application's own set-up, then the smaller sizes in place of the values file's.
    HRESULT InitBeforeDevice() override;
};
