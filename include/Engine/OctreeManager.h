// The static-object octree of one scene: records of geometry objects that do not move (owned),
// a tree of boxes over them and the per-frame frustum test that marks each held object
// octree-culled or not. It owns the records and nodes, never the objects.
#pragma once

#include "Engine/OctreeNode.h"

#include <string>
#include <vector>

class GeomObject;
class Scene;

class COctreeManager
{
public:
    explicit COctreeManager(Scene* owner);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Holds the object with its world box, unless it has no mesh, is excluded or is already held; the object
    // then knows this manager. Takes effect in the tree at the next BuildOctree.
    void AddStaticObject(GeomObject* object);
    void AddExcludedStaticObject(GeomObject* object);
    // By name through the owner; a name not found is logged.
    void AddExcludedStaticObject(const std::string& name);
    // Splits the boxes into octants down to maxDepth levels below the root; a node holding
    // minObjects or fewer is not split. Each node lists every object whose box lies in it.
    void BuildOctree(int maxDepth, int minObjects);
    // Releases every held object (not culled, no manager) and empties the tree.
    void Clear();
    // Once per frame: with objects held and the test on, clears every object's culled flag,
    // then tests the root node against the current camera's frustum.
    void Cull();
    // Takes the object out of the tree and the records; it is no longer culled.
    void RemoveStaticObject(GeomObject* object);

    // Switching off clears every held object's culled flag.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    int CountCulled() const;
    const std::vector<StaticObjectRecord*>& GetStaticObjects() const { return m_StaticObjects; }
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_Excluded; }
    OctreeNode& GetRoot() { return m_Root; }

private:
    void Split(OctreeNode& node, int depthLeft, int minObjects);

    Scene* m_pScene;
    std::vector<StaticObjectRecord*> m_StaticObjects;
    std::vector<GeomObject*> m_Excluded;
    OctreeNode m_Root;
    bool m_bEnabled = true;
};
