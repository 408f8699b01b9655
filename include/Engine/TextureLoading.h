// Creating textures from image files in memory: the format choice per map kind and display
// mode, the process-wide mip-level counts, dropping top DDS levels, the half-size retry and
// alpha taken from colour. Textures go to the managed pool through the device-state manager's
// account and are registered with CResourceManager; nothing here keeps a texture.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One image to create a texture from, as a map's CreateTexture receives it.
struct TextureLoadInfo
{
    UINT width = 0;      // requested size after the size hook
    UINT height = 0;
    std::string name;    // as written in the entry, without the load prefix
    UINT frameCount = 0; // texture names in the entry
    UINT frameIndex = 0; // this name's index
    UINT skipLevels = 0; // top levels to drop from a DXT-compressed DDS
};

struct ImageData
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The fields of a scene pack's texture-map entry that loading reads; the scene's reader
// fills it from the pack. width and height are 0 when the pack gives none.
struct TextureMapEntry
{
    int addressModes = 0;
    int texCoordChannel = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> textures;
};

// A pack's embedded images by name (not owned).
using TextureImages = std::map<std::string, ImageData>;

enum class TextureKind
{
    Diffuse, // also projection maps
    DiffuseAlpha,
    Alpha,
    LightMap
};

// D3DX MipLevels of each kind's textures: 1 until the application sets them.
void SetTextureMipLevels(TextureKind kind, UINT levels);
UINT GetTextureMipLevels(TextureKind kind);

// D3DX triangle filter.
constexpr DWORD kTextureImageFilter = 4;

// Top levels dropped from the pack's width to the requested one: 0 unless both are above 0 and
// the pack's is at least twice the requested; else the whole part of log2 of their quotient.
UINT TextureSkipLevels(int packWidth, UINT requestedWidth);

// For a DXT-compressed DDS with a whole header: drops count top levels (never the last) into
// storage and returns the shortened image; anything else, or a cut that would leave 128 bytes
// or less, or headers declaring more data than there is, comes back unchanged.
ImageData SkipDDSLevels(ImageData image, UINT count, std::vector<unsigned char>& storage);

// D3DX from memory at (info.width, info.height) with the mip count and format (0 keeps the
// file's), managed pool, triangle filter. From 2048 pixels on a failure is retried once at
// half size. Null after logging when nothing could be created.
IDirect3DTexture9* CreateTextureFromMemory(ImageData image, const TextureLoadInfo& info, UINT mipLevels,
                                           D3DFORMAT format);

// Sets every pixel's alpha from the average of its raw colour channels; with threshold, 0
// below 5 and full otherwise. Formats without a known layout are logged and left alone.
void SetAlphaFromColour(IDirect3DTexture9* texture, bool threshold);

// The first candidate the device's Direct3D object accepts as a texture on the kept display
// format, or D3DFMT_UNKNOWN; the candidates depend on whether the display runs at R5G6B5.
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseBlendAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device);
// The Direct3D object and adapter 0's display mode are read once and kept; refresh reads them
// again first.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);

// The extension of a texture name with its dot, from its last "."; "" without a dot, so such a
// name takes the rules of any other extension.
std::string TextureNameExtension(const std::string& name);
// The last four characters are ".dds" in any case.
bool TextureNameIsDDS(const std::string& name);
