// A program that crashes on purpose, handled as the player handles a crash: its log in the
// working folder, the dump, the restart with "/SHOWEXCEPTION" and there the report dialog.
#include "CrashHandler.h"
#include "CrashReportDialog.h"
#include "Log.h"

#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    g_CrashTitle = "Crash Probe";
    g_CrashCallback = &ReportCrash;
    g_ReportStampCallback = &StampLastErrorReportTime;

    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string logPath = std::string(folder) + "\\CrashProbe.log";
    if (argc > 1 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0)
        ShowCrashReportDialog({logPath, GetMinidumpPath()}, std::string());

    g_Log.Open(logPath.c_str());
    LogPrintf(&g_Log, "Crash probe about to crash\n");
    SetUnhandledExceptionFilter(&CrashExceptionFilter);
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}
