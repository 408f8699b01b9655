/*
 * Gives the system calls used by the screensaver one replaceable owner. GetScreensaverPlatform
 * returns a platform put in place by SetScreensaverPlatform, or else a static system one. The
 * system version calls the Win32 process, shell, volume and folder functions directly; analytics
 * goes through an HTTP client built from the settings.
 */
#include "ScreensaverApp/ScreensaverPlatform.h"

#include "AnalyticsHttpClient.h"
#include "ServiceSettings.h"

#include <shellapi.h>

namespace {

ScreensaverPlatform* g_pPlatform = nullptr;

} // namespace

bool SystemScreensaverPlatform::StartProcess(const std::string& commandLine, DWORD waitMilliseconds, DWORD* error)
{
    // CreateProcessA may write into its command line, so a writable copy is passed.
    std::string buffer = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *error = GetLastError();
        return false;
    }
    if (waitMilliseconds != 0)
        WaitForSingleObject(process.hThread, waitMilliseconds);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *error = 0;
    return true;
}

void SystemScreensaverPlatform::ShellOpen(const std::string& path, const std::string& parameters)
{
    ShellExecuteA(GetDesktopWindow(), "open", path.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                  SW_SHOWNORMAL);
}

std::string SystemScreensaverPlatform::GetVolumeFileSystem(const char* root)
{
    char name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, sizeof(name)))
        return std::string();
    return name;
}

std::string SystemScreensaverPlatform::GetSystemFolder()
{
    char folder[2048] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string();
}

std::string SystemScreensaverPlatform::GetWindowsFolder()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string();
}

std::unique_ptr<AnalyticsTransport> ScreensaverPlatform::CreateAnalyticsTransport(const std::string& agent,
                                                                                  const AnalyticsSettings& settings)
{
    return std::make_unique<AnalyticsHttpClient>(agent, settings.host, settings.port, settings.secure,
                                                 settings.endWaitMilliseconds);
}

ScreensaverPlatform& GetScreensaverPlatform()
{
    static SystemScreensaverPlatform system;
    // The static system platform is built on first use and lives until exit; a set platform must
    // outlive every call made through it.
    return g_pPlatform ? *g_pPlatform : system;
}

void SetScreensaverPlatform(ScreensaverPlatform* platform)
{
    g_pPlatform = platform;
}
