/*
 * Starts the process: it handles the crash and missing-resource switches, makes sure only one
 * instance per mode runs, opens the log, reads the settings and then hands over to the framework's
 * Create. Helpers here find the program's own path, the install folder and the external scene
 * pack. They also tell whether Explorer started the process and end other copies of the same
 * executable. The per-mode mutex and close event are how a new instance asks an old one to quit
 * before ending it by force.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "ScreensaverApp/ScreensaverPlatform.h"

#include "CrashHandler.h"
#include "CrashReportDialog.h"
#include "Engine/Clock.h"
#include "Log.h"
#include "PlayerLanguageTable.h"
#include "Registry.h"
#include "d3dapp/FrameworkPlatform.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

// Each mode has its own mutex and close event names, so a screensaver instance does not block or
// close a wallpaper instance.
const InstanceObjectNames kScreensaverInstanceNames = {"Tavrenik Screensaver mutex", "Tavrenik Screensaver event"};
const InstanceObjectNames kWallpaperInstanceNames = {"Tavrenik Animated Wallpaper mutex",
                                                     "Tavrenik Animated Wallpaper event"};
// A starting screensaver signals this event so that a running wallpaper can pause.
const char kWallpaperPauseEventName[] = "Tavrenik Animated Wallpaper pause event";

namespace {

const char kMakerKey[] = "Software\\Tavrenik";
// How long a running instance has to honour its close request, and the retries after it was ended.
constexpr DWORD kCloseRequestWaitMs = 1000;
constexpr int kMutexRetries = 10;
constexpr DWORD kMutexRetryMs = 500;
constexpr DWORD kAutorunPauseMs = 5000;

std::string ProgramPath()
{
    // A length of MAX_PATH or more means the path was cut short, and then the result is empty.
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

std::string FileNameOf(const std::string& path)
{
    // With no backslash, find_last_of gives npos and npos + 1 is 0, so the whole string is
    // returned.
    return path.substr(path.find_last_of('\\') + 1);
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// InstallLocation of an uninstall entry, read in the 32-bit view where installers write it;
// "" when absent or not REG_SZ.
std::string ReadInstallLocation(const std::string& entry)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::string();
    char data[2048] = {};
    DWORD type = 0;
    // One byte is kept back so the buffer stays terminated; strnlen drops the terminator that
    // REG_SZ data usually carries inside size.
    DWORD size = sizeof(data) - 1;
    std::string location;
    if (RegQueryValueExA(key, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        location.assign(data, strnlen(data, size));
    RegCloseKey(key);
    return location;
}

} // namespace

bool IsStartedByExplorer()
{
    // Walks the process list once to find both this process's parent and an Explorer process; if
    // either is never found the answer is false.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    bool parentKnown = false;
    DWORD explorer = 0;
    bool explorerKnown = false;
    bool result = false;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            parentKnown = true;
        } else if (_stricmp(entry.szExeFile, "explorer.exe") == 0 && (!explorerKnown || !parentKnown)) {
            // The last explorer listed before this process, else the first one after it.
            explorer = entry.th32ProcessID;
            explorerKnown = true;
        }
        if (parentKnown && explorerKnown) {
            // The first moment both are known decides; no later Explorer entry is compared.
            result = parent == explorer;
            break;
        }
    }
    CloseHandle(snapshot);
    return result;
}

void TerminateOtherPlayers()
{
    // Copies are found by executable file name, case-insensitively, wherever they were started
    // from.
    const std::string ownName = FileNameOf(ProgramPath());
    if (ownName.empty())
        return;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // Any process, whatever its path, whose file name matches is ended, except this one;
        // processes that cannot be opened for termination are skipped.
        if (entry.th32ProcessID == self || _stricmp(FileNameOf(entry.szExeFile).c_str(), ownName.c_str()) != 0)
            continue;
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, kTerminatedPlayerExitCode);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

std::string CScreensaverApp::GetSettingsKey() const
{
    // The per-product key is the maker key with the title appended, so it changes with m_Title.
    return std::string(kMakerKey) + "\\" + m_Title;
}

void CScreensaverApp::ShowMissingResourceAndExit()
{
    const std::string text = g_LanguageTable.Translate("Can't find the resource file! Please reinstall screensaver.");
    const std::string caption = g_LanguageTable.Translate("Error!");
    GetFrameworkPlatform().ShowMessageBox(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
    // Ends the process with code 0 after the box is closed; Create never continues past this.
    ExitProcess(0);
}

void CScreensaverApp::ShowLastCrashReportAndExit()
{
    std::vector<std::string> attachments;
    const std::string logPath = GetLogPath();
    if (!logPath.empty())
        attachments.push_back(logPath);
    // The minidump path is always attached; the log only when logging is enabled.
    attachments.push_back(GetMinidumpPath());
    ReadSettings();
    ShowCrashReportDialog(attachments, std::string());
}

std::string CScreensaverApp::GetLogPath()
{
    std::string disable;
    // Only the exact value "1" disables logging; a missing or other value keeps it on and then an
    // empty path is returned.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableLogging", disable, true)) && disable == "1")
        return std::string();
    std::string folder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir", folder, true);
    if (folder.empty())
        folder = GetScreensaverPlatform().GetSystemFolder();
    // A trailing backslash is added when missing, so "C:\Logs" and product "Demo" give
    // "C:\Logs\Demo.log".
    if (folder.empty() || folder.back() != '\\')
        folder += "\\";
    return folder + m_ProductName + ".log";
}

HRESULT CScreensaverApp::AcquireInstance()
{
    const InstanceObjectNames& names = m_bWallpaperMode ? kWallpaperInstanceNames : kScreensaverInstanceNames;
    m_InstanceMutex = CreateMutexA(nullptr, TRUE, names.mutex);
    // First try: the mutex is new, so no other instance of this mode is running.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return S_OK;

    // Asks the running instance to quit through its close event, then waits up to a second on the
    // mutex for it to let go.
    if (const HANDLE closeEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.closeEvent)) {
        SetEvent(closeEvent);
        CloseHandle(closeEvent);
    }
    if (m_InstanceMutex) {
        WaitForSingleObject(m_InstanceMutex, kCloseRequestWaitMs);
        CloseHandle(m_InstanceMutex);
    }
    // Second try after the polite request; if the name still exists, other copies are ended and up
    // to ten more tries follow, 500 ms apart.
    m_InstanceMutex = CreateMutexA(nullptr, TRUE, names.mutex);
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return S_OK;

    if (m_InstanceMutex)
        CloseHandle(m_InstanceMutex);
    m_InstanceMutex = nullptr;
    TerminateOtherPlayers();
    bool alreadyExists = true;
    for (int attempt = 0; attempt < kMutexRetries; ++attempt) {
        m_InstanceMutex = CreateMutexA(nullptr, TRUE, names.mutex);
        alreadyExists = GetLastError() == ERROR_ALREADY_EXISTS;
        if (m_InstanceMutex && !alreadyExists)
            break;
        if (m_InstanceMutex)
            CloseHandle(m_InstanceMutex);
        m_InstanceMutex = nullptr;
        SleepMs(kMutexRetryMs);
    }
    // Fails only when the name still existed on the last try.
    return alreadyExists ? E_FAIL : S_OK;
}

void CScreensaverApp::CreateModeEvents()
{
    const InstanceObjectNames& names = m_bWallpaperMode ? kWallpaperInstanceNames : kScreensaverInstanceNames;
    // Auto-reset events; the close event is what a later instance signals in AcquireInstance.
    m_CloseEvent = CreateEventA(nullptr, FALSE, FALSE, names.closeEvent);
    if (m_bWallpaperMode) {
        m_PauseEvent = CreateEventA(nullptr, FALSE, FALSE, kWallpaperPauseEventName);
    } else if (const HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWallpaperPauseEventName)) {
        SetEvent(pause);
        CloseHandle(pause);
    }
}

void CScreensaverApp::WriteBanner()
{
    const std::string& title = m_bWallpaperMode ? m_WallpaperTitle : m_Title;
    LogPrintf(&g_Log, "%s %s (%s %s)\n", title.c_str(), m_Version.c_str(), __DATE__, __TIME__);
    LogPrintf(&g_Log, "Architecture: x64\n");
    LogPrintf(&g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
}

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    g_CrashTitle = m_Title;
    g_ReportStampCallback = &StampLastErrorReportTime;

    const std::string commandLine = GetCommandLineA();
    // Both switches are checked before the instance mutex, so a reporting process does not collide
    // with a running one.
    if (HasSwitch(commandLine, "/SHOWNORES"))
        ShowMissingResourceAndExit();
    if (HasSwitch(commandLine, "/SHOWEXCEPTION"))
        ShowLastCrashReportAndExit();

    if (FAILED(AcquireInstance()))
        return E_FAIL;
    CreateModeEvents();

    // In testing mode rand is left unseeded, so its sequence is the same on every run.
    if (!m_bTestingMode)
        std::srand(static_cast<unsigned>(GetClockTime(nullptr)));

    SYSTEMTIME now = {};
    GetClockSystemTime(&now);
    m_WindowTitleText =
        FormatString("%s - Copyright (c) %u Tavrenik", (m_bWallpaperMode ? m_WallpaperTitle : m_Title).c_str(),
                     static_cast<unsigned>(now.wYear));
    // m_strWindowTitle points into m_WindowTitleText's buffer, so that string must not be changed
    // while the title pointer is in use.
    m_strWindowTitle = m_WindowTitleText.c_str();

    const std::string logPath = GetLogPath();
    if (!logPath.empty())
        g_Log.Open(logPath.c_str());
    WriteBanner();

    // Crash handling is installed after the log is open, so a crash report can attach the log.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&CrashExceptionFilter);
    g_CrashCallback = &ReportCrash;

    m_Tuning.LoadFromResource();

    std::string installFolder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", installFolder, true);
    LogPrintf(&g_Log, "Installation directory: %s\n", installFolder.c_str());

    // The change handler and settings read follow the resource tuning load, and the adapter and
    // multisampling fields below need those settings.
    m_Tuning.SetChangeHandler(this);
    ReadSettings();

    m_dwCurrentAdapter = static_cast<DWORD>(GetIntSetting("CurMonitor"));
    m_bMultiHead = GetIntSetting("EnableMultiMonitorMode") != 0;
    m_bCoverOtherMonitors = GetIntSetting("ShowBlackScreens") != 0;
    m_bMultisampling = GetIntSetting("EnableAntialiasing") != 0;
    m_dwMultisampleQuality = static_cast<DWORD>(GetIntSetting("AntialiasingQualityLevel"));

    m_ReloadMessage = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");

    if (GetIntSetting("DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = true;

    // A wallpaper launched by Explorer at sign-in waits five seconds before creating its device.
    if (m_bWallpaperMode && IsStartedByExplorer()) {
        LogPrintf(&g_Log, "Autorun\n");
        SleepMs(kAutorunPauseMs);
    }

    InstallAnalyticsServices();
    const HRESULT result = CD3DApplication::Create(instance);
    if (FAILED(result))
        return result;
    return S_OK;
}

std::string CScreensaverApp::GetInstallPath(const std::string& fileName)
{
    std::vector<std::string> candidates;
    const std::string program = ProgramPath();
    if (!program.empty())
        candidates.push_back(program.substr(0, program.find_last_of('\\') + 1) + fileName);

    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", appPath, true);
    if (!appPath.empty()) {
        candidates.push_back(appPath + "\\" + fileName);
    } else {
        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_Title;
        // The uninstall entries are consulted only when AppPath is empty.
        for (const std::string& entry : {uninstall + "_is1", uninstall + " and Animated Wallpaper_is1"}) {
            const std::string location = ReadInstallLocation(entry);
            if (!location.empty())
                candidates.push_back(location + "\\" + fileName);
        }
    }

    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_ProductTag + "\\" + fileName);

    char current[2048] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    if (length > 0 && length < sizeof(current))
        candidates.push_back(std::string(current, length) + "\\" + fileName);

    for (const std::string& candidate : candidates)
        if (FileExists(candidate))
            return candidate;
    return std::string();
}

std::string CScreensaverApp::OpenExternalScenePack()
{
    const std::string path = GetInstallPath(m_ProductTag + ".sss");
    // Returns the pack's folder with its trailing backslash, not the file itself.
    if (!path.empty())
        return path.substr(0, path.find_last_of('\\') + 1);

    LogPrintf(&g_Log, "ERROR: Can't find external SSS file\n");
    const std::string program = ProgramPath();
    if (program.empty())
        return std::string();
    // If relaunching with /SHOWNORES works, this process exits with code 1; if not, the empty
    // string goes back to the caller.
    g_Log.Close();
    DWORD error = 0;
    if (!GetScreensaverPlatform().StartProcess("\"" + program + "\" /SHOWNORES", 0, &error))
        return std::string();
    ExitProcess(1);
}
