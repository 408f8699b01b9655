// The scene application hosted as a program of its own for the end-to-end tests: it runs as
// the player does, with the player's data embedded, and in a one-shot testing-mode run writes
// the back buffer of the last frame before the shot as "LastFrame.png" into its working folder.
// Two things of the harness's own: the pond's render targets are kept at 512 x 512 and the
// characters' shadow texture at 256 x 256 so that the software renderer's runs stay short, and
// "/PRESS=<frame>:<key>,..." posts each key (a hexadecimal virtual-key code) to the window after
// that frame, as a user's key press.
#include "OstrevaneApp.h"

#include "TuningControl/CLeaf.h"
#include "TuningControl/CPathFinder.h"
#include "TuningControl/CValue.h"

#include "DXErrorName.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class SceneHostApp : public COstrevaneApp
{
public:
    explicit SceneHostApp(const std::string& commandLine) : COstrevaneApp(commandLine)
    {
        const size_t at = commandLine.find("/PRESS=");
        if (at == std::string::npos)
            return;
        const char* text = commandLine.c_str() + at + 7;
        for (;;) {
            char* end = nullptr;
            const long long frame = std::strtoll(text, &end, 10);
            if (end == text || *end != ':')
                break;
            text = end + 1;
            const unsigned long key = std::strtoul(text, &end, 16);
            if (end == text)
                break;
            m_Presses.emplace_back(frame, static_cast<WPARAM>(key));
            if (*end != ',')
                break;
            text = end + 1;
        }
    }

    HRESULT InitBeforeDevice() override
    {
        const HRESULT result = COstrevaneApp::InitBeforeDevice();
        const struct
        {
            const char* path;
            float size;
        } smaller[] = {
            {"Water.RefractionTexture.Hi.Width", 512.0f}, {"Water.RefractionTexture.Hi.Height", 512.0f},
            {"Water.ReflectionTexture.Hi.Width", 512.0f}, {"Water.ReflectionTexture.Hi.Height", 512.0f},
            {"Shadow.Texture.Width", 256.0f},             {"Shadow.Texture.Height", 256.0f},
            {"Shadow.Blur.ResultTextureSize", 256.0f},
        };
        for (const auto& value : smaller)
            if (TuningControl::CLeaf* leaf = m_Tuning.GetPathFinder().FindLeaf(value.path))
                leaf->RequestFirstValue().Set(value.size);
        return result;
    }

    HRESULT Render() override
    {
        const HRESULT result = COstrevaneApp::Render();
        if (SUCCEEDED(result)) {
            ++m_Frames;
            for (const auto& press : m_Presses)
                if (press.first == m_Frames)
                    PostMessageA(m_hWnd, WM_KEYDOWN, press.second, 0);
            if (m_Frames == m_nTestLeadSeconds * kTestingFramesPerSecond)
                SaveBackBuffer();
        }
        return result;
    }

private:
    long long m_Frames = 0;
    std::vector<std::pair<long long, WPARAM>> m_Presses;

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
