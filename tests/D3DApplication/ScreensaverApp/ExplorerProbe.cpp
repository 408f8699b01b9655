// Answers IsStartedByExplorer as a process of its own. "child": the exit code is 1 when this
// process counts as started by the explorer, else 0. Without an argument (run as a copy named
// "explorer.exe"), it starts itself with "child" and ends with the child's exit code.
#include "ProgramRun.h"
#include "ScreensaverApp/ScreensaverApp.h"

#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return IsStartedByExplorer() ? 1 : 0;

    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = "\"" + std::string(program) + "\" child";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    DWORD code = 4;
    if (WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
