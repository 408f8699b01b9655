/*
 * Estimates the bytes a Direct3D 9 surface or texture takes from its format and size. Plain
 * formats use bytes per pixel, DXT formats use their 4x4 block size, and textures are the sum over
 * their mip levels, times six faces for cube textures. Formats not listed count as 0 bytes.
 */
#include "Engine/VideoMemorySize.h"

UINT BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

DWORD SurfaceMemorySize(UINT width, UINT height, D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
        // DXT1 stores each 16-pixel block in 8 bytes, so a 256x256 surface is 65536/16*8 = 32768
        // bytes. Levels smaller than 4x4 are not rounded up: 2x2 gives 4/16*8 = 0.
        return width * height / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // DXT2 to DXT5 use 16 bytes per 16-pixel block, which is one byte per pixel.
        return width * height;
    default:
        return width * height * BytesPerPixel(format);
    }
}

namespace {

// The bytes of every level of one face of a texture or cube texture; 0 for null.
template <class Texture> DWORD LevelsMemorySize(Texture* texture)
{
    if (!texture)
        return 0;
    DWORD bytes = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            bytes += SurfaceMemorySize(desc.Width, desc.Height, desc.Format);
    }
    return bytes;
}

} // namespace

DWORD TextureMemorySize(IDirect3DTexture9* texture)
{
    return LevelsMemorySize(texture);
}

DWORD CubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    return LevelsMemorySize(texture) * 6;
}
