/*
 * Tests CRenderToTexture against the recording test device, checking pixels read back from its
 * textures and the calls and log lines it produced. Init makes a colour texture and, when asked, a
 * depth buffer taken from a static cache shared by every target whose size and depth format match.
 * Begin binds the texture, depth buffer and a viewport of the target's size, with an optional
 * clear, and End puts the previous render target, depth surface and viewport back. A device reset
 * releases every surface and empties the cache, and the next Begin makes them again. The tests
 * also check the byte tallies kept for created textures and by CResourceManager.
 */
#include "Engine/VideoMemorySize.h"
#include "RenderToTexture/RenderToTexture.h"
#include "ResourceManager.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Call = RecordingDevice::Call;

// Vertex laid out for D3DFVF_XYZRHW | D3DFVF_DIFFUSE: a screen-space position with its reciprocal
// w, then a packed colour, in the order the FVF requires.
struct ColourVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// A flat quad of one colour at depth z over the rectangle, depth-tested (less or equal) but
// not written, so what the depth buffer holds decides whether it shows.
void DrawDepthTestedQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, float z,
                         D3DCOLOR colour)
{
    // Every cached state change sits between PushStates and PopStates, so the caller's render and
    // stage states come back once the quad is drawn.
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.PushStates();
    manager.SetRenderState(D3DRS_ZENABLE, TRUE);
    manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    manager.SetRenderState(D3DRS_LIGHTING, FALSE);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Colour and alpha both come from the vertex diffuse alone, so the quad shows its one colour
    // whatever texture stage 0 might sample.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift makes the edges
    // fall between pixels and the quad covers exactly the columns left..right-1 and rows
    // top..bottom-1. The strip order top-left, top-right, bottom-left, bottom-right gives its two
    // triangles.
    const ColourVertex quad[4] = {
        {left - 0.5f, top - 0.5f, z, 1.0f, colour},
        {right - 0.5f, top - 0.5f, z, 1.0f, colour},
        {left - 0.5f, bottom - 0.5f, z, 1.0f, colour},
        {right - 0.5f, bottom - 0.5f, z, 1.0f, colour},
    };
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex));
    device->EndScene();
    manager.PopStates();
}

// GetRenderTarget adds a reference, which is dropped at once because the pointer is only compared
// by identity; it stays valid while the device keeps the surface bound, and the caller must not
// release it.
IDirect3DSurface9* CurrentRenderTarget(IDirect3DDevice9* device)
{
    IDirect3DSurface9* surface = nullptr;
    device->GetRenderTarget(0, &surface);
    if (surface)
        surface->Release();
    return surface;
}

// Same pattern for the depth surface; the result is null when the device has none bound.
IDirect3DSurface9* CurrentDepth(IDirect3DDevice9* device)
{
    IDirect3DSurface9* surface = nullptr;
    device->GetDepthStencilSurface(&surface);
    if (surface)
        surface->Release();
    return surface;
}

class RenderTarget : public DeviceTest
{
protected:
    // The tests compare this value with byte sums such as 128 × 128 × 4, so it counts bytes, not
    // textures.
    DWORD CreatedTextures() { return Manager().GetVideoMemoryAccount().createdTextures; }
};

TEST_F(RenderTarget, IsDrawnIntoAndReadBackExactly)
{
    IDirect3DSurface9* backBuffer = CurrentRenderTarget(Real());
    IDirect3DSurface9* screenDepth = CurrentDepth(Real());
    CRenderToTexture target;
    // The arguments are the device, whether a depth buffer is wanted, width, height, colour format
    // and an optional external depth surface.
    ASSERT_EQ(target.Init(&Device(), true, 64, 32, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_TRUE(target.IsValid());
    EXPECT_EQ(target.GetWidth(), 64u);
    EXPECT_EQ(target.GetHeight(), 32u);

    // (1.2, 0.5, -1, 1): each channel clamped to 0..1, then rounded to 8 bits.
    target.SetClearColor(D3DXCOLOR(1.2f, 0.5f, -1.0f, 1.0f));
    // Begin(true) clears to the colour above: red 1.2 clamps to 255, green 0.5 × 255 = 127.5
    // rounds to 0x80, blue −1 clamps to 0, alpha 255, giving 0xFFFF8000.
    ASSERT_EQ(target.Begin(true), D3D_OK);
    EXPECT_NE(CurrentRenderTarget(Real()), backBuffer);
    D3DVIEWPORT9 viewport;
    Real()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 32u);
    // D3DRECT right and bottom are exclusive, so this clears columns 8..11 of rows 4..5, matching
    // inBlock below.
    const D3DRECT block = {8, 4, 12, 6};
    Real()->Clear(1, &block, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0);
    ASSERT_EQ(target.End(), D3D_OK);

    // End must restore all three: the back buffer, the screen's depth surface and the full-screen
    // viewport.
    EXPECT_EQ(CurrentRenderTarget(Real()), backBuffer);
    EXPECT_EQ(CurrentDepth(Real()), screenDepth);
    Real()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, kScreenSize);

    // Pixels returns the level's texels row by row with no padding, so texel (x, y) is at y × 64 +
    // x.
    const std::vector<std::uint32_t> pixels = Pixels(target.GetTexture());
    ASSERT_EQ(pixels.size(), 64u * 32u);
    for (UINT y = 0; y < 32; ++y) {
        for (UINT x = 0; x < 64; ++x) {
            const bool inBlock = x >= 8 && x < 12 && y >= 4 && y < 6;
            ASSERT_EQ(pixels[y * 64 + x], inBlock ? 0x80402010u : 0xFFFF8000u) << x << ", " << y;
        }
    }
}

TEST_F(RenderTarget, TargetsOfOneSizeAndFormatShareOneDepthBuffer)
{
    const DWORD before = CreatedTextures();
    // 128 × 128 texels at 4 bytes = 65536 bytes.
    const DWORD textureBytes = 128 * 128 * 4;
    const DWORD depthBytes = 128 * 128 * 4; // the screen's D24S8
    const DWORD accountBefore = CResourceManager::GetInstance()->GetTotal();

    CRenderToTexture first;
    ASSERT_EQ(first.Init(&Device(), true, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    EXPECT_EQ(CreatedTextures(), before + textureBytes + depthBytes);
    // Unlike the created-texture tally, the resource manager's total takes only the colour
    // texture, never the depth buffer.
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal(), accountBefore + textureBytes);

    LogWatch log;
    CRenderToTexture second;
    // Only the colour format differs; the depth buffer is looked up by size and depth format
    // (D24S8 for both), so it comes from the cache and no second depth surface is created.
    ASSERT_EQ(second.Init(&Device(), true, 128, 128, D3DFMT_X8R8G8B8, nullptr), D3D_OK);
    EXPECT_TRUE(log.Contains(" RenderToTexture:  creating depth buffer 128 x 128 x D3DFMT_D24S8... found in cache\n"))
        << log.Text();
    EXPECT_EQ(second.GetDepthSurface(), first.GetDepthSurface());
    EXPECT_EQ(Count(Call::CreateDepthStencilSurface), 1u);
    // The second target adds only its texture bytes, because the shared depth buffer was counted
    // once when first made.
    EXPECT_EQ(CreatedTextures(), before + 2 * textureBytes + depthBytes);
    EXPECT_EQ(CRenderToTexture::GetDepthBufferCacheSize(), 1u);

    CRenderToTexture otherSize;
    // A different size misses the cache, so a second depth buffer is made and the cache holds two
    // entries.
    ASSERT_EQ(otherSize.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    EXPECT_NE(otherSize.GetDepthSurface(), first.GetDepthSurface());
    EXPECT_EQ(CRenderToTexture::GetDepthBufferCacheSize(), 2u);

    // The shared surface is the one the depth test sees: writing depth 0 through the first
    // target hides a quad drawn through the second.
    first.SetClearColor(D3DXCOLOR(0, 0, 0, 1));
    ASSERT_EQ(first.Begin(true), D3D_OK);
    // Depth cleared to 0 through the first target lands in the shared surface.
    Real()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    ASSERT_EQ(first.End(), D3D_OK);
    // Begin(false) skips the clear, so the shared depth still holds 0 and the quad at z 0.5 fails
    // the less-or-equal test, leaving the centre texel black.
    ASSERT_EQ(second.Begin(false), D3D_OK);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawDepthTestedQuad(Real(), 0, 0, 128, 128, 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(second.End(), D3D_OK);
    // Alpha is masked off and only the RGB of the centre texel (64, 64) is checked.
    EXPECT_EQ(Pixels(second.GetTexture())[64 * 128 + 64] & 0xFFFFFF, 0u);
}

TEST_F(RenderTarget, SurfacesAreMadeAgainAfterARealReset)
{
    auto first = std::make_unique<CRenderToTexture>();
    auto second = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(first->Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(second->Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    const DWORD beforeReset = CreatedTextures();

    // After the reset the targets still report valid although their surfaces and the cached depth
    // buffer are gone.
    ASSERT_TRUE(ResetThroughManager());
    EXPECT_TRUE(first->IsValid());
    EXPECT_EQ(CRenderToTexture::GetDepthBufferCacheSize(), 0u);
    // What the reset released (two textures, the cached depth buffer) left the account.
    const DWORD before = CreatedTextures();
    // 3 × 64 × 64 × 4 = 49152 bytes: two 16384-byte textures and one shared depth buffer of the
    // same size.
    EXPECT_EQ(before, beforeReset - 3 * 64 * 64 * 4);
    // Records are cleared so the call count below sees only what happens after the reset.
    Device().ClearRecords();
    LogWatch log;
    first->SetClearColor(D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f));
    // Begin is where the released surfaces are made again; no other call is needed before drawing.
    ASSERT_EQ(first->Begin(true), D3D_OK);
    ASSERT_EQ(first->End(), D3D_OK);
    ASSERT_EQ(second->Begin(true), D3D_OK);
    ASSERT_EQ(second->End(), D3D_OK);
    // Two textures again, one depth buffer again: the second finds the first's in the cache.
    EXPECT_EQ(Count(Call::CreateDepthStencilSurface), 1u);
    EXPECT_TRUE(log.Contains("found in cache\n"));
    EXPECT_EQ(CreatedTextures(), before + 3 * 64 * 64 * 4);
    EXPECT_EQ(CreatedTextures(), beforeReset);
    EXPECT_EQ(first->GetDepthSurface(), second->GetDepthSurface());
    // The clear colour (0, 0, 1, 1) reads back as 0xFF0000FF in A8R8G8B8.
    EXPECT_EQ(Pixels(first->GetTexture())[0], 0xFF0000FFu);

    // Nothing of the targets may stand in the way of a further reset.
    ASSERT_TRUE(ResetThroughManager());
}

// Asking for 200 without the power-of-two cap exceeds the 64-texel limit, so two CreateTexture
// calls occur, but only the kept 64 × 64 texture (16384 bytes) stays in the tally, and destroying
// the target removes it again.
TEST_F(RenderTarget, ATextureMadeAgainAtAnotherSizeIsCountedOnce)
{
    // The device makes nothing above 64 pixels: the first texture comes out at neither the
    // size asked for nor its nearest power of two, so it is dropped and made again.
    Device().OverrideCaps().MaxTextureWidth = 64;
    Device().OverrideCaps().MaxTextureHeight = 64;
    const DWORD before = CreatedTextures();
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(&Device(), false, 200, 200, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
        EXPECT_EQ(Count(Call::CreateTexture), 2u);
        EXPECT_EQ(target.GetWidth(), 64u);
        EXPECT_EQ(CreatedTextures(), before + 64 * 64 * 4);
    }
    EXPECT_EQ(CreatedTextures(), before);
}

TEST_F(RenderTarget, SizeFollowsThePowerOfTwoRule)
{
    struct Case
    {
        unsigned width, height;
        bool pow2Caps;
        unsigned expectedWidth, expectedHeight;
    };
    // With the cap, each side goes to its nearest power of two: 800 → 1024 and 600 → 512, 768 →
    // 1024; without it, 100 × 60 is kept as asked.
    const Case cases[] = {
        {800, 600, true, 1024, 512},
        {1024, 768, true, 1024, 1024},
        {512, 256, true, 512, 256},
        {100, 60, false, 100, 60},
    };
    for (const Case& c : cases) {
        // Caps are restored before each case so a power-of-two flag set by an earlier case does
        // not carry over.
        Device().RestoreCaps();
        if (c.pow2Caps)
            Device().OverrideCaps().TextureCaps |= D3DPTEXTURECAPS_POW2;
        CRenderToTexture target;
        ASSERT_EQ(target.Init(&Device(), false, c.width, c.height, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
        EXPECT_EQ(target.GetWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(target.GetHeight(), c.expectedHeight) << c.width << " x " << c.height;
        D3DSURFACE_DESC desc;
        target.GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.expectedWidth);
        EXPECT_EQ(desc.Height, c.expectedHeight);
    }
}

TEST_F(RenderTarget, NearestPowerOfTwoRoundsHalvesUp)
{
    // The cases put the cut between 1448 and 1449, which lies near 1024 × √2 ≈ 1448.2 rather than
    // at the arithmetic midpoint 1536, so 768 and 3 round up while 1448 rounds down.
    const unsigned cases[][2] = {{600, 512}, {768, 1024}, {800, 1024}, {1, 1}, {3, 4}, {1448, 1024}, {1449, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(NearestPowerOfTwo(c[0]), c[1]) << c[0];
    for (unsigned shift = 0; shift < 32; ++shift)
        EXPECT_TRUE(IsPowerOfTwo(1u << shift)) << shift;
    // Zero is not a power of two, while every single set bit up to 1u << 31 is.
    EXPECT_FALSE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(768));
}

TEST_F(RenderTarget, ZeroSizeAndFormatTakeTheBackBuffers)
{
    CRenderToTexture target;
    // Zero sizes and D3DFMT_UNKNOWN take the back buffer's size (kScreenSize square) and format
    // (X8R8G8B8).
    ASSERT_EQ(target.Init(&Device(), false, 0, 0, D3DFMT_UNKNOWN, nullptr), D3D_OK);
    EXPECT_EQ(target.GetWidth(), kScreenSize);
    EXPECT_EQ(target.GetHeight(), kScreenSize);
    EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
}

TEST_F(RenderTarget, ExternalDepthIsUsedOnlyAtTheTargetsSizeAndNeverCleared)
{
    IDirect3DSurface9* matching = nullptr;
    IDirect3DSurface9* tooLarge = nullptr;
    ASSERT_EQ(Real()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &matching,
                                                nullptr),
              D3D_OK);
    ASSERT_EQ(Real()->CreateDepthStencilSurface(128, 128, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &tooLarge,
                                                nullptr),
              D3D_OK);

    {
        CRenderToTexture ignoring;
        // A 128 × 128 external surface does not fit a 64 × 64 target, so it is ignored and a
        // cached buffer of the right size is made instead.
        ASSERT_EQ(ignoring.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, tooLarge), D3D_OK);
        EXPECT_NE(ignoring.GetDepthSurface(), tooLarge);
        EXPECT_EQ(CRenderToTexture::GetDepthBufferCacheSize(), 1u);
    }

    LogWatch log;
    CRenderToTexture external;
    ASSERT_EQ(external.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, matching), D3D_OK);
    EXPECT_EQ(external.GetDepthSurface(), matching);
    // A fitting external surface is used as given and is never put into the cache.
    EXPECT_TRUE(log.Contains(" RenderToTexture: using external depth buffer  64 x 64 x D3DFMT_D24S8\n"));

    CRenderToTexture own;
    ASSERT_EQ(own.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);

    // Both depth buffers hold 0; Begin(true) clears only the target's own one to 1.
    for (CRenderToTexture* target : {&external, &own}) {
        // Begin(false) does not clear, so this sets each depth buffer to 0 for the test below.
        ASSERT_EQ(target->Begin(false), D3D_OK);
        Real()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
        ASSERT_EQ(target->End(), D3D_OK);
        target->SetClearColor(D3DXCOLOR(0, 0, 0, 1));
        // Begin(true) clears the target's own depth to 1 but leaves an external one at 0, so the
        // quad at z 0.5 shows white only in own and stays black in external.
        ASSERT_EQ(target->Begin(true), D3D_OK);
        DrawDepthTestedQuad(Real(), 0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
        ASSERT_EQ(target->End(), D3D_OK);
    }
    EXPECT_EQ(Pixels(external.GetTexture())[32 * 64 + 32], 0xFF000000u);
    EXPECT_EQ(Pixels(own.GetTexture())[32 * 64 + 32], 0xFFFFFFFFu);

    external.ReleaseSurfaces();
    // The test made both external surfaces, so it releases them itself.
    matching->Release();
    tooLarge->Release();
}

TEST_F(RenderTarget, WithoutDepthOnlyTheColourIsCleared)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(&Device(), false, 32, 32, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    // Without depth nothing enters the cache.
    EXPECT_EQ(CRenderToTexture::GetDepthBufferCacheSize(), 0u);
    IDirect3DSurface9* screenDepth = CurrentDepth(Real());
    target.SetClearColor(D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_EQ(target.Begin(true), D3D_OK);
    // While drawing, no depth surface is bound at all; End puts the screen's back.
    EXPECT_EQ(CurrentDepth(Real()), nullptr);
    ASSERT_EQ(target.End(), D3D_OK);
    EXPECT_EQ(CurrentDepth(Real()), screenDepth);
    // Green (0, 1, 0, 1) reads back as 0xFF00FF00.
    EXPECT_EQ(Pixels(target.GetTexture())[0], 0xFF00FF00u);
}

TEST_F(RenderTarget, FailedCreationIsLoggedAndBeginRefused)
{
    LogWatch log;
    CRenderToTexture target;
    // The next CreateTexture fails with E_OUTOFMEMORY; Init passes that result back, logs the code
    // in hex with its name and leaves the target invalid.
    Device().ScriptResult(Call::CreateTexture, E_OUTOFMEMORY);
    EXPECT_EQ(target.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), E_OUTOFMEMORY);
    EXPECT_FALSE(target.IsValid());
    EXPECT_TRUE(log.Contains(" RenderToTexture: Creating render target 64 x 64 x D3DFMT_A8R8G8B8... error 8007000e - "
                             "E_OUTOFMEMORY\n"))
        << log.Text();
    EXPECT_TRUE(log.Contains("Error in src\\Graphics\\RenderToTexture, line 559\n"));

    // An invalid target refuses both Begin and End with E_FAIL.
    EXPECT_EQ(target.Begin(true), E_FAIL);
    EXPECT_TRUE(log.Contains("Error in src\\Graphics\\RenderToTexture, line 368\n"));
    EXPECT_EQ(target.End(), E_FAIL);
}

TEST_F(RenderTarget, MissingDepthBufferFailsInitWithLine333)
{
    LogWatch log;
    CRenderToTexture target;
    // Two depth-buffer creations are scripted to fail; the logged attempt names D3DFMT_D16, and
    // Init returns the failing result.
    Device().ScriptResult(Call::CreateDepthStencilSurface, E_OUTOFMEMORY, 2);
    EXPECT_EQ(target.Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), E_OUTOFMEMORY);
    EXPECT_FALSE(target.IsValid());
    EXPECT_TRUE(log.Contains(" RenderToTexture:  creating depth buffer 64 x 64 x D3DFMT_D16... error 8007000e\n"))
        << log.Text();
    EXPECT_TRUE(log.Contains("Error in src\\Graphics\\RenderToTexture, line 333\n"));
}

TEST_F(RenderTarget, AnInvalidTargetStillReleasesWhatItHolds)
{
    auto target = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(target->Init(&Device(), true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    IDirect3DTexture9* texture = target->GetTexture();
    IDirect3DSurface9* depth = target->GetDepthSurface();
    // Extra references keep the texture and depth surface alive after the target and cache drop
    // theirs, so the final counts can be checked.
    texture->AddRef();
    depth->AddRef();

    // End without Begin has no saved target to put back: the target becomes invalid.
    LogWatch log;
    EXPECT_NE(target->End(), D3D_OK);
    EXPECT_TRUE(log.Contains("Error in src\\Graphics\\RenderToTexture, line 454\n"));
    ASSERT_FALSE(target->IsValid());

    // Destroying the target and emptying the cache must drop every reference they held, so each
    // Release below returns 0.
    target.reset();
    CRenderToTexture::EmptyDepthBufferCache();
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(depth->Release(), 0u);
}

} // namespace
