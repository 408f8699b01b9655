// scene_preview: the screensaver module's preview still, drawn by the scene application itself.
// A Windows program the build runs under Wine on a display: it hosts the application with the
// player's embedded data and values in a one-shot testing-mode run and, at the last frame before
// the shot, shrinks the back buffer (a centred crop to the picture's shape, each pixel the mean
// of its block) into the 152 x 112 baseline JPEG "preview.jpg" in its working folder. The
// pond's render targets are kept at 512 x 512 and the shadow texture at 256 x 256, which the
// small picture cannot tell from larger ones, so the run stays short on a software renderer.
#include "SmallTargetsApp.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>

namespace {

constexpr UINT kPreviewWidth = 152;
constexpr UINT kPreviewHeight = 112;
// Scene time before the picture: the loading screen has faded and the first view has settled.
constexpr long long kLeadSeconds = 3;

class PreviewApp : public CSmallTargetsApp
{
public:
    using CSmallTargetsApp::CSmallTargetsApp;

    bool saved = false;

    HRESULT Render() override
    {
        const HRESULT result = CSmallTargetsApp::Render();
        if (SUCCEEDED(result) && ++m_Frames == kLeadSeconds * kTestingFramesPerSecond) {
            const HRESULT written = SavePreview();
            if (FAILED(written))
                std::fprintf(stderr, "scene_preview: the picture was not written: %s\n", GetDXErrorName(written));
            saved = SUCCEEDED(written);
        }
        return result;
    }

private:
    long long m_Frames = 0;

    HRESULT SavePreview()
    {
        IDirect3DSurface9* copy = nullptr;
        IDirect3DSurface9* picture = nullptr;
        D3DSURFACE_DESC desc = {};
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy, &desc);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->CreateOffscreenPlainSurface(kPreviewWidth, kPreviewHeight, D3DFMT_X8R8G8B8,
                                                               D3DPOOL_SYSTEMMEM, &picture, nullptr);
        if (SUCCEEDED(result))
            result = Shrink(copy, desc.Width, desc.Height, picture);
        if (SUCCEEDED(result))
            result = D3DXSaveSurfaceToFileA("preview.jpg", D3DXIFF_JPG, picture, nullptr, nullptr);
        ReleaseAndClear(picture);
        ReleaseAndClear(copy);
        return result;
    }

    // The centred part of the source with the picture's shape, each target pixel the mean of
    // its block of source pixels. Both surfaces hold 32-bit pixels.
    static HRESULT Shrink(IDirect3DSurface9* source, UINT width, UINT height, IDirect3DSurface9* target)
    {
        UINT cropWidth = width;
        UINT cropHeight = height;
        if (width * kPreviewHeight > height * kPreviewWidth)
            cropWidth = height * kPreviewWidth / kPreviewHeight;
        else
            cropHeight = width * kPreviewHeight / kPreviewWidth;
        const UINT left = (width - cropWidth) / 2;
        const UINT top = (height - cropHeight) / 2;

        D3DLOCKED_RECT from = {};
        D3DLOCKED_RECT to = {};
        HRESULT result = source->LockRect(&from, nullptr, D3DLOCK_READONLY);
        if (FAILED(result))
            return result;
        result = target->LockRect(&to, nullptr, 0);
        if (FAILED(result)) {
            source->UnlockRect();
            return result;
        }
        for (UINT y = 0; y < kPreviewHeight; ++y) {
            const UINT y0 = top + y * cropHeight / kPreviewHeight;
            const UINT y1 = top + (y + 1) * cropHeight / kPreviewHeight;
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(to.pBits) + y * to.Pitch);
            for (UINT x = 0; x < kPreviewWidth; ++x) {
                const UINT x0 = left + x * cropWidth / kPreviewWidth;
                const UINT x1 = left + (x + 1) * cropWidth / kPreviewWidth;
                std::uint32_t sum[3] = {};
                for (UINT sy = y0; sy < y1; ++sy) {
                    const auto* pixels =
                        reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(from.pBits) + sy * from.Pitch);
                    for (UINT sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += pixels[sx] >> (8 * c) & 0xFF;
                }
                const std::uint32_t count = (y1 - y0) * (x1 - x0);
                row[x] = 0xFF000000u | (sum[2] / count) << 16 | (sum[1] / count) << 8 | sum[0] / count;
            }
        }
        target->UnlockRect();
        source->UnlockRect();
        return S_OK;
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    DeleteFileA("preview.jpg");
    PreviewApp application{"/s /TESTINGMODE=1," + std::to_string(kLeadSeconds) + ",1"};
    application.RunToEnd(instance);
    return application.saved ? 0 : 1;
}
