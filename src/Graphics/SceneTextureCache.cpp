/*
 * Holds loaded textures keyed by full name and type id; Add replaces entries, and Clear, also run
 * on destruction, releases every stored texture before emptying the map.
 */
#include "Engine/SceneTextureCache.h"

#include "DXUtil.h"

SceneTextureCache::~SceneTextureCache()
{
    Clear();
}

IDirect3DTexture9* SceneTextureCache::Find(const std::string& fullName, int typeId) const
{
    const auto found = m_Textures.find({fullName, typeId});
    return found == m_Textures.end() ? nullptr : found->second;
}

void SceneTextureCache::Add(const std::string& fullName, int typeId, IDirect3DTexture9* texture)
{
    IDirect3DTexture9*& slot = m_Textures[{fullName, typeId}];
    // A different texture releases the old one first; adding the same pointer again leaves it
    // unreleased.
    if (slot && slot != texture)
        ReleaseLoadedTexture(slot);
    slot = texture;
}

void SceneTextureCache::Clear()
{
    for (auto& entry : m_Textures)
        ReleaseLoadedTexture(entry.second);
    m_Textures.clear();
}
