/*
 * Keeps the description of one single-level texture and creates its Direct3D texture lazily on the
 * device-state manager's device. The size of each created texture is counted as created-texture
 * video memory.
 */
#include "ManagedTexture.h"

#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_nWidth(width),
      m_nHeight(height),
      m_Format(format),
      m_dwUsage(usage),
      m_Pool(pool),
      m_bKeepOnReset(pool == D3DPOOL_MANAGED)
{
}

CManagedTexture::~CManagedTexture()
{
    // The destructor releases the texture whatever its pool, the managed pool included.
    ReleaseTexture();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_pTexture)
        return m_pTexture;
    DeviceStateManager& manager = DeviceStateManager::Instance();
    IDirect3DDevice9* device = manager.GetDevice();
    if (!device) {
        m_hrLastResult = D3DERR_INVALIDCALL;
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    // The texture always gets one mip level, whatever level count the constructor got. A failure
    // leaves m_pTexture null, so the next GetTexture tries again.
    m_hrLastResult = device->CreateTexture(m_nWidth, m_nHeight, 1, m_dwUsage, m_Format, m_Pool, &texture, nullptr);
    if (FAILED(m_hrLastResult) || !texture)
        return nullptr;
    m_pTexture = texture;
    manager.AddVideoMemory(DeviceStateManager::VideoMemory::CreatedTextures, TextureMemorySize(m_pTexture));
    return m_pTexture;
}

void CManagedTexture::ReleaseDeviceResources()
{
    if (!m_bKeepOnReset)
        ReleaseTexture();
}

void CManagedTexture::ReleaseTexture()
{
    ReleaseCreatedTexture(m_pTexture);
}
