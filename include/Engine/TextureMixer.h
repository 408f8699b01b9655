// Draws two textures, each scrolling at its own speed, over the whole of a target texture with
// fixed-function stages, choosing among four techniques by what the device validates. It holds
// its textures without references and puts back every device setting it changes.
#pragma once

#include "Engine/LocalTimer.h"

#include <d3d9.h>

class TextureMixer
{
public:
    // Pre-transformed position with reciprocal w, diffuse, specular and two coordinate pairs.
    struct MixerVertex
    {
        float x, y, z, rhw;
        DWORD diffuse;
        DWORD specular;
        float tu1, tv1;
        float tu2, tv2;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

    // texture2 may be null; with a target the quad is built at its level-0 size.
    TextureMixer(IDirect3DTexture9* texture1, IDirect3DTexture9* texture2, IDirect3DTexture9* target);

    // The same size keeps the scroll position; another size restarts the quad at 0.
    void SetTarget(IDirect3DTexture9* target);
    IDirect3DTexture9* GetTarget() const { return m_pTarget; }
    // 2: technique 5 only; 1: technique 4 only; otherwise technique 1, else 2.
    void SetMode(unsigned mode);
    void SetMoveSpeed1(float u, float v);
    void SetMoveSpeed2(float u, float v);
    // The scroll runs on this clock's frame time (the frame clock by default).
    void SetClockParent(CTimer* parent);

    // One frame of mixing into the target: E_FAIL without a quad, without a technique that
    // validates for the mode, or after a logged device failure.
    HRESULT Render(IDirect3DDevice9* device);

    unsigned GetTechnique() const { return m_nTechnique; }
    const MixerVertex* GetVertices() const { return m_Vertices; }
    std::size_t GetVertexCount() const { return m_bHasQuad ? 4 : 0; }

private:
    bool ChooseTechnique(IDirect3DDevice9* device);
    bool Validates(IDirect3DDevice9* device, unsigned technique);
    void Scroll();
    void DrawTechnique(IDirect3DDevice9* device);
    void BuildQuad(UINT width, UINT height);

    CLocalTimer m_Clock;
    IDirect3DTexture9* m_pTexture1;
    IDirect3DTexture9* m_pTexture2;
    IDirect3DTexture9* m_pTarget = nullptr;
    D3DVIEWPORT9 m_Viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    MixerVertex m_Vertices[4] = {};
    bool m_bHasQuad = false;
    WORD m_Indices[6] = {0, 1, 2, 2, 3, 0};
    float m_Speed1[2] = {0.0f, 0.0f};
    float m_Speed2[2] = {0.0f, 0.0f};
    float m_fRepeat1 = 1.0f;
    float m_fRepeat2 = 1.0f;
    BYTE m_nBlendFactor = 128;
    bool m_bReselect = true;
    unsigned m_nTechnique = 0;
    unsigned m_nMode = 0;
};
