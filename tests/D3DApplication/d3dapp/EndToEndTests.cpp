/*
 * Runs the smallest application from Create through three rendered frames to shutdown on a window
 * close. Create must log the start-up lines and leave an active, ready device with a 400 × 300
 * back buffer. Each frame's clear colour is read back from the back buffer, and a posted WM_CLOSE
 * makes Run release the device and the window and return 0.
 */
#include "DXUtil.h"
#include "FrameworkTest.h"

#include <string>
#include <vector>

namespace {

using EndToEnd = FrameworkTest;

// The colour of the back buffer's top-left pixel.
D3DCOLOR BackBufferPixel(IDirect3DDevice9* device)
{
    // Copies the back buffer into system memory, locks the copy and takes its first 32-bit value;
    // 0 comes back when copying or locking fails.
    D3DCOLOR pixel = 0;
    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(CopyBackBufferToSystemMemory(device, &copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pixel = *static_cast<const D3DCOLOR*>(locked.pBits);
        copy->UnlockRect();
    }
    ReleaseAndClear(copy);
    return pixel;
}

TEST_F(EndToEnd, TheMinimalApplicationStartsClearsPresentsAndShutsDownOnClose)
{
    ClearScreenApp app("", 0xFF2060A0);
    app.m_strWindowTitle = "Clear screen";
    // The application keeps its own device and Direct3D references, released at the end to show
    // they are the only ones left.
    app.holdReferences = true;
    const size_t mark = LogMark();
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);

    const std::string log = LogSince(mark);
    for (const char* line : {"Local date/time: ", "CPU: ", "User has administrative rights: ", "Monitor 0 found. l: 0 ",
                             "Adapter description: ", "Caps = ", "Using device: HAL (", "Available texture memory: "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    ASSERT_TRUE(app.m_bActive);
    ASSERT_TRUE(app.m_bReady);
    ASSERT_NE(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_d3dsdBackBuffer.Width, 400u);
    EXPECT_EQ(app.m_d3dsdBackBuffer.Height, 300u);

    for (int frame = 0; frame < 3; ++frame) {
        // Frames 0 and 1 clear to 0xFF000010 and 0xFF000020, and frame 2 to the start colour, so
        // each readback differs from the frame before.
        app.clearColour = frame == 2 ? 0xFF2060A0 : 0xFF000000 | (0x10 * (frame + 1));
        ASSERT_EQ(app.Render(), S_OK);
        // Only the colour channels are compared; the top byte is masked off.
        EXPECT_EQ(BackBufferPixel(app.m_pd3dDevice) & 0x00FFFFFF, app.clearColour & 0x00FFFFFF) << frame;
        EXPECT_EQ(app.m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    const HWND window = app.m_hWnd;
    app.calls.clear();
    // Posted before Run, so its message loop finds the close waiting and leaves after the shutdown
    // hooks.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"ReleaseDeviceObjects", "DestroyDeviceObjects", "FinalCleanup"}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    app.Destroy();

    // Only the application's own references are left: releasing them frees both objects.
    EXPECT_EQ(app.heldDevice->Release(), 0u);
    EXPECT_EQ(app.heldDirect3D->Release(), 0u);
}

} // namespace
