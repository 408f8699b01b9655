/*
 * Creates an alpha-map texture from image bytes, in the file's own format for DDS names or else
 * the device's chosen alpha format; names other than .png, .tga and .dds then get alpha from their
 * colour.
 */
#include "Engine/AlphaMap.h"

IDirect3DTexture9* AlphaMap::CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info)
{
    const D3DFORMAT format = TextureNameIsDDS(info.name) ? D3DFMT_UNKNOWN : ChooseAlphaFormat(device);
    IDirect3DTexture9* texture = CreateTextureFromMemory(image, info, GetTextureMipLevels(TextureKind::Alpha), format);
    const std::string extension = TextureNameExtension(info.name);
    if (texture && extension != ".png" && extension != ".tga" && extension != ".dds")
        SetAlphaFromColour(texture, false);
    return texture;
}
