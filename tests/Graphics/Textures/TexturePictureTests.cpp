/*
 * Loads six map kinds from images built in memory, mixes the diffuse and projection frames into a
 * 32x32 render target, then draws seven 32-pixel quads side by side into a 224x32 target over a
 * dark grey clear and saves the result as "texture_maps.png". PictureScene is the context the maps
 * load through: it hands them the shared recording device and a texture cache it owns. DrawQuad
 * draws one pre-transformed, textured square with whatever stage and blend states are current. The
 * state manager is pointed at the recording device for the whole test and set back to null at its
 * end.
 */
#include "BareSceneContext.h"
#include "Engine/AlphaMap.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/LightMap.h"
#include "Engine/ProjectionMap.h"
#include "Engine/SceneTextureCache.h"
#include "Engine/TextureMixer.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The cache is a member, so every texture the maps put in it lives exactly as long as the scene
// object below.
class PictureScene : public BareSceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return &SharedRecordingDevice(); }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

private:
    SceneTextureCache m_Cache;
};

// The layout must match the D3DFVF_XYZRHW | D3DFVF_TEX1 format set before drawing: a screen-space
// position with rhw 1, then one u, v pair.
struct QuadVertex
{
    float x, y, z, rhw;
    float u, v;
};

// The corners go in strip order (top-left, top-right, bottom-left, bottom-right), so the two
// triangles cover the square, and u, v run from 0 to 1 so the whole texture stretches over it;
// left 32 with size 32 covers x 32 to 64.
void DrawQuad(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, float left, float top, float size)
{
    const QuadVertex quad[4] = {{left, top, 0, 1, 0, 0},
                                {left + size, top, 0, 1, 1, 0},
                                {left, top + size, 0, 1, 0, 1},
                                {left + size, top + size, 0, 1, 1, 1}};
    device->SetTexture(0, texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
}

// The picture a person opens to see the texture path at work: the mixer's output, then one
// quad per loaded map kind, drawn on a grey background with the maps' alpha blended over it.
TEST(TexturePicture, MixerOutputBesideOneQuadPerMapKind)
{
    RealDevice& real = SharedRealDevice();
    ASSERT_TRUE(real.IsValid());
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.SetDevice(&SharedRecordingDevice());

    // One opaque colour per cube face; face 0 is red, and red is what the environment map's quad
    // is expected to show.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    const Bytes diffuse = MakeImage(D3DXIFF_BMP, 16, 16, 0xFFC04020);
    const Bytes jpgAlpha = MakeImage(D3DXIFF_JPG, 16, 16, 0xFF808080);
    const Bytes light = MakeImage(D3DXIFF_PNG, 16, 16, 0xFFFFE0A0);
    const Bytes dds = MakeDDS(DDSKind::DXT1, 16, 16, 0, 0xFF2080C0);
    std::vector<Bytes> faces;
    // Each entry maps a file name to a pointer and size inside a local Bytes buffer, so those
    // buffers must outlive every Load below.
    TextureImages images = {{"diffuse.bmp", {diffuse.data(), diffuse.size()}},
                            {"mask.jpg", {jpgAlpha.data(), jpgAlpha.size()}},
                            {"light.png", {light.data(), light.size()}},
                            {"projected.dds", {dds.data(), dds.size()}}};
    std::vector<std::string> faceNames;
    // Reserving all six slots up front keeps push_back from reallocating while earlier entries of
    // images point into the vector's elements.
    faces.reserve(6);
    for (int i = 0; i < 6; ++i) {
        faces.push_back(MakeImage(D3DXIFF_BMP, 16, 16, colours[i]));
        faceNames.push_back("face" + std::to_string(i) + ".bmp");
        images[faceNames.back()] = {faces.back().data(), faces.back().size()};
    }
    // Every map entry is 16x16 and names the images to load; the environment map gets all six face
    // names at once.
    auto entry = [](std::vector<std::string> names) {
        TextureMapEntry e;
        e.textures = std::move(names);
        e.width = 16;
        e.height = 16;
        return e;
    };

    PictureScene scene;
    DiffuseMap diffuseMap;
    DiffuseAlphaMap diffuseAlphaMap;
    AlphaMap alphaMap;
    LightMap lightMap;
    EnvironmentMap environmentMap;
    ProjectionMap projectionMap;
    diffuseMap.Load(entry({"diffuse.bmp"}), images, scene, "");
    diffuseAlphaMap.Load(entry({"mask.jpg"}), images, scene, "");
    alphaMap.Load(entry({"mask.jpg"}), images, scene, "");
    lightMap.Load(entry({"light.png"}), images, scene, "");
    environmentMap.Load(entry(faceNames), images, scene, "picture_");
    projectionMap.Load(entry({"projected.dds"}), images, scene, "");
    const std::vector<Map*> maps = {&diffuseMap, &diffuseAlphaMap, &alphaMap,
                                    &lightMap,   &environmentMap,  &projectionMap};
    // Frame 0 of every map is drawn below, so each map must have loaded at least one frame; the
    // message names the map that did not.
    for (Map* map : maps)
        ASSERT_FALSE(map->GetFrames().empty()) << map->GetName();

    IDirect3DTexture9* mixed = nullptr;
    // The mixer's target is a 32x32 render target in the default pool, created on the real device
    // so it can later be drawn as a texture.
    ASSERT_EQ(real.Device()->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                           &mixed, nullptr),
              D3D_OK);
    TextureMixer mixer(diffuseMap.GetFrames()[0], projectionMap.GetFrames()[0], mixed);
    mixer.SetMode(2);
    ASSERT_EQ(mixer.Render(&SharedRecordingDevice()), S_OK);

    // The width is 7 x 32: the mixer's output at x 0, then maps[i] at x 32 * (i + 1), each quad 32
    // pixels wide.
    IDirect3DSurface9* target = real.CreateRenderTarget(224, 32);
    ASSERT_NE(target, nullptr);
    IDirect3DDevice9* device = real.Device();
    // The device's current target is kept and restored after drawing; GetRenderTarget adds a
    // reference, hence the Release after restoring.
    IDirect3DSurface9* kept = nullptr;
    device->GetRenderTarget(0, &kept);
    device->SetRenderTarget(0, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
    device->BeginScene();
    // PushStates and PopStates bracket every state change made through the manager, so the states
    // from before the drawing come back afterwards.
    manager.PushStates();
    manager.SetRenderState(D3DRS_LIGHTING, FALSE);
    manager.SetRenderState(D3DRS_ZENABLE, FALSE);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Source-alpha blending mixes each map with the 0x404040 clear: grey 0x80 at about half alpha
    // gives roughly 0x80 * 0.5 + 0x40 * 0.5 = 0x60, the alpha map's expected value.
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Stage 0 passes the texture's colour and alpha through unchanged, and disabling stage 1 keeps
    // any later stage out of the result.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    DrawQuad(device, mixed, 0, 0, 32);
    for (std::size_t i = 0; i < maps.size(); ++i)
        DrawQuad(device, maps[i]->GetFrames()[0], 32.0f * static_cast<float>(i + 1), 0, 32);
    manager.PopStates();
    device->EndScene();
    // The texture is unbound before the old target comes back, so no stage still refers to the
    // last map.
    device->SetTexture(0, nullptr);
    device->SetRenderTarget(0, kept);
    kept->Release();

    EXPECT_EQ(D3DXSaveSurfaceToFileA("texture_maps.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t> pixels = real.ReadPixels(target);
    ASSERT_EQ(pixels.size(), 224u * 32u);
    // Reads the centre pixel of a quad, row 16 and column quad * 32 + 16, without alpha; quad 3
    // reads index 16 * 224 + 112.
    auto at = [&](int quad) { return pixels[16 * 224 + quad * 32 + 16] & 0xFFFFFF; };
    // Compares blue, green and red separately and allows each to differ by up to 3.
    auto similar = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3)
                return false;
        return true;
    };
    // Quad i + 1 shows maps[i]: quad 1 is the diffuse map, quad 3 the alpha map and quad 5 the
    // environment map.
    EXPECT_TRUE(similar(at(1), 0xC04020)) << std::hex << at(1) << ": the diffuse map";
    EXPECT_TRUE(similar(at(3), 0x606060)) << std::hex << at(3) << ": the alpha map, grey at half alpha over dark grey";
    EXPECT_TRUE(similar(at(5), 0xFF0000)) << std::hex << at(5) << ": the environment map's first image";
    // Quad 0 is the mixer's output; if it still shows the clear colour, the mixer wrote nothing
    // into its target.
    EXPECT_FALSE(similar(at(0), 0x404040)) << "the mixer drew into its target";

    target->Release();
    mixed->Release();
    // The manager is a singleton, so its device is cleared before the test ends and the recording
    // device is not left in it.
    manager.SetDevice(nullptr);
}

} // namespace
