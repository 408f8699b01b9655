// Stateless geometry tests shared by scene objects and characters: direction angles, a sphere
// against a plain or placed box, and the frustum planes of a matrix. Single precision; they
// allocate nothing and keep nothing.
#pragma once

#include <d3dx9.h>

// Yaw in (-pi/2, 3pi/2) from the horizontal part, pitch = -asin(z); either output may be
// null. A NaN angle (no horizontal part, |z| > 1) gives 0. The direction is not normalised.
void DirectionToYawPitch(const D3DXVECTOR3& direction, float* yaw, float* pitch);

// Arvo's test: the squared distance from the centre to the box is at most the squared radius.
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre);

// The box in the space of matrix: the sphere is taken into box space by the inverse, its radius
// measured along Z only (exact for uniform scale).
bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& matrix, const D3DXVECTOR3& centre);

// Left, right, top, bottom, near (depth 0) and far planes of a view-projection matrix, not
// normalised; a point is inside when all six values are 0 or more.
void FrustumPlanesFromMatrix(D3DXPLANE planes[6], const D3DXMATRIX& matrix);
