// A light-map texture in the display's light-map format (as stored for DDS).
#pragma once

#include "Engine/Map.h"

class LightMap : public Map
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) override;
    int GetTypeId() const override { return 6; }
};
