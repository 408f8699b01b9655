// What the object-information overlay reads of the scene camera: its view and projection
// matrices and its eye position. The scene's camera implements it; the overlay never owns it.
#pragma once

#include <d3dx9.h>

class IInfoCamera
{
public:
    virtual ~IInfoCamera() = default;

    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
    virtual const D3DXMATRIX& GetProjectionMatrix() const = 0;
    virtual D3DXVECTOR3 GetEyePosition() const = 0;
};
