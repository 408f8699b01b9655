// Glow: the soft halo around chosen scene objects. Each frame it draws them (behind depth-only
// occluders) into a target of its own, blurs that with a CRandomBlur and adds the blur over the
// frame. It owns its target, blur and two occluder materials, never the objects it draws, and
// changes no object's material or visibility beyond its own draw.
#pragma once

#include "RandomBlur.h"
#include "RenderToTexture/RenderToTexture.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Material;

namespace TuningControl {
class TuningControl;
}

// The part of the screen the glow target covers and how the projection is stretched onto it.
struct GlowWindow
{
    float umin, umax, vmin, vmax;
    D3DXVECTOR3 translation;
    D3DXVECTOR3 scaling;
    // Translation times scaling: clip space to the glow target.
    D3DXMATRIX textureSpace;
    // The screen rectangle in device pixels.
    RECT rect;
};

class Glow
{
public:
    using Callback = std::function<void()>;

    Glow();
    ~Glow();
    Glow(const Glow&) = delete;
    Glow& operator=(const Glow&) = delete;

    // The target (width x height, back-buffer format, with a depth buffer), then the blur of
    // blurSize x blurSize over it; a failure leaves the glow uninitialised.
    HRESULT Init(IDirect3DDevice9* device, unsigned width, unsigned height, int blurSize);
    bool IsInitialized() const { return m_bInitialized; }

    void AddObject(GeomObject* object);
    // Objects without meshes are not added.
    void AddOccluder(GeomObject* object);
    void RemoveOccluder(GeomObject* object);
    const std::vector<GeomObject*>& GetObjects() const { return m_Objects; }
    const std::vector<GeomObject*>& GetOccluders() const { return m_Occluders; }

    // Declares and binds the tuning values under the prefix; after a successful Init only.
    void LoadTuning(TuningControl::TuningControl& tuning, const std::string& prefix);
    // The material occluders without an alpha map are drawn with (not owned).
    void SetOccluderMaterial(Material* material) { m_pOccluderMaterial = material; }
    void AddPostOccludersCallback(const Callback& callback) { m_PostOccluders.push_back(callback); }
    void AddPostObjectsCallback(const Callback& callback) { m_PostObjects.push_back(callback); }

    // The whole glow pass; only the viewport is touched when not initialised.
    void Render();
    IDirect3DTexture9* GetBlurredTexture() const { return m_pBlurred; }
    const D3DXMATRIX& GetTextureSpaceMatrix() const { return m_TextureSpace; }
    CRandomBlur* GetBlur() const { return m_pBlur.get(); }
    CRenderToTexture& GetTarget() { return m_Target; }
    Material* GetOccluderMaterial() const { return m_pOccluderMaterial; }
    Material* GetAlphaOccluderMaterial() const { return m_pAlphaOccluderMaterial.get(); }

    // Settings, also bound to the tuning values.
    void SetTotalBlur(float total) { m_nTotalBlur = static_cast<int>(total); }
    void SetNumAdds(float adds) { m_nNumAdds = static_cast<int>(adds); }
    void SetViewportExtents(float left, float top, float right, float bottom);
    void SetUseTextureSpaceOptimization(float use) { m_bTextureSpaceOptimization = use != 0.0f; }
    void SetUseAdvancedSettings(float use) { m_bAdvancedSettings = use != 0.0f; }
    void SetAdvancedBlurParams(float radius, float passes, float samples);
    void SetDrawSource(bool draw) { m_bDrawSource = draw; }
    bool GetUseTextureSpaceOptimization() const { return m_bTextureSpaceOptimization; }
    int GetTotalBlur() const { return m_nTotalBlur; }
    int GetNumAdds() const { return m_nNumAdds; }

    // The window of a viewport: the glow objects' screen extents (minimum, maximum in viewport
    // pixels) widened by the extents (left, top, right, bottom as fractions of the viewport)
    // when fromObjects, else the whole viewport.
    static GlowWindow ComputeWindow(const D3DVIEWPORT9& viewport, bool fromObjects, const D3DXVECTOR2& minimum,
                                    const D3DXVECTOR2& maximum, const float extents[4]);

private:
    void DrawOccluders();
    // Points the alpha-tested material's DiffuseAlpha map at the source's first frame.
    void PrepareAlphaOccluderMaterial(Material* material, int alphaSlot);

    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<GeomObject*> m_Objects;
    std::vector<GeomObject*> m_Occluders;
    CRenderToTexture m_Target;
    std::shared_ptr<CRandomBlur> m_pBlur;
    IDirect3DTexture9* m_pBlurred = nullptr;
    bool m_bInitialized = false;
    std::unique_ptr<Material> m_pPlainOccluderMaterial;
    std::unique_ptr<Material> m_pAlphaOccluderMaterial;
    Material* m_pOccluderMaterial = nullptr;
    int m_nTotalBlur = 0;
    int m_nNumAdds = 0;
    bool m_bAdvancedSettings = false;
    float m_fAdvancedRadius = 0.0f;
    int m_nAdvancedPasses = 0;
    int m_nAdvancedSamples = 0;
    bool m_bDrawSource = false;
    bool m_bTextureSpaceOptimization = true;
    float m_Extents[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_TextureSpace;
    std::vector<Callback> m_PostOccluders;
    std::vector<Callback> m_PostObjects;
};
