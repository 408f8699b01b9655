/*
 * Registers static scene objects as heap-allocated records holding their bounding boxes, builds an
 * octree over those records, and marks each object culled or not through its SetOctreeCulled flag
 * whenever Cull runs. The manager owns every record and frees it in the destructor, Clear or
 * RemoveStaticObject; tree nodes only point at records. Records added after BuildOctree sit in no
 * node, so Cull leaves them unculled until the tree is rebuilt. Exclusions only block later
 * AddStaticObject calls; they do not remove objects already registered.
 */
#include "Engine/OctreeManager.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <algorithm>

namespace {
bool BoxInside(const StaticObjectRecord& record, const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    return record.boxMin.x >= low.x && record.boxMin.y >= low.y && record.boxMin.z >= low.z &&
           record.boxMax.x <= high.x && record.boxMax.y <= high.y && record.boxMax.z <= high.z;
}
} // namespace

COctreeManager::COctreeManager(Scene* owner) : m_pScene(owner) {}

COctreeManager::~COctreeManager()
{
    m_Root.DeleteChildren();
    for (StaticObjectRecord* record : m_StaticObjects)
        delete record;
}

void COctreeManager::AddStaticObject(GeomObject* object)
{
    // Null objects, objects without meshes, excluded objects and objects already registered are
    // all skipped silently.
    if (!object || object->GetNumMeshes() == 0 ||
        std::find(m_Excluded.begin(), m_Excluded.end(), object) != m_Excluded.end())
        return;
    for (const StaticObjectRecord* record : m_StaticObjects)
        if (record->object == object)
            return;
    StaticObjectRecord* record = new StaticObjectRecord;
    record->object = object;
    object->GetBoundingBoxMin(&record->boxMin, false);
    object->GetBoundingBoxMax(&record->boxMax, false);
    m_StaticObjects.push_back(record);
    // Links the object back to this manager; Clear and RemoveStaticObject set the link back to
    // null.
    object->SetOctree(this);
}

void COctreeManager::AddExcludedStaticObject(GeomObject* object)
{
    if (object && std::find(m_Excluded.begin(), m_Excluded.end(), object) == m_Excluded.end())
        m_Excluded.push_back(object);
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // A missing scene or an unknown name is logged and adds nothing.
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    AddExcludedStaticObject(object);
}

void COctreeManager::BuildOctree(int maxDepth, int minObjects)
{
    m_Root.DeleteChildren();
    // The root holds every record, so Cull can flag all of them at once when the whole tree is
    // inside or outside the frustum.
    m_Root.objects = m_StaticObjects;
    if (m_StaticObjects.empty()) {
        m_Root.SetBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        return;
    }
    // The root box is the union of all record boxes, and starting from the first record means no
    // sentinel values are needed.
    D3DXVECTOR3 low = m_StaticObjects.front()->boxMin;
    D3DXVECTOR3 high = m_StaticObjects.front()->boxMax;
    for (const StaticObjectRecord* record : m_StaticObjects) {
        D3DXVec3Minimize(&low, &low, &record->boxMin);
        D3DXVec3Maximize(&high, &high, &record->boxMax);
    }
    m_Root.SetBox(low, high);
    Split(m_Root, maxDepth, minObjects);
}

void COctreeManager::Split(OctreeNode& node, int depthLeft, int minObjects)
{
    // Splitting stops when the depth runs out or the node holds minObjects or fewer; for example,
    // with minObjects 2, a node holding 3 records still splits.
    if (depthLeft <= 0 || static_cast<int>(node.objects.size()) <= minObjects)
        return;
    const D3DXVECTOR3 centre = (node.boxMin + node.boxMax) * 0.5f;
    for (int octant = 0; octant < 8; ++octant) {
        // Each bit of the octant index picks the upper half on one axis (bit 0 for x, bit 1 for y,
        // bit 2 for z), so octant 5 covers upper x, lower y and upper z.
        const D3DXVECTOR3 low(octant & 1 ? centre.x : node.boxMin.x, octant & 2 ? centre.y : node.boxMin.y,
                              octant & 4 ? centre.z : node.boxMin.z);
        const D3DXVECTOR3 high(octant & 1 ? node.boxMax.x : centre.x, octant & 2 ? node.boxMax.y : centre.y,
                               octant & 4 ? node.boxMax.z : centre.z);
        // Only records wholly inside the octant go down. A record crossing the centre stays in
        // this node alone, and the node keeps every record it had, so flags set at a parent reach
        // all of them.
        std::vector<StaticObjectRecord*> held;
        for (StaticObjectRecord* record : node.objects)
            if (BoxInside(*record, low, high))
                held.push_back(record);
        // An octant that holds no record gets no child node.
        if (held.empty())
            continue;
        OctreeNode* child = new OctreeNode;
        child->SetBox(low, high);
        child->objects = held;
        node.children.push_back(child);
        Split(*child, depthLeft - 1, minObjects);
    }
}

void COctreeManager::Clear()
{
    m_Root.DeleteChildren();
    m_Root.objects.clear();
    // Each flag is reset and each back link cleared before the record is freed, so objects are not
    // left marked culled after leaving the tree; the excluded list is untouched.
    for (StaticObjectRecord* record : m_StaticObjects) {
        record->object->SetOctreeCulled(false);
        record->object->SetOctree(nullptr);
        delete record;
    }
    m_StaticObjects.clear();
}

void COctreeManager::Cull()
{
    if (m_StaticObjects.empty() || !m_bEnabled)
        return;
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    // Every flag is cleared first, so only objects in nodes found wholly outside the frustum end
    // up culled; with no frustum planes, everything stays visible.
    for (StaticObjectRecord* record : m_StaticObjects)
        record->object->SetOctreeCulled(false);
    if (planes)
        m_Root.Cull(planes);
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    const auto found = std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                                    [object](const StaticObjectRecord* record) { return record->object == object; });
    if (found == m_StaticObjects.end())
        return;
    StaticObjectRecord* record = *found;
    // The record's pointer is removed from every node before the record is deleted; node boxes are
    // not shrunk.
    m_Root.RemoveRecord(record);
    delete record;
    m_StaticObjects.erase(found);
    object->SetOctreeCulled(false);
    object->SetOctree(nullptr);
}

void COctreeManager::SetEnabled(bool enabled)
{
    m_bEnabled = enabled;
    // Disabling clears every flag because Cull returns early while disabled and would otherwise
    // leave stale culled marks.
    if (!enabled)
        for (StaticObjectRecord* record : m_StaticObjects)
            record->object->SetOctreeCulled(false);
}

int COctreeManager::CountCulled() const
{
    int count = 0;
    for (const StaticObjectRecord* record : m_StaticObjects)
        count += record->object->IsOctreeCulled() ? 1 : 0;
    return count;
}
