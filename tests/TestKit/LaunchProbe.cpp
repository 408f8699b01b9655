// A program that tests start in place of another (see LaunchProbeWatch.h): writes the command
// line it was given, its own path and its working folder into "probe.txt" beside itself, sets
// the event "OsvLaunchProbeDone" and, when the test made the event "OsvLaunchProbeRelease",
// waits for it (at most a minute) before it ends with 0. With OSV_PROBE_TAG in its
// environment, both event names end with that tag.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\'));
    char working[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, working);
    if (std::FILE* file = std::fopen((folder + "\\probe.txt").c_str(), "wb")) {
        std::fprintf(file, "%s\n%s\n%s\n", GetCommandLineA(), path, working);
        std::fclose(file);
    }
    const char* tag = std::getenv("OSV_PROBE_TAG");
    const std::string suffix = tag ? tag : "";
    if (HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, ("OsvLaunchProbeDone" + suffix).c_str())) {
        SetEvent(done);
        CloseHandle(done);
    }
    if (HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, ("OsvLaunchProbeRelease" + suffix).c_str())) {
        WaitForSingleObject(release, 60000);
        CloseHandle(release);
    }
    return 0;
}
