/*
 * Routes the application window's messages and turns user input into the end of a run, which is
 * always done by clearing m_bActive and posting WM_CLOSE. Without a device, messages go straight
 * to the default procedure. While a wallpaper is being shown, composition changes stop it and tray
 * menu commands are handled first. Otherwise keys, clicks and mouse moves pass through the tuning
 * editor, key bindings, controlled-camera and first-frame checks before closing. Each path that
 * does not return early ends in the base class handler, after a registered reload message has
 * reread the settings.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/Object.h"

#include "MusicPlayer.h"

#include "Log.h"

namespace {

constexpr UINT kCompositionChangedMessage = 0x31E;
// The title buffer is zero-filled and GetWindowTextA is given one less than its size, so the last
// byte always stays a terminator.
constexpr size_t kTitleLength = 2048;

// Key bindings are skipped while this is true, so Ctrl chords never trigger them.
bool IsCtrlDown()
{
    // GetKeyState sets its high bits while a key is down, so either Ctrl key being held gives
    // true.
    return ((GetKeyState(VK_LCONTROL) | GetKeyState(VK_RCONTROL)) & 0xF000) != 0;
}

} // namespace

LRESULT CScreensaverApp::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Before the device exists, all application handling is bypassed, the base class handler
    // included.
    if (!m_pd3dDevice)
        return DefWindowProcA(window, message, wParam, lParam);

    const bool wallpaperShown = m_bWallpaperMode && m_bWallpaperOutput;
    if (wallpaperShown) {
        // The composition change does not return: after the wallpaper is stopped, the message
        // still goes on to the tray handler and the rest of the routing.
        if (message == kCompositionChangedMessage) {
            LogPrintf(&g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
            ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
            m_bActive = false;
            ShowWindow(m_hWnd, SW_HIDE);
            SendProgmanWorkerMessage();
        } else if (message == WM_COMMAND && HIWORD(wParam) == 0) {
            OnTrayCommand(LOWORD(wParam));
            return 0;
        }
        // A zero result means the tray code consumed the message.
        if (OnTrayMessage(window, message, wParam, lParam) == 0)
            return 0;
    }

    // A window embedded in the desktop reacts only to its own destruction and takes no input.
    if (m_bDesktopChildWindow) {
        if (message == WM_DESTROY) {
            m_bActive = false;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
    } else {
        switch (message) {
        case WM_DESTROY:
            m_bActive = false;
            PostMessageA(window, WM_CLOSE, 0, 0);
            break;
        case WM_ACTIVATEAPP:
            // Losing activation ends the run unless a wallpaper is shown; the new foreground title
            // is logged only when it is not empty.
            if (wParam == 0 && !wallpaperShown) {
                char title[kTitleLength] = {};
                const HWND foreground = GetForegroundWindow();
                if (foreground && GetWindowTextA(foreground, title, static_cast<int>(kTitleLength - 1)) > 0)
                    LogPrintf(&g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
                m_bActive = false;
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            // Returning 1 reports the cursor as set and skips the base handler; the cursor is
            // hidden only for a fullscreen screensaver.
            return 1;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // The tuning editor sees key presses first, and when it claims one OnKey never runs.
            // Clicks go straight to OnKey.
            if (message == WM_KEYDOWN && OnTuningEditorKey(window, message, wParam, lParam))
                break;
            if (!m_bWallpaperMode)
                OnKey(window, message, wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(window, message, wParam, lParam);
            break;
        case WM_USER:
            OnUserMessage(window, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // These two system commands return 0 here, so the base handler never acts on them.
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        default:
            break;
        }
    }

    // A zero m_ReloadMessage means none is registered. The check also runs for the desktop child
    // window.
    if (m_ReloadMessage != 0 && message == m_ReloadMessage) {
        ReadSettings();
        ReadAutorunState();
    }
    return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
}

// Returns true when the key was used without closing. The checks run in this order: bindings
// (unless Ctrl is held), controlled-camera keys, input before the first frame, Print Screen, and
// wallpaper output. Only a key that passes all of them ends the run.
bool CScreensaverApp::OnKey(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (!IsCtrlDown())
        for (const KeyBinding& binding : m_KeyBindings)
            if (binding.Matches(static_cast<int>(message), static_cast<std::intptr_t>(wParam)) && binding.Run())
                return true;
    if (IsControlledCameraKey(static_cast<int>(wParam)))
        return true;
    if (!m_FirstFrameRendered)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && m_bWallpaperOutput)
        return false;
    m_bActive = false;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return false;
}

// The first move only seeds the -1 sentinels, and nothing updates them later. For example, a first
// move at (100,50) is stored; another at (100,50) is ignored; one at (101,50) closes.
bool CScreensaverApp::OnMouseMove(HWND window, UINT, WPARAM, LPARAM lParam)
{
    if (!m_FirstFrameRendered)
        return true;
    // SetDefaultSettings puts 1 here, so mouse moves close the run only when the registry sets
    // this to 0.
    if (GetIntSetting("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperOutput))
        return false;
    // The signed casts keep negative coordinates, such as on monitors left of the primary one,
    // negative.
    const int x = static_cast<SHORT>(LOWORD(lParam));
    const int y = static_cast<SHORT>(HIWORD(lParam));
    if (m_LastMouseX == -1)
        m_LastMouseX = x;
    if (m_LastMouseY == -1)
        m_LastMouseY = y;
    if (x == m_LastMouseX && y == m_LastMouseY)
        return false;
    m_bActive = false;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return false;
}

// A nonzero wParam is taken as monitors being off and mutes sounds and music. Zero restores sounds
// to their volume setting and music to MusicVolumePercentage. Both the player and its playing
// track are set.
bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
    const bool monitorsOff = wParam != 0;
    SetSoundsVolume(monitorsOff ? 0 : 100, false);
    if (m_MusicPlayer) {
        const int volume = monitorsOff ? 0 : GetIntSetting("MusicVolumePercentage");
        m_MusicPlayer->SetVolume(volume);
        if (CMusicTrack* track = m_MusicPlayer->GetTrack(m_MusicPlayer->GetPlayingTrack()))
            track->SetVolume(volume);
    }
    return false;
}

// F1 selects the scene camera named Camera01, and F2 wraps the current camera in the controlled
// camera. Both keys count as handled even when there is no scene.
bool CScreensaverApp::OnCameraKey(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_KEYDOWN || (wParam != VK_F1 && wParam != VK_F2))
        return false;
    if (!m_pMainScene)
        return true;
    if (wParam == VK_F1)
        m_pMainScene->SetCamera(m_pMainScene->FindCamera("Camera01"));
    else
        m_pMainScene->SetCamera(CControlledCamera::Instance(m_pMainScene->GetCamera()));
    return true;
}

// Active only when the EnableControl parameter (registered with 0) is positive. It then claims
// every message, so OnKey never closes the run. Escape saves pending changes to values.txt and
// closes, and it is still passed to the editor.
bool CScreensaverApp::OnTuningEditorKey(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (!(*m_Tuning.RegisterParameter(0.0f, "EnableControl") > 0.0f))
        return false;
    if (message == WM_KEYDOWN) {
        if (wParam == VK_ESCAPE) {
            if (m_Tuning.HasChanges())
                m_Tuning.Save("values.txt");
            m_bActive = false;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        m_Tuning.OnKey(static_cast<int>(wParam));
    }
    return true;
}

// Entries that are null or not cameras are skipped.
void CScreensaverApp::ApplyAspectToSceneCameras(float aspect)
{
    if (!m_pMainScene)
        return;
    for (const auto& entry : m_pMainScene->GetObjects())
        if (entry.second && entry.second->GetType() == Object::TypeCamera)
            static_cast<Camera*>(entry.second)->SetAspect(aspect);
}

bool CScreensaverApp::IsControlledCameraKey(int virtualKey)
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    // The dynamic_cast still guards against an object that has this name but a different type.
    if (!camera || camera->GetName() != "ControlledCamera")
        return false;
    auto* controlled = dynamic_cast<CControlledCamera*>(camera);
    return controlled && controlled->IsControlKey(virtualKey);
}
