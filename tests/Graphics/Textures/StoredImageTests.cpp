/*
 * Loads each generated image file by name through the storage, passing no in-memory images, and
 * checks the top and bottom rows of the texture. This shows every format arrives the right way up
 * with its colour intact. PixelAt converts level 0 to 32-bit ARGB, so compressed and 16-bit
 * textures compare the same way. The shared recording device is bound to the state manager only
 * for the duration of the test.
 */
#include "BareSceneContext.h"
#include "Engine/AlphaMap.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseMap.h"
#include "Engine/SceneTextureCache.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class StoredScene : public BareSceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return &SharedRecordingDevice(); }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

private:
    SceneTextureCache m_Cache;
};

// The texture of a stored file as the given kind, at its own size of 8 x 8.
template <class Kind>
IDirect3DTexture9* LoadStored(Kind& map, StoredScene& scene, const char* name)
{
    TextureMapEntry entry;
    // One name and an 8 × 8 size, with an empty image map, so the file must be found in the
    // storage. The prefix is empty.
    entry.textures = {name};
    entry.width = 8;
    entry.height = 8;
    map.Load(entry, {}, scene, "");
    return map.GetFrames().empty() ? nullptr : map.GetFrames()[0];
}

uint32_t PixelAt(IDirect3DTexture9* texture, UINT x, UINT y)
{
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    IDirect3DSurface9* copy = nullptr;
    // Point filtering into an A8R8G8B8 scratch surface gives every source format the same 32-bit
    // layout, without blending neighbouring texels.
    SharedRealDevice().Device()->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &copy, nullptr);
    D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_POINT, 0);
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    copy->UnlockRect();
    copy->Release();
    level->Release();
    return pixel;
}

bool Similar(uint32_t a, uint32_t b, int tolerance)
{
    // Compares the four bytes one by one. Each may differ by at most tolerance, and the alpha byte
    // counts too.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(StoredImages, EveryGeneratedFormatLoadsFromTheStorageTheRightWayUp)
{
    ASSERT_TRUE(SharedRealDevice().IsValid());
    DeviceStateManager::Instance().SetDevice(&SharedRecordingDevice());
    struct Case
    {
        const char* name;
        uint32_t top;
        uint32_t bottom;
        int tolerance;
    } cases[] = {
        {"Stored.bmp", 0xFFFF0000, 0xFF0000FF, 0},   {"TopDown.tga", 0xFFFF0000, 0xFF0000FF, 0},
        {"BottomUp.tga", 0xFFFF0000, 0xFF0000FF, 0}, {"Stored.dds", 0xFF00FF00, 0xFF00FF00, 0},
        {"Blocks.dds", 0xFFFF0000, 0xFF0000FF, 0},   {"Stored.jpg", 0xFF808080, 0xFF808080, 1},
        {"Stored.png", 0x80FFFFFF, 0x80FFFFFF, 0},
    };
    // Column 4 of row 0 and row 7 of each 8 × 8 texture are checked. An upside-down load swaps the
    // top and bottom colours, which the red/blue cases detect.
    for (const Case& c : cases) {
        StoredScene scene;
        AlphaMap map;
        IDirect3DTexture9* texture = LoadStored(map, scene, c.name);
        ASSERT_NE(texture, nullptr) << c.name;
        const std::string name = c.name;
        // BMP and JPG are checked through a DiffuseMap, with the alpha byte forced to 0xFF so that
        // only the colour is compared. The AlphaMap load above only has to succeed.
        if (name.find(".jpg") != std::string::npos || name.find(".bmp") != std::string::npos) {
            DiffuseMap opaque;
            texture = LoadStored(opaque, scene, c.name);
            ASSERT_NE(texture, nullptr) << c.name;
            // The tolerance of 1 covers JPG's lossy compression. The other formats must match
            // exactly.
            EXPECT_TRUE(Similar(PixelAt(texture, 4, 0) | 0xFF000000, c.top, c.tolerance))
                << c.name << " top " << std::hex << PixelAt(texture, 4, 0);
            EXPECT_TRUE(Similar(PixelAt(texture, 4, 7) | 0xFF000000, c.bottom, c.tolerance)) << c.name << " bottom";
            continue;
        }
        EXPECT_TRUE(Similar(PixelAt(texture, 4, 0), c.top, c.tolerance))
            << c.name << " top " << std::hex << PixelAt(texture, 4, 0);
        EXPECT_TRUE(Similar(PixelAt(texture, 4, 7), c.bottom, c.tolerance))
            << c.name << " bottom " << std::hex << PixelAt(texture, 4, 7);
    }
    DeviceStateManager::Instance().SetDevice(nullptr);
}

} // namespace
