// ShallowWater: turns the scene's flat water object into a shaded surface. Each frame it renders
// a reflection texture (a camera mirrored in the water plane) and a refraction texture (what
// lies under the surface), then hands them to its CWaterfallPond, which draws the surface.
// It owns the pond, the two render targets and the reflection blur; the objects it draws, the
// textures it is given and the water object itself stay the scene's. Without render targets it
// falls back to the simple water: the object's own diffuse texture scrolled by a texture mixer,
// the object drawn by the water after the scene.
#pragma once

#include "Engine/RenderQueue.h"
#include "Engine/TextureMixer.h"
#include "RandomBlur.h"
#include "RenderToTexture/RenderToTexture.h"
#include "WaterPassObject.h"
#include "WaterfallPond.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CManagedTexture;
class CTimer;
class Camera;
class GeomObject;
class Map;

namespace TuningControl {
class TuningControl;
}

class ShallowWater
{
public:
    using Callback = std::function<void()>;

    // clock: the frame clock of the pond and the simple water's mixer; null for the global one.
    explicit ShallowWater(CTimer* clock = nullptr);
    ~ShallowWater();
    ShallowWater(const ShallowWater&) = delete;
    ShallowWater& operator=(const ShallowWater&) = delete;

    // The set-up: targets, blur, textures and links. tuning: the tree every key is read from; the
    // water and its pond remove their links when they go, so the tree must outlive them.
    int Init(TuningControl::TuningControl* tuning, const char* prefix, int flag);
    void UpdateClipPlane();
    int RenderTextures(Camera* camera);
    int Render();
    void SetFogColor(float r, float g, float b) { m_Pond.SetFogColor(r, g, b); }
    void SetFogDensity(float density) { m_Pond.SetFogDensity(density); }

    // Tuning handlers.
    void SetClipPlaneShift(float shift);
    void SetUseTextureSpaceOptimization(float value);

    // Filled by the scene before Init.
    int m_nWaterMode = 2;
    GeomObject* m_pWaterObject = nullptr;
    GeomObject* m_pSimpleWaterObject = nullptr;
    IDirect3DCubeTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DTexture9* m_pBumpTextures[3] = {};
    RenderQueue m_AboveWaterQueue;
    std::vector<std::unique_ptr<WaterPassObject>> m_AboveWaterList;
    std::vector<std::unique_ptr<WaterPassObject>> m_UnderWaterList;
    std::vector<Callback> m_BeforeReflection;
    std::vector<Callback> m_AfterReflection;
    CWaterfallPond m_Pond;

    // Read access for the scene and tests.
    const D3DXPLANE& GetSurfacePlane() const { return m_SurfacePlane; }
    const D3DXPLANE& GetReflectionClipPlane() const { return m_ReflectionClipPlane; }
    const D3DXPLANE& GetRefractionClipPlane() const { return m_RefractionClipPlane; }
    CRenderToTexture& GetReflectionTarget() { return m_Reflection; }
    CRenderToTexture& GetRefractionTarget() { return m_Refraction; }
    CRandomBlur* GetReflectionBlur() const { return m_pReflectionBlur.get(); }
    bool GetRefractionSwitch() const { return m_bRefraction; }
    unsigned GetReflectionWidth() const { return m_nReflectionWidth; }
    unsigned GetRefractionWidth() const { return m_nRefractionWidth; }
    // The simple water's mixer and the map that shows its result; null until the fallback made them.
    TextureMixer* GetTextureMixer() const { return m_pTextureMixer.get(); }
    Map* GetSimpleWaterMap() const { return m_pSimpleWaterMap; }

private:
    void ReadTextureSizes(TuningControl::TuningControl& tuning);
    HRESULT CreateRenderTargets();
    void CreateReflectionBlur(TuningControl::TuningControl& tuning);
    // The first texture of the first mesh's Diffuse map, else of its DiffuseAlpha map; map, when
    // given, receives the map that holds it.
    IDirect3DTexture9* FindDiffuseTexture(GeomObject* object, Map** map = nullptr) const;
    void ProjectionFor(Camera* camera, bool reflection, D3DXMATRIX& saved);
    void RenderReflection(Camera* camera);
    void RenderRefraction(Camera* camera);
    // Mode 0: draws the simple-water object with the mixer's texture.
    void RenderSimpleWater();
    void HideWaterObject();
    // The fallback: the simple-water object's diffuse texture mixed with itself into a texture
    // of the same size, which its map then shows.
    void InitSimpleWater(TuningControl::TuningControl* tuning);
    void AnimateSimpleWater();
    std::string Key(const char* name) const;
    std::string BlurKey(const char* name) const;

    IDirect3DDevice9* m_pDevice = nullptr;
    TuningControl::TuningControl* m_pTuning = nullptr;
    CRenderToTexture m_Reflection;
    CRenderToTexture m_Refraction;
    std::unique_ptr<CRandomBlur> m_pReflectionBlur;
    IDirect3DTexture9* m_pReflectionTexture = nullptr;
    unsigned m_nReflectionWidth = 512;
    unsigned m_nReflectionHeight = 512;
    unsigned m_nRefractionWidth = 512;
    unsigned m_nRefractionHeight = 512;
    unsigned m_nSpecularWidth = 512;
    unsigned m_nSpecularHeight = 512;
    bool m_bRefraction = true;
    bool m_bTextureSpaceOptimization = true;
    D3DXPLANE m_SurfacePlane = D3DXPLANE(0, 0, 1, 0);
    D3DXPLANE m_ReflectionClipPlane = D3DXPLANE(0, 0, 1, 0);
    D3DXPLANE m_RefractionClipPlane = D3DXPLANE(0, 0, -1, 0);
    float m_fClipPlaneShift = 0.0f;
    D3DXCOLOR m_BackgroundColor = D3DXCOLOR(0, 0, 0, 1);
    CTimer* m_pClock;
    Map* m_pSimpleWaterMap = nullptr;
    CManagedTexture* m_pSimpleWaterTexture = nullptr;
    std::unique_ptr<TextureMixer> m_pTextureMixer;
};
