/*
 * Turns an object by noise on each application. It samples the noise at the object's world
 * position and multiplies rotations about Y, X and Z, with those angles, onto the front of its
 * world matrix.
 */
#include "Engine/NoiseRotation.h"

#include "Engine/Object.h"

#include <cmath>

namespace {
constexpr float kEpsilon = 1.1920929e-7f;

D3DXMATRIX Rotation(D3DXMATRIX* (*make)(D3DXMATRIX*, FLOAT), float angle)
{
    D3DXMATRIX rotation;
    // Angles at or below float epsilon give the identity instead of calling the D3DX builder.
    if (std::fabs(angle) > kEpsilon)
        make(&rotation, angle);
    else
        D3DXMatrixIdentity(&rotation);
    return rotation;
}
} // namespace

void CNoiseRotation::Apply(Object* object)
{
    const D3DXMATRIX& world = object->GetWorldMatrix();
    SetPosition(D3DXVECTOR3(world._41, world._42, world._43));
    const D3DXVECTOR3 noise = Evaluate();
    // In D3DX's row-vector order the leftmost matrix acts first, so the turns happen in the
    // object's own frame before its world transform.
    const D3DXMATRIX turned = Rotation(D3DXMatrixRotationY, noise.y) * Rotation(D3DXMatrixRotationX, noise.x) *
                              Rotation(D3DXMatrixRotationZ, noise.z) * world;
    object->SetWorldMatrix(turned);
}
