/*
 * Draws one scene object's meshes as swaying leaves. Each Render first scales the three wave
 * distortions by Perlin noise of the local clock, then prepares one of three paths: material
 * effect variables, the projection shadow program or the plain vertex program, the last two fed
 * the shared registers by SetCommonConstants. The collection hands in the shaders and declarations
 * and sorts by the key UpdateDistanceToCamera sets. Init and SetMade must come before Render draws
 * anything.
 */
#include "Leaves.h"

#include "LeavesCollection.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/PerlinNoise.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Log.h"

namespace {

constexpr float kPi = 3.14159265f;

// Row vectors as the shader's m4x4 reads them: the transposed matrix.
void SetMatrixConstant(IDirect3DDevice9* device, UINT first, const D3DXMATRIX& matrix)
{
    // The transposed copy is what goes to the device.
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    device->SetVertexShaderConstantF(first, static_cast<const float*>(transposed), 4);
}

void SetVectorConstant(IDirect3DDevice9* device, UINT index, const D3DXVECTOR4& vector)
{
    device->SetVertexShaderConstantF(index, static_cast<const float*>(vector), 1);
}

} // namespace

Leaves::Leaves(LeavesCollection* collection, CTimer* clock) : m_pCollection(collection), m_Timer(1.0f, 0.0f, clock)
{
    m_nGroup = kRenderGroup;
    // A positive start key, above any key UpdateDistanceToCamera sets, since those are never
    // positive.
    m_fSortKey = 3.4028235e38f;
    D3DXMatrixIdentity(&m_ProjectionMatrix);
}

bool Leaves::Init(Scene* scene, GeomObject* object)
{
    if (object->GetNumMeshes() == 0) {
        LogPrintf(&g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        return false;
    }
    m_pScene = scene;
    m_pDevice = scene->GetDevice();
    m_pObject = object;
    m_strName = object->GetName();
    return true;
}

void Leaves::SetWaveDistort(float x, float y, float z)
{
    m_WaveDistort[0] = D3DXVECTOR4(x, x, x, x);
    m_WaveDistort[1] = D3DXVECTOR4(y, y, y, y);
    m_WaveDistort[2] = D3DXVECTOR4(z, z, z, z);
}

void Leaves::SetLighting(bool lighting)
{
    m_bLighting = lighting;
    m_bChanged = true;
}

void Leaves::UpdateDistanceToCamera()
{
    Camera* camera = m_pScene ? m_pScene->GetCamera() : nullptr;
    if (!camera || !m_pObject)
        return;
    const D3DXVECTOR3 offset = *camera->GetPosition() - *m_pObject->GetPosition();
    // Minus the distance, so the collection's ascending sort puts the farthest leaves first.
    m_fSortKey = -D3DXVec3Length(&offset);
}

void Leaves::UpdateWind()
{
    const float s = static_cast<float>(m_Timer.GetTime()) * m_fWindChangeFrequency;
    // Example: min scale 0.5, max 1.5 and a noise value of 0.4 give 0.9. With the default change
    // frequency of 0, s is 0 every frame and the scale never moves.
    const float scale = m_fWindMinScale + PerlinNoise3D(s, s, s) * (m_fWindMaxScale - m_fWindMinScale);
    for (int axis = 0; axis < 3; ++axis)
        m_ScaledDistort[axis] = m_WaveDistort[axis] * scale;
}

void Leaves::Render()
{
    if (!m_bMade || !m_pObject->IsInViewFrustum())
        return;
    // A pending change turns drawing back on, even after Enable(false).
    if (m_bChanged) {
        m_bDrawable = true;
        m_bChanged = false;
    }
    if (!m_bDrawable)
        return;

    UpdateWind();
    if (m_bUseMaterialEffect)
        SetEffectVariables();
    else if (m_bUseProjectionShadows)
        SetProjectionShadowConstants();
    else
        SetShaderConstants();

    // Meshes set their own vertex format only when no plain program's declaration is in use; each
    // is set back to true after its part so other drawing keeps its own format.
    const bool ownFormat = m_bUseMaterialEffect || !m_pShader;
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Mesh* mesh = m_pObject->GetMesh(i);
        mesh->SetSetsVertexFormat(ownFormat);
        m_pObject->RenderPart(m_pDevice, i);
        mesh->SetSetsVertexFormat(true);
    }
}

void Leaves::SetCommonConstants(IDirect3DDevice9* device, bool withLighting)
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    const D3DXMATRIX view(*states.CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    const D3DXMATRIX worldView = world * view;
    const FogSettings& fog = m_pCollection->GetFog();

    // Register layout: c0 fixed numbers, c1 the clock, c4 to c7 world-view-projection, c8 and c10
    // fixed values, c11 to c13 the scaled distortions, c14 to c16 wave directions and speed, c17
    // angles, c18 and c19 lighting only, c20 fog, c21 to c24 world-view, c25 wave frequency.
    SetVectorConstant(device, 0, D3DXVECTOR4(0.0f, 0.5f, 1.0f, 2.0f));
    SetVectorConstant(device, 1, D3DXVECTOR4(static_cast<float>(m_Timer.GetTime()), 0.0f, 0.0f, 0.0f));
    SetMatrixConstant(device, 4, worldView * projection);
    SetVectorConstant(device, 8, D3DXVECTOR4(-0.16161616f, 0.0083333002f, -0.00019840999f, 0.0000027557310f));
    SetVectorConstant(device, 10, D3DXVECTOR4(1.07f, 0.0f, 0.0f, 0.0f));
    for (UINT axis = 0; axis < 3; ++axis)
        SetVectorConstant(device, 11 + axis, m_ScaledDistort[axis]);
    SetVectorConstant(device, 14, m_WaveDirX);
    SetVectorConstant(device, 15, m_WaveDirY);
    SetVectorConstant(device, 16, m_WaveSpeed);
    SetVectorConstant(device, 17, D3DXVECTOR4(4.0f, kPi / 2.0f, kPi, 2.0f * kPi));
    if (withLighting) {
        SetVectorConstant(device, 18, m_LightingWaveScale);
        SetVectorConstant(device, 19, m_LightingScaleBias);
    }
    // Fog start, end, the reciprocal of the range and density in one register.
    SetVectorConstant(device, 20, D3DXVECTOR4(fog.start, fog.end, 1.0f / (fog.end - fog.start), fog.density));
    SetMatrixConstant(device, 21, worldView);
    SetVectorConstant(device, 25, D3DXVECTOR4(m_fWaveFrequency, 0.01f, 0.001f, 0.0001f));
}

void Leaves::SetShaderConstants()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    // Without a plain shader only the stage and blend states are set.
    if (m_pShader) {
        SetCommonConstants(m_pDevice, m_bLighting);
        SetVectorConstant(m_pDevice, 26, m_CustomAmbient);
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetVertexShader(m_pShader);
        m_pDevice->SetPixelShader(nullptr);
    }
    // Each of the eight stages reads the texture coordinate set with its own index.
    for (DWORD stage = 0; stage < 8; ++stage)
        states.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

void Leaves::SetProjectionShadowConstants()
{
    // Without a projection shader no state is set here, yet Render still draws the meshes.
    if (!m_pProjectionShader)
        return;
    SetCommonConstants(m_pDevice, true);
    // c26 holds this matrix on the shadow path but the custom ambient on the plain path; the two
    // programs share only c0 to c25.
    SetMatrixConstant(m_pDevice, 26, m_ProjectionMatrix);
    m_pDevice->SetVertexDeclaration(m_pProjectionDeclaration);
    m_pDevice->SetVertexShader(m_pProjectionShader);
    m_pDevice->SetPixelShader(nullptr);
}

void Leaves::SetEffectVariables()
{
    // The wave directions are premultiplied by the frequency here, while the register paths pass
    // the frequency apart in c25.
    const struct
    {
        const char* name;
        D3DXVECTOR4 value;
    } variables[] = {{"waveDistortx", m_ScaledDistort[0]},        {"waveDistorty", m_ScaledDistort[1]},
                     {"waveDistortz", m_ScaledDistort[2]},        {"waveDirx", m_WaveDirX * m_fWaveFrequency},
                     {"waveDiry", m_WaveDirY * m_fWaveFrequency}, {"waveSpeed", m_WaveSpeed}};
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Material* material = m_pObject->GetMesh(i)->GetMaterial();
        if (!material)
            continue;
        if (material->IsDirty())
            material->UpdateEffect();
        Technique* technique = material->GetTechnique();
        // A technique without waveDistortx is skipped silently; for the others each missing
        // variable is logged and the rest are still set.
        if (!technique || !technique->GetVariables().count("waveDistortx"))
            continue;
        for (const auto& variable : variables) {
            if (!technique->GetVariables().count(variable.name)) {
                LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", variable.name,
                          technique->GetEffectName().c_str());
                continue;
            }
            technique->GetVariable(variable.name)->SetVector(variable.value);
        }
    }
}
