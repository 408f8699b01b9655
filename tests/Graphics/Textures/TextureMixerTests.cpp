/*
 * Tests the texture mixer against a shared recording device that wraps a real Direct3D 9 device.
 * The recording device can script failing results for chosen calls and count the calls made. Each
 * fixture test draws solid red and blue 4x4 textures into a 32x32 render target, then reads pixels
 * back or inspects the quad's vertices. The tests check the mixed colours, the technique chosen
 * and the fallback between techniques, and that every error is logged. They also check that the
 * render target, viewport and state-save level are put back after each frame. A manual clock
 * drives scrolling so that the texture coordinates are deterministic.
 */
#include "Engine/DeviceStateManager.h"
#include "Engine/TextureMixer.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Call = RecordingDevice::Call;

// Builds a 4x4 managed texture filled with one ARGB colour, or returns null if creation fails.
// Rows are stepped by the locked pitch, not by width times 4, because the driver may pad rows.
IDirect3DTexture9* SolidTexture(uint32_t colour)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTexture(SharedRealDevice().Device(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
    texture->UnlockRect(0);
    return texture;
}

// Creates a square render-target texture in the default pool; SetUp asserts that the result is
// non-null.
IDirect3DTexture9* TargetTexture(UINT size)
{
    IDirect3DTexture9* texture = nullptr;
    SharedRealDevice().Device()->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                               D3DPOOL_DEFAULT, &texture, nullptr);
    return texture;
}

class TextureMixerTest : public ::testing::Test
{
protected:
    // Scripts left by an earlier test are cleared before anything runs. The recording device is
    // handed to the state manager so the mixer's state saves go through it.
    void SetUp() override
    {
        ASSERT_TRUE(SharedRealDevice().IsValid());
        Device().ClearScripts();
        DeviceStateManager::Instance().SetDevice(&Device());
        m_pRed = SolidTexture(0xFFFF0000);
        m_pBlue = SolidTexture(0xFF0000FF);
        m_pTarget = TargetTexture(32);
        ASSERT_NE(m_pRed, nullptr);
        ASSERT_NE(m_pBlue, nullptr);
        ASSERT_NE(m_pTarget, nullptr);
    }
    // Scripts are cleared before the textures are released, and the state manager is detached so
    // no later test sees this device.
    void TearDown() override
    {
        Device().ClearScripts();
        for (IDirect3DTexture9* texture : {m_pRed, m_pBlue, m_pTarget})
            if (texture)
                texture->Release();
        DeviceStateManager::Instance().SetDevice(nullptr);
    }
    RecordingDevice& Device() { return SharedRecordingDevice(); }

    // Reads the whole top mip level back through the real device and indexes it row-major by the
    // surface width. If the read returns no pixels, a fixed value is returned instead of indexing
    // an empty vector.
    uint32_t TargetPixel(IDirect3DTexture9* target, UINT x, UINT y)
    {
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        const std::vector<uint32_t> pixels = SharedRealDevice().ReadPixels(surface);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        surface->Release();
        return pixels.empty() ? 0xDEADBEEF : pixels[y * desc.Width + x];
    }

    IDirect3DTexture9* m_pRed = nullptr;
    IDirect3DTexture9* m_pBlue = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
};

// Extracts one 8-bit channel of an A8R8G8B8 pixel: shift 16 gives red, 8 gives green and 0 gives
// blue.
int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Mode 2 selects technique 5. Red 255 mixed with blue 255 gives about 128 red and 127 blue, so the
// factor is near one half and red takes the larger share. Green stays 0, and the save level
// returns to 0 once the frame is done.
TEST_F(TextureMixerTest, TwoSolidTexturesMixByTheFactor)
{
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    mixer.SetMode(2);
    ASSERT_EQ(mixer.Render(&Device()), S_OK);
    EXPECT_EQ(mixer.GetTechnique(), 5u);
    const uint32_t pixel = TargetPixel(m_pTarget, 16, 16);
    EXPECT_LE(std::abs(Channel(pixel, 16) - 128), 2) << std::hex << pixel << ": red x factor";
    EXPECT_LE(std::abs(Channel(pixel, 0) - 127), 2) << std::hex << pixel << ": blue x (1 - factor)";
    EXPECT_EQ(Channel(pixel, 8), 0);
    EXPECT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0);
}

// With no second texture the mixer uses technique 1 and copies blue unchanged into the target.
// Alpha is masked off before the comparison.
TEST_F(TextureMixerTest, WithoutSecondTextureTheFirstIsDrawnAlone)
{
    TextureMixer mixer(m_pBlue, nullptr, m_pTarget);
    ASSERT_EQ(mixer.Render(&Device()), S_OK);
    EXPECT_EQ(mixer.GetTechnique(), 1u);
    EXPECT_EQ(TargetPixel(m_pTarget, 3, 29) & 0xFFFFFF, 0x0000FFu);
}

// Both surfaces come from GetRenderTarget, so each holds a reference that must be released.
TEST_F(TextureMixerTest, TheDeviceTargetAndViewportArePutBack)
{
    IDirect3DSurface9* before = nullptr;
    Device().GetRenderTarget(0, &before);
    D3DVIEWPORT9 viewportBefore;
    Device().GetViewport(&viewportBefore);
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    ASSERT_EQ(mixer.Render(&Device()), S_OK);
    IDirect3DSurface9* after = nullptr;
    Device().GetRenderTarget(0, &after);
    D3DVIEWPORT9 viewportAfter;
    Device().GetViewport(&viewportAfter);
    EXPECT_EQ(after, before);
    EXPECT_EQ(viewportAfter.Width, viewportBefore.Width);
    EXPECT_EQ(viewportAfter.Height, viewportBefore.Height);
    before->Release();
    after->Release();
}

// A frame time of 0.5 s over 400 frames gives 200 s. For u, 0.003 times 200 is 0.6, with 1.6 at
// the opposite edge. For v, -0.04 times 200 is -8, held at -3 after one pull-back of 5. The
// per-frame check allows v down to -5.1 because each frame moves only 0.02 before the pull-back
// applies.
TEST_F(TextureMixerTest, ScrollingStaysNearTheOriginOnTheInjectedClock)
{
    ManualClock clock;
    clock.SetFrameTime(0.5f);
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    mixer.SetClockParent(&clock);
    mixer.SetMoveSpeed1(0.003f, -0.04f);
    for (int frame = 0; frame < 400; ++frame) {
        ASSERT_EQ(mixer.Render(&Device()), S_OK);
        for (std::size_t v = 0; v < mixer.GetVertexCount(); ++v)
            ASSERT_GE(mixer.GetVertices()[v].tv1, -5.1f) << "frame " << frame;
    }
    const TextureMixer::MixerVertex* v = mixer.GetVertices();
    EXPECT_NEAR(v[0].tu1, 0.6f, 1e-3f) << "200 s at 0.003 never wraps";
    EXPECT_NEAR(v[1].tu1, 1.6f, 1e-3f);
    EXPECT_NEAR(v[0].tv1, -3.0f, 1e-3f) << "-8 pulled back by 5 once";
    EXPECT_NEAR(v[3].tv1, -2.0f, 1e-3f);
    EXPECT_NEAR(v[2].tu2, 1.0f, 1e-6f) << "texture 2 does not move";
}

// One 1 s frame at speed 0.25 moves u to 0.25. A new target of the same size keeps that offset. A
// 64-pixel target rebuilds the quad, so u resets to 0 and the far corner sits at x 64 with v 1.
TEST_F(TextureMixerTest, SetTargetKeepsTheScrollForTheSameSizeOnly)
{
    ManualClock clock;
    clock.SetFrameTime(1.0f);
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    mixer.SetClockParent(&clock);
    mixer.SetMoveSpeed1(0.25f, 0.0f);
    ASSERT_EQ(mixer.Render(&Device()), S_OK);
    EXPECT_NEAR(mixer.GetVertices()[0].tu1, 0.25f, 1e-6f);

    IDirect3DTexture9* same = TargetTexture(32);
    mixer.SetTarget(same);
    EXPECT_NEAR(mixer.GetVertices()[0].tu1, 0.25f, 1e-6f) << "same size: scroll kept";

    IDirect3DTexture9* bigger = TargetTexture(64);
    mixer.SetTarget(bigger);
    EXPECT_EQ(mixer.GetVertices()[0].tu1, 0.0f) << "another size: quad rebuilt";
    EXPECT_EQ(mixer.GetVertices()[2].x, 64.0f);
    EXPECT_EQ(mixer.GetVertices()[2].tv1, 1.0f);
    same->Release();
    bigger->Release();
}

// Each case makes one device call return D3DERR_INVALIDCALL. The frame must then return E_FAIL and
// log the source path followed by the case's marker. It must also restore the original render
// target and viewport width and unwind the save level to 0. After the scripts are cleared, the
// next frame must draw again.
TEST_F(TextureMixerTest, DeviceFailuresAreLoggedByLineAndTheDeviceIsPutBack)
{
    struct Case
    {
        const char* rule;
        Call call;
        const char* line;
    } cases[] = {
        {"reading the render target", Call::GetRenderTarget, "line 769\n"},
        {"reading the depth-stencil surface", Call::GetDepthStencilSurface, "line 776\n"},
        {"setting the render target", Call::SetRenderTarget, "line 789\n"},
        {"setting the viewport", Call::SetViewport, "line 795\n"},
    };
    IDirect3DSurface9* original = nullptr;
    Device().GetRenderTarget(0, &original);
    D3DVIEWPORT9 viewport;
    Device().GetViewport(&viewport);
    for (const Case& c : cases) {
        TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
        LogWatch log;
        Device().ScriptResult(c.call, D3DERR_INVALIDCALL);
        EXPECT_EQ(mixer.Render(&Device()), E_FAIL) << c.rule;
        EXPECT_TRUE(log.Contains(std::string("Error in src\\Graphics\\TextureMixer, ") + c.line)) << c.rule;
        IDirect3DSurface9* current = nullptr;
        Device().GetRenderTarget(0, &current);
        EXPECT_EQ(current, original) << c.rule << ": the render target is put back";
        if (current)
            current->Release();
        D3DVIEWPORT9 now;
        Device().GetViewport(&now);
        EXPECT_EQ(now.Width, viewport.Width) << c.rule;
        EXPECT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0) << c.rule;
        Device().ClearScripts();
        EXPECT_EQ(mixer.Render(&Device()), S_OK) << c.rule << ": the next frame draws";
    }
    original->Release();
}

// Mode 1 tries only technique 4, once per frame. When it fails validation on all three frames
// nothing is drawn and technique 1 and technique 2 are never tried. When the device later
// validates, the same mixer picks technique 4 again.
TEST_F(TextureMixerTest, ModeOneFailingValidationFailsEveryFrameWithoutFallingBack)
{
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    mixer.SetMode(1);
    LogWatch log;
    Device().ClearRecords();
    Device().ScriptValidateDevice(D3DERR_UNSUPPORTEDCOLOROPERATION, 0, 3);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(mixer.Render(&Device()), E_FAIL) << "frame " << frame;
    EXPECT_EQ(Device().Count(Call::ValidateDevice), 3u) << "technique 4 alone is tried, once a frame";
    EXPECT_EQ(Device().Count(Call::GetRenderTarget), 0u) << "nothing is drawn";
    EXPECT_EQ(mixer.GetTechnique(), 0u);
    EXPECT_TRUE(log.Contains("TextureMixer: ValidateDevice on tech 4 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n"));
    EXPECT_FALSE(log.Contains("tech 1")) << "no fall back to technique 1";
    EXPECT_FALSE(log.Contains("tech 2"));
    EXPECT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0);

    Device().ScriptValidateDevice(D3D_OK, 1);
    EXPECT_EQ(mixer.Render(&Device()), S_OK) << "the choice is tried again once the device validates";
    EXPECT_EQ(mixer.GetTechnique(), 4u);
}

// Technique 1 fails its single check, and technique 2 needs two more checks, so three validations
// run. The two-pass result weights the colours the other way from technique 5: about 127 red and
// 128 blue.
TEST_F(TextureMixerTest, TechniqueOneFailingFallsBackToTwoPasses)
{
    TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
    LogWatch log;
    Device().ClearRecords();
    Device().ScriptValidateDevice(D3DERR_UNSUPPORTEDCOLOROPERATION, 0);
    Device().ScriptValidateDevice(D3D_OK, 1, 2);
    ASSERT_EQ(mixer.Render(&Device()), S_OK);
    EXPECT_EQ(mixer.GetTechnique(), 2u);
    EXPECT_EQ(Device().Count(Call::ValidateDevice), 3u) << "technique 1, then both checks of technique 2";
    EXPECT_TRUE(log.Contains("TextureMixer: ValidateDevice on tech 1 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n"));
    const uint32_t pixel = TargetPixel(m_pTarget, 16, 16);
    EXPECT_LE(std::abs(Channel(pixel, 16) - 127), 2) << std::hex << pixel << ": red x (1 - factor)";
    EXPECT_LE(std::abs(Channel(pixel, 0) - 128), 2) << std::hex << pixel << ": blue x factor";
    EXPECT_EQ(Channel(pixel, 8), 0);
}

// Technique 1 always fails first. When the second check fails, the log says the device cannot mix
// two textures in two stages. When only the third check fails, the log names technique 2 and the
// error. In both cases no technique is kept and the save level returns to 0.
TEST_F(TextureMixerTest, WhenNeitherTechniqueOneNorTwoValidatesTheFrameFails)
{
    struct Case
    {
        const char* rule;
        HRESULT secondCheck;
        HRESULT thirdCheck;
        const char* message;
    } cases[] = {
        {"one stage of technique 2 fails", D3DERR_TOOMANYOPERATIONS, D3D_OK,
         "TextureMixer: this device doesn't support mix two textures in two stages\n"},
        {"both textures of technique 2 fail", D3D_OK, D3DERR_TOOMANYOPERATIONS,
         "TextureMixer: ValidateDevice on tech 2 failed(Error: D3DERR_TOOMANYOPERATIONS)\n"},
    };
    for (const Case& c : cases) {
        TextureMixer mixer(m_pRed, m_pBlue, m_pTarget);
        LogWatch log;
        Device().ClearScripts();
        Device().ScriptValidateDevice(D3DERR_UNSUPPORTEDCOLOROPERATION, 0);
        Device().ScriptValidateDevice(c.secondCheck, 0);
        Device().ScriptValidateDevice(c.thirdCheck, 0);
        EXPECT_EQ(mixer.Render(&Device()), E_FAIL) << c.rule;
        EXPECT_EQ(mixer.GetTechnique(), 0u) << c.rule;
        EXPECT_TRUE(log.Contains(c.message)) << c.rule;
        EXPECT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0) << c.rule;
    }
}

// Runs without the fixture. With no target there is no quad, so there are zero vertices and Render
// fails even on the real device.
TEST(TextureMixerQuad, WithoutTargetThereIsNothingToDraw)
{
    TextureMixer mixer(nullptr, nullptr, nullptr);
    EXPECT_EQ(mixer.GetVertexCount(), 0u);
    EXPECT_EQ(mixer.Render(SharedRealDevice().Device()), E_FAIL);
}

} // namespace
