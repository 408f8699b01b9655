// One geometry object drawn into the water's reflection or refraction: which of its meshes get a
// cheaper clone of their material for those passes, and the swap in and out around the passes.
// The clones are made once at set-up and live for the rest of the run; the object is not owned.
#pragma once

#include <vector>

class GeomObject;
class Material;

class WaterPassObject
{
public:
    // Clones the material of every mesh that has an Environment, Bump, EnvironmentAlpha,
    // Projection or Specular map: named "<material>_clone", those maps cleared, effect template
    // "Basic.*". Both lists stay empty without a clone, else hold one entry per mesh (null for
    // a mesh without a clone).
    explicit WaterPassObject(GeomObject* object);

    GeomObject* GetObject() const { return m_pObject; }
    bool HasClones() const { return !m_Clones.empty(); }
    const std::vector<Material*>& GetOwnMaterials() const { return m_OwnMaterials; }
    const std::vector<Material*>& GetClones() const { return m_Clones; }

    // Before a pass: every mesh with a clone draws with it; after: with its own material again.
    void UseClones() const;
    void UseOwnMaterials() const;

private:
    GeomObject* m_pObject;
    std::vector<Material*> m_OwnMaterials;
    std::vector<Material*> m_Clones;
};
