// The picture tests' own colour and depth targets on the real device behind the recording one:
// a frame drawn into them is read back as pixels or saved as a PNG. The device's own target and
// depth surface are put back when it goes.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

class SceneTarget
{
public:
    SceneTarget(IDirect3DDevice9* real, UINT width, UINT height, D3DCOLOR clear);
    ~SceneTarget();
    SceneTarget(const SceneTarget&) = delete;
    SceneTarget& operator=(const SceneTarget&) = delete;

    bool IsValid() const { return m_pColour && m_pDepth; }
    // Binds the targets and a viewport over them, clears both and begins the scene.
    void Begin();
    void End();
    // The target's pixels row by row; empty when they could not be read.
    std::vector<std::uint32_t> Pixels();
    HRESULT Save(const char* path);

private:
    IDirect3DDevice9* m_pReal;
    UINT m_Width;
    UINT m_Height;
    D3DCOLOR m_Clear;
    IDirect3DSurface9* m_pColour = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pKeptColour = nullptr;
    IDirect3DSurface9* m_pKeptDepth = nullptr;
};
