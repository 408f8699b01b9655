/*
 * Draws projected shadows as a second pass over the frame. Init checks that the device accepts the
 * receiver states on every receiver mesh and enables the manager. UpdateForCamera rebuilds the
 * texture matrix from the viewing and projection cameras, and RenderShadowedObjects draws each
 * receiver mesh once more with those states. States go through the device-state cache between
 * PushStates and PopStates, so they do not outlast the pass. The texture is either borrowed
 * through SetProjectionTexture or loaded and owned through LoadProjectionTexture;
 * ReleaseOwnTexture keeps these two cases apart.
 */
#include "ProjectionShadowManager.h"

#include "DXErrorName.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The texel that leaves a receiver unchanged: 2 x 127/255 is practically 1.
constexpr D3DCOLOR kNeutralBorder = 0x007F7F7F;
// Pulls the receiver draw towards the eye so that it wins the depth test against its own frame.
constexpr float kReceiverDepthBias = -0.0002f;

// D3DRS_DEPTHBIAS takes a float's bit pattern inside a DWORD; memcpy moves the bits without a
// numeric conversion.
DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

ProjectionShadowManager::ProjectionShadowManager(Scene* scene)
    : m_pStates(&DeviceStateManager::Instance()), m_pScene(scene)
{
    // The matrix is identity until UpdateTextureMatrix runs, so SetReceiverStates has a defined
    // transform before that.
    D3DXMatrixIdentity(&m_TextureMatrix);
}

ProjectionShadowManager::~ProjectionShadowManager()
{
    ReleaseOwnTexture();
}

void ProjectionShadowManager::ReleaseOwnTexture()
{
    // A borrowed texture is only forgotten, never released, so its owner's reference count is left
    // untouched.
    if (m_bOwnsTexture && m_pProjectionTexture)
        m_pProjectionTexture->Release();
    m_pProjectionTexture = nullptr;
    m_bOwnsTexture = false;
}

void ProjectionShadowManager::SetCamera(Camera* camera)
{
    if (!camera)
        LogPrintf(&g_Log, "ERROR: Trying to add NULL as camera for projection shadows");
    m_pCamera = camera;
}

void ProjectionShadowManager::SetProjectionCamera(Camera* camera)
{
    if (!camera)
        LogPrintf(&g_Log, "ERROR: Trying to add NULL as proj camera for projection shadows");
    m_pProjectionCamera = camera;
}

void ProjectionShadowManager::SetProjectionTexture(IDirect3DTexture9* texture)
{
    // An owned texture from an earlier load is released first. The ownership flag stays false, so
    // the destructor will not release the new texture.
    ReleaseOwnTexture();
    m_pProjectionTexture = texture;
}

void ProjectionShadowManager::LoadProjectionTexture(const std::string& fileName)
{
    ReleaseOwnTexture();
    // Ownership is claimed before any step can fail; with a null texture, ReleaseOwnTexture has
    // nothing to release.
    m_bOwnsTexture = true;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(&g_Log, "Error: Failed to open projection texture file name \"%s\".\n", fileName.c_str());
        return;
    }
    const uint32_t size = file->GetSize();
    // The bytes are copied into a zero-filled buffer. If GetData gives null, the zeros are handed
    // to the creation and its result is logged below.
    std::vector<unsigned char> bytes(size);
    if (const void* data = file->GetData(size))
        std::memcpy(bytes.data(), data, size);
    storage->CloseFile(file);
    // The texture is created with one mip level in A8R8G8B8 and D3DX_DEFAULT sizes. On failure the
    // pointer is cleared, so nothing partly made is used or released.
    const HRESULT result = m_pStates->CreateTextureFromFileInMemoryEx(
        bytes.data(), size, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE,
        nullptr, &m_pProjectionTexture);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "ProjectionShadowManager: creating the projection texture \"%s\" failed: %s\n",
                  fileName.c_str(), GetDXErrorName(result));
        m_pProjectionTexture = nullptr;
    }
}

void ProjectionShadowManager::AddShadowedObject(GeomObject* object)
{
    // Neither null nor duplicates are refused. Init and RenderShadowedObjects skip nulls, and a
    // repeated object is drawn once per entry.
    m_ShadowedObjects.push_back(object);
}

void ProjectionShadowManager::AddShadowedObject(const std::string& name)
{
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "ERROR: Trying to add NULL to shadowed objects. Object name: \"%s\"\n", name.c_str());
        return;
    }
    m_ShadowedObjects.push_back(object);
}

bool ProjectionShadowManager::IsShadowedObject(const GeomObject* object) const
{
    return std::find(m_ShadowedObjects.begin(), m_ShadowedObjects.end(), object) != m_ShadowedObjects.end();
}

bool ProjectionShadowManager::Init()
{
    // Without both cameras this returns false and leaves m_bEnabled as it was.
    if (!m_pCamera || !m_pProjectionCamera)
        return false;
    m_bEnabled = true;
    IDirect3DDevice9* device = m_pStates->GetDevice();
    for (GeomObject* object : m_ShadowedObjects) {
        if (!object)
            continue;
        // States are pushed once per receiver and popped after its meshes, including on the early
        // return, so the validation's state changes never outlive Init.
        m_pStates->PushStates();
        for (unsigned index = 0; index < object->GetNumMeshes(); ++index) {
            SetReceiverStates();
            DWORD passes = 0;
            // Without a device this counts as a failure, since D3DERR_INVALIDCALL is not D3D_OK.
            const HRESULT result = device ? device->ValidateDevice(&passes) : D3DERR_INVALIDCALL;
            if (result != D3D_OK) {
                LogPrintf(&g_Log, "ProjectionShadowManager: the receiver states of \"%s\" cannot be drawn: %s\n",
                          object->GetName().c_str(), GetDXErrorName(result));
                m_bEnabled = false;
                m_pStates->PopStates();
                return false;
            }
        }
        m_pStates->PopStates();
    }
    // Light maps are dropped only after every mesh has passed, so a refused receiver leaves all
    // materials as they were. With no receivers, Init still enables the manager and returns true.
    for (GeomObject* object : m_ShadowedObjects) {
        if (!object)
            continue;
        for (unsigned index = 0; index < object->GetNumMeshes(); ++index)
            if (Material* material = object->GetMesh(index)->GetMaterial())
                material->SetMapEnabled(MapLight, false);
    }
    return true;
}

void ProjectionShadowManager::UpdateTextureMatrix()
{
    // Both cameras must be set, since nothing here checks them; UpdateForCamera does. The stage
    // reads viewing-space positions, so the inverse of the viewing camera's view matrix comes
    // first.
    m_pProjectionCamera->UpdateViewMatrix();
    m_pCamera->UpdateViewMatrix();
    D3DXMATRIX viewToWorld;
    D3DXMatrixInverse(&viewToWorld, nullptr, &m_pCamera->GetViewMatrix());
    // The bias maps clip x and y in [-1, 1] to u and v in [0, 1], with v flipped. Before the
    // projected divide, u = 0.5x + 0.5w and v = -0.5y + 0.5w, so clip (1, 1) with w = 1 lands at u
    // = 1, v = 0, and the centre lands at (0.5, 0.5).
    const D3DXMATRIX bias(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    m_TextureMatrix =
        viewToWorld * m_pProjectionCamera->GetViewMatrix() * m_pProjectionCamera->GetProjectionMatrix() * bias;
}

void ProjectionShadowManager::UpdateForCamera(Camera* camera)
{
    if (!m_bEnabled)
        return;
    // The camera is stored even when null; only the matrix waits until both cameras are set.
    m_pCamera = camera;
    if (m_pCamera && m_pProjectionCamera)
        UpdateTextureMatrix();
}

void ProjectionShadowManager::SetReceiverStates()
{
    DeviceStateManager& states = *m_pStates;
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Border addressing returns the neutral texel outside the projection, so the parts of a
    // receiver beyond the shadow texture keep their colour.
    states.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    states.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    states.SetSamplerState(0, D3DSAMP_BORDERCOLOR, kNeutralBorder);
    // The texture is set on the device directly, not through the state cache.
    if (IDirect3DDevice9* device = states.GetDevice())
        device->SetTexture(0, m_pProjectionTexture);
    // Four-component camera-space positions, divided by their last component, index the texture
    // through m_TextureMatrix.
    states.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    states.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
    states.SetTransform(D3DTS_TEXTURE0, &m_TextureMatrix);
    states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Source times destination plus destination times source is twice their product: a texel of
    // 0.25 halves the frame's colour, and 0.5 keeps it.
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    states.SetRenderState(D3DRS_DEPTHBIAS, FloatBits(kReceiverDepthBias));
    // With depth writes off, the second draw leaves the depth buffer exactly as the first draw
    // made it.
    states.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The multiply blend darkens the frame that is already fogged: fog here would blend the fog
    // colour into the factor instead.
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// This reuses whatever texture matrix UpdateForCamera last built and does not rebuild it, so that
// call must come first in a frame.
void ProjectionShadowManager::RenderShadowedObjects(Camera* camera)
{
    if (!m_bEnabled)
        return;
    m_pCamera = camera;
    if (!m_pCamera || !m_pProjectionCamera)
        return;
    if (!m_pStates)
        m_pStates = &DeviceStateManager::Instance();
    DeviceStateManager& states = *m_pStates;
    // The device comes from the scene when there is one, otherwise from the state cache.
    IDirect3DDevice9* device = m_pScene ? m_pScene->GetDevice() : states.GetDevice();
    states.PushStates();
    for (GeomObject* object : m_ShadowedObjects) {
        if (!object)
            continue;
        for (unsigned index = 0; index < object->GetNumMeshes(); ++index) {
            Mesh* mesh = object->GetMesh(index);
            Material* material = mesh->GetMaterial();
            // The material is removed for the draw and put back afterwards; a mesh that had no
            // material stays without one. The receiver states are set again for every part.
            mesh->SetMaterial(nullptr);
            SetReceiverStates();
            object->RenderPart(device, index);
            if (material)
                mesh->SetMaterial(material);
        }
    }
    states.PopStates();
}
