/*
 * Owns a colour surface and a depth surface on the real device. A test draws a frame into them
 * between Begin and End, then reads it back with Pixels or writes it out with Save. The
 * constructor keeps references to the device's current target and depth surface, and the
 * destructor binds those again before releasing all four references. IsValid reports whether both
 * new surfaces were created.
 */
#include "SceneTarget.h"

#include <d3dx9.h>

#include <cstring>

SceneTarget::SceneTarget(IDirect3DDevice9* real, UINT width, UINT height, D3DCOLOR clear)
    : m_pReal(real), m_Width(width), m_Height(height), m_Clear(clear)
{
    m_pReal->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_pColour, nullptr);
    m_pReal->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_pDepth,
                                       nullptr);
    // These Get calls take references to the device's own surfaces, which the destructor needs to
    // rebind and then release.
    m_pReal->GetRenderTarget(0, &m_pKeptColour);
    m_pReal->GetDepthStencilSurface(&m_pKeptDepth);
}

SceneTarget::~SceneTarget()
{
    // The kept surfaces are rebound before anything is released, so the device is never left bound
    // to a surface this object frees.
    m_pReal->SetRenderTarget(0, m_pKeptColour);
    m_pReal->SetDepthStencilSurface(m_pKeptDepth);
    for (IUnknown* held : {static_cast<IUnknown*>(m_pColour), static_cast<IUnknown*>(m_pDepth),
                           static_cast<IUnknown*>(m_pKeptColour), static_cast<IUnknown*>(m_pKeptDepth)})
        if (held)
            held->Release();
}

void SceneTarget::Begin()
{
    m_pReal->SetRenderTarget(0, m_pColour);
    m_pReal->SetDepthStencilSurface(m_pDepth);
    const D3DVIEWPORT9 viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_pReal->SetViewport(&viewport);
    m_pReal->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_Clear, 1.0f, 0);
    m_pReal->BeginScene();
}

void SceneTarget::End()
{
    m_pReal->EndScene();
}

std::vector<std::uint32_t> SceneTarget::Pixels()
{
    std::vector<std::uint32_t> pixels;
    IDirect3DSurface9* copy = nullptr;
    // A render target cannot be locked directly, so its contents are copied into a lockable
    // system-memory surface of the same size and format.
    if (FAILED(m_pReal->CreateOffscreenPlainSurface(m_Width, m_Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                    nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(m_pReal->GetRenderTargetData(m_pColour, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pixels.resize(static_cast<size_t>(m_Width) * m_Height);
        // Rows are copied one at a time because the locked pitch can exceed width × 4 bytes.
        for (UINT row = 0; row < m_Height; ++row)
            std::memcpy(&pixels[static_cast<size_t>(row) * m_Width],
                        static_cast<const char*>(locked.pBits) + row * locked.Pitch, m_Width * 4);
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

HRESULT SceneTarget::Save(const char* path)
{
    return D3DXSaveSurfaceToFileA(path, D3DXIFF_PNG, m_pColour, nullptr, nullptr);
}
