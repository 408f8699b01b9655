// A colour texture slot (also the second and third diffuse and the bump slots): textures in
// the display's opaque format, or with alpha for PNG and TGA, or as stored for DDS.
#pragma once

#include "Engine/Map.h"

class DiffuseMap : public Map
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) override;
    int GetTypeId() const override { return 0; }
    virtual void SetOpacity(BYTE opacity) { m_nOpacity = opacity; }
    virtual BYTE GetOpacity() const { return m_nOpacity; }

protected:
    BYTE m_nOpacity = 255;
};
