/*
 * Shifts an object's world matrix by a noise vector on each application. The translation is
 * multiplied on the right, so the shift is along world axes.
 */
#include "Engine/NoiseTranslation.h"

#include "Engine/Object.h"

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 noise = Evaluate();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, noise.x, noise.y, noise.z);
    object->SetWorldMatrix(object->GetWorldMatrix() * translation);
}
