// ScreensaverPlatform: what the screensaver application asks of the system that a test must
// script or must never carry out: starting a program (the settings module, the player itself),
// the shell's "open", the file system of drive C:, the system and Windows folders and the
// transport of the analytics hits. The product uses SystemScreensaverPlatform; tests put a
// scripted one in place. Waits, clocks and the message box are the framework's (FrameworkPlatform).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class AnalyticsTransport;
struct AnalyticsSettings;

class ScreensaverPlatform
{
public:
    virtual ~ScreensaverPlatform() = default;

    // CreateProcessA without an application name, inheriting nothing, shown normally; waits up
    // to waitMilliseconds (0: not at all) for the program's end, then closes its handles. False,
    // with the system's error code, when the program did not start.
    virtual bool StartProcess(const std::string& commandLine, DWORD waitMilliseconds, DWORD* error) = 0;
    // ShellExecuteA "open" of the file with the parameters (none when empty), owned by the
    // desktop window, shown normally.
    virtual void ShellOpen(const std::string& path, const std::string& parameters) = 0;
    // The file-system name of the volume at the root ("C:\"); empty when unknown.
    virtual std::string GetVolumeFileSystem(const char* root) = 0;
    // GetSystemDirectoryA (2048 characters) and GetWindowsDirectoryA (260); empty on failure.
    virtual std::string GetSystemFolder() = 0;
    virtual std::string GetWindowsFolder() = 0;
    // The transport of the run's analytics hits: WinINet requests under the agent name to the
    // endpoint of the settings (AnalyticsHttpClient).
    virtual std::unique_ptr<AnalyticsTransport> CreateAnalyticsTransport(const std::string& agent,
                                                                         const AnalyticsSettings& settings);
};

// The system's own answers, each the call named above.
class SystemScreensaverPlatform : public ScreensaverPlatform
{
public:
    bool StartProcess(const std::string& commandLine, DWORD waitMilliseconds, DWORD* error) override;
    void ShellOpen(const std::string& path, const std::string& parameters) override;
    std::string GetVolumeFileSystem(const char* root) override;
    std::string GetSystemFolder() override;
    std::string GetWindowsFolder() override;
};

// The platform in use: the system's unless another was put in place.
ScreensaverPlatform& GetScreensaverPlatform();
// Puts the platform in place; null puts the system's back.
void SetScreensaverPlatform(ScreensaverPlatform* platform);
