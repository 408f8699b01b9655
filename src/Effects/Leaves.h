// One swaying object: takes over the drawing of a scene geometry object, drawing its meshes with
// the collection's leaves vertex program (four travelling waves, tips moving, bases still) in a
// wind wandering with noise. Its collection owns it; it owns no object, shader or declaration.
#pragma once

#include "Engine/LocalTimer.h"
#include "Engine/RenderQueueObject.h"
#include "Engine/RenderQueueObjectPart.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

class GeomObject;
class LeavesCollection;
class Scene;

class Leaves : public RenderQueueObject, public RenderQueueObjectPart
{
public:
    static constexpr int kRenderGroup = 200000;

    // The local clock runs at speed 1 over clock from 0.
    Leaves(LeavesCollection* collection, CTimer* clock);

    // Takes the object; false, with the error line, when it has no meshes.
    bool Init(Scene* scene, GeomObject* object);
    void SetMade() { m_bMade = true; }
    void MarkChanged() { m_bChanged = true; }
    void Enable(bool drawable) { m_bDrawable = drawable; }
    bool IsDrawable() const { return m_bDrawable; }

    // RenderQueueObject: the leaves is its own single part.
    unsigned GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(unsigned index) override { return index == 0 ? this : nullptr; }
    // RenderQueueObjectPart
    void Render() override;
    void UpdateSortKey() override { UpdateDistanceToCamera(); }
    // Minus the distance from the scene camera to the object; unchanged without a camera.
    void UpdateDistanceToCamera();

    // The wind of this moment: the distortions scaled by the noise between the two scales.
    void UpdateWind();
    // The vertex program's registers (only with a plain shader), the declaration and shader, and
    // the blending states.
    void SetShaderConstants();
    void SetProjectionShadowConstants();
    // The wave variables of the meshes' material effects.
    void SetEffectVariables();

    void SetWaveDistortX(const D3DXVECTOR4& value) { m_WaveDistort[0] = value; }
    void SetWaveDistortY(const D3DXVECTOR4& value) { m_WaveDistort[1] = value; }
    void SetWaveDistortZ(const D3DXVECTOR4& value) { m_WaveDistort[2] = value; }
    // Each value fills all four components of its vector.
    void SetWaveDistort(float x, float y, float z);
    void SetWaveDirX(const D3DXVECTOR4& value) { m_WaveDirX = value; }
    void SetWaveDirY(const D3DXVECTOR4& value) { m_WaveDirY = value; }
    void SetWaveSpeed(const D3DXVECTOR4& value) { m_WaveSpeed = value; }
    void SetLightingWaveScale(const D3DXVECTOR4& value) { m_LightingWaveScale = value; }
    void SetLightingScaleBias(const D3DXVECTOR4& value) { m_LightingScaleBias = value; }
    void SetWaveFrequency(float frequency) { m_fWaveFrequency = frequency; }
    void SetWindMaxScale(float scale) { m_fWindMaxScale = scale; }
    void SetWindMinScale(float scale) { m_fWindMinScale = scale; }
    void SetWindChangeFrequency(float frequency) { m_fWindChangeFrequency = frequency; }
    void SetCustomAmbient(const D3DXVECTOR4& colour) { m_CustomAmbient = colour; }
    // Marks the leaves changed.
    void SetLighting(bool lighting);
    void SetUseMaterialEffect(bool use) { m_bUseMaterialEffect = use; }
    void SetUseProjectionShadows(bool use) { m_bUseProjectionShadows = use; }
    void SetProjectionMatrix(const D3DXMATRIX& matrix) { m_ProjectionMatrix = matrix; }
    void SetShader(IDirect3DVertexShader9* shader) { m_pShader = shader; }
    void SetDeclaration(IDirect3DVertexDeclaration9* declaration) { m_pDeclaration = declaration; }
    void SetProjectionShadowShader(IDirect3DVertexShader9* shader) { m_pProjectionShader = shader; }
    void SetProjectionShadowDeclaration(IDirect3DVertexDeclaration9* declaration)
    {
        m_pProjectionDeclaration = declaration;
    }

    const std::string& GetName() const { return m_strName; }
    GeomObject* GetGeomObject() const { return m_pObject; }
    const D3DXVECTOR4& GetWaveDistortX() const { return m_WaveDistort[0]; }
    const D3DXVECTOR4& GetWaveDistortY() const { return m_WaveDistort[1]; }
    const D3DXVECTOR4& GetWaveDistortZ() const { return m_WaveDistort[2]; }
    // The distortions of the last wind update.
    const D3DXVECTOR4& GetScaledDistort(int axis) const { return m_ScaledDistort[axis]; }
    bool GetLighting() const { return m_bLighting; }
    bool GetUseMaterialEffect() const { return m_bUseMaterialEffect; }
    IDirect3DVertexShader9* GetShader() const { return m_pShader; }
    IDirect3DVertexShader9* GetProjectionShadowShader() const { return m_pProjectionShader; }
    CLocalTimer& GetClock() { return m_Timer; }

private:
    // The registers c0 to c25 that both programs read.
    void SetCommonConstants(IDirect3DDevice9* device, bool withLighting);

    LeavesCollection* m_pCollection;
    IDirect3DDevice9* m_pDevice = nullptr;
    Scene* m_pScene = nullptr;
    GeomObject* m_pObject = nullptr;
    std::string m_strName;
    CLocalTimer m_Timer;
    bool m_bMade = false;
    bool m_bDrawable = false;
    bool m_bChanged = true;
    bool m_bLighting = true;
    bool m_bUseMaterialEffect = false;
    bool m_bUseProjectionShadows = false;
    IDirect3DVertexShader9* m_pShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pProjectionShader = nullptr;
    IDirect3DVertexDeclaration9* m_pProjectionDeclaration = nullptr;
    D3DXVECTOR4 m_WaveDistort[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    D3DXVECTOR4 m_WaveDirX{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirY{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingWaveScale{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingScaleBias{0, 0, 0, 0};
    float m_fWaveFrequency = 1.0f;
    float m_fWindMaxScale = 1.0f;
    float m_fWindMinScale = 1.0f;
    float m_fWindChangeFrequency = 0.0f;
    D3DXVECTOR4 m_ScaledDistort[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    D3DXMATRIX m_ProjectionMatrix;
    D3DXVECTOR4 m_CustomAmbient{1, 1, 1, 1};
};
