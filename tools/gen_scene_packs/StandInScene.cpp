#include "StandInScene.h"

#include "ImageFiles.h"
#include "NetFile.h"
#include "PackBuilder.h"
#include "StandInCharacters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

using namespace PackBuilder;

namespace {
// Units are metres; Z is up. The camera "MainCamera01" stands south of the house (negative Y)
// and looks north over the meadow: the pond lies to the left, the firs around the house, the
// hills and the landscape backdrop on the horizon.
constexpr float kPi = 3.14159265f;
constexpr float kFrameMs = 1000.0f / 30.0f;

const Colour kWhite{1, 1, 1, 1};
const Colour kBlack{0, 0, 0, 1};

const Vec3 kMainEye{0, -34, 8};
const Vec3 kMainTarget{-2, 10, 6};

// The sky the landscape panorama shows above its ridge, up to its top edge.
constexpr uint32_t kPanoramaSky = 0x101830;

// A fixed hash of a pixel position, 0 to 1: the same textures on every build.
float Noise(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

uint8_t Channel(float value)
{
    return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, value)));
}

uint32_t Argb(float a, float r, float g, float b)
{
    return static_cast<uint32_t>(Channel(a)) << 24 | static_cast<uint32_t>(Channel(r)) << 16 |
           static_cast<uint32_t>(Channel(g)) << 8 | Channel(b);
}

// rgb 0xRRGGBB scaled by factor, opaque.
uint32_t Shade(uint32_t rgb, float factor, float alpha = 255.0f)
{
    return Argb(alpha, ((rgb >> 16) & 0xFF) * factor, ((rgb >> 8) & 0xFF) * factor, (rgb & 0xFF) * factor);
}

std::string NoisyTga(int size, uint32_t rgb, float spread, uint32_t seed)
{
    return TgaImage(size, size,
                    [=](int x, int y) { return Shade(rgb, 1.0f - spread + 2 * spread * Noise(x, y, seed)); });
}

// Colour rgb and alpha falling from the middle to a black, transparent edge.
std::string GlowTga(int size, uint32_t rgb)
{
    return TgaImage(size, size, [=](int x, int y) {
        const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
        const float fall = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
        return Shade(rgb, fall, 255.0f * fall * fall);
    });
}

// A flame's colour at a heat of 0 (its red rim) to 1 (its white-yellow core), scaled by how much
// of it there is: drawn additively, where there is no flame the colour is black.
uint32_t FlameColour(float heat, float amount)
{
    const float r = 200 + 55 * std::min(1.0f, heat * 2);
    const float g = 40 + 200 * heat * heat;
    const float b = 10 + 150 * std::pow(heat, 4.0f);
    return Argb(255 * amount, r * amount, g * amount, b * amount);
}

// One tongue of flame over u (0 to 1 across) at height h (0 at its foot, 1 at its tip), centred
// on middle and swaying: how much flame there is and how hot it burns.
std::pair<float, float> Tongue(float u, float h, float middle, float halfWidth, float sway)
{
    if (h <= 0 || h >= 1)
        return {0.0f, 0.0f};
    const float centre = middle + sway * h * h;
    const float width = halfWidth * std::pow(1 - h, 0.7f) * std::min(1.0f, 0.35f + 3 * h);
    const float across = 1 - std::fabs(u - centre) / width;
    if (across <= 0)
        return {0.0f, 0.0f};
    const float amount = std::min(1.0f, across * 1.6f) * std::min(1.0f, h * 12);
    return {amount, across * std::sqrt(1 - h)};
}

// One frame of a flickering flame: a soft tear whose tip sways with the frame.
std::string FlameTga(int frame)
{
    const int size = 32;
    return TgaImage(size, size, [=](int x, int y) {
        const float u = (x + 0.5f) / size, h = 1 - (y + 0.5f) / size;
        const auto flame = Tongue(u, h / (0.9f + 0.06f * std::sin(frame * 2.1f)), 0.5f, 0.34f,
                                  0.14f * std::sin(frame * 1.7f));
        return FlameColour(flame.second, flame.first);
    });
}

// One frame of the bonfire: five tongues of changing height and sway over a glowing foot.
std::string BonfireTga(int frame)
{
    const int size = 64;
    return TgaImage(size, size, [=](int x, int y) {
        const float u = (x + 0.5f) / size, h = 1 - (y + 0.5f) / size;
        float amount = 0, heat = 0;
        for (int k = 0; k < 5; ++k) {
            const float middle = 0.2f + 0.15f * k;
            const float height = (k == 2 ? 0.95f : k % 2 ? 0.75f : 0.55f) + 0.08f * std::sin(frame * 1.9f + k * 2.3f);
            const auto tongue = Tongue(u, h / height, middle, k == 2 ? 0.24f : 0.17f, 0.12f * std::sin(frame * 1.3f + k));
            amount = std::max(amount, tongue.first);
            heat = std::max(heat, tongue.second);
        }
        return FlameColour(heat, amount);
    });
}

Matrix At(float x, float y, float z)
{
    return Translation(x, y, z);
}

// A vertical panel in the XZ plane, width by height from its foot, facing -Y (towards the
// main camera); billboards face +Y, the side the billboard turns to the camera.
ScenePack::Mesh Panel(float width, float height, const std::string& material, bool facingPlusY = false)
{
    const Matrix stand = facingPlusY ? RotationX(-kPi / 2) : RotationX(kPi / 2);
    return TransformedMesh(QuadMesh(width, height, material), Multiply(stand, Translation(0, 0, height / 2)));
}

ScenePack::GeomObject& AddMeshObject(Pack& pack, const std::string& name, const std::string& parent,
                                     const Matrix& matrix, const ScenePack::Mesh& mesh)
{
    ScenePack::GeomObject& object = pack.AddGeomObject(name, parent, matrix);
    Pack::AddMeshFrame(object, 0, mesh);
    return object;
}

ScenePack::Material& AddTexturedMaterial(Pack& pack, const std::string& name, const std::string& image,
                                         const Colour& diffuse = kWhite)
{
    ScenePack::Material& material = pack.AddMaterial(name, diffuse);
    pack.AddMap(material, "Diffuse", image);
    return material;
}

// A material drawn in its texture's colours whatever the light: emissive white, no lit colour.
ScenePack::Material& AddSelfLitMaterial(Pack& pack, const std::string& name, const std::string& image,
                                        const std::string& mapType = "Diffuse")
{
    ScenePack::Material& material = pack.AddMaterial(name, kBlack);
    SetColour(*material.mutable_emissive(), kWhite);
    pack.AddMap(material, mapType, image);
    return material;
}

// Height of the ground: flat around the house and the pond, rising to hills at the far edges.
// The meadow the grass grows on: a flat grid round the house from behind the main camera to the
// firs behind it, light-mapped with two texture sets, and its surface net's cells (the values'
// "Subdivisions" of "Grass_Surface01"). It lies on the flat ground, within 70 m of the house.
constexpr float kMeadowSize = 80.0f;
constexpr float kMeadowX = 0.0f, kMeadowY = -2.0f;
ScenePack::Mesh GrassSurfaceMesh()
{
    return Reformatted(GridMesh(kMeadowSize, 20, "Grass_Surface"), 0x212);
}
Matrix GrassSurfacePlacement()
{
    return At(kMeadowX, kMeadowY, 0.03f);
}
constexpr int kGrassNetCells = 40;

float GroundHeight(float x, float y)
{
    const float distance = std::sqrt(x * x + (y - 10) * (y - 10));
    if (distance < 70)
        return 0.0f;
    const float rise = std::min(24.0f, (distance - 70) * 0.16f);
    return rise * (0.75f + 0.25f * std::sin(x * 0.045f) * std::cos(y * 0.03f));
}

void AddImages(Pack& pack)
{
    pack.AddImage("Grass.tga", NoisyTga(64, 0x3C6A2C, 0.25f, 1));
    pack.AddImage("Wall.tga", TgaImage(64, 64, [](int x, int y) {
                      const bool seam = y % 16 == 0;
                      return Shade(0xC8AE84, seam ? 0.6f : 0.9f + 0.1f * Noise(x / 8, y / 16, 2));
                  }));
    pack.AddImage("Roof.tga", TgaImage(64, 64, [](int x, int y) {
                      const bool edge = y % 8 == 0 || (x + (y / 8) * 4) % 8 == 0;
                      return Shade(0x9A2E22, edge ? 0.55f : 0.9f + 0.1f * Noise(x, y, 3));
                  }));
    pack.AddImage("Window.tga", TgaImage(32, 32, [](int x, int y) {
                      const bool bar = x < 2 || x > 29 || y < 2 || y > 29 || (x > 14 && x < 17) || (y > 14 && y < 17);
                      return bar ? 0xFF3A2A1Au : Shade(0xFFD070, 0.9f + 0.1f * Noise(x, y, 4));
                  }));
    pack.AddImage("Water.tga", TgaImage(64, 64, [](int x, int y) {
                      const float ripple = 0.5f + 0.5f * std::sin(x * 0.4f + std::sin(y * 0.3f) * 2);
                      return Shade(0x2A62B8, 0.8f + 0.2f * ripple);
                  }));
    pack.AddImage("FirNeedles.tga", NoisyTga(32, 0x1F5A2A, 0.3f, 5));
    pack.AddImage("Bark.tga", NoisyTga(16, 0x5A3A22, 0.2f, 6));
    pack.AddImage("Wood.tga", TgaImage(32, 32, [](int x, int y) {
                      return Shade(0x7A5030, 0.8f + 0.2f * std::sin(x * 0.8f + Noise(0, y, 7) * 3));
                  }));
    pack.AddImage("Metal.tga", NoisyTga(16, 0x707478, 0.1f, 8));
    pack.AddImage("Stone.tga", NoisyTga(32, 0x808080, 0.2f, 9));
    pack.AddImage("Bone.tga", StandInCharacters::SkeletonTexture());
    // A bat's wing seen from above, the same from either end: an opaque leading edge (v = 1) and
    // three opaque fingers across a half-transparent membrane whose trailing edge (v = 0) is
    // cut in scallops between the fingers.
    pack.AddImage("Bat.tga", TgaImage(32, 32, [](int x, int y) {
                      const float u = (x + 0.5f) / 32, v = (y + 0.5f) / 32;
                      const float between = std::fabs(u * 4 - std::floor(u * 4 + 0.5f));
                      if (v < 0.3f * std::sin(kPi * between))
                          return 0x00000000u;
                      const bool bone = v > 0.85f || between < 0.06f;
                      return bone ? Shade(0x140C10, 1.0f) : Shade(0x3A2A30, 1.0f, 128.0f);
                  }));
    pack.AddImage("Rope.tga", NoisyTga(16, 0xA08850, 0.2f, 12));
    pack.AddImage("Hills.tga", TgaImage(128, 32, [](int x, int y) {
                      const float ridge = 10 + 6 * std::sin(x * 0.11f) + 4 * std::sin(x * 0.37f);
                      return y < ridge ? Shade(kPanoramaSky, 1.0f) : Shade(0x1C2434, 0.9f + 0.1f * Noise(x, y, 13));
                  }));
    pack.AddImage("Snow.tga", NoisyTga(32, 0xE8ECF4, 0.05f, 14));
    // The flakes: an alpha map takes a TGA's own alpha, so only the flakes are opaque.
    pack.AddImage("SnowAlpha.tga",
                  TgaImage(32, 32, [](int x, int y) { return Noise(x, y, 15) > 0.93f ? 0xFFFFFFFFu : 0x00000000u; }));
    pack.AddImage("Bump.tga", TgaImage(8, 8, [](int, int) { return 0xFF8080FFu; }));
    pack.AddImage("Lightmap.tga", TgaImage(32, 32, [](int x, int y) {
                      const float dx = x / 31.0f - 0.5f, dy = y / 31.0f - 0.5f;
                      return Shade(0xFFFFFF, 1.0f - std::min(0.6f, dx * dx + dy * dy));
                  }));
    // The meadow's light map at night: moonlight, a little stronger in the middle (its effect
    // doubles it), so that the meadow is no brighter than the lit ground round it.
    pack.AddImage("MeadowNight.tga", TgaImage(32, 32, [](int x, int y) {
                      const float dx = x / 31.0f - 0.5f, dy = y / 31.0f - 0.5f;
                      return Shade(0x525C6C, 1.0f - std::min(0.35f, dx * dx + dy * dy));
                  }));
    pack.AddImage("Halo.tga", GlowTga(32, 0xFFE0A0));
    pack.AddImage("WindowHalo.tga", GlowTga(32, 0xFFC060));
    for (int frame = 0; frame < 4; ++frame) {
        pack.AddImage("Flame" + std::to_string(frame) + ".tga", FlameTga(frame));
        pack.AddImage("Bonfire" + std::to_string(frame) + ".tga", BonfireTga(frame));
    }
    // The bonfire's embers: glowing specks and cracks in a dark bed.
    pack.AddImage("Embers.tga", TgaImage(32, 32, [](int x, int y) {
                      const float glow = std::pow(Noise(x / 2, y / 2, 71), 3.0f) * 0.7f + 0.3f * Noise(x, y, 72);
                      return Argb(255, 40 + 215 * glow, 8 + 110 * glow * glow, 4 + 20 * glow * glow * glow);
                  }));
    // Smoke: soft warm grey puffs (the night sky's blue is not theirs) that tile, so that they can
    // scroll up through the plume, and the plume's outline, thickest in the middle low down, fading
    // to nothing at the sides, the foot and the top.
    pack.AddImage("Smoke.tga", TgaImage(32, 32, [](int x, int y) {
                      const float u = (x + 0.5f) / 32, v = (y + 0.5f) / 32;
                      const float puffs = std::sin(2 * kPi * (2 * u + 0.35f * std::sin(2 * kPi * v))) *
                                              std::sin(2 * kPi * (v + 0.2f * std::sin(2 * kPi * u))) +
                                          0.5f * std::sin(2 * kPi * (3 * v + u));
                      return Shade(0x8C867E, 0.85f + 0.12f * puffs);
                  }));
    pack.AddImage("SmokeAlpha.tga", TgaImage(32, 64, [](int x, int y) {
                      const float across = std::cos(kPi * ((x + 0.5f) / 32 - 0.5f));
                      const float up = 1 - (y + 0.5f) / 64;
                      const float foot = std::min(1.0f, up / 0.3f);
                      return Argb(150.0f * across * foot * std::pow(1 - up, 1.8f), 255, 255, 255);
                  }));
    pack.AddImage("Web.tga", TgaImage(32, 32, [](int x, int y) {
                      const int dx = x - 16, dy = y - 16;
                      const bool thread = dx == 0 || dy == 0 || dx == dy || dx == -dy || (dx * dx + dy * dy) % 40 < 3;
                      return thread ? 0xFFE0E0E0u : 0x00000000u;
                  }));
    for (int frame = 0; frame < 3; ++frame)
        pack.AddImage("Redstar" + std::to_string(frame) + ".tga", GlowTga(16, frame == 1 ? 0xFF4020 : 0xC01810));
    // Sixteen blades side by side, each tapering from its foot (the bottom row) to its tip and
    // leaning a little, darker at the foot.
    pack.AddImage("GrassBlade.tga", TgaImage(128, 32, [](int x, int y) {
                      const int blade = x / 8;
                      const float height = 0.55f + 0.45f * Noise(blade, 0, 61);
                      const float up = (31 - y) / 31.0f;
                      const float middle = 4 + (Noise(blade, 1, 62) - 0.5f) * 5 * up;
                      const float width = 4.2f * (1 - up / height);
                      const bool inside = up < height && std::fabs(x % 8 + 0.5f - middle) < width;
                      return inside ? Shade(0x2E5226, 0.7f + 0.3f * up) : 0x002E5226u;
                  }));
    pack.AddImage("Night.dds", CubeDdsImage(8, [](int face, int, int y) {
                      return face == 2 ? 0xFF0A1020u : face == 3 ? 0xFF182018u : Shade(0x1C2A50, 0.6f + 0.05f * y);
                  }));
}

void AddMaterials(Pack& pack)
{
    AddTexturedMaterial(pack, "Ground", "Grass.tga", Colour{0.75f, 0.55f, 0.8f, 1});
    AddTexturedMaterial(pack, "House_Wall", "Wall.tga");
    AddTexturedMaterial(pack, "House_Roof", "Roof.tga");
    AddSelfLitMaterial(pack, "Window_lit", "Window.tga");
    ScenePack::Material& water = AddTexturedMaterial(pack, "Water", "Water.tga");
    SetColour(*water.mutable_emissive(), Colour{0.45f, 0.45f, 0.5f, 1});
    AddTexturedMaterial(pack, "Fir", "FirNeedles.tga");
    AddTexturedMaterial(pack, "Bark", "Bark.tga");
    AddTexturedMaterial(pack, "Wood", "Wood.tga");
    AddTexturedMaterial(pack, "Stone", "Stone.tga");
    // The skeletons' bodies: their skinning effect draws them unlit, in the material's colour, so
    // that colour is the moonlight's on them.
    AddTexturedMaterial(pack, "Bone", "Bone.tga", Colour{0.78f, 0.74f, 0.66f, 1});
    ScenePack::Material& bat = pack.AddMaterial("Bat", kWhite);
    bat.set_twosided(true);
    pack.AddMap(bat, "DiffuseAlpha", "Bat.tga");
    AddTexturedMaterial(pack, "Rope", "Rope.tga");
    AddTexturedMaterial(pack, "Lamp_post", "Metal.tga");
    AddSelfLitMaterial(pack, "Hills_far", "Hills.tga");
    // One snow material per panorama: each moves its own alpha map.
    for (const char* name : {"SnowBack", "SnowBack_far"}) {
        ScenePack::Material& snow = AddSelfLitMaterial(pack, name, "Snow.tga");
        pack.AddMap(snow, "Alpha", "SnowAlpha.tga");
    }
    ScenePack::Material& meadow = AddTexturedMaterial(pack, "Grass_Surface", "Grass.tga");
    pack.AddMap(meadow, "Light", "MeadowNight.tga", 1);
    pack.AddMap(pack.AddMaterial("Grass_Blade", kWhite), "DiffuseAlpha", "GrassBlade.tga");
    pack.AddMaterial("Shadow_Volume", Colour{0.2f, 0.2f, 0.2f, 1});
    // The shadow receivers' own light-mapped kinds of the ground and the walls; their copies in
    // the shadow pass draw without the light map.
    pack.AddMap(AddTexturedMaterial(pack, "Ground_shadow", "Grass.tga", Colour{0.8f, 0.9f, 0.8f, 1}), "Light",
                "Lightmap.tga");
    pack.AddMap(AddTexturedMaterial(pack, "House_Wall_shadow", "Wall.tga"), "Light", "Lightmap.tga");

    // The kinds the bump-material set-up looks for (each with a Bump map) and a glowing one.
    for (const char* name : {"Chair_Metal_lm_02", "Bench_Plastic_01", "Pipe_Metalenv_01", "Lamp_Metal_glow_01"}) {
        ScenePack::Material& bumpy = AddTexturedMaterial(pack, name, "Metal.tga");
        pack.AddMap(bumpy, "Bump", "Bump.tga");
    }
    // A reflecting kind without a Bump map, which the bump set-up leaves as loaded.
    AddTexturedMaterial(pack, "Door_Plasticenv_01", "Wood.tga");
    // The environment and specular kinds, and the lamps' glass. The polished kinds carry a Bump
    // map: where the environment bump is on they keep it and reflect through the shader-2.0
    // effect, elsewhere they lose it and reflect through the fixed-function one.
    for (const char* name : {"Silverware", "GoldLeaf_02", "Paint_01"})
        pack.AddMap(AddTexturedMaterial(pack, name, "Metal.tga"), "Bump", "Bump.tga");
    for (const char* name : {"Lamp_glass 01", "Lamp_glass 02", "Lamp_glass 03"}) {
        ScenePack::Material& glass = AddSelfLitMaterial(pack, name, "Halo.tga");
        pack.AddMap(glass, "Environment", "Night.dds");
    }
    // Objects of the water's lists: stones under water with a Bump map, reeds with an
    // Environment map.
    ScenePack::Material& stones = AddTexturedMaterial(pack, "Pond_stones", "Stone.tga");
    pack.AddMap(stones, "Bump", "Bump.tga");
    ScenePack::Material& reeds = AddTexturedMaterial(pack, "Pond_reeds_env", "FirNeedles.tga");
    pack.AddMap(reeds, "Environment", "Night.dds");

    // Halos, each with its own material, since each fades on its own.
    for (const char* name : {"Halo_Lamp01", "Halo_Lamp02", "Halo_Lamp03"})
        AddSelfLitMaterial(pack, name, "Halo.tga");
    AddSelfLitMaterial(pack, "Halo_Window01", "WindowHalo.tga");
    // Flames: a DiffuseAlpha map of four frames; the bonfire's burns in several tongues.
    for (const auto& flame : {std::make_pair("Candle_flame", "Flame"), std::make_pair("Torch_flame", "Flame"),
                              std::make_pair("Bonfire_flame", "Bonfire")}) {
        const std::string images = flame.second;
        ScenePack::TextureMap& frames =
            *AddSelfLitMaterial(pack, flame.first, images + "0.tga", "DiffuseAlpha").mutable_texturemap(0);
        for (int frame = 1; frame < 4; ++frame)
            frames.add_texture(images + std::to_string(frame) + ".tga");
    }
    // The bonfire's glowing bed and its charred logs; the torch's pitch-soaked head.
    AddSelfLitMaterial(pack, "Bonfire_embers", "Embers.tga");
    AddTexturedMaterial(pack, "Bonfire_wood", "Wood.tga", Colour{0.45f, 0.36f, 0.3f, 1});
    AddTexturedMaterial(pack, "Torch_head", "Bark.tga", Colour{0.35f, 0.28f, 0.22f, 1});
    // Smoke plumes: the colour scrolls, the outline stays.
    for (const char* name : {"Smoke", "Smoke_Bonfire"})
        pack.AddMap(AddSelfLitMaterial(pack, name, "Smoke.tga"), "Alpha", "SmokeAlpha.tga");
    // The cobweb is blended over what lies behind it: a DiffuseAlpha map, opaque on the threads.
    AddSelfLitMaterial(pack, "Web", "Web.tga", "DiffuseAlpha");
    ScenePack::TextureMap& star = *AddSelfLitMaterial(pack, "Redstar 01", "Redstar0.tga").mutable_texturemap(0);
    for (int frame = 1; frame < 3; ++frame)
        star.add_texture("Redstar" + std::to_string(frame) + ".tga");
}

void AddGround(Pack& pack)
{
    AddMeshObject(pack, "Landscape01", "", Identity(), TerrainMesh(400, 40, GroundHeight, "Ground"));
    // The shadow receiver's copy of the ground around the house, 1 cm below it, so that the
    // ground covers it; the shadow pass's depth bias brings the copy forward.
    AddMeshObject(pack, "Landscape_shadow01", "", At(0, 10, -0.01f), QuadMesh(60, 60, "Ground_shadow"));
    // Backdrops on the horizon: the landscape panorama and, behind it, two snow panoramas.
    AddMeshObject(pack, "Landscape02", "", At(0, 10, -2), TurnedInside(CylinderMesh(260, 30, 48, "Hills_far")));
    AddMeshObject(pack, "SnowBack01", "", At(0, 10, -2), TurnedInside(CylinderMesh(270, 20, 48, "SnowBack")));
    AddMeshObject(pack, "SnowBack02", "", At(0, 10, -2), TurnedInside(CylinderMesh(280, 18, 48, "SnowBack_far")));
    // The meadow the grass grows on (light-mapped, two texture sets) and the clump it is planted
    // with, kept below the ground: four blade panels crossed at 45 degrees, wide enough that the
    // net's clumps, about one a square metre, close up over the meadow; v = 1 at their foot so
    // that only the tips wave.
    AddMeshObject(pack, "Grass_Surface01", "", GrassSurfacePlacement(), GrassSurfaceMesh());
    std::vector<ScenePack::Mesh> blades;
    for (int i = 0; i < 4; ++i)
        blades.push_back(TransformedMesh(Panel(1.6f, 0.5f, "Grass_Blade", true), RotationZ(i * kPi / 4)));
    AddMeshObject(pack, "Grass_Sample01", "", At(0, 0, -5), MergedMesh(blades));
}

// The chimneys on the roof, in the house's frame: the roof's ridge runs along X at 10 m, its
// slopes falling 1 m a metre to the eaves at 4 m either side.
struct Chimney
{
    const char* name;
    float x, y, width, foot, top;
};
const Chimney kChimneys[1] = {{"House01_chimney01", 3.5f, -1.5f, 0.9f, 7.6f, 11.2f}};

// A plume of smoke standing on its foot, facing +Y (a billboard turns that side to the camera):
// a strip of rows widening from foot to top (v = 1 at the foot, 0 at the top), so that the smoke's
// noise can bend it.
ScenePack::Mesh PlumeMesh(float foot, float top, float height, const std::string& material)
{
    const int rows = 8;
    std::vector<ScenePack::Mesh> bands;
    for (int row = 0; row < rows; ++row) {
        const float low = static_cast<float>(row) / rows, high = static_cast<float>(row + 1) / rows;
        const auto width = [&](float h) { return foot + (top - foot) * std::sqrt(h); };
        // The band as a unit quad, facing +Y, bent into its trapezium and its rows of texture.
        ScenePack::Mesh band = Panel(1, 1, material, true);
        std::string bytes = band.vertices();
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            float vertex[8];
            std::memcpy(vertex, &bytes[at], sizeof vertex);
            const float h = vertex[2] > 0.5f ? high : low;
            vertex[0] *= width(h);
            vertex[2] = h * height;
            vertex[7] = 1 - h;
            std::memcpy(&bytes[at], vertex, sizeof vertex);
        }
        band.set_vertices(bytes);
        bands.push_back(band);
    }
    return MergedMesh(bands);
}

void AddHouse(Pack& pack)
{
    // Walls 12 x 8 x 6 at (0, 12); the roof a box turned 45 degrees about the ridge.
    AddMeshObject(pack, "House01", "", At(0, 12, 0), BoxMesh(12, 8, 6, "House_Wall"));
    const float side = 8.0f / std::sqrt(2.0f);
    AddMeshObject(pack, "House01_roof", "House01",
                  Multiply(Multiply(Translation(0, 0, -side / 2), RotationX(kPi / 4)), Translation(0, 0, 6)),
                  BoxMesh(13, side, side, "House_Roof"));
    // The chimney standing well clear of the roof from its front slope, with a cap, in the walls'
    // warm plaster (against the sky, never its blue); the smoke rises from its top.
    for (const Chimney& chimney : kChimneys) {
        AddMeshObject(pack, chimney.name, "House01", At(chimney.x, chimney.y, chimney.foot),
                      BoxMesh(chimney.width, chimney.width, chimney.top - chimney.foot, "House_Wall"));
        AddMeshObject(pack, std::string(chimney.name) + "_cap", chimney.name, At(0, 0, chimney.top - chimney.foot),
                      BoxMesh(chimney.width + 0.25f, chimney.width + 0.25f, 0.18f, "House_Wall"));
    }
    // Lit windows on the front and the sides, and the door.
    const struct
    {
        const char* name;
        float x, y;
        bool side;
    } windows[] = {{"House01_window01", -3.5f, -4, false},
                   {"House01_window02", 3.5f, -4, false},
                   {"House01_window03", -6, 0, true},
                   {"House01_window04", 6, 0, true}};
    for (const auto& window : windows)
        AddMeshObject(pack, window.name, "House01", At(window.x, window.y, 1.8f),
                      BoxMesh(window.side ? 0.2f : 1.8f, window.side ? 1.8f : 0.2f, 1.5f, "Window_lit"));
    AddMeshObject(pack, "House01_door01", "House01", At(0, -4, 0), BoxMesh(1.4f, 0.2f, 2.4f, "Paint_01"));
    AddMeshObject(pack, "Door_handle01", "House01", At(0.5f, -4.15f, 1.1f),
                  BoxMesh(0.1f, 0.1f, 0.1f, "Chair_Metal_lm_02"));
    AddMeshObject(pack, "Bell01", "House01", At(1.1f, -4.2f, 2.3f), CylinderMesh(0.12f, 0.2f, 8, "Silverware"));
    AddMeshObject(pack, "Redstar01", "House01", At(0, -4.15f, 2.45f), Panel(0.4f, 0.4f, "Redstar 01"));
    AddMeshObject(pack, "Weathercock01", "House01", At(-5, 0, 10), BoxMesh(0.6f, 0.1f, 0.5f, "GoldLeaf_02"));
    AddMeshObject(pack, "Bench01", "", At(-2.5f, 6.8f, 0), BoxMesh(2, 0.5f, 0.5f, "Bench_Plastic_01"));
    AddMeshObject(pack, "Pipe01", "", At(-6.2f, 9, 0), CylinderMesh(0.08f, 5.5f, 8, "Pipe_Metalenv_01"));
    // The shadow receiver's copy of the walls, 1 cm inside them, so that the scene pass shows
    // the walls; the shadow pass's depth bias brings the copy forward.
    AddMeshObject(pack, "House01_shadow01", "", At(0, 12, 0), BoxMesh(11.98f, 7.98f, 5.99f, "House_Wall_shadow"));
    // Shadow volumes behind the house; the scene build takes them out of the drawn scene. A point
    // is inside a volume when (p1 - p0) x (p2 - p0) of every wall triangle points towards it: a
    // box's faces, clockwise seen from outside, are wound that way.
    AddMeshObject(pack, "Shadow_Box01", "", At(-2, 18, 0), BoxMesh(4, 3, 3, "Shadow_Volume"));
    AddMeshObject(pack, "Shadow_box02", "", At(3, 18.5f, 0), BoxMesh(3, 2, 3, "Shadow_Volume"));
    // A cobweb in the corner of the porch and the smoke over the chimney.
    AddMeshObject(pack, "Web01_Elements01", "", At(5.2f, 7.85f, 3.6f), Panel(1.2f, 1.2f, "Web"));
    // The chimney's smoke in two plumes, the second rising from within the first, wider and
    // higher, so that the smoke thins as it spreads.
    for (int i = 0; i < static_cast<int>(std::size(kChimneys)); ++i) {
        const Chimney& chimney = kChimneys[i];
        const float x = chimney.x, y = 12 + chimney.y, z = chimney.top + 0.18f;
        const std::string plume = "bb_Smoke" + std::to_string(i + 1) + "_";
        AddMeshObject(pack, plume + "1", "", At(x, y, z), PlumeMesh(0.7f, 3.0f, 4.5f, "Smoke"));
        AddMeshObject(pack, plume + "2", "", At(x + 0.15f, y + 0.1f, z + 1.4f), PlumeMesh(1.2f, 3.8f, 4.5f, "Smoke"));
    }
    AddMeshObject(pack, "House01_backdoor01", "House01", At(0, 4, 0), BoxMesh(1.4f, 0.2f, 2.4f, "Door_Plasticenv_01"));
    AddMeshObject(pack, "bb2_Halo01", "", At(-3.5f, 7.7f, 1.8f), Panel(2.5f, 2.5f, "Halo_Window01", true));
}

void AddPond(Pack& pack)
{
    // The pond, 14 x 9 at (-16, -4), left of the meadow.
    AddMeshObject(pack, "Water01", "", At(-16, -4, 0.05f), QuadMesh(14, 9, "Water"));
    AddMeshObject(pack, "Water01_mirror", "", At(-16, -4, -0.5f), QuadMesh(14, 9, "Water"));
    AddMeshObject(pack, "Pond_waterclip01", "", At(-16, -4, -1), QuadMesh(14, 9, "Stone"));
    for (int i = 0; i < 4; ++i)
        AddMeshObject(pack, "Pond_stones0" + std::to_string(i + 1), "", At(-22.5f + 4.2f * i, -8.9f, -0.2f),
                      BoxMesh(1.2f, 0.9f, 0.6f, "Pond_stones"));
    for (int i = 0; i < 3; ++i)
        AddMeshObject(pack, "Pond_reeds0" + std::to_string(i + 1), "", At(-9.4f, -6 + 1.2f * i, 0),
                      CylinderMesh(0.08f, 1.4f, 6, "Pond_reeds_env"));
    // The boats' wood is a material of their own: the characters' scripts give the materials of
    // the meshes they pose a skinning effect, which would draw a shared one unskinned.
    AddTexturedMaterial(pack, "Boat_Wood", "Wood.tga");
    AddMeshObject(pack, "Boat01", "", At(-12.5f, -2, 0.05f), BoxMesh(3, 1.3f, 0.5f, "Boat_Wood"));
    AddMeshObject(pack, "Boat02", "", At(-18.5f, -6, 0.05f), BoxMesh(2.4f, 1.1f, 0.45f, "Boat_Wood"));
    // A footbridge over the pond's west end, with two rails.
    AddMeshObject(pack, "Bridge01", "", At(-21, -4, 0.6f), BoxMesh(2.4f, 12, 0.3f, "Wood"));
    AddMeshObject(pack, "Bridge01_rail01", "Bridge01", At(-1.1f, 0, 0.3f), BoxMesh(0.1f, 12, 0.9f, "Wood"));
    AddMeshObject(pack, "Bridge01_rail02", "Bridge01", At(1.1f, 0, 0.3f), BoxMesh(0.1f, 12, 0.9f, "Wood"));
}

void AddFirs(Pack& pack)
{
    // Fir01 stands right of the house, in full view; the others around and behind it. Each
    // crown is a leaves object (position, normal, two texture sets, v = 1 at the base and 0 at
    // the tip) on a trunk.
    const float firs[7][3] = {{12, 4, 9},  {-10, 22, 11}, {18, 20, 12}, {-24, 30, 10},
                              {6, 34, 13}, {28, 8, 9},    {-32, 14, 8}};
    for (int i = 0; i < 7; ++i) {
        const std::string name = "Fir0" + std::to_string(i + 1);
        const float height = firs[i][2];
        AddMeshObject(pack, name, "", At(firs[i][0], firs[i][1], 1.2f),
                      Reformatted(ConeMesh(height / 3, height, 16, "Fir"), 0x212));
        AddMeshObject(pack, name + "_trunk", name, At(0, 0, -1.2f), CylinderMesh(0.35f, 1.4f, 8, "Bark"));
    }
    // A bush of the same section behind the house: a leaves sphere, v = 1 at its foot.
    AddMeshObject(pack, "Bush01", "", At(2, 19, 0.9f), Reformatted(SphereMesh(1, 6, 12, "Fir"), 0x212));
}

// A point light whose own attenuation fades it out by its nominal range: the scene build
// widens every light's range to 10000, so the falloff must not rely on the range.
void AddLamp(Pack& pack, const std::string& name, const Vec3& position, const Colour& colour, float reach)
{
    ScenePack::Light& light = pack.AddPointLight(name, position, colour, reach);
    light.set_attenlinear(0.0f);
    light.set_attenquad(8.0f / (reach * reach));
}

void AddLampsAndLights(Pack& pack)
{
    const Vec3 lamps[3] = {{-8, -5, 0}, {6, -5, 0}, {-21, 3, 0}};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        const Vec3& at = lamps[i];
        AddMeshObject(pack, "Lamp0" + n, "", At(at.x, at.y, at.z), CylinderMesh(0.12f, 3.5f, 8, "Lamp_post"));
        // The third lamp's glass has an inner pane of the second lamp's glass.
        ScenePack::GeomObject& glass = pack.AddGeomObject("Lamp0" + n + "_glass", "Lamp0" + n, At(0, 0, 3.5f));
        std::vector<ScenePack::Mesh> panes{BoxMesh(0.5f, 0.5f, 0.6f, "Lamp_glass 0" + n)};
        if (i == 2)
            panes.push_back(BoxMesh(0.3f, 0.3f, 0.4f, "Lamp_glass 02"));
        Pack::AddMeshFrame(glass, 0, panes);
        AddMeshObject(pack, "Lamp0" + n + "_cap", "Lamp0" + n, At(0, 0, 4.1f),
                      BoxMesh(0.7f, 0.7f, 0.1f, "Lamp_Metal_glow_01"));
        AddMeshObject(pack, "bb_Halo0" + n, "", At(at.x, at.y - 0.1f, 3.3f), Panel(1.6f, 1.6f, "Halo_Lamp0" + n, true));
        AddLamp(pack, "Lamp0" + n + "_light", Vec3{at.x, at.y, 3.8f}, Colour{1, 0.8f, 0.5f, 1}, 15);
    }
    const Vec3 windows[4] = {{-3.5f, 7.5f, 2.5f}, {3.5f, 7.5f, 2.5f}, {-6.5f, 12, 2.5f}, {6.5f, 12, 2.5f}};
    for (int i = 0; i < 4; ++i)
        AddLamp(pack, "Window0" + std::to_string(i + 1) + "_light", windows[i], Colour{1, 0.75f, 0.4f, 1}, 8);
    AddLamp(pack, "Door01_light", Vec3{0, 7, 2.8f}, Colour{1, 0.8f, 0.5f, 1}, 6);
    AddLamp(pack, "Bonfire01_light", Vec3{9, -14, 1.5f}, Colour{1, 0.5f, 0.2f, 1}, 12);
    AddLamp(pack, "Candle01_light", Vec3{-3.5f, 7.6f, 2.3f}, Colour{1, 0.7f, 0.3f, 1}, 3);
    // The moon's light comes from high over the camera's left shoulder.
    pack.AddDirectionalLight("MoonLight01", CameraNode(Vec3{-120, -150, 160}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                             Colour{0.55f, 0.6f, 0.8f, 1});
    pack.SetAmbient(Colour{0.3f, 0.32f, 0.42f, 1}, {});

    // Flames: a candle on the sill of the west front window, out of the reach of those sitting on
    // the bench below it, and a bonfire in front of the meadow.
    AddMeshObject(pack, "bb_Candle_flame01", "", At(-3.5f, 7.8f, 1.85f), Panel(0.15f, 0.3f, "Candle_flame", true));
    // The bonfire is no billboard: three panels crossed at 60 degrees show its tongues of flame
    // from every side, over a bed of embers under five charred logs leaning together.
    std::vector<ScenePack::Mesh> fire;
    // Each panel faces both ways, the flames' tips up on either side.
    for (int i = 0; i < 6; ++i)
        fire.push_back(TransformedMesh(Panel(1.7f, 2.3f, "Bonfire_flame", true), RotationZ(i * kPi / 3)));
    AddMeshObject(pack, "Bonfire_fire01", "", At(9, -14, 0.05f), MergedMesh(fire));
    AddMeshObject(pack, "Bonfire_embers01", "", At(9, -14, 0),
                  TransformedMesh(SphereZoneMesh(0.75f, 0, kPi / 2, 3, 16, "Bonfire_embers"), Scaling(1, 1, 0.18f)));
    for (int i = 0; i < 5; ++i) {
        const float angle = 2 * kPi * (i + 0.3f) / 5;
        AddMeshObject(pack, "Bonfire_log0" + std::to_string(i + 1), "",
                      Multiply(Multiply(RotationX(0.62f), RotationZ(angle - kPi / 2)),
                               At(9 + 0.7f * std::cos(angle), -14 + 0.7f * std::sin(angle), 0.05f)),
                      CylinderMesh(0.07f, 1.15f, 8, "Bonfire_wood"));
    }
    AddMeshObject(pack, "bb_Smoke 3", "", At(9, -14, 2.1f), PlumeMesh(0.8f, 3.4f, 6, "Smoke_Bonfire"));
    // A torch by the bridge: a pole with a pitch-soaked head, its flame on the head.
    AddMeshObject(pack, "Torch01", "", At(-19.6f, -10.2f, 0), CylinderMesh(0.035f, 1.45f, 8, "Wood"));
    AddMeshObject(pack, "Torch01_head", "Torch01", At(0, 0, 1.4f), CylinderMesh(0.065f, 0.2f, 10, "Torch_head"));
    AddMeshObject(pack, "bb_Torch_flame01", "", At(-19.6f, -10.2f, 1.57f), Panel(0.32f, 0.6f, "Torch_flame", true));
    // A candle flame the flame set-up must not take (no "bb_"), on the sill of the east front window.
    AddMeshObject(pack, "Candle_flame02", "", At(3.5f, 7.8f, 1.85f), Panel(0.15f, 0.3f, "Candle_flame", true));
    for (int i = 0; i < 5; ++i) {
        const float angle = 2 * kPi * i / 5;
        AddMeshObject(pack, "Bonfire_stone0" + std::to_string(i + 1), "",
                      At(9 + 1.1f * std::cos(angle), -14 + 1.1f * std::sin(angle), 0),
                      BoxMesh(0.4f, 0.4f, 0.3f, "Stone"));
    }
}

// The 0x112 mesh with every vertex at one texture coordinate.
ScenePack::Mesh WithUv(ScenePack::Mesh mesh, float u, float v)
{
    const std::size_t stride = 32, offset = 24;
    std::string bytes = mesh.vertices();
    const float uv[2] = {u, v};
    for (std::size_t at = offset; at + sizeof uv <= bytes.size(); at += stride)
        std::memcpy(&bytes[at], uv, sizeof uv);
    mesh.set_vertices(bytes);
    return mesh;
}

// A bat flying along +Y with +Z up (the flock's model axes): a dark body and two wings hinged
// at its sides, all in the alpha material "Bat"; the wings beat through 30 mesh frames, one
// second in all.
void AddBat(Pack& pack)
{
    ScenePack::GeomObject& bat = pack.AddGeomObject("Bird01", "", At(2, 9, 9));
    const float bodyWidth = 0.1f, span = 0.5f;
    // The body takes the wing's opaque leading edge for its colour.
    const ScenePack::Mesh body =
        WithUv(TransformedMesh(BoxMesh(bodyWidth, 0.3f, 0.08f, "Bat"), Translation(0, 0, -0.04f)), 0.5f, 0.95f);
    const ScenePack::Mesh wing = QuadMesh(span, 0.3f, "Bat");
    const float reach = bodyWidth / 2 + span / 2;
    for (int frame = 0; frame < 30; ++frame) {
        const float flap = 0.7f * std::cos(2 * kPi * frame / 30);
        const ScenePack::Mesh left = TransformedMesh(wing, Multiply(Translation(-reach, 0, 0), RotationY(flap)));
        const ScenePack::Mesh right = TransformedMesh(wing, Multiply(Translation(reach, 0, 0), RotationY(-flap)));
        Pack::AddMeshFrame(bat, static_cast<int>(frame * kFrameMs),
                           std::vector<ScenePack::Mesh>{MergedMesh({body, left, right})});
    }
}

// The swing, in the open south-east of Fir01 and clear of the characters' paths: a bar along X on
// two posts. "Rope01", the rope the children swing on, hangs from the middle of the bar down to
// where its riders hold its end and swings about the bar, along Y, over frames 0 to 60 by the
// angle its riders swing by; "Rope02", the same rope idle, hangs there in its place while nobody
// swings. Both ropes hang from their origin, on the bar, so the wind's sway of the idle one turns
// it there, about the bar as the swing turns.
void AddSwing(Pack& pack)
{
    const float x = StandInScene::kSwingX, y = StandInScene::kSwingY;
    const float length = StandInCharacters::kSwingDrop / 100, bar = StandInScene::kSwingGrip + length;
    const float halfSpan = 1.3f, beam = 0.14f;
    AddMeshObject(pack, "Swing01_bar", "", At(x, y, bar), BoxMesh(2 * halfSpan + beam, beam, beam, "Wood"));
    for (int i = 0; i < 2; ++i)
        AddMeshObject(pack, "Swing01_post0" + std::to_string(i + 1), "", At(x + (i == 0 ? -halfSpan : halfSpan), y, 0),
                      BoxMesh(beam, beam, bar + beam, "Wood"));
    const ScenePack::Mesh rope = TransformedMesh(CylinderMesh(0.03f, length, 6, "Rope"), Translation(0, 0, -length));
    const int frames = 60;
    ScenePack::GeomObject& swing = AddMeshObject(pack, "Rope01", "", At(x, y, bar), rope);
    swing.mutable_object()->set_animtimeend(static_cast<int>(std::lround(frames * kFrameMs)));
    for (int frame = 1; frame <= frames; ++frame)
        Pack::AddFrame(*swing.mutable_object(), static_cast<int>(std::lround(frame * kFrameMs)),
                       Multiply(RotationX(StandInCharacters::SwingAngle(frame)), At(x, y, bar)));
    AddMeshObject(pack, "Rope02", "", At(x, y, bar), rope);
}

// The graveyard east of the yard, across the middle of the view from the director's easternmost
// position and within the skeletons' trigger distance (40 m) of it, of its neighbour and of the
// tour's last stretch: five skeletons buried before their stones, facing the meadow, each skinned
// to its armature ("_metarig", lying still in frames 0 to 80, then climbing out, standing and
// sinking back by the frame its rise ends on) and to its head bone (named in both forms the scene
// uses), which the skeletons' set-up turns towards the camera. The bodies wear "Bone", which that
// set-up turns to a skinning effect.
void AddGraveyard(Pack& pack)
{
    const int riseEnds[5] = {160, 180, 200, 200, 200};
    for (int i = 0; i < 5; ++i) {
        const std::string n = "0" + std::to_string(i + 1);
        const float x = 22 + 3.0f * i, y = 2;
        // The second head carries the other form of the name, with a blank before "Head".
        const std::string head = "Unit_skeleton" + n + (i == 1 ? "_ Head" : "_Head");
        const float turn = 0.25f * std::sin(2.7f * static_cast<float>(i));
        StandInCharacters::AddSkeleton(pack, "Skeleton" + n, head, "Bone", Multiply(RotationZ(turn), At(x, y, 0)),
                                       riseEnds[i], 0.7f * static_cast<float>(i));
        // The third skeleton pushes its stone, "Tombstone004", back as it climbs out; the stone
        // stands again before the skeleton lies down, as it stands while the skeleton lies.
        const bool pushed = i == 2;
        const int stoneNumber = i == 2 ? 4 : i == 3 ? 3 : i + 1;
        const Matrix stoneAt = At(x, y + 1, 0);
        ScenePack::GeomObject& stone = pack.AddGeomObject("Tombstone00" + std::to_string(stoneNumber), "", stoneAt,
                                                          pushed ? static_cast<int>(200 * kFrameMs) : 0);
        if (pushed)
            for (const auto& key : {std::make_pair(80, 0.0f), std::make_pair(110, -0.4f), std::make_pair(165, -0.4f),
                                    std::make_pair(195, 0.0f), std::make_pair(200, 0.0f)})
                Pack::AddFrame(*stone.mutable_object(), static_cast<int>(key.first * kFrameMs),
                               Multiply(RotationX(key.second), stoneAt));
        Pack::AddMeshFrame(stone, 0, BoxMesh(1, 0.3f, 1.2f, "Stone"));
    }
}

Matrix MainProjection()
{
    return PerspectiveFovLH(kPi / 4, 16.0f / 9.0f, 1.0f, 2000.0f);
}

// "MainCamera01" first, so the scene takes it as its camera; the director's six positions
// round the house with their look-at dummies, one animated camera, and the shadow camera above.
void AddCameras(Pack& pack)
{
    const Vec3 up{0, 0, 1};
    pack.AddCamera("MainCamera01", "", CameraNode(kMainEye, kMainTarget, up), MainProjection());
    for (int i = 0; i < 6; ++i) {
        const std::string n = "01_0" + std::to_string(i + 1);
        const float angle = -kPi / 2 + (i - 2.5f) * 0.5f;
        const Vec3 eye{50 * std::cos(angle), 10 + 50 * std::sin(angle), 6.0f + i};
        const Vec3 look{0, 10, 3};
        pack.AddCamera("Camera_d" + n, "", CameraNode(eye, look, up), MainProjection());
        pack.AddGeomObject("Camera_dummy" + n, "", At(look.x + i - 2.5f, look.y, look.z));
    }
    const int lap = 10000;
    ScenePack::Camera& tour =
        pack.AddCamera("Camera_t02_10_01", "", CameraNode(Vec3{-40, -20, 5}, Vec3{0, 10, 3}, up), MainProjection());
    tour.mutable_object()->set_animtimeend(lap);
    for (int step = 1; step <= 4; ++step) {
        const float angle = kPi + 0.5f + step * 0.35f;
        Pack::AddFrame(
            *tour.mutable_object(), step * lap / 4,
            CameraNode(Vec3{45 * std::cos(angle), 10 + 45 * std::sin(angle), 5.0f + step}, Vec3{0, 10, 3}, up));
    }
    // The shadow camera looks from the moon's direction on the yard where the characters pose and
    // walk: all their paths and poses lie well inside its narrow frame, and their shadows fall
    // north-east, beside them as the main camera sees them.
    pack.AddCamera("Cam_shadow01", "", CameraNode(Vec3{-76, -91, 102}, Vec3{1, 5, 0}, Vec3{0, 1, 0}),
                   PerspectiveFovLH(0.22f, 1.0f, 10.0f, 400.0f));
    // One metre apart: the scale of the positional sound.
    pack.AddGeomObject("Dummy_meter01", "", At(0, -30, 0));
    pack.AddGeomObject("Dummy_meter02", "", At(1, -30, 0));
}

// The dog in the yard behind the house, modelled like the characters at 100 times the scene's
// scale under its dummy "Dummy_Dog_stand" (scaled to the scene; its positional sound follows it):
// a skinned dog on four legs with its head on "Dog_stand_top" and its tail, playing its standing
// poses (0 to 470), and on the head the jaw, which opens around frames 420, 436 and 452 (the
// barks). The character scripts pose it at their dummy.
void AddDog(Pack& pack)
{
    const float x = -4.0f;
    const float y = 26.0f;
    const float z = GroundHeight(x, y);
    const int frames = 470;
    pack.AddImage("DogCoat.tga", NoisyTga(8, 0xFFFFFF, 0.05f, 16));
    pack.AddImage("DogFur.tga", StandInCharacters::DogTexture());
    // The dog's colours are in its fur, as the characters' are in their cloth.
    AddTexturedMaterial(pack, "DogCoat", "DogFur.tga");
    AddTexturedMaterial(pack, "DogMouth", "DogCoat.tga", Colour{0.3f, 0.12f, 0.12f, 1});

    pack.AddGeomObject("Dummy_Dog_stand", "", Multiply(Scaling(0.01f, 0.01f, 0.01f), At(x, y, z)));
    using Motion = StandInCharacters::Motion;
    const Vec3 head = StandInCharacters::AddDog(pack, "Dog_stand", "DogCoat", "Dummy_Dog_stand", 80,
                                                {{Motion::DogStand, 0, 160},
                                                 {Motion::DogSit, 161, 260},
                                                 {Motion::DogSniff, 261, 400},
                                                 {Motion::DogBark, 401, frames}});

    // Under the snout, on the head bone, hinged at its back.
    const Matrix jawAt = At(52 - head.x, 0, 56.5f - head.z);
    ScenePack::GeomObject& jaw = AddMeshObject(pack, "Dog_standJaw", "Dog_stand_top", jawAt,
                                               TransformedMesh(BoxMesh(18, 9, 3, "DogMouth"), At(9, 0, -1.5f)));
    jaw.mutable_object()->set_animtimeend(static_cast<int>(std::lround(frames * kFrameMs)));
    for (int frame = 1; frame <= frames; ++frame) {
        const bool open =
            (frame >= 418 && frame <= 424) || (frame >= 434 && frame <= 440) || (frame >= 450 && frame <= 456);
        Pack::AddFrame(*jaw.mutable_object(), static_cast<int>(std::lround(frame * kFrameMs)),
                       Multiply(RotationY(open ? 0.4f : 0.0f), jawAt));
    }
}

// Top (v = 0) dark blue to a lighter band at the horizon (v = 0.5) and below.
uint32_t SkyColour(float v)
{
    const float t = std::min(1.0f, v * 2);
    return Argb(255, 4 + 22 * t * t, 8 + 34 * t * t, 22 + 62 * t * t);
}

// The values' clear colour, the night sky wherever nothing is drawn over it.
constexpr float kClearRed = 5, kClearGreen = 7, kClearBlue = 20;

// The haze over the horizon, in the main scene: a zone of a sphere round the meadow from below
// the horizon up to kHazeTop, far behind the hills and the panoramas. It is drawn with the scene's
// blended objects, over the stars and the milky way that the sky pass drew before it: opaque up to
// kHazeOpaqueTop, in the colour of the landscape panorama's sky, whose top edge stands 3 to 6
// degrees up as the director's cameras see it, then thinning with the square of the height to
// nothing at its top; so the stars and the milky way fade into it instead of stopping at a line.
constexpr float kHazeRadius = 900;
constexpr float kHazeTop = 18 * kPi / 180;
constexpr float kHazeOpaqueTop = 6.5f * kPi / 180;
constexpr float kHazeBottom = -5 * kPi / 180;

// The haze's opacity (0 to 1) at an elevation (radians).
float HazeOpacity(float elevation)
{
    const float t = std::min(1.0f, std::max(0.0f, (kHazeTop - elevation) / (kHazeTop - kHazeOpaqueTop)));
    return t * t;
}

// Down the haze (v = 0 at its top, 1 at its lower edge): its colour, with the opacity of the height.
uint32_t HazeColour(float v)
{
    return Shade(kPanoramaSky, 1.0f, 255 * HazeOpacity(kHazeTop + (kHazeBottom - kHazeTop) * v));
}

// The milky way's ring: its radius before the starry sky's scaling and half its width (radians).
constexpr float kMilkyWayRadius = 30;
constexpr float kMilkyWayHalfWidth = 12 * kPi / 180;

// One arc of the milky way (u round the ring, v across it): a faint glow winding along the middle
// over the values' clear colour, which its upper and lower rows keep, since the ring is drawn
// opaque. It wraps round in u, so the three arcs meet without a seam.
uint32_t MilkyWayColour(int x, int y)
{
    const float wind = 3 * std::sin(x * 2 * kPi / 64);
    const float band = std::exp(-std::pow((y + 0.5f - 16 - wind) / 4.0f, 2.0f));
    const float edge = std::min(1.0f, std::min(y, 31 - y) / 4.0f);
    const float glow = band * edge * (0.7f + 0.3f * Noise(x / 2, y / 2, 21));
    return Argb(255, kClearRed + 24 * glow, kClearGreen + 26 * glow, kClearBlue + 36 * glow);
}

// A direction of the starry sky's frame for a declination and a right ascension (degrees): the
// frame its catalogue stars are placed in, turned by the sidereal angle of J2000.0.
Vec3 StarFrameDirection(float declination, float rightAscension)
{
    const float d = declination * kPi / 180;
    const float a = (rightAscension - 280.46061837f) * kPi / 180;
    return {std::cos(d) * std::sin(a), -std::cos(d) * std::cos(a), std::sin(d)};
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalised(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The direction of the backdrops' own frame that the starry sky turns onto a direction of its star
// frame: it turns them by the values' "StarrySky.Space." roll, pitch and yaw (-0.19, 0.46, -1.02)
// before it places them among the stars.
Vec3 BackdropDirection(const Vec3& star)
{
    const Matrix turn = Multiply(Multiply(RotationZ(-0.19f), RotationX(0.46f)), RotationY(-1.02f));
    return {turn[0] * star.x + turn[1] * star.y + turn[2] * star.z,
            turn[4] * star.x + turn[5] * star.y + turn[6] * star.z,
            turn[8] * star.x + turn[9] * star.y + turn[10] * star.z};
}

// The turn that lays a ring round Z on the galaxy's plane, seen from the backdrops' frame: Z to
// the galactic north pole, X towards the galactic centre.
Matrix GalacticPlaneTurn()
{
    const Vec3 pole = Normalised(BackdropDirection(StarFrameDirection(27.12825f, 192.85948f)));
    const Vec3 centre = BackdropDirection(StarFrameDirection(-28.93617f, 266.40499f));
    const Vec3 x = Normalised(Cross(Cross(pole, centre), pole));
    const Vec3 y = Cross(pole, x);
    Matrix m = Identity();
    const Vec3 rows[3] = {x, y, pole};
    for (int row = 0; row < 3; ++row) {
        m[4 * row] = rows[row].x;
        m[4 * row + 1] = rows[row].y;
        m[4 * row + 2] = rows[row].z;
    }
    return m;
}
} // namespace

std::string StandInScene::MainPack()
{
    Pack pack;
    AddImages(pack);
    AddMaterials(pack);
    AddCameras(pack);
    AddGround(pack);
    AddHouse(pack);
    AddPond(pack);
    AddFirs(pack);
    AddLampsAndLights(pack);
    AddBat(pack);
    AddSwing(pack);
    AddGraveyard(pack);
    AddDog(pack);
    return pack.Serialize();
}

std::string StandInScene::SpacePack()
{
    Pack pack;
    pack.AddImage("SkyGradient.tga", TgaImage(8, 8, [](int, int) { return HazeColour(1); }));
    pack.AddImage("SkyHaze.tga", TgaImage(4, 64, [](int, int y) { return HazeColour(y / 63.0f); }));
    pack.AddImage("MilkyWay.tga", TgaImage(64, 32, [](int x, int y) { return MilkyWayColour(x, y); }));
    pack.AddImage("FallingStar.tga", TgaImage(32, 8, [](int x, int y) {
                      const float fade = x / 31.0f * (1.0f - std::fabs(y - 3.5f) / 4.0f);
                      return Argb(255 * fade, 255, 255, 230);
                  }));
    AddSelfLitMaterial(pack, "Skygradient", "SkyGradient.tga");
    // Clamped down the haze, so that its transparent top row never takes the opaque bottom one's
    // colour through filtering.
    AddSelfLitMaterial(pack, "Skyhaze", "SkyHaze.tga", "DiffuseAlpha").mutable_texturemap(0)->set_addressmodes(0x20);
    AddSelfLitMaterial(pack, "Space", "MilkyWay.tga");
    AddSelfLitMaterial(pack, "FallingStar", "FallingStar.tga");

    // The sky below the horizon, seen from inside, in the colour of the haze's lower edge. The sky
    // pass draws it after the stars, opaque; the haze and the panoramas cover its upper edge.
    AddMeshObject(pack, "Skygradient01", "", Identity(),
                  TurnedInside(SphereZoneMesh(600, kPi / 2, kPi, 6, 32, "Skygradient")));
    // The haze. Its origin is the lowest point of its sphere, under the meadow: every camera is
    // farther from it than from any other blended object, and the scene draws blended objects
    // farthest first, so the haze goes under the smoke and flames that stand in front of it.
    AddMeshObject(pack, "Skyhaze01", "", At(0, 10, -kHazeRadius),
                  TransformedMesh(TurnedInside(SphereZoneMesh(kHazeRadius, kPi / 2 - kHazeTop, kPi / 2 - kHazeBottom,
                                                              14, 64, "Skyhaze")),
                                  At(0, 0, kHazeRadius)));
    // The milky way: a ring round the whole sky in three arcs, seen from inside, on the galaxy's
    // plane among the catalogue stars, so that it crosses the sky as an inclined great circle and
    // meets the horizon in the haze. The starry sky places the backdrops round the camera, scaled by
    // 10,000, and a frame may draw them round where the camera stood in the frame before; so their
    // faces lie far from their own origin (at the stars' distance, 300,000, once scaled), where that
    // step is lost, never through it.
    const Matrix galactic = GalacticPlaneTurn();
    for (int i = 0; i < 3; ++i)
        AddMeshObject(pack, "Space0" + std::to_string(i + 1), "", Identity(),
                      TransformedMesh(TurnedInside(SphereZoneMesh(kMilkyWayRadius, kPi / 2 - kMilkyWayHalfWidth,
                                                                  kPi / 2 + kMilkyWayHalfWidth, 4, 16, "Space",
                                                                  i * 2 * kPi / 3, (i + 1) * 2 * kPi / 3)),
                                      galactic));
    // The falling star swings about its dummy's X axis round the centre.
    pack.AddGeomObject("Dummy_FallingStar_center01", "", At(0, 300, 150));
    pack.AddGeomObject("Dummy_FallingStar01", "Dummy_FallingStar_center01", Identity());
    AddMeshObject(pack, "FallingStar01", "Dummy_FallingStar01", At(0, 0, 120), Panel(12, 1, "FallingStar"));
    return pack.Serialize();
}

std::string StandInScene::PlanetsPack()
{
    Pack pack;
    pack.AddImage("MoonCraters.tga", TgaImage(64, 32, [](int x, int y) {
                      const float crater = Noise(x / 4, y / 4, 31) > 0.8f ? 0.75f : 1.0f;
                      return Shade(0xE0DCCC, crater * (0.9f + 0.1f * Noise(x, y, 32)));
                  }));
    AddTexturedMaterial(pack, "PLANET_MoonSurface", "MoonCraters.tga");
    // Drawn 3e8 units away at a scale of about 4.26: a radius of 307000 spans half a degree.
    AddMeshObject(pack, "PLANET_Moon", "", Identity(), SphereMesh(307000, 12, 24, "PLANET_MoonSurface"));
    return pack.Serialize();
}

std::map<std::string, std::string> StandInScene::CubeMaps()
{
    // Faces in Direct3D's order (+X, -X, +Y, -Y, +Z, -Z); +Y is up in a cube map's frame.
    const int edge = 64;
    const auto environment = [](int face, int x, int y) -> uint32_t {
        if (face == 2)
            return SkyColour(0.1f);
        if (face == 3)
            return Shade(0x18241A, 0.8f + 0.2f * Noise(x, y, 41));
        const float v = (y + 0.5f) / edge;
        if (v > 0.55f)
            return Shade(0x1A2A1C, 0.8f + 0.2f * Noise(x, y, 42));
        const float star = Noise(x, y, 43 + face) > 0.985f ? 1.0f : 0.0f;
        const uint32_t sky = SkyColour(v);
        return star > 0 ? 0xFFE0E8FFu : sky;
    };
    const auto specular = [](int face, int x, int y) -> uint32_t {
        // The moon's highlight on the upper part of +Z (north), the rest near black.
        const float dx = (x + 0.5f) / edge - 0.35f, dy = (y + 0.5f) / edge - 0.3f;
        const float spot = face == 4 ? std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 6) : 0.0f;
        return Argb(255, 8 + 240 * spot, 10 + 240 * spot, 16 + 230 * spot);
    };
    // The pond's ripples: a tileable bump texture whose red and green wave about 0.5 and whose
    // blue is 1, so that three samples summed less 1.5 give a normal tilted a little from +Z.
    const int bumpEdge = 64;
    const auto bump = [](int x, int y) -> uint32_t {
        const float pi2 = 6.28318531f;
        const float u = (x + 0.5f) / bumpEdge, v = (y + 0.5f) / bumpEdge;
        const float dx = 0.12f * std::sin(pi2 * (2 * u + v)) + 0.05f * std::sin(pi2 * 5 * v);
        const float dy = 0.12f * std::cos(pi2 * (u - 3 * v)) + 0.05f * std::sin(pi2 * 4 * u);
        return Argb(255, 255 * (0.5f + dx), 255 * (0.5f + dy), 255);
    };
    return {{"Environment.dds", CubeDdsImage(edge, environment)},
            {"Specular.dds", CubeDdsImage(edge, specular)},
            {"Bump.dds", DdsImage(DdsFormat::A8R8G8B8, bumpEdge, bumpEdge, 0, bump)}};
}

std::map<std::string, std::string> StandInScene::GrassFiles()
{
    // Mostly grey 170 to 230; bare (level 4, below the minimum height 10) under the house, in
    // the pond and round the bonfire. The top row is the meadow's north edge.
    const int edge = 128;
    const auto density = [](int x, int y) -> uint32_t {
        const float wx = kMeadowX - kMeadowSize / 2 + (x + 0.5f) * kMeadowSize / edge;
        const float wy = kMeadowY + kMeadowSize / 2 - (y + 0.5f) * kMeadowSize / edge;
        const bool house = std::fabs(wx) < 6.5f && wy > 7.5f && wy < 16.5f;
        const bool pond = wx > -23.5f && wx < -8.5f && wy > -9.5f && wy < 1.0f;
        const bool fire = (wx - 9) * (wx - 9) + (wy + 14) * (wy + 14) < 6.0f;
        if (house || pond || fire)
            return Argb(255, 4, 4, 4);
        const float level = 170 + 60 * Noise(x / 4, y / 4, 51);
        return Argb(255, level, level, level);
    };
    return {{"Grass_Surface01_01.jpg", JpgImage(edge, edge, density)},
            {"Grass_Surface01.bin",
             SurfaceNetFile(GrassSurfaceMesh(), GrassSurfacePlacement(), kGrassNetCells, kGrassNetCells)}};
}
