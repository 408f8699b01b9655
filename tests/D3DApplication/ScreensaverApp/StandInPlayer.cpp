// A stand-in for a running scene player: "hold honour" and "hold ignore" take the screensaver
// mode's mutex and close-request event as the player does, then end when the event is set
// (honour) or only after ten minutes (ignore, a hung player); "idle" just waits as long. That
// outlasts every bound of the tests, which end a stand-in still running themselves, so a slow
// player start on a loaded machine never finds one gone by itself. Copied under other names,
// it shows which processes a new player start ends.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv)
{
    constexpr DWORD kLifetimeMs = 600000;
    if (argc < 3 || std::strcmp(argv[1], "hold") != 0) {
        Sleep(kLifetimeMs);
        return 0;
    }
    const HANDLE mutex = CreateMutexA(nullptr, TRUE, "Tavrenik Screensaver mutex");
    const HANDLE closeEvent = CreateEventA(nullptr, FALSE, FALSE, "Tavrenik Screensaver event");
    if (!mutex || !closeEvent)
        return 3;
    if (std::strcmp(argv[2], "honour") == 0) {
        const DWORD result = WaitForSingleObject(closeEvent, kLifetimeMs);
        ReleaseMutex(mutex);
        return result == WAIT_OBJECT_0 ? 0 : 4;
    }
    Sleep(kLifetimeMs);
    return 0;
}
