/*
 * Chooses a diffuse texture's format from its name's extension and creates it with the diffuse mip
 * count: the file's own format for .dds, an alpha format for .png and .tga, an opaque one
 * otherwise.
 */
#include "Engine/DiffuseMap.h"

IDirect3DTexture9* DiffuseMap::CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info)
{
    const std::string extension = TextureNameExtension(info.name);
    D3DFORMAT format;
    if (extension == ".dds")
        format = D3DFMT_UNKNOWN;
    else if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaFormat(device);
    else
        format = ChooseOpaqueFormat(device);
    return CreateTextureFromMemory(image, info, GetTextureMipLevels(TextureKind::Diffuse), format);
}
