// Entry function of the scene player: owns the one application object for the whole run.
// The application itself is not built yet; the player starts and ends at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
