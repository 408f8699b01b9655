// A program for the process-start test: writes the command line it was given and its own
// path into "probe.txt" beside itself, then sets the event "OsvLaunchProbeDone".
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\'));
    if (std::FILE* file = std::fopen((folder + "\\probe.txt").c_str(), "wb")) {
        std::fprintf(file, "%s\n%s\n", GetCommandLineA(), path);
        std::fclose(file);
    }
    if (HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, "OsvLaunchProbeDone")) {
        SetEvent(done);
        CloseHandle(done);
    }
    return 0;
}
