// What happens when the player crashes: the unhandled-exception filter writes a minidump into
// the temporary folder, and the crash callback restarts the player with "/SHOWEXCEPTION" at
// most once a day so a fresh process can offer the error report. It sends nothing itself.
#pragma once

#include "d3dapp/D3DApplication.h"

#include <windows.h>

#include <string>

// The crash callback is the framework's fatal-error callback: the filter and the framework's
// fatal errors both reach it. The application's start-up sets it to ReportCrash.
inline FrameworkErrorCallback& g_CrashCallback = g_pfnErrorCallback;
// Called by the report dialog when the user sends; the start-up sets StampLastErrorReportTime.
using ReportStampCallback = void (*)();
extern ReportStampCallback g_ReportStampCallback;
// The application's title: the sub-key of HKLM "Software\Tavrenik" holding LastErrorReportTime.
extern std::string g_CrashTitle;

// Installed with SetUnhandledExceptionFilter: the dump, then the crash callback.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers);
// Restarts the program with "/SHOWEXCEPTION" unless a report was sent today; never returns
// (exit code 1). When the restart fails, the report is offered in this process.
void ReportCrash();
// Writes today's date as LastErrorReportTime.
void StampLastErrorReportTime();
// Writes the exception address, code, the stack and the registers to the log, then calls the
// crash callback; returns EXCEPTION_EXECUTE_HANDLER.
LONG LogExceptionContext(EXCEPTION_POINTERS* pointers);

// The temporary folder + "minidump.dmp".
std::string GetMinidumpPath();
// A date as LastErrorReportTime stores it: "ddMMyy".
std::string FormatReportDate(const SYSTEMTIME& date);
// "Software\Tavrenik\" + g_CrashTitle.
std::string GetCrashReportKey();
