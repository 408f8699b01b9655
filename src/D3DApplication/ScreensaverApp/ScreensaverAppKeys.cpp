/*
 * Builds the keyboard bindings and the F1 help overlay. RegisterKeyBindings fills m_KeyBindings,
 * and every binding calls OnBoundKey with its own key code. The list order is the row order in
 * both the help overlay and the loading screen. ShowKeyHelp lays the rows out on the text fader
 * with staggered starts and shrinking durations. A second press while the rows are fully shown
 * skips the fader ahead. GetTextSizeFactor and GetMonitorAspectRatio also serve the device and
 * loading code.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "MusicPlayer.h"
#include "Screenshot.h"
#include "SoundObject.h"

#include "Log.h"
#include "Registry.h"

#include <exception>

namespace {

const char kMakerKey[] = "Software\\Tavrenik";

constexpr float kHelpDuration = 7.0f;
constexpr float kHelpRowDelay = 0.1f;
constexpr float kHelpRowShortening = 0.25f;

// Truncates toward zero and keeps the low eight bits, so 200.7 gives 200.
int ColourByte(float value)
{
    return static_cast<int>(value) & 0xFF;
}

} // namespace

// The second argument is ignored, and the message is stored with the binding.
void CScreensaverApp::AddKeyBinding(int keyCode, int, int message, const std::string& keyLabel,
                                    const std::string& description, const KeyBinding::Action& action,
                                    std::intptr_t parameter)
{
    m_KeyBindings.emplace_back(keyCode, message, keyLabel, description, action, parameter);
}

void CScreensaverApp::RegisterKeyBindings()
{
    // One action serves every key. The key code is passed as the parameter so that OnBoundKey can
    // switch on it.
    const KeyBinding::Action action = [this](std::intptr_t keyCode) { return OnBoundKey(keyCode); };
    const auto add = [&](int keyCode, const char* label, const char* description) {
        AddKeyBinding(keyCode, 0, WM_KEYDOWN, label, Translate(description), action, keyCode);
    };
    add(VK_F1, "F1", "- Help");
    // W is listed only on monitors that are not wide, F only while FPS is not locked, and S only
    // outside wallpaper mode.
    if (!m_MonitorIsWide)
        add('W', "W", "- Widescreen emulation");
    if (!m_FpsLocked)
        add('F', "F", "- Show FPS");
    add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    std::string recording;
    // F9 is listed only when the value reads exactly "1". Its handler does nothing but return
    // true.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVideoRecording", recording, true)) &&
        recording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");
}

bool CScreensaverApp::OnBoundKey(std::intptr_t keyCode)
{
    switch (keyCode) {
    case VK_F1:
        ShowKeyHelp();
        return true;
    case 'W':
        // W is refused on wide monitors, on ultra-wide screens, and while the live
        // Tuning.EnableDraw value is 0.5 or more.
        if (m_MonitorIsWide || *m_Tuning.GetLiveValue("Tuning.EnableDraw") >= 0.5f || m_UltraWide)
            return false;
        m_WidescreenOn = !m_WidescreenOn;
        // Switching off goes back to the monitor's own ratio.
        m_AspectRatio = m_WidescreenOn ? m_EmulatedAspectRatio : GetMonitorAspectRatio();
        ApplyAspectToSceneCameras(m_AspectRatio);
        m_WidescreenChanged = true;
        return true;
    case 'F':
        if (m_FpsLocked)
            return false;
        m_ShowFps = m_ShowFps ? 0 : 1;
        m_ShowFpsChanged = true;
        return true;
    case 'M':
        ToggleMuteAllSounds();
        if (m_MusicPlayer)
            m_MusicPlayer->ToggleMute();
        return true;
    case 'P':
        // The frame clock is held while the shot is taken, including the extra presents, so the
        // scene does not advance.
        m_pFrameClock->Pause();
        // As in testing mode: a device's first front-buffer read can come back black on
        // OpenGL-based drivers until the next present, so the first shot is preceded by one
        // read thrown away and the frame shown again.
        if (!m_FrontBufferPrimed) {
            m_FrontBufferPrimed = true;
            PrimeFrontBufferReads(m_dwCurrentAdapter, m_bMultiHead, m_pd3dDevice);
            PresentFrame();
            PresentFrame();
        }
        // A failed shot is logged and not rethrown, so the clock always resumes.
        try {
            Screenshot(m_dwCurrentAdapter, m_bMultiHead, m_pd3dDevice, m_ProductName.c_str(), nullptr);
        } catch (const std::exception& error) {
            LogPrintf(&g_Log, "Screenshot failed: %s\n", error.what());
        }
        m_pFrameClock->Resume();
        return true;
    case 'S':
        if (m_bWallpaperMode)
            return false;
        // Only sets flags for the end of the run, and returns false even though the key was acted
        // on.
        m_OpenSettingsAfterRun = true;
        m_bResetDeviceOnExit = true;
        return false;
    case VK_F9:
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::ShowKeyHelp()
{
    // The help clock is made on the first press and runs off the frame clock.
    const bool firstCall = !m_pHelpClock;
    if (firstCall)
        m_pHelpClock = std::make_unique<CLocalTimer>(1.0f, 0.0f, m_pFrameClock);
    TextFader& fader = GetTextFader();
    const float t = static_cast<float>(m_pHelpClock->GetTime());

    // Lays the rows out again on the first press or once kHelpDuration has passed. With six listed
    // rows the delays run 0 to 0.5 and the durations 7.0 to 5.75, and the loop leaves 0.6 and 5.5
    // as the last values.
    if (firstCall || t > kHelpDuration) {
        const float sx = static_cast<float>(m_d3dsdBackBuffer.Width) / 1024.0f;
        const float sy = static_cast<float>(m_d3dsdBackBuffer.Height) / 768.0f;
        const float factor = GetTextSizeFactor();
        const float x0 = static_cast<float>(static_cast<int>(37.0f * sx));
        const float x1 = static_cast<float>(static_cast<int>(20.0f * sx + x0));
        float y = static_cast<float>(static_cast<int>((100.0f + static_cast<float>(m_KeyHelpOffset)) * sy));
        const float lineStep = static_cast<float>(static_cast<int>(15.0f * sy + 2.0f * factor));
        const float colour[4] = {ColourByte(*m_Tuning.GetLiveValue("LogoColorR")) / 255.0f,
                                 ColourByte(*m_Tuning.GetLiveValue("LogoColorG")) / 255.0f,
                                 ColourByte(*m_Tuning.GetLiveValue("LogoColorB")) / 255.0f, 1.0f};
        float delay = 0.0f;
        float duration = kHelpDuration;
        for (const KeyBinding& binding : m_KeyBindings) {
            if (!binding.IsListed())
                continue;
            const float keyPosition[2] = {x0, y};
            const float textPosition[2] = {x1, y};
            fader.Add(binding.GetKeyLabel(), keyPosition, colour, m_TextScale, delay, duration);
            fader.Add(binding.GetDescription(), textPosition, colour, m_TextScale, delay, duration);
            delay += kHelpRowDelay;
            y += lineStep;
            duration -= kHelpRowShortening;
        }
        m_HelpLastDelay = delay;
        m_HelpLastDuration = duration;
        m_pHelpClock->SetTime(0.0f);
        return;
    }

    const float fadeIn = fader.GetFadeInTime();
    const float fadeOut = fader.GetFadeOutTime();
    // Acts only once all rows have faded in and before any starts to fade out. It then moves the
    // fader's start times earlier and the help clock later by the same delta. With fade times of
    // 0.5, a delay of 0.6, a duration of 5.5 and t = 2, delta is 4.1 and the clock becomes 6.1.
    if (fadeIn + m_HelpLastDelay < t && t < m_HelpLastDelay + m_HelpLastDuration - fadeOut) {
        const float delta = m_HelpLastDuration - (t - fadeIn - m_HelpLastDelay) - fadeOut;
        fader.ShiftStartTimes(-delta);
        m_pHelpClock->SetTime(t + delta);
    }
}

int CScreensaverApp::GetHelpTextAlpha()
{
    const std::list<TextFader::Item>& items = GetTextFader().GetItems();
    // Returns the opacity of the fader's first item, or 0 when the fader is empty.
    return items.empty() ? 0 : items.front().opacity;
}

// Picks a factor by back-buffer width: 800 uses the second entry and 1024 the third, and anything
// above 1280 gets 1.0.
float CScreensaverApp::GetTextSizeFactor() const
{
    const UINT width = m_d3dsdBackBuffer.Width;
    if (width <= 640)
        return m_TextSizeFactors[0];
    if (width <= 800)
        return m_TextSizeFactors[1];
    if (width <= 1024)
        return m_TextSizeFactors[2];
    if (width <= 1280)
        return m_TextSizeFactors[3];
    return 1.0f;
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (GetIntSetting("MonitorAspectRatio")) {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    // Uses the current monitor's desktop mode. An invalid index or a zero height falls back to the
    // current m_AspectRatio, as do unknown setting values.
    case 4: {
        const DWORD monitor = m_dwCurrentAdapter;
        if (monitor < m_dwNumMonitors && m_Monitors[monitor].nAdapter >= 0 &&
            static_cast<size_t>(m_Monitors[monitor].nAdapter) < m_Adapters.size()) {
            const D3DDISPLAYMODE& mode = m_Adapters[static_cast<size_t>(m_Monitors[monitor].nAdapter)].d3ddmDesktop;
            if (mode.Height > 0)
                return static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
        }
        return m_AspectRatio;
    }
    case 5:
        return 7.0f / 3.0f;
    default:
        return m_AspectRatio;
    }
}
