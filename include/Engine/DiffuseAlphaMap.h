// A colour texture whose alpha comes from a second image: from the image's own alpha (PNG,
// TGA, DDS) or from the average of its colour, optionally as a 0/full threshold.
#pragma once

#include "Engine/DiffuseMap.h"

class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) override;
    int GetTypeId() const override { return 7; }
};
