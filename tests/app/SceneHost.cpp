// The scene application hosted as a program of its own for the end-to-end tests: it runs as
// the player does, with the player's data embedded, and in a one-shot testing-mode run writes
// the back buffer of the last frame before the shot as "LastFrame.png" into its working folder.
// Two things of the harness's own: the pond's render targets are kept at 512 x 512 and the
// characters' shadow texture at 256 x 256 so that the software renderer's runs stay short, and
// "/PRESS=<frame>:<key>,..." posts each key (a hexadecimal virtual-key code) to the window after
// that frame, as a user's key press.
#include "SmallTargetsApp.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class SceneHostApp : public CSmallTargetsApp
{
public:
    explicit SceneHostApp(const std::string& commandLine) : CSmallTargetsApp(commandLine)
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

    HRESULT Render() override
    {
        const HRESULT result = CSmallTargetsApp::Render();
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
        IDirect3DSurface9* copy = nullptr;
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy);
        if (SUCCEEDED(result))
            result = D3DXSaveSurfaceToFileA("LastFrame.png", D3DXIFF_PNG, copy, nullptr, nullptr);
        if (FAILED(result))
            LogPrintf(&g_Log, "Scene host: saving the back buffer FAILED: %s\n", GetDXErrorName(result));
        ReleaseAndClear(copy);
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    SceneHostApp application{std::string(commandLine)};
    return application.RunToEnd(instance);
}
