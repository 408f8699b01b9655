// Entry function of the scene player: owns the one application object for the whole run.
#include "OstrevaneApp.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    COstrevaneApp application{std::string(commandLine)};
    return application.RunToEnd(instance);
}
