// The program scripts/test.sh starts once before the tests, outside every test's job object: it
// takes the default desktop, so that Wine's desktop process (explorer.exe) runs for the whole
// run, and holds it until the run's wineserver ends it. Without a user that lasts the run, Wine
// closes the desktop a second after no program uses it, and the next test program starts the
// desktop process inside its own job, which kills it as that test ends: the X windows of the
// desktop go with it, and a test still running dies of an X error when it hides a full-screen
// window. It prints "desktop kept" once the desktop is there.
#include <windows.h>

#include <cstdio>

int main()
{
    if (!GetDesktopWindow()) {
        std::printf("desktop_keeper: GetDesktopWindow failed, error %lu\n", GetLastError());
        return 1;
    }
    std::printf("desktop kept\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
