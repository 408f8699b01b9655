// Entry function of the scene player: owns the one application object for the whole run.
#include "PlayerApp.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    CPlayerApp application(commandLine);
    if (FAILED(application.Create(instance)))
        return 0;
    return application.Run();
}
