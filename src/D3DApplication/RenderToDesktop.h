// RenderToDesktop: the wallpaper output without composition. It owns the active desktop
// renderer and the user's desktop state (wallpaper, wallpaper style, background colour) that
// it replaces with the program's own wallpaper and the key colour. The saved state is kept in
// the registry from the first change of the desktop until it has been restored, so that a run
// that ended abnormally never makes the program's own settings pass for the user's.
#pragma once

#include <windows.h>

#include <string>

class DesktopRenderer;

class RenderToDesktop
{
public:
    // The desktop background colour and the overlay's destination key: red 16, green 0, blue
    // 16, the same value read as a GDI colour or as an X8R8G8B8 pixel.
    static constexpr DWORD kKeyColor = 0x00100010;
    // The registry key (HKEY_CURRENT_USER) that holds a saved desktop until it is restored.
    static const char* const kSavedDesktopKey;

    RenderToDesktop();
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    // Records the desktop state to restore: what a copy kept by an earlier run holds for the
    // settings that still show the program's (its wallpaper, the key colour), the current state
    // for the rest; never the program's own wallpaper, its style or the key colour. S_OK.
    HRESULT SaveDesktop();
    // Installs the program's wallpaper, stretched; keeps the saved state in the registry first.
    HRESULT SetWallpaperStyleStretch();
    // Keys the renderer and, when the background colour is to change, the desktop.
    HRESULT ApplyColorKey();
    // Puts back what the user has not changed since; E_FAIL before any SaveDesktop. Forgets
    // the registry copy once everything is back.
    HRESULT RestoreDesktop();

    // A new overlay renderer (WallpaperPlatform's) for width × height frames; it becomes the active renderer when
    // its Init succeeds and is deleted otherwise. The background colour is to change either way.
    HRESULT InitOverlay(int width, int height);

    bool IsWallpaperReplaced();
    bool IsBackgroundKeyLost();
    bool IsWallpaperStyleStretch();

    // The active renderer's Render; E_FAIL without an initialised renderer.
    HRESULT Render(const DWORD* pixels);
    void EnableShaderMode();
    // Releases and deletes the renderers; afterwards nothing is active and Render fails. S_OK.
    HRESULT Release();

    bool IsInitialized() const { return m_bInitialized; }
    bool HasRenderer() const { return m_pRenderer != nullptr; }
    bool IsSaved() const { return m_bSaved; }
    void SetChangeBackgroundColor(bool change) { m_bChangeBackgroundColor = change; }
    const std::string& GetWallpaperPath() const { return m_WallpaperPath; }

private:
    bool LoadKeptDesktop();
    void KeepSavedDesktop();
    void ForgetKeptDesktop();

    bool m_bInitialized = false;
    DesktopRenderer* m_pRenderer = nullptr;
    DesktopRenderer* m_pOverlayRenderer = nullptr;
    bool m_bSaved = false;
    DWORD m_SavedBackgroundColor = 0;
    // Whether m_SavedBackgroundColor holds a colour to restore.
    bool m_bBackgroundColorSaved = false;
    std::string m_SavedWallpaperPath;
    std::string m_WallpaperPath;
    std::string m_SavedWallpaperStyle;
    DWORD m_KeyColor = 0;
    bool m_bChangeBackgroundColor = false;
};
