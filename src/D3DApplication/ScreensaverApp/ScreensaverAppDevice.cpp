/*
 * Sets up the player once its Direct3D device exists. InitDeviceObjects runs a fixed order: tuning
 * links, viewports and aspect ratio, text font, gamma, texture quality, key bindings and
 * frame-rate limit. In wallpaper output it then sets up the tray and desktop watch. After that
 * come the splash render target, the scene with its loading screen, the sounds, and a last
 * loading-screen call. The helpers read their settings through GetIntSetting and the registry, and
 * leave their results in members that the key, loading and drawing code use later.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "DXUtil.h"
#include "DebugInfo.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Map.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "MusicPlayer.h"
#include "RenderToDesktop.h"
#include "RenderToTexture/RenderToTexture.h"
#include "SoundObject.h"

#include "Log.h"
#include "Registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kMakerKey[] = "Software\\Tavrenik";
constexpr float kUltraWideAspect = 3.5555556f;
constexpr double kWideMonitorAspect = 1.5999999775161744;
constexpr unsigned kFinalLoadingIncrement = 100000;
constexpr float kDefaultMultipassDepthBias = -0.00001f;

} // namespace

// Accepts an optional sign followed by one or more decimal digits. "-5" gives -5, while "", "+", "
// 7" and "12a" fail, as does any value outside the int range.
bool CScreensaverApp::ParseFpsLimit(const std::string& text, int* limit)
{
    size_t digits = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        digits = 1;
    // An empty string or a lone sign has no digits and fails here.
    if (digits == text.size())
        return false;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // errno is cleared so that an ERANGE can only come from this strtoll call.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    *limit = static_cast<int>(value);
    return true;
}

void CScreensaverApp::SetUpViewports(const D3DVIEWPORT9& full)
{
    // The letterbox viewport starts as the full one, and only one axis is then narrowed and
    // centred.
    m_FullViewport = full;
    m_LetterboxViewport = full;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    const float screenAspect = width / height;
    // A screen wider than kUltraWideAspect caps the emulated ratio there and marks the screen
    // ultra-wide, which later locks widescreen emulation.
    if (screenAspect > kUltraWideAspect) {
        m_EmulatedAspectRatio = kUltraWideAspect;
        m_UltraWide = true;
    }
    const float emulated = m_EmulatedAspectRatio;
    const float monitorAspect = GetMonitorAspectRatio();
    // This is the shape of one pixel on the monitor. For example, 1280x1024 on a 4:3 monitor gives
    // 1.3333 * 1024 / 1280 = 1.0667.
    const float pixelAspect = monitorAspect * height / width;
    // The bars go across where the monitor is narrower than the emulated shape, at its sides
    // otherwise. The monitor's shape decides, not the back buffer's: on a mode whose pixels are
    // not square (a 16:9 mode on a 4:3 monitor) the buffer's shape would put the picture area
    // outside the buffer.
    if (emulated > monitorAspect) {
        // Example: 1024x768 on a 4:3 monitor has pixelAspect 1.0. An emulated ratio of 1.7778
        // gives a height of 1024 / 1.7778 = 576 and Y = (768 - 576) / 2 = 96.
        m_LetterboxViewport.Height = static_cast<DWORD>(static_cast<int>(width / emulated * pixelAspect));
        m_LetterboxViewport.Y =
            static_cast<DWORD>(static_cast<int>((height - static_cast<float>(m_LetterboxViewport.Height)) * 0.5f));
    } else {
        // Example: 1024x768 on a 4:3 monitor with an emulated ratio of 1.25 gives a width of 768 *
        // 1.25 = 960 and X = 32.
        m_LetterboxViewport.Width = static_cast<DWORD>(static_cast<int>(height * emulated / pixelAspect));
        m_LetterboxViewport.X =
            static_cast<DWORD>(static_cast<int>((width - static_cast<float>(m_LetterboxViewport.Width)) * 0.5f));
    }
}

// Widescreen emulation never starts in wallpaper mode or with WidescreenMode at 0. It starts when
// MonitorAspectRatio is absent, 0 or 1. With 4 it starts only if the current monitor's desktop
// mode is narrower than 1.59. Any other value leaves it off.
bool CScreensaverApp::ShouldStartWidescreen()
{
    if (m_bWallpaperMode || GetIntSetting("WidescreenMode") == 0)
        return false;
    if (!m_Settings.Exists("MonitorAspectRatio", 2))
        return true;
    const int monitor = GetIntSetting("MonitorAspectRatio");
    if (monitor == 0 || monitor == 1)
        return true;
    if (monitor != 4)
        return false;
    const int index = GetIntSetting("CurMonitor");
    // The monitor index and then its adapter index are each checked before use, and a bad one
    // means no widescreen.
    if (index < 0 || static_cast<DWORD>(index) >= m_dwNumMonitors)
        return false;
    const int adapter = m_Monitors[index].nAdapter;
    if (adapter < 0 || static_cast<size_t>(adapter) >= m_Adapters.size())
        return false;
    const D3DDISPLAYMODE& mode = m_Adapters[static_cast<size_t>(adapter)].d3ddmDesktop;
    return mode.Height > 0 && static_cast<float>(mode.Width) / static_cast<float>(mode.Height) < 1.59f;
}

void CScreensaverApp::ApplyGamma()
{
    const int control = GetIntSetting("GammaControl");
    // Maps the setting around 1.0: 50 gives 1.0 and leaves the ramp untouched, 20 gives 0.7 on the
    // scale curve, and 80 gives 1.3 on the power curve.
    m_Gamma = static_cast<float>(control) / 100.0f + 0.5f;
    if (control == 50)
        return;
    if (m_Gamma <= 1.0f)
        ApplyGammaRamp(m_pd3dDevice, &GammaScaleCurve, m_Gamma);
    else
        ApplyGammaRamp(m_pd3dDevice, &GammaPowerCurve, m_Gamma);
}

void CScreensaverApp::LoadTextFont()
{
    // Russian always uses the font built into the resources. Other languages try a file first and
    // fall back to the resource.
    if (GetLanguageCode() == "ru")
        m_OverlayFont.LoadFromResource("rusfont.fnt");
    else if (!m_OverlayFont.LoadFromFile("newfont.fnt"))
        m_OverlayFont.LoadFromResource("newfont.fnt");
    m_TextBatch.SetFont(&m_OverlayFont);
    for (float& channel : m_TextColour)
        channel = 0.4313726f;
    m_TextColour[3] = 1.0f;
    const int lineHeight = m_OverlayFont.GetLineHeight();
    // Scales text so that a line is 15 pixels tall on a 768-line screen. A 1080-line buffer with a
    // 30-pixel font and a factor of 1 gives 1080 / 768 * 15 / 30 = 0.703. A zero line height
    // leaves m_TextScale unchanged.
    if (lineHeight > 0)
        m_TextScale = static_cast<float>(m_d3dsdBackBuffer.Height) / 768.0f * 15.0f / static_cast<float>(lineHeight) *
                      GetTextSizeFactor();
}

void CScreensaverApp::ApplyFpsLimit()
{
    // Wallpaper mode ignores the custom limit.
    if (m_bWallpaperMode)
        return;
    std::string text;
    // A missing value leaves m_fMaxFrameRate as it was.
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", text, true)))
        return;
    int limit = 0;
    if (!ParseFpsLimit(text, &limit)) {
        LogPrintf(&g_Log, "CustomFPSLimit \"%s\" is not a whole number; ignored\n", text.c_str());
        return;
    }
    // A positive limit is used as the frame rate. Zero or a negative value means the current
    // monitor's refresh rate, but only if the adapter index is within the monitor list.
    if (limit > 0) {
        m_fMaxFrameRate = static_cast<float>(limit);
    } else if (m_dwCurrentAdapter < m_dwNumMonitors) {
        m_fMaxFrameRate = static_cast<float>(m_Monitors[m_dwCurrentAdapter].dwRefreshRate);
    }
}

void CScreensaverApp::LinkDebugTuning()
{
    // The console lambda holds a reference to the debug-info singleton taken here.
    CDebugInfo& debugInfo = CDebugInfo::GetInstance();
    m_Tuning.AddParameterLink3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                               [&debugInfo](float x, float y, float lineHeight) {
                                   debugInfo.SetConsole(static_cast<int>(x), static_cast<int>(y),
                                                        static_cast<int>(lineHeight));
                               });
    m_Tuning.AddParameterLink("Debug.VectorsLength", [](float length) { Mesh::SetDebugVectorLength(length); });
    // The player has no debug timer: the value is only marked as used.
    m_Tuning.AddParameterLink("Debug.TimerSpeed", [](float) {});
    m_Tuning.RegisterParameter(kDefaultMultipassDepthBias, "MultipassDepthBias");
    m_Tuning.AddParameterLink("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
    LinkDebugTuning();
    // Registering this object routes each loading step of BuildScene to OnLoadingProgress, which
    // redraws the loading screen.
    SetLoadingProgressHandler(this);

    D3DVIEWPORT9 viewport = {};
    m_pd3dDevice->GetViewport(&viewport);
    SetUpViewports(viewport);
    m_WidescreenOn = ShouldStartWidescreen();
    // The emulated ratio is used when widescreen is on or the screen is ultra-wide; otherwise the
    // monitor's own ratio is used.
    m_AspectRatio = (m_WidescreenOn || m_UltraWide) ? m_EmulatedAspectRatio : GetMonitorAspectRatio();
    // Must come before RegisterKeyBindings, which leaves out the W key on wide monitors.
    m_MonitorIsWide = GetMonitorAspectRatio() > kWideMonitorAspect;

    // LoadTextFont sets m_TextScale, which the loading screen drawn during BuildScene needs.
    LoadTextFont();
    m_pDeviceStates = &DeviceStateManager::Instance();
    ApplyGamma();

    // GraphicsQuality, when present, decides the texture size: 2 or more keeps textures at full
    // size. Without it, HighQualityTextures is used.
    if (m_Settings.Exists("GraphicsQuality", 2))
        m_KeepFullTextureSize = GetIntSetting("GraphicsQuality") >= 2 ? 1 : 0;
    else
        m_KeepFullTextureSize = GetIntSetting("HighQualityTextures");
    Map::SetTextureSizeModifier(this);

    // The cursor is hidden only for a fullscreen screensaver that has not been asked to show it.
    if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursorWhenFullscreen)
        SetCursor(nullptr);
    SetTextureQuality();
    RegisterKeyBindings();
    ApplyFpsLimit();

    // When drawing onto the desktop, the wallpaper style is set to stretch, the autorun state is
    // read, and the tray icon and desktop watch are started.
    if (m_bWallpaperMode && m_bWallpaperOutput) {
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
            m_pRenderToDesktop->SetWallpaperStyleStretch();
        ReadAutorunState();
        StartWallpaperTray();
    }

    // The splash target matches the back buffer in size and format. If Init fails it is deleted
    // and m_pSplash is left as it was.
    auto* splash = new CRenderToTexture;
    if (FAILED(splash->Init(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height,
                            m_d3dsdBackBuffer.Format, nullptr)))
        delete splash;
    else
        m_pSplash = splash;

    BuildScene();

    // Sounds are set up only if sound or music set-up is still pending.
    if (m_SoundInitPending || m_MusicInitPending) {
        LogPrintf(&g_Log, "Sound initialization...\n");
        InitSounds();
        LogPrintf(&g_Log, "Sound initialization completed\n");
    }
    if (m_bWallpaperMode) {
        // In wallpaper mode, sounds and music are silenced with their mute toggles when their
        // settings are zero or less.
        if (m_SoundReady && GetIntSetting("SoundsInWallpaper") <= 0)
            ToggleMuteAllSounds();
        if (m_MusicReady && m_MusicPlayer && GetIntSetting("MusicInWallpaper") <= 0)
            m_MusicPlayer->ToggleMute();
    }
    // The FPS display stays off while the frame rate is locked, whatever ShowFPS says.
    m_ShowFps = (!m_FpsLocked && GetIntSetting("ShowFPS") != 0) ? 1 : 0;

    // Logs any gap between the counted and the expected loading steps.
    if (m_LoadingIndex != m_LoadingTotal)
        LogPrintf(&g_Log, "Loading index: %u of %u (diff. %i)\n", m_LoadingIndex, m_LoadingTotal,
                  static_cast<int>(m_LoadingIndex) - static_cast<int>(m_LoadingTotal));
    // The large increment carries m_LoadingIndex past m_LoadingTotal, which makes
    // DrawLoadingScreen draw its 100% frame.
    DrawLoadingScreen(kFinalLoadingIncrement);
    return 0;
}

void CScreensaverApp::StartWallpaperTray()
{
    AddTrayIcon();
    StartDesktopWallpaperWatch();
}
