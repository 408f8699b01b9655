// The program through which CTest starts every test program: it starts the command line that
// follows its own name, with the same standard handles, in a job object that ends everything
// the test started when this launcher's process ends. Wine starts each Windows process apart
// from its parent's on the host, so a CTest time-out, which ends the launcher's Wine process,
// reaches the test program only through the job. It ends with the exit code Windows records
// for the program, but that decides nothing: under Wine a killed process can read as 0 and a
// finished one can still be killed, so the host reads the result file the program writes
// (scripts/wine-run.sh --result). It must not interpret the command line it passes on.
#include <windows.h>

namespace {

// The command line after the first token (this program's own name) and the blanks after it.
const wchar_t* SkipOwnName(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    if (*p == L'"')
    {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p)
            ++p;
    }
    else
    {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

void Report(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, lstrlenA(text), &written, nullptr);
}

} // namespace

int main()
{
    const wchar_t* rest = SkipOwnName(GetCommandLineW());
    if (!*rest)
    {
        Report("test_launcher: no program to start\n");
        return 2;
    }
    // CreateProcessW may write into the command line.
    const size_t length = static_cast<size_t>(lstrlenW(rest)) + 1;
    wchar_t* commandLine = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, length * sizeof(wchar_t)));
    if (!commandLine)
    {
        Report("test_launcher: out of memory\n");
        return 2;
    }
    lstrcpyW(commandLine, rest);

    // Everything the test starts is ended with it when this launcher is ended (a CTest
    // time-out), so that nothing keeps the output pipes open.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job)
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
    {
        char text[96];
        wsprintfA(text, "test_launcher: CreateProcess failed, error %lu\n", GetLastError());
        Report(text);
        return 2;
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(process.hProcess, &exitCode))
        Report("test_launcher: GetExitCodeProcess failed\n");
    CloseHandle(process.hProcess);
    // Only the low byte reaches the host: a failure code must not read as success there.
    if (exitCode != 0 && (exitCode & 0xFF) == 0)
        exitCode = 1;
    return static_cast<int>(exitCode);
}
