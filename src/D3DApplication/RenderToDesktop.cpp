/*
 * Swaps the user's wallpaper, wallpaper style and background colour for the program's bitmap,
 * stretched, and the key colour, then puts them back. SaveDesktop must run first: it decides what
 * to restore by combining a copy left in the registry by an earlier run with the current settings.
 * Each change of the desktop (SetWallpaperStyleStretch, ApplyColorKey) first writes that state to
 * the registry through KeepSavedDesktop, and RestoreDesktop deletes the registry key once
 * everything is back. InitOverlay creates the overlay renderer, and Render and ApplyColorKey go
 * through it while it is initialised.
 */
#include "RenderToDesktop.h"

#include "DesktopRenderer.h"
#include "Log.h"
#include "Registry.h"
#include "WallpaperPlatform.h"

#include <cstring>

const char* const RenderToDesktop::kSavedDesktopKey = "Software\\Tavrenik\\Ostrevane 3D Screensaver\\SavedDesktop";

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kWallpaperStyleValue[] = "WallpaperStyle";
const char kStretchStyle[] = "2";
// Values of the saved-desktop key; "Wallpaper" is written last and marks a complete copy.
const char kKeptWallpaperValue[] = "Wallpaper";
const char kKeptStyleValue[] = "WallpaperStyle";
const char kKeptColorValue[] = "BackgroundColor";
// Buffer size in characters for the wallpaper and module paths (the Windows MAX_PATH).
constexpr UINT kMaxWallpaperPath = 260;

std::string CurrentWallpaper()
{
    char path[kMaxWallpaperPath] = {};
    // If the call fails, the zeroed buffer gives an empty string. The last byte is forced to zero
    // in case the path fills the buffer.
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, kMaxWallpaperPath, path, 0);
    path[kMaxWallpaperPath - 1] = '\0';
    return path;
}

void SetWallpaper(const std::string& path)
{
    std::string copy = path;
    // SPI_SETDESKWALLPAPER takes a non-const buffer, hence the copy. SPIF_SENDCHANGE broadcasts
    // the change to top-level windows.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, copy.data(), SPIF_SENDCHANGE);
}

bool SameWallpaper(const std::string& a, const std::string& b)
{
    // Case-insensitive, as Windows paths are.
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The background colour to keep: the key colour is the program's, never the user's, and
// stands for black.
DWORD UsersBackgroundColor(DWORD colour)
{
    return colour == RenderToDesktop::kKeyColor ? 0 : colour;
}

} // namespace

RenderToDesktop::RenderToDesktop()
{
    char path[kMaxWallpaperPath] = {};
    // GetModuleFileNameA returns the full buffer size when the path is truncated, so the
    // terminator then goes on the last byte.
    const DWORD length = GetModuleFileNameA(nullptr, path, kMaxWallpaperPath);
    path[length < kMaxWallpaperPath ? length : kMaxWallpaperPath - 1] = '\0';
    // Cutting after the last backslash leaves the executable's directory, so the wallpaper is
    // Background.bmp beside the executable. Without a backslash the file name is appended to the
    // whole name.
    char* lastBackslash = std::strrchr(path, '\\');
    if (lastBackslash)
        lastBackslash[1] = '\0';
    m_WallpaperPath = std::string(path) + "Background.bmp";
}

RenderToDesktop::~RenderToDesktop()
{
    Release();
}

HRESULT RenderToDesktop::SaveDesktop()
{
    m_bSaved = false;
    // A copy kept by a run that ended abnormally holds the user's desktop only for what still
    // shows the program's settings: the wallpaper (with its style) while the program's wallpaper
    // is installed, the colour while the desktop has the key colour. What the user has set since
    // is the desktop to restore.
    const bool keptWallpaperValid = SameWallpaper(CurrentWallpaper(), m_WallpaperPath);
    const bool keptColourValid = GetSysColor(COLOR_BACKGROUND) == kKeyColor;
    // LoadKeptDesktop overwrites the saved wallpaper, style and colour with the registry copy. The
    // two branches below then replace whichever parts no longer apply with the current settings.
    const bool kept = LoadKeptDesktop();
    if (kept && (keptWallpaperValid || keptColourValid))
        LogPrintf(&g_Log, "Desktop settings saved by an earlier run are kept for restoring\n");
    else if (kept)
        LogPrintf(&g_Log, "Desktop settings saved by an earlier run are discarded: the desktop has changed since\n");
    // When the kept wallpaper no longer applies (or nothing was kept), the current wallpaper and
    // style are taken instead.
    if (!kept || !keptWallpaperValid) {
        m_SavedWallpaperStyle.clear();
        ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kWallpaperStyleValue, m_SavedWallpaperStyle, false);
        m_SavedWallpaperPath = CurrentWallpaper();
        // The program's own wallpaper (and the style that came with it) is not the user's.
        if (SameWallpaper(m_SavedWallpaperPath, m_WallpaperPath)) {
            m_SavedWallpaperPath.clear();
            m_SavedWallpaperStyle.clear();
        }
    }
    if (!kept || !keptColourValid) {
        m_bBackgroundColorSaved = false;
        if (m_bChangeBackgroundColor) {
            // UsersBackgroundColor turns the key colour into black. For example, a desktop still
            // coloured 0x00100010 with no registry copy is saved as 0.
            m_SavedBackgroundColor = UsersBackgroundColor(GetSysColor(COLOR_BACKGROUND));
            m_bBackgroundColorSaved = true;
        }
    }
    // No part of the copy still applies, so the registry key goes. It is written again before the
    // next desktop change.
    if (kept && !keptWallpaperValid && !keptColourValid)
        ForgetKeptDesktop();
    m_bSaved = true;
    return S_OK;
}

HRESULT RenderToDesktop::SetWallpaperStyleStretch()
{
    // The saved state reaches the registry before the desktop changes, so a run that ends
    // abnormally afterwards still leaves the user's settings there. Before SaveDesktop nothing is
    // written.
    if (m_bSaved)
        KeepSavedDesktop();
    WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, kWallpaperStyleValue, kStretchStyle, false);
    SetWallpaper(m_WallpaperPath);
    // A null window invalidates and repaints every window, so the new wallpaper shows at once.
    InvalidateRect(nullptr, nullptr, TRUE);
    return S_OK;
}

HRESULT RenderToDesktop::ApplyColorKey()
{
    if (!m_pRenderer || !m_bInitialized)
        return E_FAIL;
    // m_KeyColor is 0 until this point, so IsBackgroundKeyLost compares against 0 before the first
    // call.
    m_KeyColor = kKeyColor;
    const HRESULT result = m_pRenderer->SetColorKey(kKeyColor);
    if (result != S_OK)
        return result;
    if (m_bChangeBackgroundColor) {
        if (m_bSaved)
            KeepSavedDesktop();
        const int element = COLOR_BACKGROUND;
        const COLORREF colour = kKeyColor;
        // The desktop colour becomes the same value the renderer was keyed with. A failure returns
        // E_FAIL after the renderer was already keyed.
        if (!SetSysColors(1, &element, &colour))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT RenderToDesktop::RestoreDesktop()
{
    if (!m_bSaved)
        return E_FAIL;
    // The style is put back only while it still reads stretch, so a style the user chose meanwhile
    // is left alone.
    if (IsWallpaperStyleStretch())
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, kWallpaperStyleValue, m_SavedWallpaperStyle, false);
    // Only the program's own wallpaper is replaced by the saved one. If the user installed another
    // wallpaper but the style still reads stretch, the current wallpaper is set again so the
    // restored style takes effect.
    if (CurrentWallpaper() == m_WallpaperPath)
        SetWallpaper(m_SavedWallpaperPath);
    else if (IsWallpaperStyleStretch())
        SetWallpaper(CurrentWallpaper());
    // The key colour is the program's whichever run applied it.
    if (m_bChangeBackgroundColor && m_bBackgroundColorSaved && GetSysColor(COLOR_BACKGROUND) == kKeyColor) {
        const int element = COLOR_BACKGROUND;
        const COLORREF colour = m_SavedBackgroundColor;
        if (!SetSysColors(1, &element, &colour))
            return E_FAIL;
    }
    // Reached only when the colour step did not fail, so a failed restore keeps the registry copy
    // for a later run.
    ForgetKeptDesktop();
    return S_OK;
}

HRESULT RenderToDesktop::InitOverlay(int width, int height)
{
    m_bInitialized = false;
    // m_pRenderer is cleared so it does not keep the address of the overlay deleted next.
    if (m_pRenderer == m_pOverlayRenderer)
        m_pRenderer = nullptr;
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = GetWallpaperPlatform().MakeOverlayRenderer();
    // A null from MakeOverlayRenderer is reported as E_OUTOFMEMORY.
    const HRESULT result = m_pOverlayRenderer ? m_pOverlayRenderer->Init(width, height) : E_OUTOFMEMORY;
    if (FAILED(result)) {
        delete m_pOverlayRenderer;
        m_pOverlayRenderer = nullptr;
    } else {
        m_pRenderer = m_pOverlayRenderer;
        m_bInitialized = true;
    }
    m_bChangeBackgroundColor = true;
    return result;
}

bool RenderToDesktop::IsWallpaperReplaced()
{
    return CurrentWallpaper() != m_WallpaperPath;
}

bool RenderToDesktop::IsBackgroundKeyLost()
{
    return GetSysColor(COLOR_BACKGROUND) != m_KeyColor;
}

bool RenderToDesktop::IsWallpaperStyleStretch()
{
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kWallpaperStyleValue, style, false);
    return style == kStretchStyle;
}

HRESULT RenderToDesktop::Render(const DWORD* pixels)
{
    if (!m_pRenderer || !m_bInitialized)
        return E_FAIL;
    return m_pRenderer->Render(pixels);
}

void RenderToDesktop::EnableShaderMode()
{
    if (m_pRenderer)
        m_pRenderer->SetShaderMode(true);
}

HRESULT RenderToDesktop::Release()
{
    m_bInitialized = false;
    // m_pRenderer is only ever set to the overlay renderer, so deleting the overlay frees all
    // there is.
    m_pRenderer = nullptr;
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = nullptr;
    return S_OK;
}

bool RenderToDesktop::LoadKeptDesktop()
{
    std::string wallpaper;
    // Without a Wallpaper value there is no complete copy, and false means nothing was loaded.
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kSavedDesktopKey, kKeptWallpaperValue, wallpaper, false)))
        return false;
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, kSavedDesktopKey, kKeptStyleValue, style, false);
    // An entry naming the program's own wallpaper holds nothing of the user's, so it and its style
    // are cleared.
    if (SameWallpaper(wallpaper, m_WallpaperPath)) {
        wallpaper.clear();
        style.clear();
    }
    m_SavedWallpaperPath = wallpaper;
    m_SavedWallpaperStyle = style;

    m_bBackgroundColorSaved = false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDesktopKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD colour = 0;
        DWORD type = 0;
        DWORD size = sizeof(colour);
        // Only a four-byte REG_DWORD is accepted. Any other type or size counts as no kept colour.
        if (RegQueryValueExA(key, kKeptColorValue, nullptr, &type, reinterpret_cast<BYTE*>(&colour), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(colour)) {
            m_SavedBackgroundColor = UsersBackgroundColor(colour);
            m_bBackgroundColorSaved = true;
        }
        RegCloseKey(key);
    }
    // Without a kept colour, the current colour is taken if the background is to change, with the
    // key colour mapped to black.
    if (!m_bBackgroundColorSaved && m_bChangeBackgroundColor) {
        m_SavedBackgroundColor = UsersBackgroundColor(GetSysColor(COLOR_BACKGROUND));
        m_bBackgroundColorSaved = true;
    }
    return true;
}

void RenderToDesktop::KeepSavedDesktop()
{
    HKEY key = nullptr;
    // Creates the key, or opens it if it exists, with write access only.
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, kSavedDesktopKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        const auto setText = [key](const char* name, const std::string& text) {
            // size + 1 stores the terminating zero, as REG_SZ expects.
            return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>(text.size() + 1));
        };
        // Style, then colour, then wallpaper. Each write runs only if the one before succeeded, so
        // the Wallpaper value is always written after the other two.
        result = setText(kKeptStyleValue, m_SavedWallpaperStyle);
        if (result == ERROR_SUCCESS) {
            if (m_bBackgroundColorSaved)
                result = RegSetValueExA(key, kKeptColorValue, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&m_SavedBackgroundColor),
                                        sizeof(m_SavedBackgroundColor));
            else
                RegDeleteValueA(key, kKeptColorValue);
        }
        if (result == ERROR_SUCCESS)
            result = setText(kKeptWallpaperValue, m_SavedWallpaperPath);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS)
        LogPrintf(&g_Log, "Failed to keep the saved desktop settings: error %ld\n", static_cast<long>(result));
}

void RenderToDesktop::ForgetKeptDesktop()
{
    // A missing key makes this fail quietly. The key holds values only, so RegDeleteKeyA can
    // remove it.
    RegDeleteKeyA(HKEY_CURRENT_USER, kSavedDesktopKey);
}
