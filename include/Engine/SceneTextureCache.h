// The textures one scene has created, by (full texture name, map type id): every material of
// the scene that names the same image through the same map kind gets the same texture. It holds
// one reference per texture and releases them all when destroyed, taking their sizes off the
// loaded textures of the video-memory account; maps borrow them.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>
#include <utility>

class SceneTextureCache
{
public:
    SceneTextureCache() = default;
    ~SceneTextureCache();
    SceneTextureCache(const SceneTextureCache&) = delete;
    SceneTextureCache& operator=(const SceneTextureCache&) = delete;

    // Null when the pair is not cached.
    IDirect3DTexture9* Find(const std::string& fullName, int typeId) const;
    // Takes over the caller's reference; a texture already cached under the pair is released.
    void Add(const std::string& fullName, int typeId, IDirect3DTexture9* texture);
    std::size_t GetCount() const { return m_Textures.size(); }
    void Clear();

private:
    std::map<std::pair<std::string, int>, IDirect3DTexture9*> m_Textures;
};
