/*
 * The test application's hooks: each lifecycle override appends its name to calls and returns the
 * scripted answer, so a test can check the order in which the framework invoked them. Render
 * clears the back buffer to clearColour each frame. In wallpaper mode, InitDeviceObjects sets the
 * stretch style once the desktop output is initialized, and FinalCleanup restores the desktop. The
 * held references let a test see whether the framework dropped its own references.
 */
#include "ClearScreenApp.h"

#include "DetachWindows.h"
#include "RenderToDesktop.h"

#include <cstring>

ClearScreenApp::ClearScreenApp(const char* commandLine, D3DCOLOR colour)
    : CD3DApplication(commandLine), clearColour(colour)
{
    // The match is anywhere in the text, so any argument containing "/w" turns on wallpaper mode;
    // a null command line leaves it off.
    m_bWallpaperMode = commandLine && std::strstr(commandLine, "/w");
}

ClearScreenApp::~ClearScreenApp()
{
    DetachWindows(m_hWnd, m_Monitors);
}

HRESULT ClearScreenApp::CheckDeviceCaps(D3DCAPS9*, DWORD behavior, D3DFORMAT)
{
    // Only while the flag is set, any behaviour that includes hardware vertex processing gets
    // E_FAIL; every other combination is accepted.
    return refuseHardwareVertexProcessing && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) ? E_FAIL : S_OK;
}

HRESULT ClearScreenApp::InitBeforeDevice()
{
    calls.push_back("InitBeforeDevice");
    return initBeforeDeviceResult;
}

HRESULT ClearScreenApp::InitDeviceObjects()
{
    calls.push_back("InitDeviceObjects");
    // The extra AddRef on each interface keeps the device and Direct3D alive after the framework's
    // own release.
    if (holdReferences) {
        heldDevice = m_pd3dDevice;
        heldDevice->AddRef();
        heldDirect3D = m_pD3D;
        heldDirect3D->AddRef();
    }
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
        m_pRenderToDesktop->SetWallpaperStyleStretch();
    return initDeviceObjectsResult;
}

HRESULT ClearScreenApp::Render()
{
    calls.push_back("Render");
    // EndScene is called only after a successful BeginScene; the result of Clear, not of EndScene,
    // becomes Render's result.
    HRESULT result = m_pd3dDevice->BeginScene();
    if (FAILED(result))
        return result;
    result = m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
    m_pd3dDevice->EndScene();
    return result;
}

HRESULT ClearScreenApp::ReleaseDeviceObjects()
{
    calls.push_back("ReleaseDeviceObjects");
    return S_OK;
}

HRESULT ClearScreenApp::DestroyDeviceObjects()
{
    calls.push_back("DestroyDeviceObjects");
    return S_OK;
}

HRESULT ClearScreenApp::FinalCleanup()
{
    calls.push_back("FinalCleanup");
    // The user's desktop is restored before the output object is released.
    if (m_pRenderToDesktop) {
        m_pRenderToDesktop->RestoreDesktop();
        m_pRenderToDesktop->Release();
    }
    return S_OK;
}

void ClearScreenApp::SelectDisplayMode(DWORD adapter)
{
    calls.push_back("SelectDisplayMode " + std::to_string(adapter));
}

std::string ClearScreenApp::Translate(const std::string& text)
{
    return translationPrefix + text;
}
