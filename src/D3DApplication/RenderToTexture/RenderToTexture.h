// A render target used between Begin and End: its texture sized to what the device accepts, a
// depth surface from a process-wide cache shared by size and format (or the owner's), swapped
// in with the viewport. It drops its surfaces before a reset and makes them at the next Begin.
#pragma once

#include "Engine/DeviceObject.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstddef>

class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // width, height or format 0: those of render target 0. externalDepth (may be null) is
    // used when it has exactly the texture's size; otherwise a cached surface in the format
    // of the device's current depth surface (D16 as fall-back) serves.
    HRESULT Init(IDirect3DDevice9* device, bool useDepth, unsigned width, unsigned height, D3DFORMAT format,
                 IDirect3DSurface9* externalDepth);
    // Always in pairs: Begin makes the texture (and depth surface) current, optionally
    // cleared; End puts back what was current before. A failure leaves the object invalid
    // until the next Init.
    HRESULT Begin(bool clear);
    HRESULT End();

    // Created first when missing; the owner binds it for sampling after End.
    IDirect3DTexture9* GetTexture();
    HRESULT CreateTexture();
    // A depth-stencil surface of this size and format from the cache, made when missing; the
    // caller owns the returned reference.
    HRESULT GetDepthBuffer(unsigned width, unsigned height, D3DFORMAT format, IDirect3DSurface9** surface);
    // The depth surface, taken from the cache with the last request when missing.
    IDirect3DSurface9* GetDepthSurface();

    void SetClearColor(const D3DXCOLOR& colour) { m_ClearColor = colour; }
    // Replaces the viewport Begin sets, until the next Init.
    void SetViewport(const D3DVIEWPORT9& viewport) { m_OwnViewport = viewport; }
    // Allow a texture whose size is not a power of two where the device permits it (Init
    // clears it; set it afterwards). Share: Begin uses the depth surface current on the
    // device instead of one of its own.
    void SetAllowNonPow2(bool allow) { m_bAllowNonPow2 = allow; }
    void SetShareCurrentDepth(bool share) { m_bShareCurrentDepth = share; }

    void ReleaseSurfaces();
    // Before a device reset: ReleaseSurfaces, then empty the depth-buffer cache.
    void ReleaseDeviceResources() override;

    bool IsValid() const { return m_bValid; }
    unsigned GetWidth() const { return m_nWidth; }
    unsigned GetHeight() const { return m_nHeight; }
    D3DFORMAT GetFormat() const { return m_Format; }
    bool IsNonPow2() const { return m_bCreatedNonPow2; }

    // Releases the cache's own references to its surfaces.
    static void EmptyDepthBufferCache();
    static std::size_t GetDepthBufferCacheSize();

private:
    struct DepthRequest
    {
        unsigned width;
        unsigned height;
        D3DFORMAT format;
    };

    HRESULT Fail(HRESULT result, unsigned line);
    void AccountCreatedTexture();
    void ReleaseTexture();
    void ReleaseDepth();
    void ReleaseSaved();

    bool m_bValid = false;
    bool m_bUseDepth = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsRead = false;
    bool m_bCapsPow2 = false;
    bool m_bAllowNonPow2 = false;
    bool m_bCreatedNonPow2 = false;
    unsigned m_nWidth = 0;
    unsigned m_nHeight = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    bool m_bExternalDepth = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    DepthRequest m_LastDepthRequest = {};
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_OwnViewport = {};
    bool m_bShareCurrentDepth = false;
    D3DXCOLOR m_ClearColor;
};

// 2 to the power log2(n) rounded to the nearest integer, halves up (600 → 512, 768 → 1024).
unsigned NearestPowerOfTwo(unsigned n);
bool IsPowerOfTwo(unsigned n);
