/*
 * Builds and draws one grass field: many copies of a one-mesh sample scattered over a surface net.
 * Create runs Prepare (checks and the net), Generate (random placement filtered by the height map,
 * grouping into sub-areas and baking every instance into one vertex and index array) and
 * CreateBuffers, then frees the generation data. Instances are stored sub-area by sub-area, so
 * each sub-area is one contiguous index range that DrawSubAreas can skip by distance or frustum
 * and SortFaces can reorder in place. Render chooses the projected-shadow path, the vertex-shader
 * path or fixed function, each bracketed by a push and pop of device states.
 */
#include "GrassField.h"

#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "Log.h"
#include "RegularNet.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Divides by 32767, so where RAND_MAX is 32767 the result covers 0..1 inclusive.
float RandomUnit()
{
    return static_cast<float>(std::rand()) / 32767.0f;
}

DeviceStateManager& States()
{
    return DeviceStateManager::Instance();
}

// Sets the colour and alpha operation of one stage with two arguments each, through
// DeviceStateManager rather than the device.
void SetStage(DWORD stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2, DWORD alphaOp, DWORD alphaArg1,
              DWORD alphaArg2)
{
    DeviceStateManager& states = States();
    states.SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    states.SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
    states.SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
    states.SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    states.SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    states.SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

// Disabling a stage's colour operation ends the texture cascade there, so later stages are
// ignored; alpha is disabled as well.
void DisableStage(DWORD stage)
{
    States().SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    States().SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void SetAddress(DWORD sampler, DWORD u, DWORD v)
{
    States().SetSamplerState(sampler, D3DSAMP_ADDRESSU, u);
    States().SetSamplerState(sampler, D3DSAMP_ADDRESSV, v);
}

// A null material yields a null map and a null map yields a null texture, so these chain without
// checks.
Map* MaterialMap(Material* material, int slot)
{
    return material ? material->GetEffect().GetMap(slot) : nullptr;
}

IDirect3DBaseTexture9* MapTexture(Map* map)
{
    return map ? map->GetCurrentTexture() : nullptr;
}

void SetConstant(IDirect3DDevice9* device, UINT reg, float x, float y, float z, float w)
{
    const float value[4] = {x, y, z, w};
    device->SetVertexShaderConstantF(reg, value, 1);
}

void SetConstant(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& value)
{
    device->SetVertexShaderConstantF(reg, &value.x, 1);
}

// Writes the transposed matrix into four consecutive registers from reg, so reg 4 fills c4..c7 and
// reg 23 fills c23..c26.
void SetTransposed(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    device->SetVertexShaderConstantF(reg, &transposed._11, 4);
}

} // namespace

// Draw distance starts at FLT_MAX so every sub-area passes the distance test until the controller
// sets a limit.
GrassField::GrassField(GrassController* controller, Scene* scene, const D3DCAPS9& caps)
    : m_pController(controller), m_pScene(scene), m_pDevice(scene->GetDevice()), m_Caps(caps),
      m_fMaxDrawDistance(FLT_MAX), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_ProjectionMatrix);
    for (D3DXVECTOR3& corner : m_FieldCorners)
        corner = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

GrassField::~GrassField() = default;

// Short-circuit order matters: Generate needs the net and counts from Prepare, and CreateBuffers
// needs the arrays from Generate. Generation data is freed whether or not creation succeeded, and
// m_bCreated gates Render.
bool GrassField::Create(const GrassGenerationParams& params)
{
    m_Params = params;
    const bool created = Prepare() && Generate() && CreateBuffers();
    FreeGenerationData();
    m_bCreated = created;
    return created;
}

// Returns buffers, counts, sub-areas and the 16-bit index choice to their pre-creation state
// before Create runs again.
bool GrassField::Recreate(const GrassGenerationParams& params)
{
    m_pVertices.reset();
    m_pIndices.reset();
    m_bCreated = false;
    m_nPlaced = 0;
    m_nTotalFaces = m_nTotalVertices = m_nTotalVertexBytes = m_nTotalIndexBytes = 0;
    m_IndexFormat = D3DFMT_INDEX16;
    m_nIndexSize = 2;
    m_SubAreas.clear();
    LogPrintf(&g_Log, "Recreating grass.\n");
    return Create(params);
}

// Uses the params' own net when given, else asks the controller, which caches one net per surface.
// The sample must have exactly one mesh with faces, while a missing diffuse texture or lightmap
// only logs a warning.
bool GrassField::Prepare()
{
    if (!m_Params.Validate()) {
        LogPrintf(&g_Log, "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    m_pNet = m_Params.net;
    if (!m_pNet) {
        m_pNet = m_pController->GetSurface(m_Params.surface, m_Params.widthCells, m_Params.heightCells);
        if (!m_pNet) {
            LogPrintf(&g_Log, "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
    }
    GeomObject* sample = m_Params.sample;
    if (sample->GetNumMeshes() != 1) {
        LogPrintf(&g_Log,
                  "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh required.\n",
                  sample->GetName().c_str());
        return false;
    }
    Mesh* mesh = sample->GetMesh(0);
    if (mesh->GetVertexCount() == 0 || mesh->GetFaceCount() == 0) {
        LogPrintf(&g_Log, "Error while generating grass. Grass sample(\"%s\") has no faces.\n",
                  sample->GetName().c_str());
        return false;
    }
    // The field box reads the net, so it must follow the net lookup.
    ComputeFieldBox();
    m_pSampleMaterial = mesh->GetMaterial();
    if (!DiffuseTexture())
        LogPrintf(&g_Log, "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    GeomObject* surface = m_Params.surface;
    m_pSurfaceMaterial = surface->GetNumMeshes() > 0 ? surface->GetMesh(0)->GetMaterial() : nullptr;
    if (!LightMapTexture())
        LogPrintf(&g_Log, "Warning. Grass surface must have a lightmap.\n");

    m_dwSampleFormat = mesh->GetVertexFormat();
    m_nVerticesPerInstance = mesh->GetVertexCount();
    m_nFacesPerInstance = mesh->GetFaceCount();
    m_nIndicesPerInstance = 3 * m_nFacesPerInstance;
    // 16-bit indices are the starting choice; Generate may switch to 32-bit.
    m_IndexFormat = D3DFMT_INDEX16;
    m_nIndexSize = 2;

    if (!LightMapTexture())
        LogPrintf(&g_Log, "Warning. No lightmap on grass surface. \"%s\"\n", surface->GetName().c_str());
    if (surface->GetNumMeshes() != 1)
        LogPrintf(&g_Log, "Warning. Grass surface must contain one mesh. \"%s\"\n", surface->GetName().c_str());
    return true;
}

// Copies the sample's vertices in kVertexFormat and its index list, truncated or zero-padded to
// three indices per face.
bool GrassField::Generate()
{
    Mesh* mesh = m_Params.sample->GetMesh(0);
    m_SampleVertices.assign(m_nVerticesPerInstance * kVertexSize, 0);
    mesh->CopyVertices(m_SampleVertices.data(), static_cast<UINT>(m_SampleVertices.size()), kVertexFormat);
    const std::vector<WORD>& indices = mesh->GetIndices();
    m_SampleIndices.assign(indices.begin(),
                           indices.begin() + std::min<std::size_t>(indices.size(), m_nIndicesPerInstance));
    m_SampleIndices.resize(m_nIndicesPerInstance, 0);

    // The instance budget keeps the indices within MaxVertexIndex and the faces within
    // MaxPrimitiveCount.
    unsigned long long target =
        static_cast<unsigned long long>(m_Params.widthCells * m_Params.grassPerCell * m_Params.heightCells);
    const unsigned long long maxIndex = m_Caps.MaxVertexIndex;
    const unsigned long long limit16 = std::min<unsigned long long>(maxIndex, 65535);
    // With a 4-vertex sample and MaxVertexIndex 65535, 16-bit indices allow 65535 / 4 = 16383
    // instances; a device with a larger MaxVertexIndex switches to 32-bit and caps at
    // MaxVertexIndex / 4 instead.
    if (m_nIndexSize == 2 && target > limit16 / m_nVerticesPerInstance) {
        if (maxIndex > 65535) {
            m_IndexFormat = D3DFMT_INDEX32;
            m_nIndexSize = 4;
            target = std::min(target, maxIndex / m_nVerticesPerInstance);
        } else {
            target = limit16 / m_nVerticesPerInstance;
        }
    }
    // Faces are capped next: with MaxPrimitiveCount 65535 and 2 faces per instance, at most 32767
    // instances.
    if (m_Caps.MaxPrimitiveCount < target * m_nFacesPerInstance)
        target = m_Caps.MaxPrimitiveCount / m_nFacesPerInstance;

    const NetBounds& grid = m_pNet->GetGrid();
    const float originX = grid.GetOriginX();
    const float originY = grid.GetOriginY();
    const float maxX = m_pNet->GetMaxX();
    const float maxY = m_pNet->GetMaxY();
    // The net's extent is split into widthSubAreas by heightSubAreas equal rectangles, e.g. 3 by 3
    // over x 0..90 gives columns 30 units wide.
    const float w = (maxX - originX) / m_Params.widthSubAreas;
    const float h = (maxY - originY) / m_Params.heightSubAreas;
    for (int i = 0; i < m_Params.widthSubAreas; ++i)
        for (int j = 0; j < m_Params.heightSubAreas; ++j)
            m_SubAreas.push_back(std::make_unique<GrassSubArea>(this, m_pScene, originX + i * w, originX + (i + 1) * w,
                                                                originY + j * h, originY + (j + 1) * h));

    m_Params.LockHeightMap();
    // minHeight is a byte level, so 128 gives a threshold of about 0.502 on the sampled height-map
    // value.
    const float threshold = m_Params.minHeight / 255.0f;
    unsigned long long placed = 0;
    // Up to ten random tries per wanted instance; points off the net, at zero or below the
    // threshold, or outside every sub-area are rejected, so fewer than target instances may be
    // placed.
    for (unsigned long long attempt = 0; attempt < 10 * target && placed < target; ++attempt) {
        const float x = RandomUnit() * (maxX - originX) + originX;
        const float y = RandomUnit() * (maxY - originY) + originY;
        D3DXVECTOR3 point(x, y, 0.0f);
        if (!m_pNet->GetHeightAt(x, y, &point))
            continue;
        const float u = MirrorGrassCoordinate((x - originX) / grid.GetExtentX());
        const float v = MirrorGrassCoordinate(1.0f - (y - originY) / grid.GetExtentY());
        const float d = m_Params.SampleHeightMap(u, v);
        if (d == 0.0f || d < threshold)
            continue;
        GrassSubArea* area = FindSubArea(x, y);
        if (!area)
            continue;
        const float r = RandomUnit();
        // Scale is the map value reduced by a random fraction up to maxScaleDelta, then times
        // totalScale: d 0.8, maxScaleDelta 0.2, r 0.5 and totalScale 1.5 give (0.8 - 0.08) * 1.5 =
        // 1.08.
        area->AddInstance(point, (d - r * m_Params.maxScaleDelta * d) * m_Params.totalScale);
        ++placed;
    }
    m_nPlaced = static_cast<int>(placed);
    // Arrays are sized for the placed count, not the target.
    m_AllVertices.assign(m_nVerticesPerInstance * kVertexSize * placed, 0);
    m_AllIndices.assign(m_nIndicesPerInstance * m_nIndexSize * placed, 0);
    m_Params.UnlockHeightMap();

    // Empty sub-areas are removed so the draw and sort loops never meet them.
    m_SubAreas.erase(
        std::remove_if(m_SubAreas.begin(), m_SubAreas.end(),
                       [](const std::unique_ptr<GrassSubArea>& area) { return area->GetInstanceCount() == 0; }),
        m_SubAreas.end());
    D3DXVECTOR3 sampleMin, sampleMax;
    m_Params.sample->GetBoundingBoxMin(&sampleMin, false);
    m_Params.sample->GetBoundingBoxMax(&sampleMax, false);
    // Sub-area boxes grow by half the sample's larger horizontal size and by its height, so
    // instances at the edges stay inside the culling box.
    const float halfFootprint = 0.5f * std::max(sampleMax.x - sampleMin.x, sampleMax.y - sampleMin.y);
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        area->UpdateBox(halfFootprint, sampleMax.z - sampleMin.z);

    // Instances are numbered sub-area by sub-area in m_SubAreas order; DrawSubAreas and SortFaces
    // walk the same order to find each sub-area's index range.
    UINT number = 0;
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        for (const GrassInstance& instance : area->GetInstances())
            BuildInstance(instance, number++);

    // With nothing placed the arrays are empty and nothing was built, so the field fails.
    if (placed == 0) {
        LogPrintf(&g_Log, "Error while generating grass. No grass were added to surface \"%s\". \n",
                  m_Params.surface->GetName().c_str());
        return false;
    }
    m_nTotalVertexBytes = static_cast<UINT>(m_AllVertices.size());
    m_nTotalIndexBytes = static_cast<UINT>(m_AllIndices.size());
    m_nTotalFaces = static_cast<UINT>(placed * m_nFacesPerInstance);
    m_nTotalVertices = static_cast<UINT>(placed * m_nVerticesPerInstance);
    return true;
}

// Each instance is the sample scaled uniformly, turned by a random angle about z in -pi..pi, and
// moved to its point relative to the surface position; vertices stay in the surface's space
// because its world matrix is applied at draw time.
void GrassField::BuildInstance(const GrassInstance& instance, UINT number)
{
    const D3DXVECTOR3 offset = D3DXVECTOR3(instance.x, instance.y, instance.z) - *m_Params.surface->GetPosition();
    const float angle = RandomUnit() * 6.2831855f - 3.1415927f;
    D3DXMATRIX scaling, rotation, transform;
    D3DXMatrixScaling(&scaling, instance.scale, instance.scale, instance.scale);
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, 0.0f, angle);
    D3DXMatrixMultiply(&transform, &scaling, &rotation);

    BYTE* vertices = m_AllVertices.data() + static_cast<std::size_t>(number) * m_nVerticesPerInstance * kVertexSize;
    for (UINT i = 0; i < m_nVerticesPerInstance; ++i) {
        float vertex[6];
        std::memcpy(vertex, m_SampleVertices.data() + i * kVertexSize, kVertexSize);
        // The sixth float carries the instance scale, replacing whatever the sample vertex held
        // there.
        vertex[5] = instance.scale;
        D3DXVECTOR3 position;
        D3DXVec3TransformCoord(&position, reinterpret_cast<const D3DXVECTOR3*>(vertex), &transform);
        position += offset;
        vertex[0] = position.x;
        vertex[1] = position.y;
        vertex[2] = position.z;
        std::memcpy(vertices + i * kVertexSize, vertex, kVertexSize);
    }
    // Indices are offset by the instance's first vertex, so instance 3 of a 4-vertex sample adds
    // 12; in 16-bit mode the instance budget keeps every offset index within 65535.
    const DWORD base = number * m_nVerticesPerInstance;
    BYTE* indices = m_AllIndices.data() + static_cast<std::size_t>(number) * m_nIndicesPerInstance * m_nIndexSize;
    for (UINT i = 0; i < m_nIndicesPerInstance; ++i) {
        const DWORD index = m_SampleIndices[i] + base;
        if (m_nIndexSize == 4) {
            std::memcpy(indices + i * 4, &index, 4);
        } else {
            const WORD narrow = static_cast<WORD>(index);
            std::memcpy(indices + i * 2, &narrow, 2);
        }
    }
}

// Both buffers are write-only in the default pool and filled once from the baked arrays.
bool GrassField::CreateBuffers()
{
    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(m_nTotalVertexBytes, kVertexFormat, D3DUSAGE_WRITEONLY,
                                                                 D3DPOOL_DEFAULT, false, "GrassArea");
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(m_nTotalIndexBytes, m_IndexFormat, D3DUSAGE_WRITEONLY,
                                                               D3DPOOL_DEFAULT, false, "GrassArea");
    std::memcpy(m_pVertices->Lock(true), m_AllVertices.data(), m_nTotalVertexBytes);
    std::memcpy(m_pIndices->Lock(true), m_AllIndices.data(), m_nTotalIndexBytes);
    return true;
}

void GrassField::FreeGenerationData()
{
    // Swapping with empty vectors releases their capacity, not just their contents.
    std::vector<BYTE>().swap(m_SampleVertices);
    std::vector<WORD>().swap(m_SampleIndices);
    std::vector<BYTE>().swap(m_AllVertices);
    std::vector<BYTE>().swap(m_AllIndices);
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        area->FreeInstances();
    m_Params.FreeHeightMap();
}

// The field box spans the net's x and y range widened by half the sample footprint, and from the
// net's minimum height to its stored height plus the sample's height; it serves whole-field
// culling and debug drawing.
void GrassField::ComputeFieldBox()
{
    D3DXVECTOR3 sampleMin, sampleMax;
    m_Params.sample->GetBoundingBoxMin(&sampleMin, false);
    m_Params.sample->GetBoundingBoxMax(&sampleMax, false);
    const float halfFootprint = 0.5f * std::max(sampleMax.x - sampleMin.x, sampleMax.y - sampleMin.y);
    const NetBounds& grid = m_pNet->GetGrid();
    GrassBoxCorners(grid.GetOriginX(), grid.GetOriginY(), m_pNet->GetMaxX(), m_pNet->GetMaxY(), halfFootprint,
                    m_pNet->GetMinHeight(), m_pNet->GetStoredHeight() + (sampleMax.z - sampleMin.z), m_FieldCorners);
}

GrassSubArea* GrassField::FindSubArea(float x, float y) const
{
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        if (area->Contains(x, y))
            return area.get();
    return nullptr;
}

void GrassField::SetWaveDistort(float x, float y, float z)
{
    // Each axis scale is spread into all four lanes of its own constant.
    m_WaveDistortX = D3DXVECTOR4(x, x, x, x);
    m_WaveDistortY = D3DXVECTOR4(y, y, y, y);
    m_WaveDistortZ = D3DXVECTOR4(z, z, z, z);
}

// Field distance is measured to the surface position, not to the box; sub-areas update their own
// distances for the draw-distance test.
void GrassField::SetViewerPosition(const D3DXVECTOR3& viewer)
{
    m_Viewer = viewer;
    m_SurfacePosition = *m_Params.surface->GetPosition();
    const D3DXVECTOR3 offset = m_SurfacePosition - viewer;
    m_fDistance = D3DXVec3Length(&offset);
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        area->UpdateDistance(viewer);
}

// Rejects only when all eight corners lie on the non-positive side of one plane, so boxes that
// straddle planes count as visible. With no current planes everything is visible.
bool GrassField::InFrustum(const D3DXVECTOR3 corners[8]) const
{
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    if (!planes)
        return true;
    for (int p = 0; p < 6; ++p) {
        bool inside = false;
        for (int c = 0; c < 8 && !inside; ++c)
            inside =
                planes[p].a * corners[c].x + planes[p].b * corners[c].y + planes[p].c * corners[c].z + planes[p].d >
                0.0f;
        if (!inside)
            return false;
    }
    return true;
}

// The rendered count resets on every call, so debug text reflects only the last frame. Projected
// shadows need both a projection texture and the flag, and a missing vertex program falls back to
// fixed function.
void GrassField::Render(GrassField*)
{
    m_nRenderedSubAreas = 0;
    if (!m_bCreated)
        return;
    if (m_bFrustumCulling) {
        m_bFieldVisible = InFrustum(m_FieldCorners);
        if (!m_bFieldVisible)
            return;
    }
    m_Fog = m_pController->GetFog();
    m_fTime = static_cast<float>(m_Timer.GetTime());
    if (m_pProjectionTexture && m_bProjectionShadows) {
        RenderProjectedShadows();
        return;
    }
    IDirect3DVertexShader9* shader = m_pController->GetVertexShader();
    if (!shader) {
        RenderFixedFunction();
        return;
    }
    RenderShaderPath(shader);
}

void GrassField::SetLightingStates()
{
    States().SetRenderState(D3DRS_LIGHTING, TRUE);
    States().SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
}

// The material pass comes first and the stage and blend states then override it; the vertex shader
// is cleared before the states are popped.
void GrassField::RenderShaderPath(IDirect3DVertexShader9* shader)
{
    States().PushStates();
    SetLightingStates();
    if (m_pSampleMaterial)
        m_pSampleMaterial->SetPass(m_pDevice, 0);
    SetShaderPassStates();
    SetShaderConstants();
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(m_pController->GetVertexDeclaration());
    DrawSubAreas();
    m_pDevice->SetVertexShader(nullptr);
    States().PopStates();
}

// Alpha blending is turned off unless soft grass is on.
void GrassField::RenderFixedFunction()
{
    States().PushStates();
    SetLightingStates();
    if (m_pSampleMaterial)
        m_pSampleMaterial->SetPass(m_pDevice, 0);
    if (!m_bSoftGrass)
        States().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Stream 0 holds the output vertices, whatever format the sample mesh has.
    m_pDevice->SetFVF(kVertexFormat);
    m_pDevice->SetVertexShader(nullptr);
    States().SetTransform(D3DTS_WORLD, &m_Params.surface->GetWorldMatrix());
    DrawSubAreas();
    States().PopStates();
}

// Single-pass mode combines diffuse and shadow stages in one draw; double-pass draws the diffuse
// pass, then redraws with a DESTCOLOR/SRCCOLOR blend over it. A missing program on either path
// falls back to fixed function.
void GrassField::RenderProjectedShadows()
{
    IDirect3DVertexShader9* shadowShader = m_pController->GetProjShadowsVertexShader();
    if (!shadowShader) {
        RenderFixedFunction();
        return;
    }
    if (!m_bDoublePass) {
        States().PushStates();
        SetLightingStates();
        SetShadowSinglePassStates();
        SetShaderConstants();
        SetShadowConstants(shadowShader);
        DrawSubAreas();
        m_pDevice->SetVertexShader(nullptr);
        States().PopStates();
        return;
    }
    IDirect3DVertexShader9* shader = m_pController->GetVertexShader();
    if (!shader) {
        RenderFixedFunction();
        return;
    }
    States().PushStates();
    SetLightingStates();
    SetShaderConstants();
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(m_pController->GetVertexDeclaration());
    SetDiffusePassStates();
    DrawSubAreas();
    States().PopStates();

    States().PushStates();
    SetLightingStates();
    SetShaderConstants();
    SetShadowConstants(shadowShader);
    SetShadowPassStates();
    DrawSubAreas();
    m_pDevice->SetVertexShader(nullptr);
    States().PopStates();
}

IDirect3DBaseTexture9* GrassField::LightMapTexture() const
{
    return MapTexture(MaterialMap(m_pSurfaceMaterial, MapLight));
}

IDirect3DBaseTexture9* GrassField::DiffuseTexture() const
{
    return MapTexture(MaterialMap(m_pSampleMaterial, MapDiffuseAlpha));
}

void GrassField::SetDiffuseStage(DWORD stage)
{
    Map* diffuse = MaterialMap(m_pSampleMaterial, MapDiffuseAlpha);
    m_pDevice->SetTexture(stage, MapTexture(diffuse));
    if (diffuse)
        SetAddress(stage, diffuse->GetAddressU(), diffuse->GetAddressV());
}

// Stages 0..2 combine the lightmap and projection texture with subtract operations and stage 3
// receives the diffuse texture; callers set stage 3's operation and what follows.
void GrassField::SetShadowStages()
{
    m_pDevice->SetTexture(0, LightMapTexture());
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetAddress(0, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    m_pDevice->SetTexture(1, m_pProjectionTexture);
    SetStage(1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetAddress(1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    m_pDevice->SetTexture(2, LightMapTexture());
    SetStage(2, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetAddress(2, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    SetDiffuseStage(3);
}

void GrassField::SetSampleMaterialStates(BOOL alphaBlend, D3DBLEND sourceBlend, D3DBLEND destinationBlend)
{
    if (m_pSampleMaterial) {
        m_pDevice->SetMaterial(&m_pSampleMaterial->colours);
        States().SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial->GetAlphaRef());
    }
    States().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    States().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    States().SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
    States().SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    States().SetRenderState(D3DRS_DESTBLEND, destinationBlend);
}

// Stage 0 modulates the texture at 4x and stage 1 multiplies by the lightmap at 2x; disabling
// stage 2 ends the cascade.
void GrassField::SetShaderPassStates()
{
    SetStage(0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    Map* lightMap = MaterialMap(m_pSurfaceMaterial, MapLight);
    m_pDevice->SetTexture(1, MapTexture(lightMap));
    States().SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS,
                                  lightMap ? lightMap->GetTransformFlags() : DWORD(D3DTTFF_DISABLE));
    SetAddress(1, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    SetStage(1, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    DisableStage(2);
    States().SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass);
    States().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    States().SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// The diffuse result is modulated at 2x in stage 3 and by the vertex diffuse at 4x in stage 4,
// with blending only for soft grass.
void GrassField::SetShadowSinglePassStates()
{
    SetShadowStages();
    SetStage(3, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetStage(4, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    DisableStage(5);
    SetSampleMaterialStates(m_bSoftGrass, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

void GrassField::SetDiffusePassStates()
{
    SetDiffuseStage(0);
    Map* diffuse = MaterialMap(m_pSampleMaterial, MapDiffuseAlpha);
    States().SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                  diffuse ? diffuse->GetTransformFlags() : DWORD(D3DTTFF_DISABLE));
    SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    DisableStage(1);
    SetSampleMaterialStates(m_bSoftGrass, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

// Stage 3 selects the diffuse texture only to keep its alpha for the alpha test, and the blend
// multiplies the shadow colour into the pass already drawn.
void GrassField::SetShadowPassStates()
{
    SetShadowStages();
    SetStage(3, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    DisableStage(4);
    SetSampleMaterialStates(TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR);
}

// Register layout the vertex programs read: c4..c7 world-view-projection, c11..c19 wave and
// lighting values, c20..c21 net extent and bounds relative to the surface, c22 fog start, end,
// reciprocal range and density, c23..c26 world-view, c37 draw distance, c38 ambient. Zero extents
// or fog range give zero reciprocals instead of dividing by zero.
void GrassField::SetShaderConstants()
{
    DeviceStateManager& states = States();
    const D3DXMATRIX& world = m_Params.surface->GetWorldMatrix();
    const D3DXMATRIX view(*states.CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    const D3DXMATRIX worldView = world * view;
    const D3DXMATRIX worldViewProjection = worldView * projection;
    const NetBounds& grid = m_pNet->GetGrid();
    const D3DXVECTOR3 surface = *m_Params.surface->GetPosition();
    const float fogRange = m_Fog.end - m_Fog.start;

    SetConstant(m_pDevice, 0, 0.0f, 0.5f, 1.0f, 2.0f);
    SetConstant(m_pDevice, 1, m_fTime, 0.0f, 0.0f, 0.0f);
    SetTransposed(m_pDevice, 4, worldViewProjection);
    SetConstant(m_pDevice, 8, -0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
    SetConstant(m_pDevice, 10, 1.07f, 0.0f, 0.0f, 0.0f);
    SetConstant(m_pDevice, 11, m_WaveDistortX);
    SetConstant(m_pDevice, 12, m_WaveDistortY);
    SetConstant(m_pDevice, 13, m_WaveDistortZ);
    SetConstant(m_pDevice, 14, m_WaveDirX);
    SetConstant(m_pDevice, 15, m_WaveDirY);
    SetConstant(m_pDevice, 16, m_WaveSpeed);
    SetConstant(m_pDevice, 17, 4.0f, 1.5707964f, 3.1415927f, 6.2831855f);
    SetConstant(m_pDevice, 18, m_LightingWaveScale);
    SetConstant(m_pDevice, 19, m_LightingScaleBias);
    SetConstant(m_pDevice, 20, grid.GetExtentX() != 0.0f ? 1.0f / grid.GetExtentX() : 0.0f,
                grid.GetExtentY() != 0.0f ? 1.0f / grid.GetExtentY() : 0.0f,
                m_pNet->GetStoredHeight() - surface.z + 1.0f, 0.0f);
    SetConstant(m_pDevice, 21, m_pNet->GetMaxX() - surface.x, m_pNet->GetMaxY() - surface.y, 0.0f, 0.0f);
    SetConstant(m_pDevice, 22, m_Fog.start, m_Fog.end, fogRange != 0.0f ? 1.0f / fogRange : 0.0f, m_Fog.density);
    SetTransposed(m_pDevice, 23, worldView);
    SetConstant(m_pDevice, 37, m_fMaxDrawDistance - 1000.0f, 0.001f, m_fMaxDrawDistance, m_fMaxDrawDistance);
    SetConstant(m_pDevice, 38, m_Ambient);
}

// Fills c27..c30 with the projection matrix and also binds the shadow program and declaration, so
// it must come after any other program selection in the same pass.
void GrassField::SetShadowConstants(IDirect3DVertexShader9* shader)
{
    SetTransposed(m_pDevice, 27, m_ProjectionMatrix);
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(m_pController->GetVertexDeclaration());
}

// Stage i reads texture coordinate set i for stages 0..3. Buffers are bound once, at the first
// sub-area that is drawn.
void GrassField::DrawSubAreas()
{
    for (DWORD stage = 0; stage < 4; ++stage)
        States().SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    if (!m_pVertices || !m_pIndices)
        return;
    bool bound = false;
    UINT firstIndex = 0;
    UINT before = 0;
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas) {
        const UINT instances = static_cast<UINT>(area->GetInstanceCount());
        // A sub-area is drawn when it is closer than the draw distance and, with culling on, its
        // box passes the frustum test.
        bool drawn = m_fMaxDrawDistance > area->GetDistance();
        if (drawn && m_bFrustumCulling) {
            area->SetVisible(InFrustum(area->GetCorners()));
            drawn = area->IsVisible();
        }
        if (drawn) {
            if (!bound) {
                IDirect3DIndexBuffer9* indexBuffer = m_pIndices->GetBuffer();
                IDirect3DVertexBuffer9* vertexBuffer = m_pVertices->GetBuffer();
                if (!indexBuffer || !vertexBuffer)
                    return;
                m_pDevice->SetIndices(indexBuffer);
                m_pDevice->SetStreamSource(0, vertexBuffer, m_pVertices->GetOffset(), kVertexSize);
                // Buffer offsets are in bytes, so 64 bytes of 16-bit indices is index 32.
                firstIndex = m_pIndices->GetOffset() / m_nIndexSize;
                bound = true;
            }
            // Each sub-area draws its own index range: after sub-areas of 10 and 5 instances of a
            // 2-face sample, the third starts 15 * 6 = 90 indices past the first index.
            m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nTotalVertices,
                                            firstIndex + before * m_nIndicesPerInstance,
                                            instances * m_nFacesPerInstance);
            ++m_nRenderedSubAreas;
        }
        before += instances;
    }
}

void GrassField::DrawDebug()
{
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    if (m_pNet)
        m_pNet->DrawDebug(overlay);
    overlay.AddBoxFromCorners(m_FieldCorners, kWhite);
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas)
        overlay.AddBoxFromCorners(area->GetCorners(), kWhite);
}

// Only 16-bit index buffers are sorted; each sub-area's faces are reordered within its own range,
// so the ranges DrawSubAreas uses stay valid.
void GrassField::SortFaces(const D3DXVECTOR3& point, bool farFirst)
{
    if (!m_pVertices || !m_pIndices || m_nIndexSize != 2)
        return;
    const void* vertices = m_pVertices->Lock(false);
    auto* indices = static_cast<WORD*>(m_pIndices->Lock(true));
    UINT before = 0;
    for (const std::unique_ptr<GrassSubArea>& area : m_SubAreas) {
        const UINT instances = static_cast<UINT>(area->GetInstanceCount());
        SortFacesByDistance(point, m_Params.surface->GetWorldMatrix(), farFirst, vertices, m_nTotalVertices,
                            kVertexSize, indices + before * m_nIndicesPerInstance, instances * m_nFacesPerInstance);
        before += instances;
    }
}
