/*
 * Tests the screen helpers used around render targets, mostly on the recording test device with
 * pixels read back. Textured rectangles are drawn plain or blended, the texture factor sent for
 * each blend pair is read from the call records, and device states must match before and after
 * drawing. A quad drawn from shared vertex and index buffer pools is checked through repeated
 * buffer creation failures and its recovery. Gamma ramp curves, screen projection, fog state, D3DX
 * buffer text, format names, the framework clock, texture loading from storage with its memory
 * tally, a combined picture saved as PNG and a system-memory copy of the back buffer are each
 * checked by direct expectation.
 */
#include "D3DFormatName.h"
#include "DXUtil.h"
#include "DeviceStates.h"
#include "Engine/BufferManager.h"
#include "Engine/GlobalTimer.h"
#include "Engine/VideoMemorySize.h"
#include "FogSettings.h"
#include "RenderToTexture/RenderToTexture.h"
#include "ShortBuffer.h"
#include "StorageFolder.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using Pixels32 = std::vector<std::uint32_t>;

// A render-target surface made render target 0 (with its full viewport) for the test's
// life; the fixture puts the back buffer back.
class Canvas
{
public:
    // Setting render target 0 also resets the viewport to the whole surface, so drawing covers all
    // size × size pixels.
    Canvas(IDirect3DDevice9* device, UINT size, D3DCOLOR clear) : m_nSize(size)
    {
        m_pSurface = SharedRealDevice().CreateRenderTarget(size, size, D3DFMT_A8R8G8B8);
        device->SetRenderTarget(0, m_pSurface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    }
    ~Canvas()
    {
        // Releases only the test's own reference; the surface stays bound until the fixture
        // rebinds the back buffer.
        if (m_pSurface)
            m_pSurface->Release();
    }
    Pixels32 Read() { return SharedRealDevice().ReadPixels(m_pSurface); }
    // Assumes ReadPixels returns tightly packed rows of m_nSize pixels each.
    std::uint32_t At(const Pixels32& pixels, UINT x, UINT y) const { return pixels[y * m_nSize + x]; }

private:
    IDirect3DSurface9* m_pSurface;
    UINT m_nSize;
};

class ScreenHelpers : public DeviceTest
{
protected:
    // DrawTexturedRect and DrawTexturedRectBlended draw inside a BeginScene/EndScene pair, which
    // these wrappers supply.
    void Draw(const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha, D3DBLEND source, D3DBLEND destination,
              bool blend, D3DCOLOR colour = 0xFFFFFFFF)
    {
        Real()->BeginScene();
        DrawTexturedRect(&Device(), rect, texture, alpha, source, destination, blend, colour);
        Real()->EndScene();
    }
    void DrawBlended(const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha, bool additive)
    {
        Real()->BeginScene();
        DrawTexturedRectBlended(&Device(), rect, texture, alpha, additive, true, 0xFFFFFFFF);
        Real()->EndScene();
    }
};

// 4 × 4 texels, each a different opaque colour.
Pixels32 PatternTexels()
{
    Pixels32 texels;
    for (std::uint32_t i = 0; i < 16; ++i)
        texels.push_back(0xFF000000u | (i * 16u << 16) | ((255u - i * 16u) << 8) | (i * 5u));
    return texels;
}

TEST_F(ScreenHelpers, RectangleShowsEveryTexelOnItsPixel)
{
    const Pixels32 texels = PatternTexels();
    IDirect3DTexture9* texture = MakeTexture(4, 4, texels);
    ASSERT_NE(texture, nullptr);
    Canvas canvas(Real(), 16, 0xFF102030);
    // The 4 × 4 rectangle maps each texel to one pixel, and ONE/ZERO without blending copies
    // texels exactly.
    Draw({5, 6, 9, 10}, texture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false);
    const Pixels32 pixels = canvas.Read();
    for (UINT y = 0; y < 16; ++y) {
        for (UINT x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x < 9 && y >= 6 && y < 10;
            const std::uint32_t expected = inside ? texels[(y - 6) * 4 + (x - 5)] : 0xFF102030u;
            ASSERT_EQ(canvas.At(pixels, x, y), expected) << x << ", " << y;
        }
    }
    texture->Release();
}

TEST_F(ScreenHelpers, BlendedRectangleMixesOrAddsByAlpha)
{
    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFC08040});
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        BYTE alpha;
        bool additive;
    };
    // Alpha and mode vary against a fixed texel 0xFFC08040 over 0xFF2060A0.
    const Case cases[] = {{255, false}, {128, false}, {0, false}, {128, true}, {255, true}};
    for (const Case& c : cases) {
        Canvas canvas(Real(), 8, 0xFF2060A0);
        DrawBlended({0, 0, 8, 8}, texture, c.alpha, c.additive);
        const std::uint32_t pixel = canvas.At(canvas.Read(), 4, 4);
        const double a = c.alpha / 255.0;
        const int source[3] = {0x40, 0x80, 0xC0};      // blue, green, red
        const int destination[3] = {0xA0, 0x60, 0x20}; // blue, green, red
        for (int channel = 0; channel < 3; ++channel) {
            // Blended gives s·a + d·(1 − a), additive s·a + d; for alpha 128 blended blue, 0x40 ×
            // 0.502 + 0xA0 × 0.498 ≈ 111.8.
            double expected = source[channel] * a + destination[channel] * (c.additive ? 1.0 : 1.0 - a);
            expected = expected > 255.0 ? 255.0 : expected;
            // A tolerance of 1 covers the device's rounding; Channel index 0 is the lowest byte,
            // blue.
            EXPECT_NEAR(Channel(pixel, channel), expected, 1.0)
                << "alpha " << int(c.alpha) << (c.additive ? " additive" : " blended") << ", channel " << channel;
        }
    }
    texture->Release();
}

TEST_F(ScreenHelpers, MultiplyPairFadesTowardsGrey)
{
    // The texture factor of the multiply pair carries 127 in each colour byte; every other
    // pair carries only the alpha.
    struct Case
    {
        D3DBLEND source, destination;
        BYTE alpha;
        DWORD factor;
    };
    const Case cases[] = {
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, 0x007F7F7F},
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 255, 0xFF7F7F7F},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 255, 0xFF000000},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0x00000000},
        {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR, 200, 0xC8000000},
    };
    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFFFFFFF});
    for (const Case& c : cases) {
        Device().ClearRecords();
        Canvas canvas(Real(), 8, 0xFF808080);
        Draw({0, 0, 8, 8}, texture, c.alpha, c.source, c.destination, true);
        bool found = false;
        for (const RecordingDevice::Record& record : Device().Records()) {
            // Only the first texture-factor render state of each draw is checked, and found makes
            // sure one was sent at all.
            if (record.call == Call::SetRenderState && record.type == D3DRS_TEXTUREFACTOR) {
                EXPECT_EQ(record.value, c.factor) << c.source << "/" << c.destination << " alpha " << int(c.alpha);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found);
    }

    // 2 × texture × target: white doubles the grey target at full alpha, and leaves it
    // (almost) as it was at alpha 0.
    for (BYTE alpha : {BYTE(255), BYTE(0)}) {
        Canvas canvas(Real(), 8, 0xFF606060);
        Draw({0, 0, 8, 8}, texture, alpha, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true);
        const std::uint32_t pixel = canvas.At(canvas.Read(), 3, 3);
        // The multiply pair gives 2 × source × target; at alpha 0 the white texel fades to
        // 127/255, so 0x60 × 2 × 127 / 255 ≈ 95.6, while at 255 it doubles 0x60 to 0xC0.
        const double expected = alpha == 255 ? 0xC0 : 0x60 * 2 * 127 / 255.0;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(pixel, channel), expected, 1.0) << "alpha " << int(alpha);
    }
    texture->Release();
}

TEST_F(ScreenHelpers, RectangleLeavesEveryStateAsItFoundIt)
{
    // The cache first learns what the device really holds.
    TeachCacheTheDeviceStates();

    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFFFFFFF});
    for (D3DBLEND destination : {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA}) {
        // States are read from the device itself, not the cache, so any change the cache failed to
        // undo would show.
        const DeviceStates before = DeviceStates::Read(Real());
        Device().ClearRecords();
        Draw({0, 0, 8, 8}, texture, 100, destination == D3DBLEND_SRCCOLOR ? D3DBLEND_DESTCOLOR : D3DBLEND_SRCALPHA,
             destination, true);
        // At least one render state must be sent, so an equal before and after cannot come from a
        // draw that set nothing.
        EXPECT_GT(Count(Call::SetRenderState), 0u);
        const DeviceStates after = DeviceStates::Read(Real());
        EXPECT_EQ(after.render, before.render);
        EXPECT_EQ(after.stage, before.stage);
        EXPECT_EQ(after.sampler, before.sampler);
        // A save level of 0 means every push during the draw was matched by a pop.
        EXPECT_EQ(Manager().GetSaveLevel(), 0);
    }
    texture->Release();
}

TEST_F(ScreenHelpers, QuadCoversTheTargetFromPooledBuffers)
{
    Pixels32 texels;
    for (std::uint32_t i = 0; i < 64; ++i)
        texels.push_back(0xFF000000u | (i << 18) | (i << 2));
    IDirect3DTexture9* texture = MakeTexture(8, 8, texels);
    for (int round = 0; round < 2; ++round) {
        Canvas canvas(Real(), 8, 0xFF00FF00);
        Manager().PushStates();
        Real()->BeginScene();
        DXUtil::DrwaRect(&Device(), 8, 8, texture);
        Real()->EndScene();
        Manager().PopStates();
        // The 8 × 8 texture over the 8 × 8 canvas must reproduce every texel on its pixel.
        EXPECT_EQ(canvas.Read(), texels) << "round " << round;
        ASSERT_NE(CVertexBufferManager::CurrentInstance(), nullptr);
        ASSERT_EQ(CVertexBufferManager::CurrentInstance()->GetSharedBufferCount(), 1u);
        EXPECT_EQ(CIndexBufferManager::CurrentInstance()->GetSharedBufferCount(), 1u);
        // The pools go away (as at the end of a run); the next call makes its buffers again.
        CVertexBufferManager::SetInstance(nullptr);
        CIndexBufferManager::SetInstance(nullptr);
    }
    // A call with no device comes after the pools are gone; the test only requires it to return.
    DXUtil::DrwaRect(nullptr, 8, 8, texture);
    texture->Release();
}

// The number of log messages that contain the text.
size_t CountMessages(const LogWatch& log, const std::string& text)
{
    size_t count = 0;
    // A message that contains the text counts once, however often the text appears in it.
    for (const std::string& message : log.Messages())
        if (message.find(text) != std::string::npos)
            ++count;
    return count;
}

TEST_F(ScreenHelpers, AQuadWhoseBufferCannotBeMadeWaitsForItWithoutMakingMoreRanges)
{
    // Out of video memory for a while: each call tries the one buffer once more and logs once;
    // the ranges stay the two the quad needs.
    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFFFFFFF});
    Canvas canvas(Real(), 8, 0xFF00FF00);
    constexpr unsigned kFailures = 40;
    // The next 40 vertex-buffer creations fail, one for each draw below.
    Device().ScriptResult(Call::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY, kFailures);
    LogWatch log;
    Manager().PushStates();
    Real()->BeginScene();
    for (unsigned i = 0; i < kFailures; ++i)
        DXUtil::DrwaRect(&Device(), 8, 8, texture);
    Real()->EndScene();
    Manager().PopStates();
    // Each draw tries exactly one creation and logs one failure, rather than retrying in a loop.
    EXPECT_EQ(Count(Call::CreateVertexBuffer), kFailures);
    EXPECT_EQ(CountMessages(log, "FAILED to create buffer"), kFailures);
    const CVertexBufferManager& pool = *CVertexBufferManager::CurrentInstance();
    ASSERT_EQ(pool.GetSharedBufferCount(), 1u);
    // The pool keeps one buffer with one entry whose needed size is the quad's four vertices of 24
    // bytes, 96 bytes, however many draws failed.
    EXPECT_EQ(pool.GetSharedBuffer(0).GetNeededSize(), 4u * 24u);
    EXPECT_EQ(pool.GetSharedBuffer(0).GetEntryCount(), 1u);
    // No buffer means nothing is drawn, so the canvas keeps its green.
    EXPECT_EQ(canvas.At(canvas.Read(), 3, 3), 0xFF00FF00u);

    // Memory again: one buffer of the usual size, and the quad shows.
    Device().ClearRecords();
    Manager().PushStates();
    Real()->BeginScene();
    DXUtil::DrwaRect(&Device(), 8, 8, texture);
    Real()->EndScene();
    Manager().PopStates();
    ASSERT_EQ(Count(Call::CreateVertexBuffer), 1u);
    for (const RecordingDevice::Record& record : Device().Records()) {
        if (record.call == Call::CreateVertexBuffer) {
            // When memory is back, the buffer is made at its usual size, 5000 vertices of 24 bytes
            // = 120000 bytes.
            EXPECT_EQ(record.value, 5000u * 24u);
        }
    }
    EXPECT_EQ(pool.GetSharedBuffer(0).GetAllocatedSize(), 5000u * 24u);
    EXPECT_EQ(canvas.At(canvas.Read(), 3, 3), 0xFFFFFFFFu);
    texture->Release();
}

D3DGAMMARAMP RampOf(WORD (*entry)(int))
{
    // All three channels get the same 256 entries.
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry(i);
    return ramp;
}

TEST(GammaRamp, ScaleOneGivesEachSavedLevelTimes256)
{
    struct Case
    {
        const char* name;
        D3DGAMMARAMP saved;
    };
    const Case cases[] = {
        {"linear k x 257", RampOf([](int k) { return static_cast<WORD>(k * 257); })},
        {"k x 256", RampOf([](int k) { return static_cast<WORD>(k * 256); })},
        {"k x 256 + 200", RampOf([](int k) { return static_cast<WORD>(k * 256 + 200); })},
    };
    for (const Case& c : cases) {
        D3DGAMMARAMP result;
        ComputeGammaRamp(c.saved, GammaScaleCurve, 1.0, &result);
        for (int i = 0; i < 256; ++i) {
            // At scale 1, entries 0 and 1 are kept from the saved ramp and every later entry i
            // becomes i × 256, whatever the saved ramp held; for k × 256 + 200, entry 5 gives
            // 1280, not 1480.
            const WORD expected = i < 2 ? c.saved.red[i] : static_cast<WORD>(i * 256);
            ASSERT_EQ(result.red[i], expected) << c.name << ", entry " << i;
            ASSERT_EQ(result.green[i], expected) << c.name << ", entry " << i;
            ASSERT_EQ(result.blue[i], expected) << c.name << ", entry " << i;
        }
    }
}

TEST(GammaRamp, AnyRampStaysOrderedUnderBothCurves)
{
    // A ramp that is not linear (a display gamma of its own) keeps its order and its ends.
    const D3DGAMMARAMP saved =
        RampOf([](int k) { return static_cast<WORD>(std::pow(k / 255.0, 0.8) * 65535.0); });
    for (double gamma : {0.5, 0.9, 1.5, 2.2}) {
        D3DGAMMARAMP result;
        // Gammas below 1 use the scale curve and the rest the power curve.
        ComputeGammaRamp(saved, gamma < 1.0 ? GammaScaleCurve : GammaPowerCurve, gamma, &result);
        // The check starts by comparing entry 3 with entry 2, leaving out the entries kept from
        // the saved ramp.
        for (int i = 3; i < 256; ++i)
            ASSERT_GE(result.red[i], result.red[i - 1]) << gamma << ", entry " << i;
        // For scale 0.5 the top entry must reach at least 65280 × 0.5 − 1 = 32639; the power curve
        // keeps it at 65000 or above.
        EXPECT_GE(result.red[255], gamma < 1.0 ? 65280 * gamma - 1 : 65000) << gamma;
    }
}

TEST(GammaRamp, CurvesKeepTheirEnds)
{
    for (double gamma : {0.3, 1.0, 1.8, 3.0}) {
        EXPECT_EQ(GammaPowerCurve(0, gamma), 0) << gamma;
        EXPECT_EQ(GammaPowerCurve(65535, gamma), 65535) << gamma;
    }
    EXPECT_EQ(GammaScaleCurve(1000, 0.5), 500);
    EXPECT_EQ(GammaScaleCurve(65535, 0.9), 58981); // 58981.5, truncated
    EXPECT_EQ(GammaPowerCurve(16384, 2.0), 32767);  // sqrt(0.25002) × 65535, truncated
}

// The recording device with the gamma ramp of a display that cannot report one (Wine's
// under Xvfb leaves the caller's record untouched): the ramps set are kept for the test.
class GammaDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    // Every set must go to swap chain 0 without calibration; each ramp is copied so the test can
    // compare it later.
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        EXPECT_EQ(swapChain, 0u);
        EXPECT_EQ(flags, DWORD(D3DSGR_NO_CALIBRATION));
        set.push_back(*ramp);
    }
    // Only counts reads, leaving the caller's record as it was.
    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP*) override { ++reads; }

    std::vector<D3DGAMMARAMP> set;
    int reads = 0;
};

// The red channel as a vector lets gtest compare and print all 256 entries.
std::vector<WORD> Channel0(const D3DGAMMARAMP& ramp)
{
    return std::vector<WORD>(ramp.red, ramp.red + 256);
}

TEST_F(ScreenHelpers, GammaRampReachesTheDeviceFromTheRampSavedFirst)
{
    GammaDevice device(Real());
    const D3DGAMMARAMP linear = RampOf([](int k) { return static_cast<WORD>(k * 257); });
    ApplyGammaRamp(&device, GammaScaleCurve, 0.5);
    ApplyGammaRamp(&device, GammaPowerCurve, 2.2);
    ASSERT_EQ(device.set.size(), 2u);
    // Two applications with a single read show the saved ramp is read once and reused.
    EXPECT_EQ(device.reads, 1);
    D3DGAMMARAMP expected;
    // The expected ramps start from the linear k × 257 ramp, which is what the saved ramp must
    // hold when the device leaves the read record untouched.
    ComputeGammaRamp(linear, GammaScaleCurve, 0.5, &expected);
    EXPECT_EQ(Channel0(device.set[0]), Channel0(expected));
    // Entry 128 at scale 1 is 128 × 256 = 32768; halved it is 16384 = 128 × 128.
    EXPECT_EQ(device.set[0].blue[128], 128 * 128);
    ComputeGammaRamp(linear, GammaPowerCurve, 2.2, &expected);
    EXPECT_EQ(Channel0(device.set[1]), Channel0(expected));
}

TEST_F(ScreenHelpers, ProjectionGivesViewportPixels)
{
    D3DXMATRIX view;
    D3DXMATRIX projection;
    const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.0f, 1.0f, 100.0f);
    Manager().SetTransform(D3DTS_VIEW, &view);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);

    D3DXVECTOR3 out;
    const D3DXVECTOR3 onAxis(0.0f, 0.0f, 25.0f);
    // The point on the view axis 35 units ahead of the eye lands at the viewport's centre with a
    // positive depth; a point behind the eye gives a negative depth.
    EXPECT_EQ(ProjectToScreen(&out, &onAxis), &out);
    EXPECT_NEAR(out.x, kScreenSize / 2.0f, 1e-3f);
    EXPECT_NEAR(out.y, kScreenSize / 2.0f, 1e-3f);
    EXPECT_GT(out.z, 0.0f);
    const D3DXVECTOR3 behind(0.0f, 0.0f, -20.0f);
    ProjectToScreen(&out, &behind);
    EXPECT_LT(out.z, 0.0f);

    // Orthographic 2 × 2 view: (0.5, 0.5) lies three quarters across and a quarter down;
    // the viewport's origin is not added.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 0.0f, 10.0f);
    Manager().SetTransform(D3DTS_VIEW, &identity);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);
    const D3DVIEWPORT9 offset = {10, 20, 200, 100, 0.0f, 1.0f};
    Real()->SetViewport(&offset);
    const D3DXVECTOR3 corner(0.5f, 0.5f, 5.0f);
    ProjectToScreen(&out, &corner);
    // The 2 × 2 orthographic view maps x 0.5 to (0.5 + 1) / 2 × 200 = 150 and y 0.5 to (1 − 0.5) /
    // 2 × 100 = 25, and z 5 in 0..10 to 0.5; the viewport's X 10 and Y 20 are not added.
    EXPECT_NEAR(out.x, 150.0f, 1e-3f);
    EXPECT_NEAR(out.y, 25.0f, 1e-3f);
    EXPECT_NEAR(out.z, 0.5f, 1e-5f);
}

DWORD Bits(float value)
{
    DWORD bits;
    // Float render states hold the float's bit pattern in a DWORD, so expected values are compared
    // as bits.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST_F(ScreenHelpers, FogSettingsReachTheCache)
{
    FogSettings linear;
    linear.colour = 0xFF336699;
    linear.mode = D3DFOG_LINEAR;
    linear.rangeFog = TRUE;
    linear.start = 5.0f;
    linear.end = 50.0f;
    linear.density = 0.25f;
    linear.Apply();
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), TRUE);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGCOLOR), 0xFF336699u);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGSTART), Bits(5.0f));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGEND), Bits(50.0f));
    // In linear mode the density is not sent, so the cache keeps its earlier 1.0.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGDENSITY), Bits(1.0f)); // untouched
    EXPECT_EQ(Manager().GetRenderState(D3DRS_RANGEFOGENABLE), TRUE);

    // Range fog is never switched off here; without fog the density still goes out.
    FogSettings none;
    none.density = 0.25f;
    // Fog off still sends the density, and range fog keeps the TRUE set by the linear settings.
    none.Apply();
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), FALSE);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_NONE));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGDENSITY), Bits(0.25f));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_RANGEFOGENABLE), TRUE);

    FogSettings table;
    table.mode = D3DFOG_EXP2;
    table.density = 0.5f;
    // ApplyTable sets the table mode state instead of the vertex mode state.
    table.ApplyTable();
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), TRUE);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_EXP2));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGDENSITY), Bits(0.5f));
}

TEST(D3DXBufferText, TakesTheBytesUpToTheBuffersSizeOrItsFirstZero)
{
    struct Case
    {
        const char* rule;
        std::string text;
        std::string beyond;
        std::string expected;
    };
    const Case cases[] = {
        {"no closing zero: nothing past the size", "(3): error X1: bad", "STRAY BYTES", "(3): error X1: bad"},
        {"a closing zero inside the size is not text", std::string("(3): error\0", 11), "STRAY", "(3): error"},
        {"an empty buffer", "", "STRAY", ""},
    };
    for (const Case& c : cases) {
        ShortBuffer buffer(c.text, c.beyond);
        EXPECT_EQ(D3DXBufferText(&buffer), c.expected) << c.rule;
        // Reading the text must not change the buffer's reference count.
        EXPECT_EQ(buffer.References(), 1u) << c.rule << ": the caller keeps its reference";
    }
    // A null buffer gives an empty string.
    EXPECT_EQ(D3DXBufferText(nullptr), "");
}

TEST(FormatNames, NamedFormatsAndTheRest)
{
    const std::pair<D3DFORMAT, const char*> cases[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"},
        {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_A2R10G10B10, "UNKNOWN FORMAT"},
        {D3DFMT_G16R16, "UNKNOWN FORMAT"},
        {D3DFMT_D24FS8, "UNKNOWN FORMAT"},
        {static_cast<D3DFORMAT>(12345), "UNKNOWN FORMAT"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetD3DFormatName(c.first), c.second) << c.first;
}

TEST(FrameworkClock, StopsStartsAndIgnoresASecondStart)
{
    // The testing-mode clock: every Update moves it by its step, nothing else does.
    ASSERT_TRUE(IsDebugTime());
    CTimer* clock = GetGlobalTimer();
    auto advance = [clock](float seconds) {
        // Speed is used as the step each Update moves the testing clock.
        clock->SetSpeed(seconds);
        clock->Update();
    };
    clock->SetTime(0.0f);

    // Stopped at the clock's very start: the stop still holds.
    EXPECT_EQ(FrameworkTimer(kFrameworkTimerStop), 0.0f);
    advance(2.0f);
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 0.0f);
    EXPECT_EQ(FrameworkTimer(kFrameworkTimerStart), 0.0f);
    advance(3.0f);
    // After the start, only the 3 s step counts.
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 3.0f);

    // Stop, 2 s pass, start: those 2 s do not count.
    FrameworkTimer(kFrameworkTimerStop);
    advance(2.0f);
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 3.0f);
    FrameworkTimer(kFrameworkTimerStart);
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 3.0f);
    advance(1.5f);
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 4.5f);

    // A start while running changes nothing.
    FrameworkTimer(kFrameworkTimerStart);
    EXPECT_FLOAT_EQ(FrameworkTimer(kFrameworkTimerAppTime), 4.5f);

    // Commands the clock does not handle return −1.
    for (int command : {0, 3, 4, 6})
        EXPECT_EQ(FrameworkTimer(command), -1.0f) << command;
}

// An uncompressed A8R8G8B8 DDS file of one level, of one colour: a plain texture or a cube
// with all six faces.
std::string DdsFile(std::uint32_t width, std::uint32_t height, bool cube, std::uint32_t colour)
{
    // 32 words = the 4-byte magic plus the 124-byte header, 128 bytes before the texels.
    std::uint32_t header[32] = {};
    header[0] = 0x20534444;                  // "DDS "
    header[1] = 124;                         // header size
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000;    // caps, height, width, pixel format
    header[3] = height;
    header[4] = width;
    header[19] = 32;                         // pixel format size
    header[20] = 0x41;                       // RGB with alpha
    header[22] = 32;                         // bits per pixel
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = cube ? 0x1008 : 0x1000;     // texture, complex for a cube
    header[28] = cube ? 0xFE00 : 0;          // cube map with all six faces
    std::string bytes(reinterpret_cast<const char*>(header), sizeof(header));
    // A cube stores six faces of width × height texels; each texel is the colour's four bytes as
    // held in memory.
    const std::uint32_t texels = width * height * (cube ? 6 : 1);
    for (std::uint32_t i = 0; i < texels; ++i)
        bytes.append(reinterpret_cast<const char*>(&colour), sizeof(colour));
    return bytes;
}

TEST_F(ScreenHelpers, TexturesComeFromTheStorageAndAreCounted)
{
    StorageFolder folder;
    folder.Write("Plain.dds", DdsFile(8, 4, false, 0xFF40C080));
    folder.Write("Sky.dds", DdsFile(16, 16, true, 0xFF102030));

    const DWORD before = Manager().GetVideoMemoryAccount().loadedTextures;
    // The lowercase name still finds Plain.dds, and the loaded-texture tally grows by the
    // texture's memory size.
    IDirect3DTexture9* texture = CreateTextureFromStorage("plain.DDS");
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures, before + TextureMemorySize(texture));
    texture->Release();

    const DWORD afterPlain = Manager().GetVideoMemoryAccount().loadedTextures;
    IDirect3DCubeTexture9* loadedCube = CreateCubeTextureFromStorage("Sky.dds");
    ASSERT_NE(loadedCube, nullptr);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures, afterPlain + CubeTextureMemorySize(loadedCube));
    loadedCube->Release();

    D3DXIMAGE_INFO info = {};
    // The Ex loader reports the file's width of 8 in info while the texture made from it is 512 ×
    // 256.
    texture = CreateTextureFromStorageEx("Plain.dds", &info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.Width, 8u);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    texture->Release();

    const DWORD loaded = Manager().GetVideoMemoryAccount().loadedTextures;
    folder.Write("Broken.dds", "not an image");
    // Missing or unreadable files give null and leave the loaded-texture tally unchanged.
    EXPECT_EQ(CreateTextureFromStorage("Missing.dds"), nullptr);
    EXPECT_EQ(CreateTextureFromStorage("Broken.dds"), nullptr);
    EXPECT_EQ(CreateCubeTextureFromStorage("Missing.dds"), nullptr);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures, loaded);
}

TEST_F(ScreenHelpers, PictureOfARenderTargetDrawnWithBothRectangleKinds)
{
    // The pattern: a render target cleared in four coloured quarters with a checker texture
    // drawn over its middle.
    CRenderToTexture target;
    ASSERT_EQ(target.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    Pixels32 checker;
    for (int i = 0; i < 64; ++i)
        checker.push_back(((i / 8 + i % 8) % 2) ? 0xFFFFFFFF : 0xFF000000);
    IDirect3DTexture9* checkerTexture = MakeTexture(8, 8, checker);
    target.SetClearColor(D3DXCOLOR(0.1f, 0.1f, 0.1f, 1.0f));
    ASSERT_EQ(target.Begin(true), D3D_OK);
    const D3DCOLOR quarters[4] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040};
    for (int q = 0; q < 4; ++q) {
        // q 0..3 fill the top-left, top-right, bottom-left and bottom-right 32 × 32 quarters.
        const D3DRECT rect = {(q % 2) * 32, (q / 2) * 32, (q % 2) * 32 + 32, (q / 2) * 32 + 32};
        Real()->Clear(1, &rect, D3DCLEAR_TARGET, quarters[q], 1.0f, 0);
    }
    Draw({16, 16, 48, 48}, checkerTexture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false);
    ASSERT_EQ(target.End(), D3D_OK);

    // On the screen: the pattern opaque on the left (DrawTexturedRect), alpha-blended at
    // half strength over a grey band at the top right and additive at the bottom right
    // (DrawTexturedRectBlended).
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    const D3DRECT band = {128, 0, 256, 128};
    Real()->Clear(1, &band, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    // The 64-texel target is stretched over 128 pixels, so screen (10, 74) shows target texel (5,
    // 5) in the top-left red quarter.
    Draw({0, 64, 128, 192}, target.GetTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false);
    DrawBlended({160, 32, 224, 96}, target.GetTexture(), 128, false);
    // Additive over 0x202020: blue 0x40 + 0x20 = 0x60, while red 0xE0 + 0x20 = 0x100 saturates at
    // 0xFF.
    DrawBlended({160, 160, 224, 224}, target.GetTexture(), 255, true);

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const Pixels32 screen = Pixels(backBuffer);
    ASSERT_EQ(screen.size(), size_t(kScreenSize) * kScreenSize);
    auto at = [&screen](int x, int y) { return screen[y * kScreenSize + x] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 74), 0xE04040u);                 // top-left quarter, scaled 2x
    EXPECT_EQ(at(120, 184), 0xE0E040u);               // bottom-right quarter
    EXPECT_EQ(at(2, 2), 0x202020u);                   // untouched screen
    // Half-strength blend of the red 0xE0 over the grey 0x80 gives (0xE0 + 0x80) / 2.
    EXPECT_NEAR(Channel(at(165, 37), 2), (0xE0 + 0x80) / 2, 1); // blended red over grey
    EXPECT_EQ(Channel(at(220, 220), 0), 0x40 + 0x20); // additive blue over the screen
    EXPECT_EQ(Channel(at(220, 220), 2), 0xFF);        // additive red, saturated

    const std::string file = "rendertarget_picture.png";
    // The picture is written to the working directory as a PNG for inspection.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer->Release();
    checkerTexture->Release();
}

// The copy has the back buffer's size, format and pixels in system memory; a failing step
// returns its result and leaves no surface.
TEST_F(ScreenHelpers, BackBufferCopyHoldsItsPixelsInSystemMemory)
{
    const D3DRECT corner = {0, 0, 16, 8};
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    Real()->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFC08040, 1.0f, 0);

    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(CopyBackBufferToSystemMemory(&Device(), &copy, &desc), D3D_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(desc.Width, kScreenSize);
    EXPECT_EQ(desc.Height, kScreenSize);
    D3DSURFACE_DESC copyDesc = {};
    ASSERT_EQ(copy->GetDesc(&copyDesc), D3D_OK);
    EXPECT_EQ(copyDesc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(copyDesc.Format, desc.Format);
    EXPECT_EQ(copyDesc.Width, desc.Width);
    EXPECT_EQ(copyDesc.Height, desc.Height);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are Pitch bytes apart, which can be more than width × 4.
    const auto pixel = [&locked](UINT x, UINT y) {
        return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch)[x] &
               0xFFFFFF;
    };
    // (15, 7) is the last pixel inside the cleared corner and (16, 7) the first outside it.
    EXPECT_EQ(pixel(15, 7), 0xC08040u);
    EXPECT_EQ(pixel(16, 7), 0x336699u);
    EXPECT_EQ(pixel(kScreenSize - 1, kScreenSize - 1), 0x336699u);
    copy->UnlockRect();
    copy->Release();

    Device().ScriptResult(Call::CreateOffscreenPlainSurface, E_OUTOFMEMORY);
    // The two-argument form is used here; on failure it returns the failing result and leaves the
    // output null.
    EXPECT_EQ(CopyBackBufferToSystemMemory(&Device(), &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
    // A null device returns D3DERR_INVALIDCALL and no surface.
    EXPECT_EQ(CopyBackBufferToSystemMemory(nullptr, &copy), D3DERR_INVALIDCALL);
    EXPECT_EQ(copy, nullptr);
}

} // namespace
