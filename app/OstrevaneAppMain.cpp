/*
 * Creates and runs the app, then hides and destroys its window and releases the device, returning
 * the run's exit code or kStartupFailureExitCode when creation fails.
 */
#include "OstrevaneApp.h"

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
    if (m_bDesktopChildWindow)
        SendProgmanWorkerMessage();

    ReleaseDeviceAndDirect3D();
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    return exitCode;
}
