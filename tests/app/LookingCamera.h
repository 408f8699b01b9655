// Places a camera of the tests' own at a point of the world, looking at another. It sets only the
// camera's place and target; its projection and its scene are the caller's.
#pragma once

#include "Engine/Camera.h"

#include <d3dx9.h>

inline void PlaceLookingAt(Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    D3DXMATRIX place, identity;
    D3DXMatrixTranslation(&place, eye.x, eye.y, eye.z);
    D3DXMatrixIdentity(&identity);
    camera.SetLocalMatrix(place);
    camera.UpdateTransform(identity);
    camera.SetTargetPoint(target.x, target.y, target.z);
    camera.SetUseTargetPoint(true);
}
