#include "OstrevaneApp.h"

#include "Log.h"

namespace {

// The shell's message that makes the desktop rebuild its wallpaper windows.
constexpr UINT kProgmanRebuildMessage = 0x52C;

} // namespace

int COstrevaneApp::RunToEnd(HINSTANCE instance)
{
    int exitCode = static_cast<int>(kStartupFailureExitCode);
    if (SUCCEEDED(Create(instance)))
        exitCode = Run();

    if (m_pd3dDevice && m_bResetDeviceOnExit)
        m_pd3dDevice->Reset(m_pPresentParams ? m_pPresentParams : &m_d3dpp);
    if (m_hWnd) {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    if (m_bDesktopChildWindow) {
        if (HWND progman = FindWindowA("Progman", "Program Manager"))
            SendMessageA(progman, kProgmanRebuildMessage, 13, 1);
    }

    LogPrintf(&g_Log, "Release m_pd3dDevice\n");
    if (m_pd3dDevice) {
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
    }
    LogPrintf(&g_Log, "Release m_pD3D\n");
    if (m_pD3D) {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    return exitCode;
}
