// The process-wide texture-memory account: the bytes of every texture registered with it, by
// the texture's own size. It only counts: it keeps no names and no textures, and nothing is
// ever subtracted.
#pragma once

#include <d3d9.h>

class CResourceManager
{
public:
    // Created on first use, destroyed at exit.
    static CResourceManager* GetInstance();

    // Adds the memory size of a created 2D or cube texture to the total; for any other
    // resource type it logs the type and adds nothing. The name is not kept.
    void AddTexture(const char* name, IDirect3DBaseTexture9* texture);

    DWORD GetTotal() const { return m_nTotal; }

private:
    CResourceManager() = default;
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    DWORD m_nTotal = 0;
};
