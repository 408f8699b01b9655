/*
 * Creates a light map's texture, passing D3DFMT_UNKNOWN for a ".dds" name and otherwise the format
 * ChooseLightMapFormat picks for the device.
 */
#include "Engine/LightMap.h"

IDirect3DTexture9* LightMap::CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info)
{
    const D3DFORMAT format = TextureNameExtension(info.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightMapFormat(device);
    return CreateTextureFromMemory(image, info, GetTextureMipLevels(TextureKind::LightMap), format);
}
