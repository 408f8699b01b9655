// An alpha texture: the image's own alpha (PNG, TGA, DDS) or the average of its colour.
#pragma once

#include "Engine/Map.h"

class AlphaMap : public Map
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) override;
    int GetTypeId() const override { return m_nTypeId; }

private:
    int m_nTypeId = 5;
};
