/*
 * Runs the wallpaper's notification-area icon: the icon is added, its messages are answered, and
 * its right-click menu is shown on a thread of its own. The chosen command comes back to the
 * window as WM_COMMAND and is carried out by OnTrayCommand. Start and stop switch the wallpaper
 * between its desktop-rendering path and a desktop child window, and they mute or unmute wallpaper
 * sound. Restart starts a new copy of the program and closes this one.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "RenderToDesktop.h"
#include "ScreensaverApp/ScreensaverPlatform.h"
#include "ScreensaverApp/TrayPlatform.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT kTrayIconId = 15;
constexpr UINT kTrayCallbackMessage = 2024;
constexpr WORD kTrayIconResource = 100;
constexpr UINT kShellWorkerMessage = 0x52C;
constexpr WPARAM kShellWorkerRequest = 13;

enum TrayCommand : UINT
{
    CommandExit = 1001,
    CommandStart = 1002,
    CommandStop = 1003,
    CommandSettings = 1004,
    CommandAutorun = 1006,
    CommandRestart = 1007,
    CommandSounds = 1008,
    CommandMusic = 1009
};

// Copies as much of the text as fits, always terminated.
void CopyText(char* target, size_t size, const std::string& text)
{
    // size must be at least 1; longer text is cut, so "Animated" into 5 bytes becomes "Anim".
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Asks the shell to redraw the desktop behind the wallpaper's child window.
void NotifyShellWorker()
{
    SendMessageA(FindWindowA("Progman", "Program Manager"), kShellWorkerMessage, kShellWorkerRequest, 1);
}

} // namespace

void CScreensaverApp::AddTrayIcon()
{
    // The whole structure is reset first, so no earlier balloon fields leak into the icon.
    m_TrayIconData = {};
    m_TrayIconData.cbSize = sizeof(m_TrayIconData);
    m_TrayIconData.hWnd = m_hWnd;
    m_TrayIconData.uID = kTrayIconId;
    m_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIconData.uCallbackMessage = kTrayCallbackMessage;
    m_TrayIconData.hIcon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTrayIconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    CopyText(m_TrayIconData.szTip, sizeof(m_TrayIconData.szTip), m_WallpaperTitle);
    m_TrayIconData.uVersion = 3;
    GetTrayPlatform().NotifyIcon(NIM_ADD, &m_TrayIconData);
    // Registered so that after the shell restarts, OnTrayMessage can put the icon back.
    m_TaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

LRESULT CScreensaverApp::OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A wallpaper change made by someone else while running stops this wallpaper and says so in a
    // balloon.
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER) {
        if (m_bActive && HasDesktopWallpaperChanged()) {
            StopWallpaper();
            ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
        }
        return 0;
    }
    // Returns 0 for messages it consumes and -1 for the rest, including display changes.
    if (message == WM_DISPLAYCHANGE)
        return -1;
    if (message == kTrayCallbackMessage) {
        if (lParam == WM_RBUTTONUP) {
            m_TrayCommandWindow = window;
            // The menu thread gets the states and texts of this moment and touches nothing else.
            auto* snapshot = new TrayMenuSnapshot{window, GetTrayMenuItems()};
            if (!GetTrayPlatform().StartThread(&CScreensaverApp::TrayMenuThread, snapshot))
                delete snapshot;
        }
        return 0;
    }
    if (m_TaskbarCreatedMessage != 0 && message == m_TaskbarCreatedMessage) {
        // Modify fails when the restarted shell has no icon, and then the icon is added anew.
        if (!GetTrayPlatform().NotifyIcon(NIM_MODIFY, &m_TrayIconData))
            GetTrayPlatform().NotifyIcon(NIM_ADD, &m_TrayIconData);
        return -1;
    }
    return -1;
}

std::vector<CScreensaverApp::TrayMenuItem> CScreensaverApp::GetTrayMenuItems()
{
    const UINT unavailable = MF_DISABLED | MF_GRAYED;
    // Start is greyed out while running and Stop while stopped; the sound and music items appear
    // only when offered.
    const auto checked = [](bool on) { return on ? static_cast<UINT>(MF_CHECKED) : 0u; };
    const TrayMenuItem separator = {0, MF_SEPARATOR, std::string()};
    std::vector<TrayMenuItem> items = {
        {CommandStart, m_bActive ? unavailable : 0u, Translate("Start")},
        {CommandStop, m_bActive ? 0u : unavailable, Translate("Stop")},
        separator,
        {CommandRestart, 0, Translate("Restart")},
        separator,
    };
    if (m_OfferSoundsItem)
        items.push_back({CommandSounds, checked(IsSoundsInWallpaper()), Translate("Enable sounds")});
    if (m_OfferMusicItem)
        items.push_back({CommandMusic, checked(IsMusicInWallpaper()), Translate("Enable music")});
    items.push_back(separator);
    items.push_back({CommandSettings, 0, Translate("Settings...")});
    items.push_back(separator);
    items.push_back({CommandAutorun, checked(m_RunAtStartup), Translate("Run at Windows startup")});
    items.push_back(separator);
    items.push_back({CommandExit, 0, Translate("Exit")});
    return items;
}

DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID parameter)
{
    // The unique_ptr frees the snapshot on every return path of the thread.
    std::unique_ptr<TrayMenuSnapshot> snapshot(static_cast<TrayMenuSnapshot*>(parameter));
    TrayPlatform& platform = GetTrayPlatform();
    // A hidden popup window owns the menu, so the app's main window is not used from this thread.
    const HWND owner =
        CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    const HMENU menu = CreatePopupMenu();
    if (menu) {
        for (const TrayMenuItem& item : snapshot->items)
            AppendMenuA(menu, item.flags, item.id, item.flags & MF_SEPARATOR ? nullptr : item.text.c_str());
        POINT cursor = {};
        if (platform.PrepareMenu(owner, &cursor)) {
            const UINT command = platform.TrackMenu(menu, cursor, owner);
            PostMessageA(owner, WM_NULL, 0, 0);
            // The command is posted even when it is 0 for a dismissed menu; OnTrayCommand ignores
            // unknown ids.
            PostMessageA(snapshot->commandWindow, WM_COMMAND, MAKEWPARAM(LOWORD(command), 0), 0);
        }
        DestroyMenu(menu);
    }
    if (owner)
        DestroyWindow(owner);
    return 0;
}

void CScreensaverApp::OnTrayCommand(UINT id)
{
    switch (id) {
    case CommandStart:
        StartWallpaper();
        break;
    case CommandStop:
        StopWallpaper();
        break;
    case CommandRestart:
        Restart();
        break;
    case CommandSounds:
        SetSoundsInWallpaper();
        break;
    case CommandMusic:
        SetMusicInWallpaper();
        break;
    case CommandSettings:
        OpenSettingsProgram();
        break;
    case CommandAutorun:
        // The autorun entry is written at once with the flipped flag.
        m_RunAtStartup = !m_RunAtStartup;
        m_RunAtStartupChanged = true;
        WriteAutorunEntry();
        break;
    case CommandExit:
        Close();
        break;
    default:
        break;
    }
}

void CScreensaverApp::ShowTrayBalloon(const std::string& text, float seconds)
{
    NOTIFYICONDATAA balloon = m_TrayIconData;
    balloon.uFlags = NIF_INFO;
    // Seconds become milliseconds: 3.0 gives 3000.
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    CopyText(balloon.szInfoTitle, sizeof(balloon.szInfoTitle), m_WallpaperTitle);
    CopyText(balloon.szInfo, sizeof(balloon.szInfo), Translate(text));
    balloon.dwInfoFlags = NIIF_INFO;
    GetTrayPlatform().NotifyIcon(NIM_MODIFY, &balloon);
}

void CScreensaverApp::StopWallpaper()
{
    m_bActive = false;
    // The desktop-rendering path restores the desktop and turns composition back on; the
    // child-window path just hides the window.
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized()) {
        m_pRenderToDesktop->RestoreDesktop();
        if (!IsCompositionEnabled())
            SetCompositionEnabled(true);
    } else if (m_bDesktopChildWindow) {
        ShowWindow(m_hWnd, SW_HIDE);
        NotifyShellWorker();
    }
    MuteWallpaperSounds();
}

void CScreensaverApp::StartWallpaper()
{
    const bool composition = IsCompositionEnabled();
    LogPrintf(&g_Log, "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    // The desktop the device was made for is gone when its size changed while stopped.
    bool resized = false;
    if (m_pD3D && m_dwCurrentAdapter < m_Adapters.size()) {
        const AdapterInfo& adapter = m_Adapters[m_dwCurrentAdapter];
        D3DDISPLAYMODE mode = {};
        if (SUCCEEDED(m_pD3D->GetAdapterDisplayMode(adapter.nOrdinal, &mode)))
            resized = mode.Width != adapter.d3ddmDesktop.Width || mode.Height != adapter.d3ddmDesktop.Height;
    }
    // A changed desktop size, or a child window without composition, needs a new process instead
    // of a resume.
    if (resized || (m_bDesktopChildWindow && !composition)) {
        Restart();
    } else {
        // The time spent stopped does not advance the scene.
        CTimer* clock = GetGlobalTimer();
        clock->SetTime(static_cast<float>(clock->GetTime()));
        m_bActive = true;
        m_PausedByScreensaver = false;
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized()) {
            m_pRenderToDesktop->SetWallpaperStyleStretch();
            m_pRenderToDesktop->ApplyColorKey();
            if (composition)
                SetCompositionEnabled(false);
        } else if (m_bDesktopChildWindow) {
            ShowWindow(m_hWnd, SW_SHOWNA);
            NotifyShellWorker();
        }
    }
    UnmuteWallpaperSounds();
}

void CScreensaverApp::Restart()
{
    const std::string command = GetAutorunCommand();
    LogPrintf(&g_Log, "Restarting %s ... ", command.c_str());
    ScreensaverPlatform& platform = GetScreensaverPlatform();
    DWORD error = 0;
    if (platform.StartProcess(command, 0, &error)) {
        LogPrintf(&g_Log, "succeeded\n");
    } else {
        LogPrintf(&g_Log, "failed (%u)\n", static_cast<unsigned>(error));
        char program[1024] = {};
        GetModuleFileNameA(nullptr, program, sizeof(program) - 1);
        // If the autorun command fails, the program itself is opened with /w instead, with its
        // path read into a 1023-character buffer.
        platform.ShellOpen(program, "/w");
    }
    // This instance closes whether or not the new one started.
    g_Log.Close();
    Close();
}

void CScreensaverApp::Close()
{
    m_bActive = false;
    // Posts instead of sends, so the close is handled after the current message returns.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
