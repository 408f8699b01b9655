// CWaterfallPond: draws the water surface with the pond effect. It owns the effect, the depth
// texture of how deep the water lies under each screen point (drawn with the "WaterDepth"
// effect), the world-space copy of the surface and every value the effect reads. The water
// (ShallowWater) hands it textures and the camera and calls Render once per frame after the
// scene; it draws no other object and changes no object of the scene.
#pragma once

#include "Engine/DeviceObject.h"
#include "Engine/EffectUpdateObserver.h"
#include "Engine/LocalTimer.h"
#include "Engine/Technique.h"
#include "RenderToTexture/RenderToTexture.h"
#include "WaterSurfaceObject.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTimer;
class Camera;
class DeviceStateManager;
class Effect;
class GeomObject;
class LightManager;

namespace TuningControl {
class TuningControl;
}

class CWaterfallPond : public CDeviceObject, public EffectUpdateObserver
{
public:
    // Creates an effect from its file's bytes: D3DXCreateEffect by default (and after an empty
    // function is set); tests replace it.
    using EffectCreator = std::function<HRESULT(IDirect3DDevice9* device, const void* data, UINT size,
                                                const D3DXMACRO* defines, ID3DXEffect** effect, ID3DXBuffer** errors)>;
    static void SetEffectCreator(const EffectCreator& creator);

    // clock: the frame clock the bump layers scroll by; null for the global one.
    explicit CWaterfallPond(CTimer* clock = nullptr);
    ~CWaterfallPond() override;

    // Texture setters: stored, and set on the effect at once when it has the parameter.
    void SetDiffuseTexture(IDirect3DTexture9* texture);
    void SetBumpTexture(int index, IDirect3DTexture9* texture);
    void SetSpecularTexture(IDirect3DTexture9* texture);
    void SetEnvironmentTexture(IDirect3DCubeTexture9* texture);
    void SetReflectionTexture(IDirect3DTexture9* texture);
    void SetRefractionTexture(IDirect3DTexture9* texture);

    // Value setters of the tuning handlers.
    void SetProjectionScale(float x, float y, float z, float w);
    void SetProjectionShift(float x, float y);
    void SetBumpCorrection(float x, float y);
    void SetFogColor(float r, float g, float b);
    void SetFogDensity(float density);
    void SetFloat(const char* semantic, float& member, float value);

    // Declares and links the pond's tuning keys under prefix. Links are added once: a later
    // call only re-applies the current values. The pond removes its links when it goes, so the
    // tree must outlive it.
    void BindTuning(const std::string& prefix, TuningControl::TuningControl* tuning, bool bindOptionalKeys);
    void UpdateClipPlane();
    HRESULT InitDepthTexture();
    void Render();
    void ReleaseDeviceResources() override { ReleaseDeviceObjects(); }
    void ReleaseDeviceObjects();
    void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) override;

    // Members the scene and the water set directly.
    std::string m_strEffectFileName = "water.fx";
    bool m_bSpecularLightSource = false;
    bool m_bNeedsInit = true;
    LightManager* m_pLightSystem = nullptr;
    Camera* m_pCamera = nullptr;
    bool m_bDepthTexture = true;
    bool m_bRefraction = true;
    bool m_bSimpleDiffuse = false;
    bool m_bReflectionDepth = false;
    bool m_bSpecularPlanar = false;
    int m_nLowQuality = 0;
    unsigned m_nDepthWidth = 512;
    unsigned m_nDepthHeight = 512;
    float m_WaterPosition[3] = {};
    WaterSurfaceObject m_Surface;
    std::vector<GeomObject*> m_UnderwaterObjects;
    std::vector<GeomObject*> m_ReflectionDepthObjects;

    // Read access for the water and tests.
    ID3DXEffect* GetEffect() const { return m_pEffect; }
    const std::string& GetErrorText() const { return m_strErrorText; }
    const D3DXVECTOR4& GetProjectionScale() const { return m_ProjectionScale; }
    const D3DXVECTOR4& GetProjectionShift() const { return m_ProjectionShift; }
    const D3DXPLANE& GetClipPlane() const { return m_ClipPlane; }
    float GetClipPlaneShift() const { return m_fClipPlaneShift; }
    float GetDepthFactor() const { return m_fDepthFactor; }
    CRenderToTexture& GetDepthTarget() { return m_DepthTexture; }
    bool HasDepthEffect() const { return m_pDepthEffect != nullptr; }

private:
    void Restore();
    void CreateEffect();
    bool LoadPrebuiltEffect(unsigned mask);
    void GetEffectHandles();
    void UpdateEffectVariables();
    void LoadDepthEffect();
    void BindDepthVariables();
    void RenderDepthTexture();
    // Draws every mesh of the under-water objects with the depth technique into the bound target.
    void DrawDepthObjects(IDirect3DDevice9* device);
    void SetEffectTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture);
    void SetEffectVector(D3DXHANDLE handle, const D3DXVECTOR4& value);
    void SetEffectFloat(D3DXHANDLE handle, float value);
    D3DXHANDLE Handle(const char* semantic) const;
    void ApplyValues();

    DeviceStateManager* m_pStates = nullptr;
    CLocalTimer m_Timer;
    std::unique_ptr<Effect> m_pDepthEffect;
    Technique m_DepthTechnique;
    // The depth technique's variables the pond writes, resolved by BindDepthVariables; null for
    // one the technique does not read.
    struct DepthVariables
    {
        Technique::VariablePtr viewProjection, eyePosition, depthFactor, clipPlane, world, diffuse;
    } m_DepthVariables;

    // D3DXVECTOR2's default constructor leaves its fields unset, so each starts at zero here.
    D3DXVECTOR2 m_BumpOffset[3] = {D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0)};
    D3DXVECTOR2 m_BumpSpeed[3] = {D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0)};
    float m_fBumpTexCoordTile = 0.0f;
    float m_BumpCorrection[2] = {0.5f, 0.5f};
    float m_fRefractExpansionVertex = 0.0f;
    float m_fRefractDisplVertex = 0.0f;
    float m_fRefractIntensityPixel = 0.0f;
    float m_fRefractAttenuation = 0.0f;
    float m_fReflectIntensityVertex = 0.0f;
    float m_fReflectIntensityPixel = 0.0f;
    float m_fRefractDepth = 0.0f;
    float m_fBumpAttenuationMin = 0.0f;
    float m_fBumpAttenuationMax = 1000000.0f;
    float m_fFresnelPow = 0.0f;
    float m_fFogDensity = 0.0f;
    float m_fSpecularPower = 0.0f;
    float m_fSpecularLevel = 0.0f;
    float m_fSpecularIntensityPixel = 0.0f;
    float m_fReflectionContrast = 0.0f;
    float m_fReflectionBrightness = 0.0f;
    float m_fPlanarVsCubemapFactor = 0.0f;
    D3DXVECTOR4 m_RefractFogColor = D3DXVECTOR4(0, 0, 0, 0);
    D3DXVECTOR4 m_RefractShadeColor = D3DXVECTOR4(0, 0, 0, 0);
    D3DXVECTOR4 m_ReflectShadeColor = D3DXVECTOR4(0, 0, 0, 0);
    D3DXVECTOR4 m_ProjectionScale = D3DXVECTOR4(1, 1, 1, 1);
    D3DXVECTOR4 m_ProjectionShift = D3DXVECTOR4(0, 0, 0, 0);
    D3DXVECTOR4 m_FogColor = D3DXVECTOR4(0, 0, 0, 0);
    D3DXMATRIX m_World;
    D3DXMATRIX m_ViewProjection;
    D3DXMATRIX m_WorldView;

    IDirect3DTexture9* m_pRefractionTexture = nullptr;
    IDirect3DTexture9* m_pDiffuseTexture = nullptr;
    IDirect3DTexture9* m_pBumpTextures[3] = {};
    IDirect3DTexture9* m_pSpecularTexture = nullptr;
    IDirect3DCubeTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DTexture9* m_pReflectionTexture = nullptr;

    CRenderToTexture m_DepthTexture;
    bool m_bWireframe = false;
    bool m_bBindOptionalKeys = false;
    std::string m_strTuningPrefix;
    TuningControl::TuningControl* m_pTuning = nullptr;
    D3DXPLANE m_ClipPlane = D3DXPLANE(0, 0, 0, 0);
    bool m_bClipSideAbove = true;
    float m_fClipPlaneShift = 0.0f;
    float m_fDepthFactor = 0.01f;

    std::string m_strErrorText;
    ID3DXEffect* m_pEffect = nullptr;
    std::vector<std::pair<std::string, D3DXHANDLE>> m_Handles;
};
