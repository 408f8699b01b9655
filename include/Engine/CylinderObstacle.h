// An upright cylinder around a scene object, following the object as it moves: it stands on the
// object's position, as high as the object's box and as wide as the box's extent along y. It
// holds the object without owning it.
#pragma once

#include "Engine/Obstacle.h"

#include <memory>
#include <string>
#include <vector>

class Object;

class CylinderObstacle final : public IObstacle
{
public:
    // boxMin, boxMax: the object's world bounding box without its children.
    CylinderObstacle(Object* object, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

    bool IsInPath(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) override;
    bool Contains(const D3DXVECTOR3& position) override;
    void GetAvoidDirection(D3DXVECTOR3* out, const D3DXVECTOR3& position, const D3DXVECTOR3& direction) override;
    float Distance(const D3DXVECTOR3& position) override;
    // The cylinder's outline in white through the debug overlay.
    void DrawDebug() override;

    float GetHeight() const { return m_fHeight; }
    float GetRadius() const { return m_fRadius; }
    Object* GetGeometryObject() const { return m_pObject; }

private:
    // The centre taken from the object's current position.
    void RefreshCenter();
    // From the position to the centre in the ground plane, and its length.
    float PlanarDistance(const D3DXVECTOR3& position, float* dx, float* dy);

    Object* m_pObject;
    float m_fHeight;
    float m_fRadius;
};

// An obstacle owner's adding by name: object is the scene's geometry object of that name (null
// when there is none) and boxMin, boxMax its world box without its children. Without an object
// it logs and adds nothing.
bool AddCylinderObstacle(std::vector<std::unique_ptr<IObstacle>>& obstacles, const std::string& name, Object* object,
                         const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
