/*
 * An octree node owns its child nodes, points at but does not own its records, and caches its
 * eight box corners for frustum tests. Cull either flags all of a node's records at once or passes
 * the test down to its children.
 */
#include "Engine/OctreeNode.h"

#include "Engine/GeomObject.h"

#include <algorithm>

namespace {
// a·x + b·y + c·z + d: positive on the side the plane's normal points to.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}
} // namespace

OctreeNode::~OctreeNode()
{
    DeleteChildren();
}

void OctreeNode::DeleteChildren()
{
    for (OctreeNode* child : children)
        delete child;
    children.clear();
}

void OctreeNode::SetBox(const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    boxMin = low;
    boxMax = high;
    corners.clear();
    // Bit 0 of i picks high x, bit 1 high y and bit 2 high z; for example, i = 6 gives (low.x,
    // high.y, high.z).
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
}

void OctreeNode::Cull(const D3DXPLANE* frustumPlanes)
{
    if (objects.empty())
        return;
    visible = true;
    inside = false;
    int insideCount = 0;
    for (int p = 0; p < 6; ++p) {
        int planeCount = 0;
        for (const D3DXVECTOR3& corner : corners)
            if (PlaneValue(frustumPlanes[p], corner) > 0.0f)
                ++planeCount;
        // When no corner is on a plane's positive side, the whole box is outside.
        if (planeCount == 0) {
            visible = false;
            break;
        }
        insideCount += planeCount;
    }
    // Six planes times eight corners gives 48, meaning every corner is on the positive side of
    // every plane.
    if (insideCount == 48)
        inside = true;
    if (inside || !visible) {
        for (StaticObjectRecord* record : objects)
            record->object->SetOctreeCulled(!inside);
        return;
    }
    // For a partly visible node, records held only here keep the unculled value that the manager's
    // Cull reset them to.
    for (OctreeNode* child : children)
        child->Cull(frustumPlanes);
}

void OctreeNode::RemoveRecord(const StaticObjectRecord* record)
{
    const auto found = std::find(objects.begin(), objects.end(), record);
    if (found != objects.end())
        objects.erase(found);
    for (OctreeNode* child : children)
        child->RemoveRecord(record);
}
