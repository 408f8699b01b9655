/*
 * Scans each mesh once, at construction. For each mesh whose material has any of the pass-free
 * maps, it keeps the original material beside a clone stripped of those maps. The swap methods
 * then set one or the other on the same meshes, so each UseClones needs a UseOwnMaterials after
 * the pass to give the meshes their materials back.
 */
#include "WaterPassObject.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

namespace {

// The maps the water's passes do without, in the order they are looked at.
constexpr int kPassFreeSlots[] = {MapEnvironment, MapBump, MapEnvironmentAlpha, MapProjection, MapSpecular};

bool NeedsClone(const Material& material)
{
    for (int slot : kPassFreeSlots)
        if (material.HasMap(slot))
            return true;
    return false;
}

} // namespace

WaterPassObject::WaterPassObject(GeomObject* object) : m_pObject(object)
{
    if (!object)
        return;
    const unsigned meshCount = object->GetNumMeshes();
    for (unsigned index = 0; index < meshCount; ++index) {
        Material* own = object->GetMesh(index)->GetMaterial();
        if (!own || !NeedsClone(*own))
            continue;
        auto* clone = new Material(*own, own->name + "_clone");
        for (int slot : kPassFreeSlots)
            clone->SetMapEnabled(slot, false);
        clone->SetEffectNameTemplate("Basic.*");
        // The lists are sized only once a clone is made, so both stay empty (and HasClones is
        // false) when no mesh needs one; later resizes keep the size.
        m_OwnMaterials.resize(meshCount, nullptr);
        m_Clones.resize(meshCount, nullptr);
        m_OwnMaterials[index] = own;
        m_Clones[index] = clone;
    }
}

void WaterPassObject::UseClones() const
{
    for (std::size_t index = 0; index < m_Clones.size(); ++index)
        if (m_Clones[index])
            m_pObject->GetMesh(static_cast<unsigned>(index))->SetMaterial(m_Clones[index]);
}

void WaterPassObject::UseOwnMaterials() const
{
    for (std::size_t index = 0; index < m_Clones.size(); ++index)
        if (m_Clones[index])
            m_pObject->GetMesh(static_cast<unsigned>(index))->SetMaterial(m_OwnMaterials[index]);
}
