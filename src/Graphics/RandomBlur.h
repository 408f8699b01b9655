// CRandomBlur: a fixed-function texture blur between two render targets of its own, each pass
// adding a few copies of its input shifted by centred random offsets. The water, the shadows and
// the glow each own one. It leaves the device's render target, depth surface and viewport as it
// found them, and owns neither the device nor the source texture.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <vector>

class CManagedTexture;

// The process-wide table of standard normal offsets every blur reads, refilled by each
// construction of a CRandomBlur from the C library's rand().
extern std::vector<D3DXVECTOR2> g_RandomBlurOffsets;

class CRandomBlur
{
public:
    static constexpr int kOffsetCount = 10000;

    // height and width 0 (either one): the source's top-level size; else their absolute values.
    // unused is not read. A null device or source gives a blur that is not usable.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, int unused,
                bool useModulate);
    // One size for height and width.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool useModulate);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    // False once any device call of the blur failed: Render then returns nothing.
    bool IsOk() const { return m_bOk; }

    // One knob for the whole blur: 0 or less switches it off, small totals give near-copies,
    // from the threshold upward only the offset radius grows.
    void SetTotalBlur(int total);
    // The settings directly; negative counts become 0.
    void SetBlurParams(int passes, int samples, float radius);
    void SetSource(IDirect3DTexture9* source) { m_pSource = source; }
    void SetModulateFactor(float factor) { m_fModulateFactor = factor; }

    // The blurred texture (owned by the blur, valid until the next call or a device reset), the
    // source when the blur is off, or null when the blur is not usable or a pass failed.
    IDirect3DTexture9* Render();

    // The texture-count bits of a vertex format for 0 to 8 coordinate sets; 0 (logged) otherwise.
    static DWORD GetTextureFVF(int count);
    // The class-wide mapping of SetTotalBlur; every construction puts back 5, 4, 0.0001 and 5.
    static void SetTotalBlurMapping(int mostPasses, int mostSamples, float radiusStep, int threshold);

    // One pass's samples first .. first + n - 1 in one draw of n texture stages; refused
    // (D3DERR_INVALIDCALL) unless 2 <= n <= the device's simultaneous textures.
    HRESULT DrawMultiSample(int first, int n, int pass, IDirect3DTexture9* input, float weight);

    int GetPasses() const { return m_nPasses; }
    int GetSamples() const { return m_nSamples; }
    float GetRadius() const { return m_fRadius; }
    int GetTotalBlur() const { return m_nTotalBlur; }
    float GetModulateFactor() const { return m_fModulateFactor; }
    unsigned GetWidth() const { return m_nWidth; }
    unsigned GetHeight() const { return m_nHeight; }
    int GetTextureStages() const { return m_nStages; }
    // Target 0 or 1 (null for a blur built without device or source).
    CManagedTexture* GetTarget(int index) const { return m_pTargets[index & 1]; }
    // The texture offset of sample k of pass p, centred and scaled by the radius, with the
    // half-texel term: what the pass adds to the quad's corner coordinates. Needs a usable blur
    // with samples.
    D3DXVECTOR2 GetSampleOffset(int pass, int sample) const;

private:
    void Construct(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, bool useModulate);
    bool Fail(unsigned line);
    // Binds the output, clears it and draws the samples; false when the output cannot be bound.
    bool RenderPass(IDirect3DTexture9* input, CManagedTexture* output, int pass);
    // Sets the saved target, depth surface and viewport back and lets go of the saved surfaces.
    bool Restore();
    void ReleaseSaved();
    D3DXVECTOR2 PassMean(int pass) const;
    D3DXVECTOR2 GetSampleOffset(int pass, int sample, const D3DXVECTOR2& mean) const;
    void ComputePassOffsets(int pass);
    void DrawSingleSample(int sample, IDirect3DTexture9* input, float weight);
    void WriteQuadPositions(UINT floatsPerVertex);

    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    bool m_bOk = false;
    RECT m_Rect = {};
    unsigned m_nWidth = 0;
    unsigned m_nHeight = 0;
    int m_nPasses = 0;
    int m_nSamples = 0;
    float m_fRadius = 0.0f;
    int m_nTotalBlur = 0;
    bool m_bUseModulate = false;
    float m_fModulateFactor = 1.0f;
    CManagedTexture* m_pTargets[2] = {nullptr, nullptr};
    D3DVIEWPORT9 m_Viewport = {};
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    D3DVIEWPORT9 m_SavedViewport = {};
    int m_nStages = 1;
    UINT m_nVertexFloats = 6;
    std::vector<float> m_Vertices;
    // The centred offsets of the pass being drawn, one per sample.
    std::vector<D3DXVECTOR2> m_PassOffsets;
    int m_nOffsetsPass = -1;
};
