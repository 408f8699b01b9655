// CRandomBlur: the total-blur mapping, the result target, the vertex-format bits, the offset
// table, what Render does to the device's target, depth surface and viewport (also after a
// failure and with a target only the device holds), the draws per stage count, and the pixels
// of a blurred dot (saved as "blurred_dot.png") and of a near-zero radius.
#include "Engine/DeviceStateManager.h"
#include "LogWatch.h"
#include "ManagedTexture.h"
#include "RandomBlur.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
// Size of the dot texture; the shared device itself is made 256 x 256.
constexpr UINT kSize = 64;

class RandomBlurTest : public SharedDeviceTest
{
protected:
    RandomBlurTest() : SharedDeviceTest(256, 256) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        // A black 64 x 64 texture with one white texel at (32, 24); each test then runs inside a
        // scene opened here and closed in TearDown.
        std::vector<std::uint32_t> pixels(kSize * kSize, 0xFF000000);
        pixels[kDotY * kSize + kDotX] = 0xFFFFFFFF;
        m_pDot = MakeTexture(kSize, kSize, pixels);
        ASSERT_NE(m_pDot, nullptr);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        Real()->EndScene();
        if (m_pDot)
            m_pDot->Release();
        SharedDeviceTest::TearDown();
    }

    IDirect3DSurface9* CurrentTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        // GetRenderTarget's added reference is released at once; the pointer is only compared, and
        // it stays valid while the device holds the surface.
        Real()->GetRenderTarget(0, &surface);
        if (surface)
            surface->Release();
        return surface;
    }
    IDirect3DSurface9* CurrentDepth()
    {
        IDirect3DSurface9* surface = nullptr;
        Real()->GetDepthStencilSurface(&surface);
        if (surface)
            surface->Release();
        return surface;
    }
    D3DVIEWPORT9 CurrentViewport()
    {
        D3DVIEWPORT9 viewport = {};
        Real()->GetViewport(&viewport);
        return viewport;
    }
    void ExpectViewport(const D3DVIEWPORT9& expected)
    {
        const D3DVIEWPORT9 viewport = CurrentViewport();
        EXPECT_EQ(viewport.X, expected.X);
        EXPECT_EQ(viewport.Y, expected.Y);
        EXPECT_EQ(viewport.Width, expected.Width);
        EXPECT_EQ(viewport.Height, expected.Height);
    }
    // Bilinear sampling for the pixel tests, as the scene's own sampler states give it.
    void LinearFiltering()
    {
        // Set through the state manager so the PushStates and PopStates around a draw undo it.
        for (DWORD sampler = 0; sampler < 8; ++sampler) {
            Manager().SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            Manager().SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
    }

    static constexpr UINT kDotX = 32;
    static constexpr UINT kDotY = 24;
    IDirect3DTexture9* m_pDot = nullptr;
};

struct TotalBlurCase
{
    int total;
    int passes;
    int samples;
    float radius;
};

TEST_F(RandomBlurTest, TotalBlurMapsToPassesSamplesAndRadius)
{
    // Passes follow the total up to 5, with one sample fewer than passes; beyond 5 only the radius
    // grows, by 0.0001 per step: total 10 gives 0.000001 + 5 x 0.0001 = 0.000501, and 15 gives
    // 0.001001. Zero and negative totals give nothing.
    const TotalBlurCase cases[] = {
        {-4, 0, 0, 0.0f},     {0, 0, 0, 0.0f},      {1, 1, 0, 0.000001f},  {2, 2, 1, 0.000001f},
        {4, 4, 3, 0.000001f}, {5, 5, 4, 0.000001f}, {10, 5, 4, 0.000501f}, {15, 5, 4, 0.001001f},
    };
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    ASSERT_TRUE(blur.IsOk());
    for (const TotalBlurCase& c : cases) {
        blur.SetTotalBlur(c.total);
        EXPECT_EQ(blur.GetPasses(), c.passes) << "total " << c.total;
        EXPECT_EQ(blur.GetSamples(), c.samples) << "total " << c.total;
        EXPECT_NEAR(blur.GetRadius(), c.radius, 1e-9f) << "total " << c.total;
        // The total is kept as given, even where passes and samples are clamped.
        EXPECT_EQ(blur.GetTotalBlur(), c.total);
    }
    // Counts are clamped at 0, but the radius is taken as it is.
    blur.SetBlurParams(-3, -1, 0.25f);
    EXPECT_EQ(blur.GetPasses(), 0) << "negative counts become 0";
    EXPECT_EQ(blur.GetSamples(), 0);
    EXPECT_FLOAT_EQ(blur.GetRadius(), 0.25f);
}

TEST_F(RandomBlurTest, BlurWithoutSamplesOrPassesOrRadiusReturnsTheSource)
{
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetTotalBlur(1);
    // Each of these returns the source texture unchanged and draws nothing: zero samples, zero
    // passes, or a radius under 1e-7.
    EXPECT_EQ(blur.Render(), m_pDot) << "total 1: one pass of no samples";
    blur.SetTotalBlur(0);
    EXPECT_EQ(blur.Render(), m_pDot);
    blur.SetBlurParams(2, 2, 5e-8f);
    EXPECT_EQ(blur.Render(), m_pDot) << "a radius below 1e-7 is no blur";
    EXPECT_EQ(Count(Call::DrawPrimitiveUP), 0u);
    EXPECT_TRUE(blur.IsOk());
}

TEST_F(RandomBlurTest, TheLastPassWritesTheResultTarget)
{
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetBlurParams(5, 4, 0.01f);
    // Passes alternate between the two targets, so an odd pass count ends in target 0 and an even
    // one in target 1.
    IDirect3DTexture9* five = blur.Render();
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five, blur.GetTarget(0)->CurrentTexture()) << "5 passes end in target 0";
    blur.SetBlurParams(4, 4, 0.01f);
    EXPECT_EQ(blur.Render(), blur.GetTarget(1)->CurrentTexture()) << "4 passes end in target 1";
    D3DSURFACE_DESC desc = {};
    five->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, kSize);
    // The result is a render-target texture of the requested size in the source's format.
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8) << "the source's format";
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
}

TEST_F(RandomBlurTest, TextureFormatBitsForZeroToEightSets)
{
    // The count goes into the bits from 0x100 up, the D3DFVF_TEXn encoding, so 4 gives
    // D3DFVF_TEX4; 9 and -1 are logged and give 0.
    for (int count = 0; count <= 8; ++count)
        EXPECT_EQ(CRandomBlur::GetTextureFVF(count), static_cast<DWORD>(count) * 0x100) << count;
    EXPECT_EQ(D3DFVF_TEX4, CRandomBlur::GetTextureFVF(4));
    for (int bad : {9, -1}) {
        LogWatch log;
        EXPECT_EQ(CRandomBlur::GetTextureFVF(bad), 0u);
        EXPECT_TRUE(log.Contains("CRandomBlur::GetTextureFVF bad texture count " + std::to_string(bad) + ".\n"))
            << log.Text();
    }
}

TEST_F(RandomBlurTest, SizeComesFromTheSourceUnlessBothSizesAreGiven)
{
    // A zero size takes both sizes from the source texture; nonzero sizes are used as absolute
    // values, so -16 and 32 give a 32 x 16 target, and the form with one size makes a square.
    CRandomBlur fromSource(&Device(), m_pDot, 0, 32, 0, false);
    EXPECT_EQ(fromSource.GetWidth(), kSize);
    EXPECT_EQ(fromSource.GetHeight(), kSize);
    CRandomBlur given(&Device(), m_pDot, -16, 32, 0, false);
    EXPECT_EQ(given.GetWidth(), 32u) << "absolute values, height first";
    EXPECT_EQ(given.GetHeight(), 16u);
    CRandomBlur square(&Device(), m_pDot, 8, false);
    EXPECT_EQ(square.GetWidth(), 8u);
    EXPECT_EQ(square.GetHeight(), 8u);
}

TEST_F(RandomBlurTest, NullSourceOrDeviceGivesNothingAndTouchesNoDevice)
{
    // Memory draws are recorded too, so any draw by either blur would show up in Records.
    Device().RecordMemoryDraws(true);
    Device().ClearRecords();
    CRandomBlur noSource(&Device(), nullptr, kSize, kSize, 0, true);
    noSource.SetTotalBlur(10);
    EXPECT_FALSE(noSource.IsOk());
    EXPECT_EQ(noSource.Render(), nullptr);
    CRandomBlur noDevice(nullptr, m_pDot, kSize, kSize, 0, true);
    EXPECT_EQ(noDevice.Render(), nullptr);
    EXPECT_TRUE(Device().Records().empty()) << Device().Records().size() << " device calls";
}

TEST_F(RandomBlurTest, TargetDepthAndViewportAreRestoredAlsoAfterAFailedPass)
{
    // An offset viewport that differs from the full target, so a restore to the target's own size
    // would be caught.
    const D3DVIEWPORT9 viewport = {8, 4, 100, 50, 0.0f, 1.0f};
    Real()->SetViewport(&viewport);
    IDirect3DSurface9* target = CurrentTarget();
    IDirect3DSurface9* depth = CurrentDepth();
    ASSERT_NE(depth, nullptr);

    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetTotalBlur(10);
    // A successful blur leaves the caller's target, depth surface and viewport as they were.
    EXPECT_NE(blur.Render(), nullptr);
    EXPECT_EQ(CurrentTarget(), target);
    EXPECT_EQ(CurrentDepth(), depth);
    ExpectViewport(viewport);

    // The first SetRenderTarget is the first pass binding its target.
    Device().ScriptResult(Call::SetRenderTarget, D3DERR_INVALIDCALL);
    LogWatch log;
    // The failed bind makes Render return null and marks the blur unusable, yet the target, depth
    // surface and viewport are still restored.
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_FALSE(blur.IsOk());
    EXPECT_TRUE(log.Contains("CRandomBlur: SetRenderTarget failed: D3DERR_INVALIDCALL")) << log.Text();
    EXPECT_EQ(CurrentTarget(), target);
    EXPECT_EQ(CurrentDepth(), depth);
    ExpectViewport(viewport);
    Device().ClearRecords();
    // After a failure, Render returns at once without a single device call.
    EXPECT_EQ(blur.Render(), nullptr) << "the blur stays unusable";
    EXPECT_TRUE(Device().Records().empty());
}

TEST_F(RandomBlurTest, ADepthSurfaceDetachFailureFailsThePassAndRestores)
{
    IDirect3DSurface9* depth = CurrentDepth();
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetTotalBlur(5);
    // A failed depth-surface detach fails the blur in the same way, and the caller's depth surface
    // is bound again afterwards.
    Device().ScriptResult(Call::SetDepthStencilSurface, D3DERR_INVALIDCALL);
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_FALSE(blur.IsOk());
    EXPECT_EQ(CurrentDepth(), depth);
}

TEST_F(RandomBlurTest, ATargetAndDepthSurfaceHeldOnlyByTheDeviceSurviveTheBlur)
{
    IDirect3DSurface9* backBuffer = CurrentTarget();
    IDirect3DSurface9* ownDepth = CurrentDepth();
    // Extra references keep the back buffer and its depth surface alive while they are swapped
    // out.
    backBuffer->AddRef();
    ownDepth->AddRef();
    IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(96, 48);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(Real()->CreateDepthStencilSurface(96, 48, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    Real()->SetRenderTarget(0, target);
    Real()->SetDepthStencilSurface(depth);
    // After these Releases only the device holds the new target and depth surface; they survive
    // the blur only if it keeps its own reference while they are unbound.
    target->Release();
    depth->Release();

    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetTotalBlur(10);
    EXPECT_NE(blur.Render(), nullptr);

    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(CurrentTarget(), target);
    CurrentTarget()->GetDesc(&desc);
    // 96 x 48 differs from the back buffer, so reading these sizes back shows that the same
    // surfaces were rebound.
    EXPECT_EQ(desc.Width, 96u);
    EXPECT_EQ(desc.Height, 48u);
    ASSERT_EQ(CurrentDepth(), depth);
    CurrentDepth()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 96u);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);

    Real()->SetRenderTarget(0, backBuffer);
    Real()->SetDepthStencilSurface(ownDepth);
    backBuffer->Release();
    ownDepth->Release();
}

struct StageCase
{
    DWORD stages;
    unsigned drawsPerPass;
    UINT stride;
};

TEST_F(RandomBlurTest, SamplesAreFoldedIntoAsFewDrawsAsTheStagesAllow)
{
    // 4 samples a pass: one stage draws each alone, three stages draw three and then one.
    const StageCase cases[] = {{1, 4, 24}, {2, 2, 32}, {3, 2, 40}, {8, 1, 80}};
    for (const StageCase& c : cases) {
        // The override changes the caps the blur reads at construction, so each case builds a
        // fresh blur.
        Device().OverrideCaps().MaxSimultaneousTextures = c.stages;
        CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
        EXPECT_EQ(blur.GetTextureStages(), static_cast<int>(c.stages));
        blur.SetTotalBlur(5);
        Device().RecordMemoryDraws(true);
        Device().ClearRecords();
        EXPECT_NE(blur.Render(), nullptr) << c.stages << " stages";
        std::vector<RecordingDevice::Record> draws;
        for (const RecordingDevice::Record& record : Device().Records())
            if (record.call == Call::DrawPrimitiveUP)
                draws.push_back(record);
        // Five passes of 4 samples each: one stage draws 20 times, two or three stages 10 times,
        // and eight stages 5 times.
        ASSERT_EQ(draws.size(), 5 * c.drawsPerPass) << c.stages << " stages";
        // Strides are in bytes: two stages take 2 x 2 + 4 = 8 floats, or 32 bytes; three take 10
        // floats, or 40; eight take 20, or 80; a single stage uses 6 floats, or 24.
        EXPECT_EQ(draws[0].index, c.stride) << c.stages << " stages: (2T + 4) floats a vertex, or 6 alone";
        EXPECT_EQ(draws[0].value, 2u) << "two triangles";
        Device().RecordMemoryDraws(false);
        // Recording and caps are put back so the next case and the next test see the device's own
        // values.
        Device().RestoreCaps();
    }
}

TEST_F(RandomBlurTest, MultiSampleDrawRefusesCountsOutsideTwoToTheStages)
{
    Device().OverrideCaps().MaxSimultaneousTextures = 4;
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    blur.SetBlurParams(1, 6, 0.01f);
    // With 4 stages one draw takes 2 to 4 samples; 1 and 5 are rejected before anything is drawn.
    EXPECT_EQ(blur.DrawMultiSample(0, 1, 0, m_pDot, 0.5f), D3DERR_INVALIDCALL);
    EXPECT_EQ(blur.DrawMultiSample(0, 5, 0, m_pDot, 0.5f), D3DERR_INVALIDCALL);
}

TEST_F(RandomBlurTest, EachPassOffsetsAreCentredAndScaledByTheRadius)
{
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    // Half a texel, 0.5 / 64; every offset carries this shift, so subtracting it leaves the scaled
    // random part.
    const float half = 0.5f / kSize;
    for (int samples : {2, 3, 4}) {
        blur.SetBlurParams(5, samples, 0.01f);
        for (int pass = 0; pass < 5; ++pass) {
            D3DXVECTOR2 sum(0.0f, 0.0f);
            for (int k = 0; k < samples; ++k)
                sum += blur.GetSampleOffset(pass, k) - D3DXVECTOR2(half, half);
            EXPECT_NEAR(sum.x, 0.0f, 1e-6f) << samples << " samples, pass " << pass;
            EXPECT_NEAR(sum.y, 0.0f, 1e-6f) << samples << " samples, pass " << pass;
        }
        // Pass p, sample k reads table entry p x samples + k, so pass 5 starts at 5 x samples; the
        // shift cancels in the difference, which leaves the table values times the 0.01 radius.
        const D3DXVECTOR2& a = g_RandomBlurOffsets[5 * samples];
        const D3DXVECTOR2& b = g_RandomBlurOffsets[5 * samples + 1];
        const D3DXVECTOR2 difference = blur.GetSampleOffset(5, 0) - blur.GetSampleOffset(5, 1);
        EXPECT_NEAR(difference.x, (a.x - b.x) * 0.01f, 1e-6f) << "pass 5 reads entries from 5 x samples";
        EXPECT_NEAR(difference.y, (a.y - b.y) * 0.01f, 1e-6f);
    }
}

TEST_F(RandomBlurTest, EveryConstructionRefillsTheOneOffsetTableFromRand)
{
    std::srand(3);
    // Replays the first four rand values: u1 and u3 are squeezed into 0.0001..0.9999 so log never
    // sees 0, and each coordinate is a Box-Muller cosine term, y from the first pair and x from
    // the second.
    const float u1 = static_cast<float>(std::rand()) / 32767.0f * (0.9999f - 0.0001f) + 0.0001f;
    const float u2 = static_cast<float>(std::rand()) / 32767.0f;
    const float u3 = static_cast<float>(std::rand()) / 32767.0f * (0.9999f - 0.0001f) + 0.0001f;
    const float u4 = static_cast<float>(std::rand()) / 32767.0f;
    std::srand(3);
    CRandomBlur first(&Device(), m_pDot, kSize, kSize, 0, true);
    ASSERT_EQ(g_RandomBlurOffsets.size(), 10000u);
    EXPECT_FLOAT_EQ(g_RandomBlurOffsets[0].y, std::cos(6.2831855f * u2) * std::sqrt(-2.0f * std::log(u1)));
    EXPECT_FLOAT_EQ(g_RandomBlurOffsets[0].x, std::cos(6.2831855f * u4) * std::sqrt(-2.0f * std::log(u3)));
    first.SetBlurParams(2, 4, 0.01f);
    const D3DXVECTOR2 before = first.GetSampleOffset(1, 2);

    // A new seed and a new blur refill the one shared table, so the first blur's offsets change as
    // well.
    std::srand(11);
    CRandomBlur second(&Device(), m_pDot, kSize, kSize, 0, true);
    second.SetBlurParams(2, 4, 0.01f);
    EXPECT_EQ(g_RandomBlurOffsets.size(), 10000u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(first.GetSampleOffset(1, k), second.GetSampleOffset(1, k)) << "both read the latest table";
    }
    EXPECT_NE(first.GetSampleOffset(1, 2), before);

    double sumSquares = 0.0;
    for (const D3DXVECTOR2& offset : g_RandomBlurOffsets)
        sumSquares += offset.x * offset.x + offset.y * offset.y;
    // Two coordinates per entry give 20000 values, whose mean square is near 1 for standard normal
    // values.
    EXPECT_NEAR(sumSquares / 20000.0, 1.0, 0.05) << "standard normal coordinates";
}

TEST_F(RandomBlurTest, ADotSpreadsIntoASoftSpotCentredOnItWithItsBrightness)
{
    // A fixed seed keeps the random offsets, and so the expected pixels, the same on every run.
    std::srand(1);
    CRandomBlur blur(&Device(), m_pDot, kSize, kSize, 0, true);
    // A radius of 1.5 texels, given in texture units.
    blur.SetBlurParams(5, 4, 1.5f / kSize);
    // Sampler states are pushed before and popped after, so linear filtering does not carry over
    // to later tests.
    Manager().PushStates();
    LinearFiltering();
    IDirect3DTexture9* result = blur.Render();
    Manager().PopStates();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(D3DXSaveTextureToFileA("blurred_dot.png", D3DXIFF_PNG, result, nullptr), D3D_OK);

    const std::vector<std::uint32_t> pixels = Pixels(result);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    double total = 0.0, sumX = 0.0, sumY = 0.0;
    int brightest = 0, lit = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const std::uint32_t pixel = pixels[y * kSize + x];
            const int red = Channel(pixel, 2);
            // Blue equals red in every pixel, since only grey is blurred, and alpha stays at 255.
            EXPECT_EQ(Channel(pixel, 0), red) << "grey stays grey";
            EXPECT_EQ(Channel(pixel, 3), 255) << "the target's alpha stays opaque";
            total += red;
            sumX += red * static_cast<double>(x);
            sumY += red * static_cast<double>(y);
            brightest = std::max(brightest, red);
            lit += red > 0 ? 1 : 0;
            // Every pixel more than 16 texels from the dot on either axis must stay black.
            if (std::abs(static_cast<int>(x) - static_cast<int>(kDotX)) > 16 ||
                std::abs(static_cast<int>(y) - static_cast<int>(kDotY)) > 16) {
                EXPECT_EQ(red, 0) << x << ", " << y << " is far from the dot";
            }
        }
    EXPECT_LT(brightest, 128) << "the dot is spread";
    EXPECT_GT(lit, 9) << "over more than a 3 x 3 block";
    // The summed red stays near 255, the single white texel's brightness, within 20% for the
    // rounding after each 8-bit pass.
    EXPECT_NEAR(total, 255.0, 255.0 * 0.2) << "the brightness is kept within the rounding of 8-bit passes";
    ASSERT_GT(total, 0.0);
    // The brightness-weighted centre lies within 0.75 texel of (32, 24).
    EXPECT_NEAR(sumX / total, kDotX, 0.75) << "centred on the dot";
    EXPECT_NEAR(sumY / total, kDotY, 0.75);
}

TEST_F(RandomBlurTest, ARadiusNearZeroCopiesTheInputExactly)
{
    std::vector<std::uint32_t> pattern(kSize * kSize);
    // Neighbouring texels differ in every channel, so any blending between neighbours would change
    // the result.
    for (UINT i = 0; i < pattern.size(); ++i)
        pattern[i] = 0xFF000000 | ((i * 37u) & 0xFF) << 16 | ((i * 11u) & 0xFF) << 8 | ((i / kSize) * 4u & 0xFF);
    IDirect3DTexture9* source = MakeTexture(kSize, kSize, pattern);
    ASSERT_NE(source, nullptr);
    CRandomBlur blur(&Device(), source, kSize, kSize, 0, true);
    // Total 2 gives 2 passes of 1 sample at radius 0.000001, far below a texel, so with the
    // half-texel shift each sample lands on a texel centre even under linear filtering.
    blur.SetTotalBlur(2);
    Manager().PushStates();
    LinearFiltering();
    IDirect3DTexture9* result = blur.Render();
    Manager().PopStates();
    ASSERT_NE(result, nullptr);
    // The result is a drawn target rather than the source itself, so the exact match checks the
    // passes.
    EXPECT_NE(result, source) << "two passes of one sample are drawn";
    EXPECT_EQ(Pixels(result), pattern);
    source->Release();
}

TEST_F(RandomBlurTest, TargetsComeBackAfterAResetWithTheirSizeAndFormat)
{
    CRandomBlur blur(&Device(), m_pDot, 32, 32, 0, true);
    blur.SetTotalBlur(10);
    ASSERT_NE(blur.Render(), nullptr);
    ASSERT_NE(blur.GetTarget(0)->CurrentTexture(), nullptr);
    // The scene is ended before the reset and opened again, so TearDown's EndScene stays paired.
    Real()->EndScene();
    ASSERT_TRUE(ResetThroughManager());
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    // CurrentTexture does not create a texture, so after the reset both targets report none until
    // asked for one.
    EXPECT_EQ(blur.GetTarget(0)->CurrentTexture(), nullptr) << "released before the reset";
    EXPECT_EQ(blur.GetTarget(1)->CurrentTexture(), nullptr);
    // Made at first use. Not drawn here: after a reset, Wine 8 ends the process with a crash at
    // exit once a texture was drawn into with no depth surface while another target texture was
    // sampled (as a blur pass does), though every test passes.
    for (int index = 0; index < 2; ++index) {
        // GetTexture makes the texture at first use, in the default pool with the blur's 32 x 32
        // size and the source's format.
        IDirect3DTexture9* texture = blur.GetTarget(index)->GetTexture();
        ASSERT_NE(texture, nullptr) << "target " << index;
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 32u) << "target " << index;
        EXPECT_EQ(desc.Height, 32u) << "target " << index;
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8) << "target " << index;
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT) << "target " << index;
    }
}

} // namespace
