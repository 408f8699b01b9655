// The registry values the crash-report tests use: the mail settings under HKLM
// "Software\Tavrenik" pointed at a loopback peer, and the probe's LastErrorReportTime. The
// constructor and the destructor remove them all, so every test starts from the defaults.
#pragma once

#include "CrashHandler.h"
#include "Registry.h"

#include <windows.h>

#include <string>

constexpr char kMakerKey[] = "Software\\Tavrenik";
constexpr char kProbeTitle[] = "Crash Probe";

class ReportRegistry
{
public:
    ReportRegistry()
    {
        g_CrashTitle = kProbeTitle;
        Clear();
    }
    ~ReportRegistry() { Clear(); }
    ReportRegistry(const ReportRegistry&) = delete;
    ReportRegistry& operator=(const ReportRegistry&) = delete;

    // The mail goes to 127.0.0.1 at that port, to support@maker.test, from ...@reports.test.
    static void PointMailAt(int port)
    {
        Set("ErrorReportHost", "127.0.0.1");
        Set("ErrorReportPort", std::to_string(port));
        Set("ErrorReportAddress", "support@maker.test");
        Set("ErrorReportDomain", "reports.test");
    }
    static void Set(const char* name, const std::string& value)
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
    }
    static void SetLastReport(const std::string& date)
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetCrashReportKey(), "LastErrorReportTime", date, true);
    }
    // The stored date; empty when there is none.
    static std::string LastReport()
    {
        std::string date;
        ReadRegistryString(HKEY_LOCAL_MACHINE, GetCrashReportKey(), "LastErrorReportTime", date, true);
        return date;
    }
    static std::string Today()
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return FormatReportDate(now);
    }

private:
    static void Clear()
    {
        for (const char* name : {"ErrorReportHost", "ErrorReportPort", "ErrorReportAddress", "ErrorReportDomain"})
            DeleteRegistryValue(kMakerKey, name);
        DeleteRegistryValue(GetCrashReportKey(), "LastErrorReportTime");
    }
};
