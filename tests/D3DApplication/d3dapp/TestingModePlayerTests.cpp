// The minimal application's testing mode run end to end: the player started as a program of its
// own, in a folder of the test's, shows its window, fades in and writes its screenshots there.
// The screenshots are judged by their pixels, so CTest runs this program with a driver whose
// front-buffer read shows the presented frames (see this folder's CMakeLists.txt).
#include "ProgramRun.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the minimal application (beside this test's program) in the folder to its end: its exit
// code, -1 when it did not start or end within a minute.
int RunPlayer(const std::string& folder, const char* arguments)
{
    return ProgramRun::Run("clear_screen_player.exe", arguments, folder, 60000);
}

// The pixels of an image file, row by row, without alpha; empty when it cannot be read.
std::vector<uint32_t> ImagePixels(RealDevice& device, const std::string& path, const D3DXIMAGE_INFO& info)
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device.Device()->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                            &surface, nullptr)))
        return pixels;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < info.Height; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < info.Width; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return pixels;
}

// The largest difference of one colour channel between the two colours.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int distance = 0;
    for (int shift : {16, 8, 0})
        distance =
            std::max(distance, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return distance;
}

TEST(TestingModePlayer, TheMinimalApplicationShootsTheFadeInTheSameWayOnEveryRun)
{
    RealDevice device;
    ASSERT_TRUE(device.IsValid()) << "CreateDevice returned 0x" << std::hex << device.Result();
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(device.D3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);

    // One run after the other: both would show their windows in the same place.
    TempFolder first("osv_player_a_");
    TempFolder second("osv_player_b_");
    ASSERT_EQ(RunPlayer(first.Path(), "/s /TESTINGMODE=2,3,1"), 0);
    ASSERT_EQ(RunPlayer(second.Path(), "/TESTINGMODE=2,3,1 /s"), 0);

    // Shot 01 after 3 s of the 4 s fade-in from black to 0x2060A0, shot 02 after 4 s, each in
    // the player's window: the framework's default windowed size, 400 x 300, at the top left
    // of the display. JPEG keeps a flat colour within a few levels in its 16-pixel blocks
    // wholly inside the window: 400 x 288.
    const UINT width = 400;
    const UINT height = 288;
    const struct
    {
        const char* name;
        uint32_t colour;
    } shots[] = {{"ClearScreen01.jpg", 0x184878}, {"ClearScreen02.jpg", 0x2060A0}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        const std::string path = first.Path() + shot.name;
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        ASSERT_EQ(info.Width, mode.Width);
        ASSERT_EQ(info.Height, mode.Height);
        const std::vector<uint32_t> pixels = ImagePixels(device, path, info);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(info.Width) * info.Height);
        int worst = 0;
        uint32_t worstPixel = shot.colour;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const uint32_t pixel = pixels[y * info.Width + x];
                if (ChannelDistance(pixel, shot.colour) > worst) {
                    worst = ChannelDistance(pixel, shot.colour);
                    worstPixel = pixel;
                }
            }
        EXPECT_LE(worst, 3) << "0x" << std::hex << worstPixel << " in the window, against 0x" << shot.colour;
        EXPECT_TRUE(ProgramRun::FileText(path) == ProgramRun::FileText(second.Path() + shot.name))
            << "the two runs differ";
    }
    EXPECT_EQ(GetFileAttributesA((first.Path() + "ClearScreen03.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
