/*
 * Adds to the single instance's running total: the type GetType reports picks the VideoMemorySize
 * helper that measures the texture, and nothing ever lowers the total.
 */
#include "ResourceManager.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"
#include "Log.h"

CResourceManager* CResourceManager::GetInstance()
{
    static CResourceManager instance;
    return &instance;
}

void CResourceManager::AddTexture(const char*, IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    DeviceStateManager::Instance();
    const D3DRESOURCETYPE type = texture->GetType();
    switch (type) {
    case D3DRTYPE_TEXTURE:
        // The downcast rests on the type just read: a D3DRTYPE_TEXTURE resource is an
        // IDirect3DTexture9.
        m_nTotal += TextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
        break;
    case D3DRTYPE_CUBETEXTURE:
        m_nTotal += CubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
        break;
    default:
        LogPrintf(&g_Log, "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
        break;
    }
}
