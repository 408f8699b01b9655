// The scene application hosted as a program of its own for the end-to-end tests: it runs as
// the player does, with the player's data embedded, and in a one-shot testing-mode run writes
// the back buffer of the last frame before the shot as "LastFrame.png" into its working folder.
#include "OstrevaneApp.h"

#include "DXErrorName.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

namespace {

class SceneHostApp : public COstrevaneApp
{
public:
    using COstrevaneApp::COstrevaneApp;

    HRESULT Render() override
    {
        const HRESULT result = COstrevaneApp::Render();
        if (SUCCEEDED(result) && ++m_Frames == m_nTestLeadSeconds * kTestingFramesPerSecond)
            SaveBackBuffer();
        return result;
    }

private:
    long long m_Frames = 0;

    void SaveBackBuffer()
    {
        IDirect3DSurface9* backBuffer = nullptr;
        IDirect3DSurface9* copy = nullptr;
        D3DSURFACE_DESC desc = {};
        HRESULT result = m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        if (SUCCEEDED(result))
            result = backBuffer->GetDesc(&desc);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                               &copy, nullptr);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->GetRenderTargetData(backBuffer, copy);
        if (SUCCEEDED(result))
            result = D3DXSaveSurfaceToFileA("LastFrame.png", D3DXIFF_PNG, copy, nullptr, nullptr);
        if (FAILED(result))
            LogPrintf(&g_Log, "Scene host: saving the back buffer FAILED: %s\n", GetDXErrorName(result));
        if (copy)
            copy->Release();
        if (backBuffer)
            backBuffer->Release();
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    SceneHostApp application{std::string(commandLine)};
    return application.RunToEnd(instance);
}
