#include "WallpaperTest.h"

void WallpaperTest::SetUp()
{
    FrameworkTest::SetUp();
    m_Original = ReadDesktop();
    ForgetKeptDesktop();
    WriteDesktop(UserDesktop());
    m_pRenderers = &UseRecordingRenderers();
}

void WallpaperTest::TearDown()
{
    WriteDesktop(m_Original);
    ForgetKeptDesktop();
    // The wallpaper output leaves its own textures as the shared device's render target.
    IDirect3DDevice9* device = SharedRealDevice().Device();
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        device->SetRenderTarget(0, backBuffer);
        backBuffer->Release();
    }
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    FrameworkTest::TearDown();
}
