// Entry function of the screensaver module. The module's dialogs and the start of the scene
// player are not built yet; the module starts and ends at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
