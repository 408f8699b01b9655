/*
 * Polls the control events between frames. CheckControlEvents takes the close signal, then runs
 * the wallpaper pause check in wallpaper mode, then HoldSoundWhileInactive. CheckWallpaperPause
 * acts at most once a second. A pause signal stops and mutes the scene, and the scene resumes once
 * the screensaver's instance mutex no longer exists. GetIdleWait adds the close event to the base
 * wait set and, in wallpaper mode, shortens the timeout to the next check.
 * StartDesktopWallpaperWatch arms a registry change notification, which HasDesktopWallpaperChanged
 * uses to report changes to the desktop WallPaper value.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/GlobalTimer.h"
#include "Registry.h"
#include "d3dapp/FrameworkPlatform.h"

namespace {

constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr DWORD kPauseCheckInterval = 1000;

// Uses a zero-timeout wait, so it never blocks. On an auto-reset event a successful wait also
// clears the event, so each signal is taken once.
bool TakeSignal(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

std::string ReadDesktopWallpaperPath()
{
    std::string path;
    // A failed read yields an empty path, which still compares as a value.
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", path, false)))
        path.clear();
    return path;
}

} // namespace

void CScreensaverApp::CheckControlEvents()
{
    // The app is deactivated first, then WM_CLOSE is posted so the window closes through the
    // normal message path.
    if (TakeSignal(m_CloseEvent)) {
        m_bActive = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    if (m_bWallpaperMode)
        CheckWallpaperPause();
    HoldSoundWhileInactive();
}

void CScreensaverApp::CheckWallpaperPause()
{
    const DWORD now = GetFrameworkPlatform().TickCount();
    // The first call only starts the interval, so the first real check comes about a second later.
    if (!m_PauseCheckStarted) {
        m_PauseCheckStarted = true;
        m_LastPauseCheck = now;
    }
    // Unsigned subtraction stays correct across a tick-count wrap: last 0xFFFFFF00 and now 0x100
    // give 512, which is still within the interval.
    if (now - m_LastPauseCheck <= kPauseCheckInterval)
        return;

    // The screensaver holds its mutex for its whole run.
    if (m_PausedByScreensaver && !m_bActive) {
        // OpenMutexA succeeds only while the mutex exists, that is, while the screensaver still
        // runs. The handle is closed at once, because only its existence matters.
        const HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverInstanceNames.mutex);
        if (mutex) {
            CloseHandle(mutex);
        } else {
            // The time spent paused does not advance the scene.
            CTimer* clock = GetGlobalTimer();
            clock->SetTime(static_cast<float>(clock->GetTime()));
            m_bActive = true;
            UnmuteWallpaperSounds();
            m_PausedByScreensaver = false;
        }
    }
    // A pause request while stopped is consumed and ignored.
    if (TakeSignal(m_PauseEvent) && m_bActive) {
        m_bActive = false;
        MuteWallpaperSounds();
        m_PausedByScreensaver = true;
    }
    // The timestamp moves only after a check has run, so the next check is a full interval later.
    m_LastPauseCheck = now;
}

CD3DApplication::IdleWait CScreensaverApp::GetIdleWait()
{
    // Starts from the base class's wait set and timeout and only adds to them.
    IdleWait wait = CD3DApplication::GetIdleWait();
    if (m_CloseEvent)
        wait.events[wait.count++] = m_CloseEvent;
    // Paused or stopped, a wallpaper has nothing to do before its next check but answer
    // messages. The pause event is not waited for: its signal counts only at a check.
    if (m_bWallpaperMode && m_PauseCheckStarted) {
        const DWORD sinceCheck = GetFrameworkPlatform().TickCount() - m_LastPauseCheck;
        // The check needs more than 1000 ms. For example, 300 ms after a check this waits 701 ms,
        // and at 1200 ms it waits 0.
        wait.milliseconds = sinceCheck > kPauseCheckInterval ? 0 : kPauseCheckInterval + 1 - sinceCheck;
    }
    return wait;
}

void CScreensaverApp::StartDesktopWallpaperWatch()
{
    m_DesktopWallpaperPath = ReadDesktopWallpaperPath();
    // The event is auto-reset, which matches TakeSignal taking one signal per change.
    m_DesktopKeyChanged = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_NOTIFY, &m_DesktopKey) != ERROR_SUCCESS)
        m_DesktopKey = nullptr;
    if (m_DesktopKey)
        RegNotifyChangeKeyValue(m_DesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_DesktopKeyChanged, TRUE);
}

bool CScreensaverApp::HasDesktopWallpaperChanged()
{
    // No signal means no write to the key since the last check, so the registry is not read.
    if (!TakeSignal(m_DesktopKeyChanged))
        return false;
    if (m_DesktopKey)
        RegNotifyChangeKeyValue(m_DesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_DesktopKeyChanged, TRUE);
    const std::string path = ReadDesktopWallpaperPath();
    // Any value written under the key fires the event. Only a different WallPaper string, compared
    // with case kept, counts as a change.
    const bool changed = path != m_DesktopWallpaperPath;
    m_DesktopWallpaperPath = path;
    return changed;
}
