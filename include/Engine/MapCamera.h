// What the texture maps read of a camera for their generated coordinates: its view matrix,
// brought up to date on request. The scene's cameras implement it; a map never owns one.
#pragma once

#include <d3dx9.h>

class IMapCamera
{
public:
    virtual ~IMapCamera() = default;

    virtual void UpdateViewMatrix() = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
};
