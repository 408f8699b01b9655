// Byte sizes of textures and surfaces, as the video-memory and texture-memory accounts count
// them: estimates by format, not what a driver really allocates. Pure functions of their
// arguments; they never create, lock or release anything.
#pragma once

#include <d3d9.h>

// 4 for A8R8G8B8, X8R8G8B8, D24S8, D24X8 and G16R16F; 2 for R5G6B5, A1R5G5B5, A4R4G4B4 and
// R16F; 0 for every other format.
UINT BytesPerPixel(D3DFORMAT format);
// One surface: DXT1 (width × height / 16) × 8, DXT2 to DXT5 one byte per texel, any other
// format BytesPerPixel per texel.
DWORD SurfaceMemorySize(UINT width, UINT height, D3DFORMAT format);
// All mip levels of a texture; 0 for null.
DWORD TextureMemorySize(IDirect3DTexture9* texture);
// All levels of all six faces; 0 for null.
DWORD CubeTextureMemorySize(IDirect3DCubeTexture9* texture);
