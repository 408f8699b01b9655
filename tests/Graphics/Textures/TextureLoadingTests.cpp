/*
 * Tests how texture maps turn named images into Direct3D textures, using the shared recording
 * device bound to the state manager by the fixture. Among them: DDS levels dropped before D3DX
 * sees the file, format choice by display depth and adapter, alpha derived from colour, and the
 * scene cache and size hook. The rest cover the half-size retry, the two memory accounts and
 * environment cubes from six images or a cube DDS. Images are passed as views of byte vectors that
 * must outlive each Load. Tests that set the hook, the mip levels, scripted device results or the
 * static camera undo them, so the next test starts clean.
 */
#include "BareSceneContext.h"
#include "Engine/AlphaMap.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/DiskStorage.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/LightMap.h"
#include "Engine/MainStorage.h"
#include "Engine/MapCamera.h"
#include "Engine/SceneTextureCache.h"
#include "Engine/TextureLoading.h"
#include "Engine/VideoMemorySize.h"
#include "FakeDirect3D.h"
#include "LogWatch.h"
#include "ResourceManager.h"
#include "TempFolder.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Call = RecordingDevice::Call;

// A bare scene that hands out the shared recording device and a texture cache of its own, so each
// scene starts with an empty cache.
class TestScene : public BareSceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return &SharedRecordingDevice(); }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

private:
    SceneTextureCache m_Cache;
};

// Halves the requested size and counts the calls. A 1024 × 1024 request becomes 512 × 512.
class HalvingHook : public Map::CTextureSizeModifier
{
public:
    void ModifySize(const char*, UINT* width, UINT* height) override
    {
        ++calls;
        *width >>= 1;
        *height >>= 1;
    }
    int calls = 0;
};

class IdentityHook : public Map::CTextureSizeModifier
{
public:
    void ModifySize(const char*, UINT*, UINT*) override { ++calls; }
    int calls = 0;
};

// Reads a 32-bit header field, for example the width at 16, from the result of SkipDDSLevels.
uint32_t ReadHeader(const unsigned char* data, std::size_t offset)
{
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

// Builds an entry with the given names and size. The optional last argument fills the entry's
// addressModes.
TextureMapEntry Entry(std::vector<std::string> names, int width, int height, int addressModes = 0)
{
    TextureMapEntry entry;
    entry.textures = std::move(names);
    entry.width = width;
    entry.height = height;
    entry.addressModes = addressModes;
    return entry;
}

// A non-owning view: the pointer and size of the vector's buffer. The vector must stay alive and
// unchanged while the view is in use.
ImageData View(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture, UINT level = 0)
{
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(level, &desc);
    return desc;
}

// Reads the 32-bit texel at (x, y) of level 0, or returns 0xDEADBEEF if the lock fails.
uint32_t Pixel32(IDirect3DTexture9* texture, UINT x = 0, UINT y = 0)
{
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    texture->UnlockRect(0);
    return pixel;
}

// Reads the first texel of a cube face's top level and keeps only its colour bits.
uint32_t FacePixel(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face)
{
    D3DLOCKED_RECT locked;
    if (FAILED(cube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    uint32_t pixel;
    std::memcpy(&pixel, locked.pBits, 4);
    cube->UnlockRect(face, 0);
    return pixel & 0xFFFFFF;
}

class TextureLoading : public ::testing::Test
{
protected:
    // Each test starts with no scripted results or recorded calls, the recording device bound, and
    // no size hook.
    void SetUp() override
    {
        ASSERT_TRUE(SharedRealDevice().IsValid()) << "CreateDevice returned 0x" << std::hex
                                                  << SharedRealDevice().Result();
        Device().ClearScripts();
        Device().ClearRecords();
        DeviceStateManager::Instance().SetDevice(&Device());
        Map::SetTextureSizeModifier(nullptr);
    }
    void TearDown() override
    {
        Map::SetTextureSizeModifier(nullptr);
        // Puts the mip level count of these four kinds back to 1, since tests such as the halving
        // one change it and the setting outlives the test.
        for (TextureKind kind : {TextureKind::Diffuse, TextureKind::DiffuseAlpha, TextureKind::Alpha, TextureKind::LightMap})
            SetTextureMipLevels(kind, 1);
        Device().ClearScripts();
        DeviceStateManager::Instance().SetDevice(nullptr);
    }
    RecordingDevice& Device() { return SharedRecordingDevice(); }
};

// --- DDS level skipping --------------------------------------------------------------------

struct SkipCase
{
    // One row of the skip table. count is the number of levels to drop and cut whether the result
    // should differ from the input. width, height, levels and removed give the header fields and
    // the number of data bytes expected after a cut.
    const char* rule;
    Bytes image;
    UINT count;
    bool cut;
    uint32_t width = 0, height = 0, levels = 0;
    std::size_t removed = 0;
};

Bytes WithHeader(Bytes bytes, std::size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

Bytes Truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST_F(TextureLoading, SkipDDSLevelsCutsOnlyWhatTheDataHold)
{
    const Bytes dxt5 = MakeDDS(DDSKind::DXT5, 1024, 1024, 11, 0xFFFF0000);
    const Bytes dxt1 = MakeDDS(DDSKind::DXT1, 256, 256, 9, 0xFF00FF00);
    const Bytes twoLevels = MakeDDS(DDSKind::DXT5, 16, 16, 2, 0xFF0000FF);
    Bytes dx10 = dxt5;
    std::memcpy(dx10.data() + 84, "DX10", 4);
    Bytes notDDS = dxt5;
    notDDS[0] = 'X';
    // The top level of a 1024 DXT5 is 1024 × 1024 bytes. Skipping two DXT1 levels of 256 removes
    // 256²/2 + 128²/2 = 40960 bytes. Asking for 5 of 2 levels drops only the first, 16 × 16 = 256
    // bytes.
    const SkipCase cases[] = {
        {"a 1024 DXT5 with 11 levels loses its top level", dxt5, 1, true, 512, 512, 10, 1024 * 1024},
        {"DXT1 counts half a byte per texel", dxt1, 2, true, 64, 64, 7, 256 * 256 / 2 + 128 * 128 / 2},
        {"the last level is never dropped", twoLevels, 5, true, 8, 8, 1, 256},
        {"an uncompressed DDS is never cut", MakeDDS(DDSKind::A8R8G8B8, 64, 64, 7, 0xFF123456), 1, false},
        {"a FourCC without T third is not DXT", dx10, 1, false},
        {"no DDS magic", notDDS, 1, false},
        {"shorter than a header", Truncated(dxt5, 100), 1, false},
        {"the FourCC needs the whole header", Truncated(dxt5, 88), 1, false},
        {"width 0", WithHeader(dxt5, 16, 0), 1, false},
        {"height 0", WithHeader(dxt5, 12, 0), 1, false},
        {"level count 0", WithHeader(dxt5, 28, 0), 1, false},
        {"a cut leaving only the header hands the file over whole",
         Truncated(MakeDDS(DDSKind::DXT5, 8, 8, 2, 0), 128 + 64), 1, false},
        {"a header declaring more data than the file holds",
         WithHeader(WithHeader(Truncated(dxt5, 128 + 1024), 16, 4096), 12, 4096), 3, false},
        {"count 0 keeps the file", dxt5, 0, false},
        {"the largest declared sizes never wrap the sum",
         WithHeader(WithHeader(dxt5, 16, 0xFFFFFFFF), 12, 0xFFFFFFFF), 10, false},
    };
    // When nothing is cut, the result must be the input's own pointer and size. When something is
    // cut, it points into storage, holding the header followed by the kept levels.
    for (const SkipCase& c : cases) {
        std::vector<unsigned char> storage;
        const ImageData result = SkipDDSLevels(View(c.image), c.count, storage);
        if (!c.cut) {
            EXPECT_EQ(result.data, c.image.data()) << c.rule;
            EXPECT_EQ(result.size, c.image.size()) << c.rule;
            continue;
        }
        ASSERT_EQ(result.size, c.image.size() - c.removed) << c.rule;
        EXPECT_EQ(ReadHeader(result.data, 16), c.width) << c.rule;
        EXPECT_EQ(ReadHeader(result.data, 12), c.height) << c.rule;
        EXPECT_EQ(ReadHeader(result.data, 28), c.levels) << c.rule;
        // Offsets 84 to 127 must match the input, covering the FourCC, masks and capability words.
        // Only width, height and level count change.
        EXPECT_EQ(std::memcmp(result.data + 84, c.image.data() + 84, 44), 0) << c.rule << ": other fields kept";
        EXPECT_EQ(std::memcmp(result.data + 128, c.image.data() + 128 + c.removed, result.size - 128), 0)
            << c.rule << ": the lower levels follow the header";
    }
}

TEST(TextureSkipCount, IsLog2OfTheWholeQuotientOnlyForUsableWidths)
{
    struct Case
    {
        const char* rule;
        int packWidth;
        UINT requested;
        UINT expected;
    } cases[] = {
        {"same size", 1024, 1024, 0},       {"half", 1024, 512, 1},
        {"a third", 1024, 341, 1},          {"a quarter", 1024, 256, 2},
        {"an eighth", 1024, 128, 3},        {"larger than the pack", 1024, 2048, 0},
        {"quotient below 2", 1024, 700, 0}, {"width absent from the pack", 0, 512, 0},
        {"the hook returned 0", 1024, 0, 0}, {"negative pack width", -4, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureSkipLevels(c.packWidth, c.requested), c.expected) << c.rule;
}

TEST_F(TextureLoading, HalvingHookDropsTheTopDDSLevelBeforeD3DX)
{
    HalvingHook hook;
    Map::SetTextureSizeModifier(&hook);
    SetTextureMipLevels(TextureKind::Diffuse, 0);
    const uint32_t red = 0xFFFF0000;
    const uint32_t green = 0xFF00FF00;
    // The top level is red and every lower level green. Only a dropped top level, not a scaled
    // one, leaves green at the top.
    const Bytes dds = MakeDDS(DDSKind::DXT5, 1024, 1024, 11, red, green);
    TextureImages images = {{"big.dds", View(dds)}};
    TestScene scene;
    DiffuseMap map;
    map.Load(Entry({"big.dds"}, 1024, 1024), images, scene, "");
    ASSERT_EQ(map.GetFrames().size(), 1u);
    IDirect3DTexture9* texture = map.GetFrames()[0];
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(LevelDesc(texture).Width, 512u);
    EXPECT_EQ(texture->GetLevelCount(), 10u);
    EXPECT_EQ(LevelDesc(texture).Format, D3DFMT_DXT5) << "a DDS keeps its format";
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t colour;
    // In a DXT5 block the colour endpoint follows the 8 alpha bytes, so offset 8 holds the first
    // colour of the first block.
    std::memcpy(&colour, static_cast<unsigned char*>(locked.pBits) + 8, 2);
    texture->UnlockRect(0);
    EXPECT_EQ(colour, To565(green)) << "the top level is the file's second one, not a scaled first";
}

// --- Format choice -------------------------------------------------------------------------

// A recording device whose display and Direct3D object the test chooses.
class ScriptedDisplayDevice : public RecordingDevice
{
public:
    // The device reports the given fake Direct3D object, and a 1024 × 768 display at 60 Hz in the
    // chosen format. Everything else passes to the real device.
    ScriptedDisplayDevice(IDirect3DDevice9* real, FakeDirect3D* d3d) : RecordingDevice(real), m_pD3D(d3d) {}
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override
    {
        // COM rules apply: the caller of GetDirect3D receives a reference and must release it.
        m_pD3D->AddRef();
        *d3d = m_pD3D;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT, D3DDISPLAYMODE* mode) override
    {
        *mode = {1024, 768, 60, display};
        return D3D_OK;
    }
    D3DFORMAT display = D3DFMT_X8R8G8B8;

private:
    FakeDirect3D* m_pD3D;
};

TEST_F(TextureLoading, FormatChoiceFollowsTheDisplayDepthAndWhatTheAdapterAccepts)
{
    using Choose = D3DFORMAT (*)(IDirect3DDevice9*);
    struct Case
    {
        const char* rule;
        Choose choose;
        D3DFORMAT display;
        std::vector<D3DFORMAT> accepted;
        D3DFORMAT expected;
    } cases[] = {
        {"alpha, 32-bit: A8R8G8B8 first", ChooseAlphaFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_A8R8G8B8},
        {"alpha, 32-bit: then A8R3G3B2", ChooseAlphaFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, D3DFMT_A8R3G3B2},
        {"alpha, 16-bit: A4R4G4B4 first", ChooseAlphaFormat, D3DFMT_R5G6B5,
         {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_A4R4G4B4},
        {"alpha, 16-bit: A8R8G8B8 last", ChooseAlphaFormat, D3DFMT_R5G6B5, {D3DFMT_A8R8G8B8}, D3DFMT_A8R8G8B8},
        {"blend alpha, 16-bit: never A8R8G8B8", ChooseBlendAlphaFormat, D3DFMT_R5G6B5, {D3DFMT_A8R8G8B8},
         D3DFMT_UNKNOWN},
        {"blend alpha, 32-bit: A4R4G4B4 second", ChooseBlendAlphaFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, D3DFMT_A4R4G4B4},
        {"opaque, 32-bit: X8R8G8B8", ChooseOpaqueFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_X8R8G8B8},
        {"opaque, 32-bit: R8G8B8 next", ChooseOpaqueFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_R8G8B8, D3DFMT_R5G6B5}, D3DFMT_R8G8B8},
        {"opaque, 16-bit: R5G6B5 without X8R8G8B8", ChooseOpaqueFormat, D3DFMT_R5G6B5,
         {D3DFMT_R8G8B8, D3DFMT_R5G6B5}, D3DFMT_R5G6B5},
        {"opaque: nothing accepted gives 0", ChooseOpaqueFormat, D3DFMT_X8R8G8B8, {}, D3DFMT_UNKNOWN},
        {"light map, 32-bit: X8R8G8B8 second", ChooseLightMapFormat, D3DFMT_X8R8G8B8,
         {D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_X8R8G8B8},
        {"light map, 32-bit: never A4R4G4B4", ChooseLightMapFormat, D3DFMT_X8R8G8B8, {D3DFMT_A4R4G4B4},
         D3DFMT_UNKNOWN},
        {"light map, 16-bit: A4R4G4B4 second", ChooseLightMapFormat, D3DFMT_R5G6B5,
         {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, D3DFMT_A4R4G4B4},
    };
    for (const Case& c : cases) {
        FakeDirect3D d3d;
        FakeDirect3D::Adapter& adapter = d3d.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        adapter.desktop.Format = c.display;
        adapter.textureFormats = c.accepted;
        ScriptedDisplayDevice device(SharedRealDevice().Device(), &d3d);
        device.display = c.display;
        // Calling with D3DFMT_UNKNOWN and true makes the support check take the fake adapter from
        // this device before the format is chosen.
        IsTextureFormatSupported(&device, D3DFMT_UNKNOWN, true);
        EXPECT_EQ(c.choose(&device), c.expected) << c.rule;
        // Pointing the check back at the real device releases the fake. The reference count has to
        // reach 0 before the fake leaves scope at the end of the iteration.
        IsTextureFormatSupported(SharedRealDevice().Device(), D3DFMT_UNKNOWN, true);
        EXPECT_EQ(d3d.RefCount(), 0u) << c.rule << ": the kept object is let go on refresh";
    }
}

TEST_F(TextureLoading, EachKindCreatesItsFormatByExtension)
{
    const Bytes bmp = MakeImage(D3DXIFF_BMP, 16, 16, 0xFF406080);
    const Bytes png = MakeImage(D3DXIFF_PNG, 16, 16, 0x80406080);
    const Bytes dxt1 = MakeDDS(DDSKind::DXT1, 16, 16, 1, 0xFF406080);
    struct Case
    {
        const char* rule;
        std::unique_ptr<Map> map;
        const char* name;
        const Bytes* image;
        D3DFORMAT expected;
    };
    Case cases[] = {
        {"diffuse .bmp: opaque", std::make_unique<DiffuseMap>(), "a.bmp", &bmp, D3DFMT_X8R8G8B8},
        {"diffuse .png: alpha", std::make_unique<DiffuseMap>(), "a.png", &png, D3DFMT_A8R8G8B8},
        {"diffuse .dds: the file's", std::make_unique<DiffuseMap>(), "a.dds", &dxt1, D3DFMT_DXT1},
        {"diffuse .DDS compares exactly: opaque", std::make_unique<DiffuseMap>(), "a.DDS", &dxt1, D3DFMT_X8R8G8B8},
        {"diffuse without extension: opaque", std::make_unique<DiffuseMap>(), "plain", &bmp, D3DFMT_X8R8G8B8},
        {"diffuse-alpha .DDS ignores case", std::make_unique<DiffuseAlphaMap>(), "a.DDS", &dxt1, D3DFMT_DXT1},
        {"diffuse-alpha .bmp: blend alpha", std::make_unique<DiffuseAlphaMap>(), "a.bmp", &bmp, D3DFMT_A8R8G8B8},
        {"alpha .Dds ignores case", std::make_unique<AlphaMap>(), "a.Dds", &dxt1, D3DFMT_DXT1},
        {"alpha .bmp: alpha", std::make_unique<AlphaMap>(), "a.bmp", &bmp, D3DFMT_A8R8G8B8},
        {"light map .bmp: light-map format", std::make_unique<LightMap>(), "a.bmp", &bmp, D3DFMT_A8R8G8B8},
        {"light map .DDS compares exactly", std::make_unique<LightMap>(), "a.DDS", &dxt1, D3DFMT_A8R8G8B8},
    };
    // Formats are chosen against the real adapter here, so any reference left from an earlier test
    // is replaced before the loads.
    IsTextureFormatSupported(SharedRealDevice().Device(), D3DFMT_UNKNOWN, true);
    for (Case& c : cases) {
        TestScene scene;
        TextureImages images = {{c.name, View(*c.image)}};
        c.map->Load(Entry({c.name}, 16, 16), images, scene, "");
        ASSERT_EQ(c.map->GetFrames().size(), 1u) << c.rule;
        EXPECT_EQ(LevelDesc(c.map->GetFrames()[0]).Format, c.expected) << c.rule;
        EXPECT_EQ(c.map->GetFrames()[0]->GetLevelCount(), 1u) << c.rule << ": one mip level by default";
    }
}

// --- Alpha from colour ---------------------------------------------------------------------

TEST_F(TextureLoading, AlphaComesFromTheColourAverageOrItsThreshold)
{
    const Bytes grey = MakeImage(D3DXIFF_BMP, 8, 8, 0xFF306090);
    const Bytes dark = MakeImage(D3DXIFF_JPG, 8, 8, 0xFF020304);
    const Bytes bright = MakeImage(D3DXIFF_JPG, 8, 8, 0xFF808080);
    const Bytes translucent = MakeImage(D3DXIFF_PNG, 8, 8, 0x80FFFFFF);
    TextureImages images = {{"grey.bmp", View(grey)},
                            {"dark.jpg", View(dark)},
                            {"bright.jpg", View(bright)},
                            {"glass.png", View(translucent)}};
    TestScene scene;
    AlphaMap alpha;
    alpha.Load(Entry({"grey.bmp"}, 8, 8), images, scene, "");
    ASSERT_EQ(alpha.GetFrames().size(), 1u);
    // 0x30, 0x60 and 0x90 average to 0x60.
    EXPECT_EQ(Pixel32(alpha.GetFrames()[0]) >> 24, (0x30u + 0x60u + 0x90u) / 3) << "the average of the channels";

    AlphaMap png;
    png.Load(Entry({"glass.png"}, 8, 8), images, scene, "");
    ASSERT_EQ(png.GetFrames().size(), 1u);
    EXPECT_EQ(Pixel32(png.GetFrames()[0]) >> 24, 0x80u) << "a PNG keeps its own alpha";

    DiffuseAlphaMap thresholdDark;
    DiffuseAlphaMap thresholdBright;
    // These two loads pass 1 as the entry's address modes and expect the threshold result. Dark
    // channels 2, 3 and 4 average 3, below 5, while 0x80 is far above it.
    thresholdDark.Load(Entry({"dark.jpg"}, 8, 8, 1), images, scene, "");
    thresholdBright.Load(Entry({"bright.jpg"}, 8, 8, 1), images, scene, "");
    ASSERT_EQ(thresholdDark.GetFrames().size(), 1u);
    ASSERT_EQ(thresholdBright.GetFrames().size(), 1u);
    EXPECT_EQ(Pixel32(thresholdDark.GetFrames()[0]) >> 24, 0u) << "below 5: transparent";
    EXPECT_EQ(Pixel32(thresholdBright.GetFrames()[0]) >> 24, 0xFFu) << "5 or more: opaque";
}

TEST_F(TextureLoading, AlphaFromColourOnSixteenBitsAndUnknownFormats)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(SharedRealDevice().Device(), 4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    auto fill = [&](uint16_t value) {
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 2, &value, 2);
        texture->UnlockRect(0);
    };
    auto read = [&] {
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        uint16_t value;
        std::memcpy(&value, locked.pBits, 2);
        texture->UnlockRect(0);
        return value;
    };
    fill(0x0369);
    SetAlphaFromColour(texture, false);
    // The value 0x0369 holds alpha 0 and red, green and blue 3, 6 and 9. (3 + 6 + 9) / 3 = 6
    // becomes the alpha nibble.
    EXPECT_EQ(read(), 0x6369) << "raw 4-bit channels 3, 6, 9 average 6";
    fill(0x0369);
    SetAlphaFromColour(texture, true);
    EXPECT_EQ(read(), 0xF369) << "threshold gives the full 4-bit alpha";
    texture->Release();

    ASSERT_EQ(D3DXCreateTexture(SharedRealDevice().Device(), 4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    // DXT1 has no per-texel channels to average, so the call only writes the expected error line
    // to the log.
    LogWatch log;
    SetAlphaFromColour(texture, false);
    EXPECT_TRUE(log.Contains("Error in src\\Graphics\\TexMap, line 482\n"));
    texture->Release();
}

// --- The scene texture cache and the size hook ---------------------------------------------

TEST_F(TextureLoading, TheSceneCacheSharesByKindAndTheHookIsAskedOnHits)
{
    const Bytes bmp = MakeImage(D3DXIFF_BMP, 16, 16, 0xFF102030);
    TextureImages images = {{"wall.bmp", View(bmp)}};
    // A hook that changes nothing, so the test counts only how often it is asked.
    IdentityHook hook;
    Map::SetTextureSizeModifier(&hook);
    TestScene scene;
    DiffuseMap first;
    DiffuseMap second;
    AlphaMap alpha;
    first.Load(Entry({"wall.bmp"}, 16, 16), images, scene, "");
    EXPECT_TRUE(first.IsNewlyLoaded());
    second.Load(Entry({"wall.bmp"}, 16, 16), images, scene, "");
    EXPECT_FALSE(second.IsNewlyLoaded());
    alpha.Load(Entry({"wall.bmp"}, 16, 16), images, scene, "");
    ASSERT_EQ(first.GetFrames().size(), 1u);
    ASSERT_EQ(second.GetFrames().size(), 1u);
    ASSERT_EQ(alpha.GetFrames().size(), 1u);
    EXPECT_EQ(first.GetFrames()[0], second.GetFrames()[0]) << "same image, same kind: one texture";
    EXPECT_NE(first.GetFrames()[0], alpha.GetFrames()[0]) << "another kind creates its own";
    // Two entries: one for the two diffuse maps sharing a texture and one for the alpha map.
    EXPECT_EQ(scene.GetTextureCache().GetCount(), 2u);
    EXPECT_EQ(hook.calls, 3) << "the hook is asked for cached names too";
    EXPECT_EQ(first.GetName(), "wall.bmp");
}

TEST_F(TextureLoading, NamesComeFromThePackThenTheStorageAndMissingOnesAreLogged)
{
    TempFolder folder("texstore");
    const Bytes bmp = MakeImage(D3DXIFF_BMP, 8, 8, 0xFF00FF00);
    std::ofstream(folder.Path() + "ondisk.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // An empty file on disk. The load skips it without a log line, unlike a missing file.
    std::ofstream(folder.Path() + "empty.bmp", std::ios::binary).close();
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    // Registered with the main storage only for this load. It is removed again before the first
    // ASSERT, so a failed check cannot leave the folder registered.
    Storage::GetMainStorage()->AddStorage(&disk, false);

    TestScene scene;
    DiffuseMap map;
    LogWatch log;
    map.Load(Entry({"ondisk.bmp", "missing.bmp", "empty.bmp"}, 8, 8), {}, scene, "pre_");
    Storage::GetMainStorage()->RemoveStorage(&disk);
    ASSERT_EQ(map.GetFrames().size(), 1u) << "only the stored file makes a frame";
    EXPECT_EQ(Pixel32(map.GetFrames()[0]) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(log.Contains("FAILED to find and load texture: missing.bmp\n"));
    EXPECT_FALSE(log.Contains("empty.bmp"));
    EXPECT_EQ(map.GetName(), "pre_ondisk.bmp");
    // The cache key is the prefixed name.
    EXPECT_NE(scene.GetTextureCache().Find("pre_ondisk.bmp", 0), nullptr);

    DiffuseMap unloaded;
    unloaded.Load(Entry({}, 0, 0), {}, scene, "pre_");
    EXPECT_EQ(unloaded.GetName(), "Unloaded");
}

TEST_F(TextureLoading, AddressModesAndChannelComeFromTheEntry)
{
    TestScene scene;
    DiffuseMap map;
    // Bits 2–3 hold 2 and bits 4–5 hold 1, so the mode bits are 8 + 16 = 24. The expected U and V
    // modes, 3 and 2, are each one above those fields. The 0x10000 bit is not part of the mode
    // bits.
    TextureMapEntry entry = Entry({}, 0, 0, 0x10000 | (2 << 2) | (1 << 4));
    // Only the low part, 3, is expected as the coordinate index.
    entry.texCoordChannel = 0x20003;
    map.Load(entry, {}, scene, "");
    EXPECT_EQ(map.GetAddressU(), 3u);
    EXPECT_EQ(map.GetAddressV(), 2u);
    EXPECT_EQ(map.GetAddressModeBits(), (2 << 2) | (1 << 4));
    EXPECT_EQ(map.GetTexCoordIndex(), 3u);
}

// --- Half-size retry and the memory accounts -----------------------------------------------

TEST_F(TextureLoading, BigTexturesAreRetriedAtHalfSize)
{
    const Bytes bmp = MakeImage(D3DXIFF_BMP, 16, 16, 0xFF808080);
    TextureImages images = {{"wide.bmp", View(bmp)}};
    {
        TestScene scene;
        DiffuseMap map;
        LogWatch log;
        // One scripted failure of CreateTexture. The 4096-wide request fails once and then loads
        // at 2048 × 32.
        Device().ScriptResult(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
        map.Load(Entry({"wide.bmp"}, 4096, 64), images, scene, "");
        ASSERT_EQ(map.GetFrames().size(), 1u);
        EXPECT_EQ(LevelDesc(map.GetFrames()[0]).Width, 2048u);
        EXPECT_EQ(LevelDesc(map.GetFrames()[0]).Height, 32u);
        EXPECT_TRUE(log.Contains("Error loading texture wide.bmp: D3DERR_OUTOFVIDEOMEMORY\n"));
        EXPECT_TRUE(log.Contains("Trying to load half sized texture: SUCCEEDED\n"));
    }
    {
        TestScene scene;
        DiffuseMap map;
        LogWatch log;
        // Two scripted failures, so the half-size retry fails too and no frame is added.
        Device().ScriptResult(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, 2);
        map.Load(Entry({"wide.bmp"}, 4096, 64), images, scene, "");
        EXPECT_TRUE(map.GetFrames().empty());
        EXPECT_TRUE(log.Contains("Trying to load half sized texture: FAILED\n"));
        EXPECT_TRUE(log.Contains("Error: D3DERR_OUTOFVIDEOMEMORY\n"));
        // Clears any scripted result still pending, so it cannot reach the next block's loads.
        Device().ClearScripts();
    }
    {
        TestScene scene;
        DiffuseMap map;
        LogWatch log;
        Device().ScriptResult(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
        map.Load(Entry({"wide.bmp"}, 1024, 1024), images, scene, "");
        EXPECT_TRUE(map.GetFrames().empty()) << "below 2048 there is no retry";
        EXPECT_TRUE(log.Contains("Error loading texture wide.bmp"));
        EXPECT_FALSE(log.Contains("half sized"));
        EXPECT_TRUE(map.IsNewlyLoaded());
        Device().ClearScripts();
    }
}

TEST_F(TextureLoading, LoadedTexturesCountInBothMemoryAccounts)
{
    const Bytes bmp = MakeImage(D3DXIFF_BMP, 32, 32, 0xFF808080);
    TextureImages images = {{"count.bmp", View(bmp)}};
    const DWORD loadedBefore = DeviceStateManager::Instance().GetVideoMemoryAccount().loadedTextures;
    const DWORD totalBefore = CResourceManager::GetInstance()->GetTotal();
    TestScene scene;
    DiffuseMap map;
    map.Load(Entry({"count.bmp"}, 32, 32), images, scene, "");
    ASSERT_EQ(map.GetFrames().size(), 1u);
    const DWORD size = TextureMemorySize(map.GetFrames()[0]);
    // A 32 × 32 texture of 4 bytes per texel with one level takes 4096 bytes.
    EXPECT_EQ(size, 32u * 32u * 4u);
    EXPECT_EQ(DeviceStateManager::Instance().GetVideoMemoryAccount().loadedTextures, loadedBefore + size);
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal(), totalBefore + size);
}

TEST_F(TextureLoading, TheSceneCacheTakesItsTexturesOffTheAccountWhenReleased)
{
    const Bytes first = MakeImage(D3DXIFF_BMP, 32, 32, 0xFF808080);
    const Bytes second = MakeImage(D3DXIFF_BMP, 16, 16, 0xFF404040);
    TextureImages images = {{"first.bmp", View(first)}, {"second.bmp", View(second)}};
    const DeviceStateManager::VideoMemoryAccount before = DeviceStateManager::Instance().GetVideoMemoryAccount();
    {
        TestScene scene;
        DiffuseMap map;
        map.Load(Entry({"first.bmp", "second.bmp"}, 32, 32), images, scene, "");
        ASSERT_EQ(scene.GetTextureCache().GetCount(), 2u);
        ASSERT_GT(DeviceStateManager::Instance().GetVideoMemoryAccount().loadedTextures, before.loadedTextures);

        IDirect3DTexture9* replacement = nullptr;
        ASSERT_EQ(DeviceStateManager::Instance().CreateTextureFromFileInMemory(
                      second.data(), static_cast<UINT>(second.size()), &replacement),
                  S_OK);
        const DWORD loadedBeforeReplacing = DeviceStateManager::Instance().GetVideoMemoryAccount().loadedTextures;
        const DWORD firstSize = TextureMemorySize(map.GetFrames()[0]);
        // Replacing the cached texture for first.bmp under the same kind releases the old one. Its
        // bytes leave the loaded account.
        scene.GetTextureCache().Add("first.bmp", map.GetTypeId(), replacement);
        EXPECT_EQ(DeviceStateManager::Instance().GetVideoMemoryAccount().loadedTextures,
                  loadedBeforeReplacing - firstSize)
            << "the replaced texture left the account";
    }
    // When the scene's cache is destroyed, it releases everything it held. All three totals return
    // to where they started, including the replacement created above.
    const DeviceStateManager::VideoMemoryAccount& after = DeviceStateManager::Instance().GetVideoMemoryAccount();
    EXPECT_EQ(after.loadedTextures, before.loadedTextures);
    EXPECT_EQ(after.createdTextures, before.createdTextures);
    EXPECT_EQ(after.total, before.total);
}

// --- Environment maps ----------------------------------------------------------------------

const uint32_t kFaceColours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080};

struct FaceImages
{
    std::vector<Bytes> files;
    TextureImages images;
    std::vector<std::string> names;
};

// Each face image is a 16 × 16 BMP in one of the seven colours, named stem + index + ".bmp". The
// views are taken only after every file is in place.
FaceImages MakeFaces(int count, const char* stem)
{
    FaceImages faces;
    faces.files.reserve(count);
    for (int i = 0; i < count; ++i) {
        faces.files.push_back(MakeImage(D3DXIFF_BMP, 16, 16, kFaceColours[i % 7]));
        faces.names.push_back(std::string(stem) + std::to_string(i) + ".bmp");
    }
    for (int i = 0; i < count; ++i)
        faces.images[faces.names[i]] = View(faces.files[i]);
    return faces;
}

class TestCamera : public IMapCamera
{
public:
    void UpdateViewMatrix() override {}
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    D3DXMATRIX view;
};

TEST_F(TextureLoading, SixImagesFillTheCubeFacesInOrderAndKeepTheFirstAsFrame)
{
    const FaceImages faces = MakeFaces(6, "six");
    const DeviceStateManager::VideoMemoryAccount before = DeviceStateManager::Instance().GetVideoMemoryAccount();
    const DWORD totalBefore = CResourceManager::GetInstance()->GetTotal();
    TestScene scene;
    EnvironmentMap map;
    map.Load(Entry(faces.names, 16, 16), faces.images, scene, "");
    ASSERT_NE(map.GetCube(), nullptr);
    const DeviceStateManager::VideoMemoryAccount& after = DeviceStateManager::Instance().GetVideoMemoryAccount();
    // The empty cube takes 6 × 16 × 16 × 4 = 6144 bytes in the created account. Only the 2D frame,
    // 1024 bytes, counts as loaded.
    EXPECT_EQ(after.createdTextures, before.createdTextures + 6 * 16 * 16 * 4) << "the empty cube";
    EXPECT_EQ(after.loadedTextures, before.loadedTextures + 16 * 16 * 4) << "the 2D frame";
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal(), totalBefore + 6 * 16 * 16 * 4) << "the cube registered";
    EXPECT_TRUE(map.IsCubeComplete());
    ASSERT_EQ(map.GetFrames().size(), 1u);
    EXPECT_EQ(Pixel32(map.GetFrames()[0]) & 0xFFFFFF, kFaceColours[0] & 0xFFFFFF);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(FacePixel(map.GetCube(), static_cast<D3DCUBEMAP_FACES>(face)), kFaceColours[face] & 0xFFFFFF)
            << "face " << face;
    EXPECT_EQ(EnvironmentMap::FindCachedCube("six0.bmp"), map.GetCube());
    EXPECT_EQ(map.GetCurrentTexture(), map.GetCube());
    // 0x30000 is the Direct3D coordinate index D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, used once a
    // cube exists.
    EXPECT_EQ(map.GetTexCoordIndex(), 0x30000u);
    EXPECT_EQ(map.GetTransformFlags(), 3u);

    const D3DXMATRIX kept = map.GetTransform();
    map.UpdateTransform();
    EXPECT_EQ(std::memcmp(&kept, &map.GetTransform(), sizeof(kept)), 0) << "no camera: nothing more";

    TestCamera camera;
    D3DXMATRIX rotation;
    D3DXMATRIX translation;
    D3DXMatrixRotationY(&rotation, 0.3f);
    D3DXMatrixTranslation(&translation, 1.0f, 2.0f, 3.0f);
    // The view is a rotation of 0.3 about y plus a translation. The expected transform drops the
    // translation and keeps only the inverse rotation, followed by a quarter turn about x and a
    // flip of z.
    camera.view = rotation * translation;
    EnvironmentMap::SetEnvironmentCamera(&camera);
    map.UpdateTransform();
    EnvironmentMap::SetEnvironmentCamera(nullptr);
    D3DXMATRIX inverseRotation;
    D3DXMATRIX axes;
    D3DXMATRIX flip;
    D3DXMatrixRotationY(&inverseRotation, -0.3f);
    D3DXMatrixRotationX(&axes, -1.5707964f);
    D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
    const D3DXMATRIX expected = inverseRotation * axes * flip;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(map.GetTransform().m[r][c], expected.m[r][c], 1e-5f) << "V x R at " << r << "," << c;
}

TEST_F(TextureLoading, SevenImagesUseTheFirstAsFrameOnlyAndMoreHaveNoFace)
{
    const FaceImages seven = MakeFaces(7, "seven");
    TestScene scene;
    EnvironmentMap map;
    map.Load(Entry(seven.names, 16, 16), seven.images, scene, "");
    ASSERT_NE(map.GetCube(), nullptr);
    ASSERT_EQ(map.GetFrames().size(), 1u);
    EXPECT_EQ(Pixel32(map.GetFrames()[0]) & 0xFFFFFF, kFaceColours[0] & 0xFFFFFF);
    // With seven names, the first is only the frame, and faces 0 to 5 take images 2 to 7.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(FacePixel(map.GetCube(), static_cast<D3DCUBEMAP_FACES>(face)), kFaceColours[face + 1] & 0xFFFFFF)
            << "face " << face;

    const FaceImages eight = MakeFaces(8, "eight");
    EnvironmentMap more;
    LogWatch log;
    more.Load(Entry(eight.names, 16, 16), eight.images, scene, "");
    ASSERT_NE(more.GetCube(), nullptr);
    // With eight names, the seventh image, the grey kFaceColours[6], fills the last face, and the
    // eighth has no face.
    EXPECT_EQ(FacePixel(more.GetCube(), D3DCUBEMAP_FACE_NEGATIVE_Z), kFaceColours[6] & 0xFFFFFF)
        << "the seventh image is the last face";
    EXPECT_TRUE(more.IsCubeComplete());
}

TEST_F(TextureLoading, ACubeDDSMakesTheCubeAndCopiesShareIt)
{
    const uint32_t colours[6] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000, 0xFF600000};
    const Bytes dds = MakeCubeDDS(8, colours);
    TextureImages images = {{"sky.dds", View(dds)}};
    TestScene scene;
    auto map = std::make_unique<EnvironmentMap>();
    map->Load(Entry({"sky.dds", "more.bmp"}, 8, 8), images, scene, "");
    IDirect3DCubeTexture9* cube = map->GetCube();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(map->GetFrames().empty()) << "a cube DDS adds no frame";
    // A cube DDS is looked up and loaded as a whole cube, so the second name is never loaded.
    EXPECT_TRUE(map->IsCubeComplete()) << "found in the cache at once, the other names are not loaded";
    EXPECT_EQ(FacePixel(cube, D3DCUBEMAP_FACE_POSITIVE_X), 0x100000u);
    EXPECT_EQ(FacePixel(cube, D3DCUBEMAP_FACE_NEGATIVE_Z), 0x600000u);
    EXPECT_EQ(EnvironmentMap::FindCachedCube("sky.dds"), cube);
    // The copy keeps the cube usable after the original map is destroyed.
    auto copy = std::make_unique<EnvironmentMap>(*map);
    map.reset();
    EXPECT_EQ(copy->GetCube(), cube) << "a copy shares the cube";
    EXPECT_EQ(FacePixel(copy->GetCube(), D3DCUBEMAP_FACE_NEGATIVE_Z), 0x600000u);
}

TEST_F(TextureLoading, ALaterMapReusesACubeBuiltFromSixImages)
{
    const FaceImages faces = MakeFaces(6, "reuse");
    IDirect3DCubeTexture9* cube = nullptr;
    {
        TestScene scene;
        EnvironmentMap first;
        first.Load(Entry(faces.names, 16, 16), faces.images, scene, "");
        cube = first.GetCube();
        ASSERT_NE(cube, nullptr);
    }
    TestScene scene;
    EnvironmentMap second;
    LogWatch log;
    second.Load(Entry(faces.names, 16, 16), faces.images, scene, "");
    // The cube is found under the first name and shared. Only that name is loaded into the new
    // scene's cache, and the other five are not.
    EXPECT_EQ(second.GetCube(), cube);
    EXPECT_EQ(FacePixel(second.GetCube(), D3DCUBEMAP_FACE_NEGATIVE_Z), kFaceColours[5] & 0xFFFFFF);
    EXPECT_EQ(scene.GetTextureCache().GetCount(), 1u) << "only the first name is loaded";
}

} // namespace

namespace {

TEST_F(TextureLoading, DiffuseAlphaTakesItsColourFromTheSourceMap)
{
    const Bytes colour = MakeImage(D3DXIFF_BMP, 16, 16, 0xFFC00000);
    const Bytes mask = MakeImage(D3DXIFF_BMP, 16, 16, 0xFF303030);
    const Bytes smallMask = MakeImage(D3DXIFF_BMP, 8, 8, 0xFF303030);
    TextureImages images = {{"colour.bmp", View(colour)}, {"mask.bmp", View(mask)}, {"small.bmp", View(smallMask)}};
    TestScene scene;
    DiffuseMap source;
    source.Load(Entry({"colour.bmp"}, 16, 16), images, scene, "");
    DiffuseAlphaMap combined;
    combined.LoadWithColourFrom(Entry({"mask.bmp"}, 16, 16), images, scene, &source);
    ASSERT_EQ(combined.GetFrames().size(), 1u);
    EXPECT_EQ(combined.GetName(), "colour.bmpmask.bmp") << "loaded under the source's name";
    // Colour 0xC00000 comes from the source. Alpha 0x30 is the mask's channel average of 0x30.
    EXPECT_EQ(Pixel32(combined.GetFrames()[0]), 0x30C00000u) << "the source's colour under the mask's alpha";

    DiffuseAlphaMap mismatched;
    LogWatch log;
    mismatched.LoadWithColourFrom(Entry({"small.bmp"}, 8, 8), images, scene, &source);
    // An 8 × 8 mask against a 16 × 16 source is rejected with this log line.
    EXPECT_TRUE(log.Contains("Can't combine two textures: 'colour.bmpsmall.bmp' and 'colour.bmp'. There are have "
                             "different sizes: (8, 8) and (16, 16).\n"))
        << log.Text();

    DiffuseAlphaMap plain;
    plain.LoadWithColourFrom(Entry({"mask.bmp"}, 16, 16), images, scene, nullptr);
    EXPECT_EQ(plain.GetName(), "mask.bmp");
    // With no source, the mask's own colour 0x303030 is kept and the alpha is its average, 0x30.
    EXPECT_EQ(Pixel32(plain.GetFrames()[0]), 0x30303030u);
}

} // namespace
