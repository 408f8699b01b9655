/*
 * Builds a diffuse-with-alpha texture. DDS names keep the file's own format, and other names use
 * the blend-alpha format chosen for the device.
 */
#include "Engine/DiffuseAlphaMap.h"

IDirect3DTexture9* DiffuseAlphaMap::CreateTexture(IDirect3DDevice9* device, ImageData image,
                                                  const TextureLoadInfo& info)
{
    const D3DFORMAT format = TextureNameIsDDS(info.name) ? D3DFMT_UNKNOWN : ChooseBlendAlphaFormat(device);
    IDirect3DTexture9* texture =
        CreateTextureFromMemory(image, info, GetTextureMipLevels(TextureKind::DiffuseAlpha), format);
    const std::string extension = TextureNameExtension(info.name);
    // Only formats other than PNG, TGA and DDS get alpha derived from colour, with bit 0 of
    // m_nAddressModeBits passed as the flag.
    if (texture && extension != ".png" && extension != ".tga" && extension != ".dds")
        SetAlphaFromColour(texture, (m_nAddressModeBits & 1) != 0);
    return texture;
}
