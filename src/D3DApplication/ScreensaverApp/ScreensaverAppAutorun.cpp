/*
 * Manages the per-user Run registry entry that starts the program with "/w" at logon, and finds
 * and starts the settings module. ReadAutorunState compares the stored command with the current
 * one, ignoring case. WriteAutorunEntry writes the entry back only when m_RunAtStartupChanged is
 * set, and writes an empty string to switch it off. GetSettingsModulePath builds a ".scr" path in
 * the system folder from m_Title. OpenSettingsProgram starts that module with "/c" and no wait.
 * StartSettingsAfterRun starts it bare, with a wait, and opens an HTML page through the shell if
 * the start fails.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "ScreensaverApp/ScreensaverPlatform.h"

#include "Log.h"
#include "Registry.h"

#include <cctype>

namespace {

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kAutorunValue[] = "TavrenikAnimatedWallpaper";
// How long the player waits for the settings module started after a run.
constexpr DWORD kSettingsWaitMs = 60000;

// Takes its argument by value and lowercases the copy byte by byte. The cast to unsigned char
// keeps bytes above 127 out of the negative range, which tolower does not accept.
std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string CScreensaverApp::GetAutorunCommand()
{
    char program[1024] = {};
    // The buffer is zeroed and only 1023 bytes are offered, so the last byte stays zero and the
    // path stays terminated even if it is truncated.
    GetModuleFileNameA(nullptr, program, 1023);
    // The path is quoted so that blanks in it do not split the command, for example "C:\Program
    // Files\app.exe" /w.
    return FormatString("\"%s\" /w", program);
}

void CScreensaverApp::ReadAutorunState()
{
    std::string value;
    // On a failed read, m_RunAtStartup keeps whatever value it already had.
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutorunValue, value, true)))
        return;
    // An empty value means off. Otherwise the entry counts as on only when it names this
    // executable with the same switch, with case ignored.
    m_RunAtStartup = !value.empty() && LowerCase(value) == LowerCase(GetAutorunCommand());
}

void CScreensaverApp::WriteAutorunEntry()
{
    // Nothing is written unless the setting was changed, so an entry made by hand survives a run
    // that did not touch it.
    if (!m_RunAtStartupChanged)
        return;
    // Switching off writes an empty string and leaves the value in place, and ReadAutorunState
    // reads an empty value as off.
    const std::string data = m_RunAtStartup ? GetAutorunCommand() : std::string();
    HKEY key = nullptr;
    // Under WOW64 a 32-bit process adds KEY_WOW64_64KEY, so it writes the 64-bit view of the Run
    // key.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | (IsWow64() ? KEY_WOW64_64KEY : 0), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kAutorunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size()));
    // Flushes the key so the entry reaches disk before the handle is closed.
    RegFlushKey(key);
    RegCloseKey(key);
}

std::string CScreensaverApp::GetSettingsModulePath()
{
    ScreensaverPlatform& platform = GetScreensaverPlatform();
    // The file system name is lowercased so that "NTFS" matches.
    const std::string fileSystem = LowerCase(platform.GetVolumeFileSystem("C:\\"));
    const std::string folder = platform.GetSystemFolder() + "\\";
    const std::string fileName = m_Title + ".scr";
    // On NTFS the name with blanks turned into underscores is tried first. It is used only if that
    // file exists; otherwise the name as given is used.
    if (fileSystem == "ntfs") {
        std::string underscored = fileName;
        for (char& c : underscored)
            if (c == ' ')
                c = '_';
        if (GetFileAttributesA((folder + underscored).c_str()) != INVALID_FILE_ATTRIBUTES)
            return folder + underscored;
    }
    return folder + fileName;
}

void CScreensaverApp::OpenSettingsProgram()
{
    // "/c" is the standard screensaver switch that opens the configuration dialog.
    const std::string commandLine = "\"" + GetSettingsModulePath() + "\" /c";
    LogPrintf(&g_Log, "Opening settings window: %s ... ", commandLine.c_str());
    DWORD error = 0;
    // Passes 0 as the wait, whereas StartSettingsAfterRun passes kSettingsWaitMs.
    if (GetScreensaverPlatform().StartProcess(commandLine, 0, &error))
        LogPrintf(&g_Log, "succeeded\n");
    else
        LogPrintf(&g_Log, "failed (%u)\n", static_cast<unsigned>(error));
}

// Starts the module with no switch, unlike OpenSettingsProgram.
void CScreensaverApp::StartSettingsAfterRun()
{
    // Quoted: the path holds blanks, and an unquoted one would start "...\Ostrevane.exe" first.
    const std::string commandLine = "\"" + GetSettingsModulePath() + "\"";
    LogPrintf(&g_Log, "Opening settings window: %s ... ", commandLine.c_str());
    ScreensaverPlatform& platform = GetScreensaverPlatform();
    DWORD error = 0;
    if (platform.StartProcess(commandLine, kSettingsWaitMs, &error)) {
        LogPrintf(&g_Log, "succeeded\n");
        return;
    }
    LogPrintf(&g_Log, "failed (%u)\n", static_cast<unsigned>(error));
    // If the start fails, the page named after m_Title in the Windows folder is opened through the
    // shell.
    platform.ShellOpen(platform.GetWindowsFolder() + "\\" + m_Title + ".html", std::string());
}
