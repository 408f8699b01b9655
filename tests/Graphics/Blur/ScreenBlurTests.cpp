// The bright pass and the separable screen blur, by their pixels on the shared device: the
// bright pass keeps a bright square and drops a dim one; the screen blur spreads the kept
// square over the captured frame and leaves the dim one without a glow.
#include "BrillianceSelector.h"
#include "DXUtil.h"
#include "SeparableBlur.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr UINT kScreen = 256;

class ScreenBlurTest : public SharedDeviceTest
{
protected:
    ScreenBlurTest() : SharedDeviceTest(kScreen, kScreen) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        Real()->EndScene();
        SharedDeviceTest::TearDown();
    }
};

// A size × size black picture with a white square at (8, 8)-(24, 24) and a dark grey one at
// (40, 40)-(56, 56), in a size of 64.
std::vector<std::uint32_t> TwoSquares()
{
    std::vector<std::uint32_t> pixels(64 * 64, 0xFF000000);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            pixels[(8 + y) * 64 + 8 + x] = 0xFFFFFFFF;
            pixels[(40 + y) * 64 + 40 + x] = 0xFF404040;
        }
    return pixels;
}

TEST_F(ScreenBlurTest, BrillianceSelectorKeepsTheBrightSquareAndDropsTheDimOne)
{
    IDirect3DTexture9* input = MakeTexture(64, 64, TwoSquares());
    IDirect3DTexture9* output = nullptr;
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(Real()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &output,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* target = nullptr;
    Real()->GetRenderTarget(0, &target);

    CBrillianceSelector selector(&Device(), D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), D3DXCOLOR(0.5f, 0.5f, 0.5f, 1.0f));
    ASSERT_TRUE(selector.IsSupported());
    EXPECT_EQ(Count(RecordingDevice::Call::ValidateDevice), 1u);
    EXPECT_TRUE(selector.IsSupported());
    EXPECT_EQ(Count(RecordingDevice::Call::ValidateDevice), 1u) << "the answer is kept";
    EXPECT_EQ(selector.Render(input, output), D3D_OK);

    IDirect3DSurface9* after = nullptr;
    Real()->GetRenderTarget(0, &after);
    EXPECT_EQ(after, target) << "the device's target is set back";
    after->Release();
    target->Release();

    const std::vector<std::uint32_t> pixels = Pixels(output);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[16 * 64 + 16] & 0xFFFFFF, 0xFFFFFFu) << "bright square kept";
    EXPECT_EQ(pixels[48 * 64 + 48] & 0xFFFFFF, 0u) << "dim square dropped";
    EXPECT_EQ(pixels[2 * 64 + 60] & 0xFFFFFF, 0u) << "black stays black";
    input->Release();
    output->Release();
}

TEST_F(ScreenBlurTest, SeparableBlurSpreadsTheBrightSquareOverTheCapturedScreen)
{
    IDirect3DTexture9* squares = MakeTexture(64, 64, TwoSquares());
    ASSERT_NE(squares, nullptr);
    CSeparableBlur blur(&Device(), true, true);
    ASSERT_TRUE(blur.IsValid());
    EXPECT_EQ(blur.GetCaptureWidth(), kScreen) << "the back buffer's size";
    EXPECT_EQ(blur.GetBlurFormat(), D3DFMT_X8R8G8B8) << "the first format the adapter renders to";

    ASSERT_EQ(blur.BeginCapture(), D3D_OK);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The two squares scaled up four times: the bright one covers (32, 32)-(96, 96), the dim one
    // (160, 160)-(224, 224).
    Manager().PushStates();
    Manager().SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    Manager().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    DrawTexturedRect(&Device(), RECT{0, 0, 256, 256}, squares, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFFFFFFFF);
    Manager().PopStates();
    ASSERT_EQ(blur.Render(1.0f, 1.0f, 1.0f, 1.0f), D3D_OK);

    const auto red = [this](UINT x, UINT y) { return Channel(SharedRealDevice().BackBufferPixel(x, y), 2); };
    EXPECT_GT(red(29, 64), 0) << "the glow reaches beyond the bright square";
    EXPECT_GT(red(64, 99), 0);
    EXPECT_EQ(red(64, 64), 255) << "the square itself stays white";
    EXPECT_EQ(red(128, 20), 0) << "far from the square nothing glows";
    EXPECT_EQ(red(156, 192), 0) << "the dim square has no glow";
    EXPECT_NEAR(red(192, 192), 0x40, 2) << "the dim square stays as captured";
    squares->Release();
}

} // namespace
