/*
 * Tests the video-memory accounting for pixel formats, surfaces and textures. BytesPerPixel gives
 * 0 for formats it does not count. SurfaceMemorySize counts DXT formats in 4×4 blocks, with 8
 * bytes per DXT1 block and 16 per DXT5 block. TextureMemorySize and CubeTextureMemorySize sum
 * every level, and every face of a cube, of real textures created in system memory on the shared
 * device. Null textures count as 0 bytes.
 */
#include "BoundDeviceTest.h"
#include "Engine/VideoMemorySize.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(BytesPerPixel, CountsOnlyTheFormatsTheAccountKnows)
{
    const std::pair<D3DFORMAT, UINT> cases[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4},      {D3DFMT_D24S8, 4},
                                                {D3DFMT_D24X8, 4},    {D3DFMT_G16R16F, 4},       {D3DFMT_R5G6B5, 2},
                                                {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2},      {D3DFMT_R16F, 2},
                                                {D3DFMT_L8, 0},       {D3DFMT_A16B16G16R16F, 0}, {D3DFMT_DXT1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BytesPerPixel(c.first), c.second) << c.first;
}

TEST(SurfaceMemorySize, CompressedFormatsCountByBlock)
{
    EXPECT_EQ(SurfaceMemorySize(256, 256, D3DFMT_DXT1), 32768u);
    // Width and height are divided into whole blocks, so a 2×2 surface makes 0 blocks and 0 bytes.
    EXPECT_EQ(SurfaceMemorySize(2, 2, D3DFMT_DXT1), 0u); // less than one block
    EXPECT_EQ(SurfaceMemorySize(64, 32, D3DFMT_DXT5), 2048u);
    EXPECT_EQ(SurfaceMemorySize(64, 32, D3DFMT_R5G6B5), 4096u);
}

class TextureMemorySizes : public BoundDeviceTest
{
protected:
    DWORD SizeOf(UINT size, UINT levels, D3DFORMAT format)
    {
        IDirect3DTexture9* texture = nullptr;
        // This is EXPECT and not ASSERT, so a failed creation still measures the null texture,
        // which counts as 0.
        EXPECT_EQ(Real()->CreateTexture(size, size, levels, 0, format, D3DPOOL_SYSTEMMEM, &texture, nullptr), D3D_OK);
        const DWORD bytes = TextureMemorySize(texture);
        if (texture)
            texture->Release();
        return bytes;
    }
};

TEST_F(TextureMemorySizes, SumAllLevelsAndForCubesAllFaces)
{
    // The chain is 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 = 43688. The 2×2 and 1×1 levels are
    // smaller than a block and add 0.
    EXPECT_EQ(SizeOf(256, 9, D3DFMT_DXT1), 43688u);
    EXPECT_EQ(SizeOf(256, 1, D3DFMT_A8R8G8B8), 262144u);
    // L8 counts 0 bytes per pixel, so the full chain that levels 0 requests still sums to 0.
    EXPECT_EQ(SizeOf(64, 0, D3DFMT_L8), 0u);
    // At 2 bytes per pixel the levels are 4×4 = 32 bytes, 2×2 = 8 bytes and 1×1 = 2 bytes.
    EXPECT_EQ(SizeOf(4, 3, D3DFMT_R5G6B5), 32u + 8u + 2u);
    EXPECT_EQ(TextureMemorySize(nullptr), 0u);

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Real()->CreateCubeTexture(16, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cube, nullptr), D3D_OK);
    // Two levels, 16×16 and 8×8, at 4 bytes per pixel for six faces: 320 × 4 × 6 = 7680.
    EXPECT_EQ(CubeTextureMemorySize(cube), (16u * 16 + 8 * 8) * 4 * 6);
    cube->Release();
    EXPECT_EQ(CubeTextureMemorySize(nullptr), 0u);
}

} // namespace
