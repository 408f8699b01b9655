// One box of the static-object octree: the records of every held object whose box lies in it,
// its eight corners and its child boxes (owned). Its per-frame test marks objects culled or not
// against the frustum; it never adds or removes objects by itself.
#pragma once

#include <d3dx9.h>

#include <vector>

class GeomObject;

// A held object and its world box at the time it was taken.
struct StaticObjectRecord
{
    GeomObject* object = nullptr;
    D3DXVECTOR3 boxMin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 boxMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};

class OctreeNode
{
public:
    OctreeNode() = default;
    // Children before their parent.
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Sets the box and its eight corners.
    void SetBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
    // Wholly inside the six planes: every object not culled; wholly outside one: every object
    // culled; partly inside: the children decide. A node without objects does nothing.
    void Cull(const D3DXPLANE* frustumPlanes);
    // Takes the record out of this node's list and of every node below (first match in each).
    void RemoveRecord(const StaticObjectRecord* record);
    void DeleteChildren();

    std::vector<OctreeNode*> children;
    std::vector<StaticObjectRecord*> objects;
    std::vector<D3DXVECTOR3> corners;
    D3DXVECTOR3 boxMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 boxMin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool visible = true;
    bool inside = false;
};
