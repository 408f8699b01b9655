// A render texture of fixed size, format, usage and pool whose Direct3D texture is made on
// first use and, unless it lives in the managed pool, dropped before a device reset and made
// again at the next use. Reference-counted: it deletes itself when the last holder lets go.
#pragma once

#include "Engine/DeviceObject.h"
#include "Engine/RefCounter.h"

#include <d3d9.h>

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    // levels is not kept: the texture always has one level. No reference is held yet.
    CManagedTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~CManagedTexture() override;

    // The texture, created on the device-state manager's device when there is none; null
    // when that creation fails (GetLastResult tells why; the next call tries again).
    IDirect3DTexture9* GetTexture();
    // The texture without creating it: null until created and after a release.
    IDirect3DTexture9* CurrentTexture() const { return m_pTexture; }
    HRESULT GetLastResult() const { return m_hrLastResult; }

    UINT GetWidth() const { return m_nWidth; }
    UINT GetHeight() const { return m_nHeight; }
    D3DFORMAT GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_dwUsage; }
    D3DPOOL GetPool() const { return m_Pool; }

    // Before a device reset: releases the texture unless it is in the managed pool.
    void ReleaseDeviceResources() override;

private:
    void ReleaseTexture();

    IDirect3DTexture9* m_pTexture = nullptr;
    UINT m_nWidth;
    UINT m_nHeight;
    D3DFORMAT m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    bool m_bKeepOnReset;
    HRESULT m_hrLastResult = S_OK;
};
