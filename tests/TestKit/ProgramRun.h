// ProgramRun: starts a program of this build (from the test program's own folder) in a folder
// of the test's and waits for its end, and reads back the text files it leaves there. The wait
// is a bound, not a pace: it ends when the program does.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

class ProgramRun
{
public:
    // The tests' hang bound: how long any test waits for something a program, thread or peer
    // of its own must do before it calls it hung. Generous, so that a busy machine changes how
    // long a test takes, never its verdict; CTest's time-out still ends a test that hangs.
    static constexpr DWORD kDefaultWaitMs = 540000;

    // The folder of the running test program, with its closing backslash.
    static std::string Folder()
    {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        const std::string path = module;
        return path.substr(0, path.rfind('\\') + 1);
    }

    // The program run in the folder to its end: its exit code, or -1 when it did not start or
    // end within the bound (it is then ended).
    static int Run(const std::string& program, const std::string& arguments, const std::string& folder,
                   DWORD waitMs = kDefaultWaitMs)
    {
        std::string commandLine = "\"" + Folder() + program + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                            &process))
            return -1;
        CloseHandle(process.hThread);
        DWORD exitCode = static_cast<DWORD>(-1);
        if (WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &exitCode);
        else
            TerminateProcess(process.hProcess, 255);
        CloseHandle(process.hProcess);
        return static_cast<int>(exitCode);
    }

    // The whole file as bytes; empty when it cannot be read.
    static std::string FileText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};
