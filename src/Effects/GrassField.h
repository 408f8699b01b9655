// One generated grass field: every instance of one sample on one surface in one pooled vertex
// range and one index range, split into sub-areas that are distance-tested and culled one by one,
// and drawn waving through the controller's vertex programs or unwaved by fixed function. It owns
// its ranges and sub-areas; the objects, materials, net and controller are not its own.
#pragma once

#include "GrassGenerationParams.h"
#include "GrassSubArea.h"

#include "Engine/BufferManager.h"
#include "Engine/LocalTimer.h"
#include "FogSettings.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <vector>

class GrassController;
class Material;
class RegularNet;
class Scene;

class GrassField
{
public:
    // The output vertex: position, then texture (u, v) and the instance scale.
    static constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
    static constexpr UINT kVertexSize = 24;

    GrassField(GrassController* controller, Scene* scene, const D3DCAPS9& caps);
    ~GrassField();
    GrassField(const GrassField&) = delete;
    GrassField& operator=(const GrassField&) = delete;

    // Prepare, Generate, CreateBuffers, then FreeGenerationData (also after a failure).
    bool Create(const GrassGenerationParams& params);
    // Drops the buffers and sub-areas and creates the field again.
    bool Recreate(const GrassGenerationParams& params);
    GrassSubArea* FindSubArea(float x, float y) const;

    // Drawing.
    void SetViewerPosition(const D3DXVECTOR3& viewer);
    // The previous field is not read.
    void Render(GrassField* previous);
    void DrawDebug();
    // Sorts each sub-area's triangles in the uploaded index data by distance from the point
    // (16-bit indices only).
    void SortFaces(const D3DXVECTOR3& point, bool farFirst);

    // Drawing values.
    void SetWaveDistort(float x, float y, float z);
    void SetWaveDirX(const D3DXVECTOR4& value) { m_WaveDirX = value; }
    void SetWaveDirY(const D3DXVECTOR4& value) { m_WaveDirY = value; }
    void SetWaveSpeed(const D3DXVECTOR4& value) { m_WaveSpeed = value; }
    void SetLightingWaveScale(const D3DXVECTOR4& value) { m_LightingWaveScale = value; }
    void SetLightingScaleBias(const D3DXVECTOR4& value) { m_LightingScaleBias = value; }
    void SetAmbient(const D3DXVECTOR4& value) { m_Ambient = value; }
    void SetMaxDrawDistance(float distance) { m_fMaxDrawDistance = distance; }
    void SetFrustumCulling(bool on) { m_bFrustumCulling = on; }
    void SetProjectionShadows(bool on) { m_bProjectionShadows = on; }
    void SetDoublePassRendering(bool on) { m_bDoublePass = on; }
    void SetSoftGrass(bool on) { m_bSoftGrass = on; }
    void SetProjectionTexture(IDirect3DTexture9* texture) { m_pProjectionTexture = texture; }
    void SetProjectionMatrix(const D3DXMATRIX& matrix) { m_ProjectionMatrix = matrix; }

    // Accessors.
    bool IsCreated() const { return m_bCreated; }
    float GetDistance() const { return m_fDistance; }
    int GetRenderedSubAreas() const { return m_nRenderedSubAreas; }
    bool IsFieldVisible() const { return m_bFieldVisible; }
    bool IsSoftGrass() const { return m_bSoftGrass; }
    std::size_t GetSubAreaCount() const { return m_SubAreas.size(); }
    GrassSubArea* GetSubArea(std::size_t index) const { return m_SubAreas[index].get(); }
    const GrassGenerationParams& GetParams() const { return m_Params; }
    RegularNet* GetNet() const { return m_pNet; }
    GeomObject* GetSurface() const { return m_Params.surface; }
    int GetPlacedInstances() const { return m_nPlaced; }
    UINT GetTotalVertices() const { return m_nTotalVertices; }
    UINT GetTotalFaces() const { return m_nTotalFaces; }
    UINT GetTotalVertexBytes() const { return m_nTotalVertexBytes; }
    UINT GetTotalIndexBytes() const { return m_nTotalIndexBytes; }
    D3DFORMAT GetIndexFormat() const { return m_IndexFormat; }
    UINT GetVerticesPerInstance() const { return m_nVerticesPerInstance; }
    UINT GetFacesPerInstance() const { return m_nFacesPerInstance; }
    const D3DXVECTOR3* GetFieldCorners() const { return m_FieldCorners; }
    const std::shared_ptr<CVertexBufferManager::CManagedBuffer>& GetVertexRange() const { return m_pVertices; }
    const std::shared_ptr<CIndexBufferManager::CManagedBuffer>& GetIndexRange() const { return m_pIndices; }
    CTimer& GetTimer() { return m_Timer; }

private:
    bool Prepare();
    bool Generate();
    bool CreateBuffers();
    void FreeGenerationData();
    void BuildInstance(const GrassInstance& instance, UINT number);
    void ComputeFieldBox();

    bool InFrustum(const D3DXVECTOR3 corners[8]) const;
    void RenderShaderPath(IDirect3DVertexShader9* shader);
    void RenderFixedFunction();
    void RenderProjectedShadows();
    void SetLightingStates();
    void SetShaderPassStates();
    void SetShadowSinglePassStates();
    void SetDiffusePassStates();
    void SetShadowPassStates();
    void SetShaderConstants();
    void SetShadowConstants(IDirect3DVertexShader9* shader);
    void DrawSubAreas();
    IDirect3DBaseTexture9* LightMapTexture() const;
    IDirect3DBaseTexture9* DiffuseTexture() const;
    void SetDiffuseStage(DWORD stage);
    // The projected-shadow stages 0 to 2 (light map and projection texture); the diffuse map on 3.
    void SetShadowStages();
    // The sample's material and alpha reference, no culling, alpha test and the blend.
    void SetSampleMaterialStates(BOOL alphaBlend, D3DBLEND sourceBlend, D3DBLEND destinationBlend);

    GrassController* m_pController;
    Scene* m_pScene;
    IDirect3DDevice9* m_pDevice;
    D3DCAPS9 m_Caps;
    GrassGenerationParams m_Params;
    RegularNet* m_pNet = nullptr;

    // Generation data (CPU, during Create only).
    std::vector<BYTE> m_SampleVertices;
    std::vector<WORD> m_SampleIndices;
    std::vector<BYTE> m_AllVertices;
    std::vector<BYTE> m_AllIndices;

    std::shared_ptr<CVertexBufferManager::CManagedBuffer> m_pVertices;
    std::shared_ptr<CIndexBufferManager::CManagedBuffer> m_pIndices;
    DWORD m_dwSampleFormat = 0;
    UINT m_nFacesPerInstance = 0;
    UINT m_nVerticesPerInstance = 0;
    UINT m_nIndicesPerInstance = 0;
    UINT m_nTotalFaces = 0;
    UINT m_nTotalVertices = 0;
    UINT m_nTotalVertexBytes = 0;
    UINT m_nTotalIndexBytes = 0;
    int m_nPlaced = 0;
    D3DFORMAT m_IndexFormat = D3DFMT_INDEX16;
    UINT m_nIndexSize = 2;
    Material* m_pSampleMaterial = nullptr;
    Material* m_pSurfaceMaterial = nullptr;
    bool m_bCreated = false;
    D3DXVECTOR3 m_FieldCorners[8];
    std::vector<std::unique_ptr<GrassSubArea>> m_SubAreas;

    // Drawing state.
    D3DXVECTOR4 m_WaveDistortX = {0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDistortY = {0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDistortZ = {0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirX = {0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirY = {0, 0, 0, 0};
    D3DXVECTOR4 m_WaveSpeed = {0, 0, 0, 0};
    D3DXVECTOR4 m_LightingWaveScale = {0, 0, 0, 0};
    D3DXVECTOR4 m_LightingScaleBias = {0, 0, 0, 0};
    D3DXVECTOR4 m_Ambient = {0.25f, 0.25f, 0.25f, 1.0f};
    D3DXMATRIX m_ProjectionMatrix;
    IDirect3DTexture9* m_pProjectionTexture = nullptr;
    bool m_bProjectionShadows = false;
    bool m_bDoublePass = false;
    bool m_bFrustumCulling = false;
    bool m_bFieldVisible = true;
    bool m_bSoftGrass = false;
    float m_fMaxDrawDistance;
    D3DXVECTOR3 m_Viewer = {0, 0, 0};
    D3DXVECTOR3 m_SurfacePosition = {0, 0, 0};
    float m_fDistance = 0.0f;
    CLocalTimer m_Timer;
    float m_fTime = 0.0f;
    FogSettings m_Fog;
    int m_nRenderedSubAreas = 0;
};
