/*
 * Caches render, texture-stage and sampler states in a process-wide singleton so that setting a
 * known value again skips the device, and nested save levels record each state's value before its
 * first change so PopStates can restore it. It also keeps transforms, lights, the user clip plane
 * in world and clip space, the registered device objects released before Reset, and a video-memory
 * account the creation helpers add to. SetDevice loads the assumed defaults; a successful
 * ResetDevice then marks every state unknown. IsAlive reports whether the singleton has been
 * destroyed, and SelfTest compares cache and device after random changes.
 */
#include "Engine/DeviceStateManager.h"

#include "DXErrorName.h"
#include "Engine/DeviceObject.h"
#include "Engine/VideoMemorySize.h"
#include "Log.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Set only by the destructor and never cleared; being a plain global it can still be read after
// the singleton is gone.
bool g_bManagerDestroyed = false;

// One row of the render-state table: the state, its assumed value after SetDevice, and the name
// SelfTest logs.
struct RenderStateInfo
{
    DWORD type;
    DWORD assumed; // the value a fresh or reset device is assumed to hold
    const char* name;
};

// Float-valued states take their value as the float's bit pattern, so the table holds raw DWORDs.
const DWORD kFloatOne = 0x3F800000;

// The render states of the assumed device state, in the order of their names.
const RenderStateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, 1, "ZEnable"},
    {D3DRS_FILLMODE, D3DFILL_SOLID, "FillMode"},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, "ShadeMode"},
    {D3DRS_ZWRITEENABLE, 1, "ZWriteEnable"},
    {D3DRS_ALPHATESTENABLE, 0, "AlphaTestEnable"},
    {D3DRS_LASTPIXEL, 1, "LastPixel"},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, "SrcBlend"},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, "DestBlend"},
    {D3DRS_CULLMODE, D3DCULL_CCW, "CullMode"},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, "ZFunc"},
    {D3DRS_ALPHAREF, 0, "AlphaRef"},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, "AlphaFunc"},
    {D3DRS_DITHERENABLE, 0, "DitherEnable"},
    {D3DRS_ALPHABLENDENABLE, 0, "AlphaBlendEnable"},
    {D3DRS_FOGENABLE, 0, "FogEnable"},
    {D3DRS_SPECULARENABLE, 0, "SpecularEnable"},
    {D3DRS_FOGCOLOR, 0, "FogColor"},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE, "FogTableMode"},
    {D3DRS_FOGSTART, kFloatOne, "FogStart"},
    {D3DRS_FOGEND, kFloatOne, "FogEnd"},
    {D3DRS_FOGDENSITY, kFloatOne, "FogDensity"},
    {D3DRS_DEPTHBIAS, 0, "DepthBias"},
    {D3DRS_RANGEFOGENABLE, 0, "RangeFogEnable"},
    {D3DRS_STENCILENABLE, 0, "StencilEnable"},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, "StencilFail"},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, "StencilZFail"},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, "StencilPass"},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS, "StencilFunc"},
    {D3DRS_STENCILREF, 0, "StencilRef"},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, "StencilMask"},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, "StencilWriteMask"},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, "TextureFactor"},
    {D3DRS_WRAP0, 0, "Wrap0"},
    {D3DRS_WRAP1, 0, "Wrap1"},
    {D3DRS_WRAP2, 0, "Wrap2"},
    {D3DRS_WRAP3, 0, "Wrap3"},
    {D3DRS_WRAP4, 0, "Wrap4"},
    {D3DRS_WRAP5, 0, "Wrap5"},
    {D3DRS_WRAP6, 0, "Wrap6"},
    {D3DRS_WRAP7, 0, "Wrap7"},
    {D3DRS_CLIPPING, 1, "Clipping"},
    {D3DRS_LIGHTING, 1, "Lighting"},
    {D3DRS_AMBIENT, 0, "Ambient"},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, "FogVertexMode"},
    {D3DRS_COLORVERTEX, 1, "ColorVertex"},
    {D3DRS_LOCALVIEWER, 1, "LocalViewer"},
    {D3DRS_NORMALIZENORMALS, 0, "NormalizeNormals"},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "DiffuseMaterialSource"},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "SpecularMaterialSource"},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, "AmbientMaterialSource"},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, "EmissiveMaterialSource"},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE, "VertexBlend"},
    {D3DRS_CLIPPLANEENABLE, 0, "ClipPlaneEnable"},
    {D3DRS_POINTSIZE, kFloatOne, "PointSize"},
    {D3DRS_POINTSIZE_MIN, kFloatOne, "PointSizeMin"},
    {D3DRS_POINTSPRITEENABLE, 0, "PointSpriteEnable"},
    {D3DRS_POINTSCALEENABLE, 0, "PointScaleEnable"},
    {D3DRS_POINTSCALE_A, kFloatOne, "PointScaleA"},
    {D3DRS_POINTSCALE_B, kFloatOne, "PointScaleB"},
    {D3DRS_POINTSCALE_C, kFloatOne, "PointScaleC"},
    {D3DRS_MULTISAMPLEANTIALIAS, 1, "MultiSampleAntialias"},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MultiSampleMask"},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE, "PatchEdgeStyle"},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, "DebugMonitorToken"},
    {D3DRS_POINTSIZE_MAX, 0, "PointSizeMax"},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0, "IndexedVertexBlendEnable"},
    {D3DRS_COLORWRITEENABLE, 0xF, "ColorWriteEnable"},
    {D3DRS_TWEENFACTOR, 0, "TweenFactor"},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD, "BlendOp"},
};
// Row count, used by SelfTest to pick a random row.
const int kRenderStateInfoCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);

// Stage rows carry no value: AssumedStageState derives it from the stage number and type.
struct StageStateInfo
{
    DWORD type;
    const char* name;
};

// The texture-stage types of the assumed device state, in the order of their names.
const StageStateInfo kStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp"},
    {D3DTSS_COLORARG1, "ColorArg1"},
    {D3DTSS_COLORARG2, "ColorArg2"},
    {D3DTSS_ALPHAOP, "AlphaOp"},
    {D3DTSS_ALPHAARG1, "AlphaArg1"},
    {D3DTSS_ALPHAARG2, "AlphaArg2"},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00"},
    {D3DTSS_BUMPENVMAT01, "BumpEnvMat01"},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10"},
    {D3DTSS_BUMPENVMAT11, "BumpEnvMat11"},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex"},
    {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale"},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags"},
    {D3DTSS_COLORARG0, "ColorArg0"},
    {D3DTSS_ALPHAARG0, "AlphaArg0"},
    {D3DTSS_RESULTARG, "ResultArg"},
};
const int kStageStateInfoCount = sizeof(kStageStates) / sizeof(kStageStates[0]);

// Example: COLOROP is MODULATE on stage 0 and DISABLE on every other stage; TEXCOORDINDEX equals
// the stage, so stage 3 reads coordinate set 3. Types not listed, such as the bump-map values, are
// assumed 0.
DWORD AssumedStageState(DWORD stage, DWORD type)
{
    switch (type) {
    case D3DTSS_COLOROP:
        return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
        return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
        return stage;
    default:
        return 0;
    }
}

// The same for every sampler: wrap addressing, point filtering for magnification and minification,
// kFloatOne for MAXANISOTROPY and 0 for every other type.
DWORD AssumedSamplerState(DWORD type)
{
    switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
        return D3DTEXF_POINT;
    case D3DSAMP_MAXANISOTROPY:
        return kFloatOne;
    default:
        return 0;
    }
}

// Both ends are included and high must not be below low. Example: (1, 24) takes rand() % 24,
// giving 1 to 24.
int RandomInRange(int low, int high)
{
    return low + std::rand() % (high - low + 1);
}

// Divides by 32767, so with a rand limit of 32767 the value lies from 0 to 1; memcpy hands back
// its bit pattern unchanged.
DWORD RandomUnitFloatBits()
{
    const float value = static_cast<float>(std::rand()) / 32767.0f;
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Random values for SelfTest within the ranges chosen for each stage-state type.
DWORD RandomStageStateValue(DWORD type)
{
    switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return RandomInRange(1, 24);
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        return RandomUnitFloatBits();
    case D3DTSS_TEXCOORDINDEX:
        return RandomInRange(0, 7);
    default:
        return RandomInRange(0, 4); // the arguments, RESULTARG, TEXTURETRANSFORMFLAGS
    }
}

// Random values for SelfTest per render-state type: enumerations within chosen ranges, masks and
// colours from two rand calls, floats from RandomUnitFloatBits.
DWORD RandomRenderStateValue(DWORD type)
{
    switch (type) {
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_CULLMODE:
        return RandomInRange(1, 3);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return RandomInRange(1, 13);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
        return RandomInRange(1, 8);
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_MULTISAMPLEMASK: {
        // The second rand supplies the upper half, shifted up 16 bits.
        const DWORD low = static_cast<DWORD>(std::rand());
        return low | (static_cast<DWORD>(std::rand()) << 16);
    }
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
        return RandomUnitFloatBits();
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return RandomInRange(0, 2);
    case D3DRS_VERTEXBLEND:
        // Half the time TWEENING or 0WEIGHTS, otherwise 0 to 3.
        if (std::rand() % 2 == 0)
            return std::rand() % 2 == 0 ? D3DVBF_TWEENING : D3DVBF_0WEIGHTS;
        return RandomInRange(0, 3);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
        return RandomInRange(0, 3);
    case D3DRS_BLENDOP:
        return RandomInRange(1, 5);
    case D3DRS_DEPTHBIAS:
        return RandomInRange(0, 16);
    case D3DRS_WRAP0:
    case D3DRS_WRAP1:
    case D3DRS_WRAP2:
    case D3DRS_WRAP3:
    case D3DRS_WRAP4:
    case D3DRS_WRAP5:
    case D3DRS_WRAP6:
    case D3DRS_WRAP7:
        // The wrap states are always set to 0, so the test never turns on texture wrapping.
        return 0;
    default:
        return RandomInRange(0, 1); // the switches, PATCHEDGESTYLE, DEBUGMONITORTOKEN
    }
}

} // namespace

// Constructed at the first call and destroyed at process exit; the destructor raises the flag
// IsAlive reads.
DeviceStateManager& DeviceStateManager::Instance()
{
    static DeviceStateManager manager;
    return manager;
}

// Lets destructors that run after the singleton at exit, such as CDeviceObject's, skip it.
bool DeviceStateManager::IsAlive()
{
    return !g_bManagerDestroyed;
}

// m_pfnSleep starts as the system Sleep and is what ResetDevice waits with after a failed reset.
// Every cached transform starts as the identity and every light slot as a zeroed point light,
// switched off.
DeviceStateManager::DeviceStateManager() : m_pfnSleep(&::Sleep)
{
    for (D3DMATRIX& matrix : m_Transforms) {
        std::memset(&matrix, 0, sizeof(matrix));
        matrix._11 = matrix._22 = matrix._33 = matrix._44 = 1.0f;
    }
    for (LightSlot& slot : m_Lights) {
        std::memset(&slot, 0, sizeof(slot));
        slot.light.Type = D3DLIGHT_POINT;
    }
}

DeviceStateManager::~DeviceStateManager()
{
    g_bManagerDestroyed = true;
}

// Keeps the device pointer as given and rebuilds the cache: all known flags cleared, then
// WriteAssumedState marks the table entries known. States outside the tables stay unknown, so
// their first set always reaches the device.
void DeviceStateManager::SetDevice(IDirect3DDevice9* device)
{
    m_pDevice = device;
    std::memset(m_RenderKnown, 0, sizeof(m_RenderKnown));
    std::memset(m_StageKnown, 0, sizeof(m_StageKnown));
    std::memset(m_SamplerKnown, 0, sizeof(m_SamplerKnown));
    WriteAssumedState();
}

// Writes only the cache, never the device: it records what a fresh device is taken to hold.
void DeviceStateManager::WriteAssumedState()
{
    for (const RenderStateInfo& info : kRenderStates) {
        m_RenderStates[info.type] = info.assumed;
        m_RenderKnown[info.type] = true;
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        for (const StageStateInfo& info : kStageStates) {
            // Example: stage 1, COLOROP (1) lands at kStageStateCount + 1.
            const DWORD entry = stage * kStageStateCount + info.type;
            m_StageStates[entry] = AssumedStageState(stage, info.type);
            m_StageKnown[entry] = true;
        }
    for (DWORD sampler = 0; sampler < kSamplerCount; ++sampler)
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type) {
            const DWORD entry = sampler * kSamplerStateCount + type;
            m_SamplerStates[entry] = AssumedSamplerState(type);
            m_SamplerKnown[entry] = true;
        }
}

// Values stay, but with known cleared each set and each PopStates restore sends its value to the
// device.
void DeviceStateManager::ForgetCachedStates()
{
    std::memset(m_RenderKnown, 0, sizeof(m_RenderKnown));
    std::memset(m_StageKnown, 0, sizeof(m_StageKnown));
    std::memset(m_SamplerKnown, 0, sizeof(m_SamplerKnown));
}

// Only the enable flags and count change; the cached light data stays as last set.
void DeviceStateManager::ForgetLights()
{
    // A reset device has every light switched off.
    for (LightSlot& slot : m_Lights)
        slot.enable = FALSE;
    m_nEnabledLights = 0;
}

// Refreshes the copy from the device when one is set; otherwise returns the copy as last read.
const D3DCAPS9* DeviceStateManager::GetDeviceCaps()
{
    if (m_pDevice)
        m_pDevice->GetDeviceCaps(&m_Caps);
    return &m_Caps;
}

// Skips the device when the cached value is known and equal; otherwise records the first change at
// the current save level, then sends and caches the value.
void DeviceStateManager::SetRenderState(D3DRENDERSTATETYPE type, DWORD value)
{
    const DWORD entry = type;
    assert(entry < kRenderStateCount && "render state outside the cache");
    // With asserts compiled out, a type outside the cache returns here without effect.
    if (entry >= kRenderStateCount)
        return;
    if (m_RenderKnown[entry] && m_RenderStates[entry] == value)
        return;
    // Only the first change per level is recorded, so the undo list holds the value from before
    // the push. Example: push, set ALPHABLENDENABLE TRUE, then FALSE: one record, holding the
    // pre-push value, taken even while that value is unknown.
    if (!m_RenderChanged[m_nLevel][entry]) {
        m_RenderChanged[m_nLevel][entry] = true;
        m_RenderUndo[m_nLevel][m_RenderUndoCount[m_nLevel]++] = {entry, m_RenderStates[entry]};
    }
    // Without a device the cache and undo records still change; a later SetDevice replaces the
    // cache with the assumed state.
    if (m_pDevice)
        m_pDevice->SetRenderState(type, value);
    m_RenderStates[entry] = value;
    m_RenderKnown[entry] = true;
}

// Same scheme as SetRenderState, with one cache entry per stage and type at stage ×
// kStageStateCount + type.
void DeviceStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    assert(stage < kStageCount && static_cast<DWORD>(type) < kStageStateCount && "stage state outside the cache");
    if (stage >= kStageCount || static_cast<DWORD>(type) >= kStageStateCount)
        return;
    const DWORD entry = stage * kStageStateCount + type;
    if (m_StageKnown[entry] && m_StageStates[entry] == value)
        return;
    if (!m_StageChanged[m_nLevel][entry]) {
        m_StageChanged[m_nLevel][entry] = true;
        m_StageUndo[m_nLevel][m_StageUndoCount[m_nLevel]++] = {stage, static_cast<DWORD>(type), m_StageStates[entry]};
    }
    if (m_pDevice)
        m_pDevice->SetTextureStageState(stage, type, value);
    m_StageStates[entry] = value;
    m_StageKnown[entry] = true;
}

// Same scheme for samplers, entries at sampler × kSamplerStateCount + type.
void DeviceStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    assert(sampler < kSamplerCount && static_cast<DWORD>(type) < kSamplerStateCount &&
           "sampler state outside the cache");
    if (sampler >= kSamplerCount || static_cast<DWORD>(type) >= kSamplerStateCount)
        return;
    const DWORD entry = sampler * kSamplerStateCount + type;
    if (m_SamplerKnown[entry] && m_SamplerStates[entry] == value)
        return;
    if (!m_SamplerChanged[m_nLevel][entry]) {
        m_SamplerChanged[m_nLevel][entry] = true;
        m_SamplerUndo[m_nLevel][m_SamplerUndoCount[m_nLevel]++] = {sampler, static_cast<DWORD>(type),
                                                                   m_SamplerStates[entry]};
    }
    if (m_pDevice)
        m_pDevice->SetSamplerState(sampler, type, value);
    m_SamplerStates[entry] = value;
    m_SamplerKnown[entry] = true;
}

// Answers from the cache, known or not, without querying the device; 0 outside the cache.
DWORD DeviceStateManager::GetRenderState(D3DRENDERSTATETYPE type) const
{
    const DWORD entry = type;
    return entry < kRenderStateCount ? m_RenderStates[entry] : 0;
}

DWORD DeviceStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= kStageCount || static_cast<DWORD>(type) >= kStageStateCount)
        return 0;
    return m_StageStates[stage * kStageStateCount + type];
}

// Opens a level whose change flags and undo lists start empty; at kMaxSaveLevel the call returns
// without opening one.
void DeviceStateManager::PushStates()
{
    assert(m_nLevel < kMaxSaveLevel && "save levels nested too deeply");
    if (m_nLevel >= kMaxSaveLevel)
        return;
    ++m_nLevel;
    std::memset(m_RenderChanged[m_nLevel], 0, sizeof(m_RenderChanged[m_nLevel]));
    std::memset(m_StageChanged[m_nLevel], 0, sizeof(m_StageChanged[m_nLevel]));
    std::memset(m_SamplerChanged[m_nLevel], 0, sizeof(m_SamplerChanged[m_nLevel]));
    m_RenderUndoCount[m_nLevel] = 0;
    m_StageUndoCount[m_nLevel] = 0;
    m_SamplerUndoCount[m_nLevel] = 0;
}

void DeviceStateManager::PopStates()
{
    assert(m_nLevel > 0 && "PopStates without PushStates");
    if (m_nLevel <= 0)
        return;
    // Restoring bypasses the enclosing level's records: each state returns to the value it
    // had at the matching Push, which is what the enclosing level already knows.
    const int level = m_nLevel;
    for (DWORD i = 0; i < m_RenderUndoCount[level]; ++i) {
        const RenderUndo& undo = m_RenderUndo[level][i];
        // A state is sent only when its cached value is unknown or differs, so a change already
        // undone costs nothing.
        if (!m_RenderKnown[undo.type] || m_RenderStates[undo.type] != undo.value) {
            if (m_pDevice)
                m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(undo.type), undo.value);
            m_RenderStates[undo.type] = undo.value;
            m_RenderKnown[undo.type] = true;
        }
    }
    for (DWORD i = 0; i < m_StageUndoCount[level]; ++i) {
        const StageUndo& undo = m_StageUndo[level][i];
        const DWORD entry = undo.stage * kStageStateCount + undo.type;
        if (!m_StageKnown[entry] || m_StageStates[entry] != undo.value) {
            if (m_pDevice)
                m_pDevice->SetTextureStageState(undo.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(undo.type),
                                                undo.value);
            m_StageStates[entry] = undo.value;
            m_StageKnown[entry] = true;
        }
    }
    for (DWORD i = 0; i < m_SamplerUndoCount[level]; ++i) {
        const SamplerUndo& undo = m_SamplerUndo[level][i];
        const DWORD entry = undo.stage * kSamplerStateCount + undo.type;
        if (!m_SamplerKnown[entry] || m_SamplerStates[entry] != undo.value) {
            if (m_pDevice)
                m_pDevice->SetSamplerState(undo.stage, static_cast<D3DSAMPLERSTATETYPE>(undo.type), undo.value);
            m_SamplerStates[entry] = undo.value;
            m_SamplerKnown[entry] = true;
        }
    }
    // The level's records stay until the next PushStates clears them.
    --m_nLevel;
}

// Maps a transform type to a cache slot: view 0, projection 1, world 0 to 3 at 2 to 5, texture 0
// to 7 at 6 to 13, every other type sharing the last slot. Example: D3DTS_WORLD1 goes to 3,
// D3DTS_TEXTURE2 to 8.
int DeviceStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    const DWORD value = type;
    if (value == D3DTS_VIEW)
        return 0;
    if (value == D3DTS_PROJECTION)
        return 1;
    if (value >= D3DTS_WORLD && value <= D3DTS_WORLD3)
        return 2 + static_cast<int>(value - D3DTS_WORLD);
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7)
        return 6 + static_cast<int>(value - D3DTS_TEXTURE0);
    return kTransformSlots - 1;
}

// The cache keeps the matrix as given; only the device sees a projection with the depth bias.
void DeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (!matrix)
        return;
    m_Transforms[TransformSlot(type)] = *matrix;
    if (type == D3DTS_PROJECTION && m_fProjectionDepthBias != 0.0f) {
        D3DMATRIX biased = *matrix;
        for (int row = 0; row < 4; ++row)
            biased.m[row][2] += m_fProjectionDepthBias * biased.m[row][3];
        if (m_pDevice)
            m_pDevice->SetTransform(type, &biased);
    } else if (m_pDevice) {
        m_pDevice->SetTransform(type, matrix);
    }
    // A changed view or projection makes the clip-space plane out of date;
    // RecomputeShaderClipPlane rebuilds it when next needed.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bShaderClipPlaneStale = true;
}

D3DMATRIX* DeviceStateManager::CachedTransform(D3DTRANSFORMSTATETYPE type)
{
    return &m_Transforms[TransformSlot(type)];
}

// Keeps the enable flag and the count of enabled lights in step with the device.
HRESULT DeviceStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kLightCount)
        return D3DERR_INVALIDCALL;
    // Any non-zero value means on: TRUE and 2 are the same request.
    const BOOL value = enable ? TRUE : FALSE;
    // An unchanged request succeeds even without a device.
    if (m_Lights[index].enable == value)
        return S_OK;
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_pDevice->LightEnable(index, value);
    // A failed call leaves the flag and count unchanged.
    if (FAILED(result))
        return result;
    m_Lights[index].enable = value;
    m_nEnabledLights += value ? 1 : -1;
    return result;
}

HRESULT DeviceStateManager::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (index >= kLightCount || !light || !m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_pDevice->SetLight(index, light);
    // The cache takes the light only when the device accepted it.
    if (SUCCEEDED(result))
        m_Lights[index].light = *light;
    return result;
}

const DeviceStateManager::LightSlot& DeviceStateManager::CachedLight(DWORD index) const
{
    assert(index < kLightCount && "light outside the cache");
    // With asserts compiled out, an index out of range reads light 0.
    return m_Lights[index < kLightCount ? index : 0];
}

// Always plane 0; the plane is kept in world space and the device gets it unchanged until
// UpdateClipPlaneSpace swaps in the clip-space form.
void DeviceStateManager::SetClipPlane(const float plane[4])
{
    std::memcpy(m_WorldClipPlane, plane, sizeof(m_WorldClipPlane));
    m_bShaderClipPlaneStale = true;
    if (m_pDevice)
        m_pDevice->SetClipPlane(0, m_WorldClipPlane);
}

void DeviceStateManager::RecomputeShaderClipPlane()
{
    // Vertex shaders see clip-space positions: the plane goes through the inverse transpose
    // of view × projection.
    const D3DXPLANE world(m_WorldClipPlane);
    const D3DXMATRIX view(*CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*CachedTransform(D3DTS_PROJECTION));
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixInverse(&viewProjection, nullptr, &viewProjection);
    D3DXMatrixTranspose(&viewProjection, &viewProjection);
    D3DXPLANE clip;
    D3DXPlaneTransform(&clip, &world, &viewProjection);
    m_ShaderClipPlane[0] = clip.a;
    m_ShaderClipPlane[1] = clip.b;
    m_ShaderClipPlane[2] = clip.c;
    m_ShaderClipPlane[3] = clip.d;
    // The result stands until the view, projection or plane changes again.
    m_bShaderClipPlaneStale = false;
}

// Does nothing and returns false unless bit 0 of the cached CLIPPLANEENABLE is set and a device
// exists; the cached value is read, not the device's. With a vertex shader bound it loads the
// clip-space plane and returns true only when it just switched from world space; without one it
// loads the world plane and returns false.
bool DeviceStateManager::UpdateClipPlaneSpace()
{
    if (!(m_RenderStates[D3DRS_CLIPPLANEENABLE] & 1) || !m_pDevice)
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_pDevice->GetVertexShader(&shader);
    if (shader) {
        // GetVertexShader added a reference; only whether a shader is bound matters here.
        shader->Release();
        const bool wasWorldSpace = m_bClipPlaneWorldSpace;
        if (m_bShaderClipPlaneStale)
            RecomputeShaderClipPlane();
        m_pDevice->SetClipPlane(0, m_ShaderClipPlane);
        m_bClipPlaneWorldSpace = false;
        return wasWorldSpace;
    }
    m_pDevice->SetClipPlane(0, m_WorldClipPlane);
    m_bClipPlaneWorldSpace = true;
    return false;
}

// Stores the pointer without owning it; the same object can be added more than once, and
// UnregisterDeviceObject removes every copy.
void DeviceStateManager::RegisterDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.push_back(object);
}

void DeviceStateManager::UnregisterDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object), m_DeviceObjects.end());
}

// Calls ReleaseDeviceResources on each registered object, in registration order.
void DeviceStateManager::ReleaseDeviceObjects()
{
    for (std::size_t i = 0; i < m_DeviceObjects.size(); ++i)
        m_DeviceObjects[i]->ReleaseDeviceResources();
}

// Releases the device objects' resources first, since a Direct3D 9 device will not reset while
// default-pool resources remain. On failure it logs the error name, waits 500 ms through
// m_pfnSleep and returns false with the cache untouched; the objects are not recreated here.
bool DeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters)
{
    ReleaseDeviceObjects();

    const HRESULT result = m_pDevice ? m_pDevice->Reset(presentParameters) : D3DERR_INVALIDCALL;
    if (FAILED(result)) {
        LogPrintf(&g_Log, "FAILED to reset device: %s\n", GetDXErrorName(result));
        m_pfnSleep(500);
        return false;
    }
    // Reloads the assumed values into the cache before they are marked unknown below.
    SetDevice(m_pDevice);
    // The device went back to its own defaults, which the assumed state does not match in
    // every entry: send every state at its next set.
    ForgetCachedStates();
    ForgetLights();
    return true;
}

// LoadedTextures and any value outside the named cases share the loaded-texture counter.
DWORD& DeviceStateManager::Counter(VideoMemory category)
{
    switch (category) {
    case VideoMemory::VertexBuffers:
        return m_Account.vertexBuffers;
    case VideoMemory::IndexBuffers:
        return m_Account.indexBuffers;
    case VideoMemory::CreatedTextures:
        return m_Account.createdTextures;
    case VideoMemory::LoadedTextures:
        break;
    }
    return m_Account.loadedTextures;
}

// Each amount is added to the total as well as to its category.
void DeviceStateManager::AddVideoMemory(VideoMemory category, DWORD bytes)
{
    m_Account.total += bytes;
    Counter(category) += bytes;
}

// Each counter stops at 0 rather than wrapping. Example: releasing 300 bytes from a counter of 200
// leaves 0.
void DeviceStateManager::ReleaseVideoMemory(VideoMemory category, DWORD bytes)
{
    DWORD& counter = Counter(category);
    counter -= std::min(counter, bytes);
    m_Account.total -= std::min(m_Account.total, bytes);
}

// length bytes are counted only when creation succeeded and returned a buffer.
HRESULT DeviceStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    if (SUCCEEDED(result) && *buffer)
        AddVideoMemory(VideoMemory::VertexBuffers, length);
    return result;
}

HRESULT DeviceStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_pDevice->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    if (SUCCEEDED(result) && *buffer)
        AddVideoMemory(VideoMemory::IndexBuffers, length);
    return result;
}

// A one-level render-target texture in the default pool, counted by its computed size.
HRESULT DeviceStateManager::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                      IDirect3DTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result =
        D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::CreatedTextures, TextureMemorySize(*texture));
    return result;
}

// A previous shared cube texture is uncounted and released first, so at most one is held. The new
// one is 256 texels on each edge, one level, X8R8G8B8, managed.
HRESULT DeviceStateManager::CreateSharedCubeTexture()
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    if (m_pSharedCubeTexture) {
        ReleaseVideoMemory(VideoMemory::CreatedTextures, CubeTextureMemorySize(m_pSharedCubeTexture));
        m_pSharedCubeTexture->Release();
        m_pSharedCubeTexture = nullptr;
    }
    const HRESULT result =
        m_pDevice->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_pSharedCubeTexture, nullptr);
    if (SUCCEEDED(result) && m_pSharedCubeTexture)
        AddVideoMemory(VideoMemory::CreatedTextures, CubeTextureMemorySize(m_pSharedCubeTexture));
    return result;
}

// One level of edge × edge per face, managed, counted among created textures.
HRESULT DeviceStateManager::CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = D3DXCreateCubeTexture(m_pDevice, edge, 1, 0, format, D3DPOOL_MANAGED, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::CreatedTextures, CubeTextureMemorySize(*texture));
    return result;
}

HRESULT DeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      IDirect3DSurface9** surface)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result =
        m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, surface, nullptr);
    D3DSURFACE_DESC desc;
    // If GetDesc fails the surface is still returned but goes uncounted.
    if (SUCCEEDED(result) && *surface && SUCCEEDED((*surface)->GetDesc(&desc)))
        AddVideoMemory(VideoMemory::CreatedTextures, SurfaceMemorySize(desc.Width, desc.Height, desc.Format));
    return result;
}

// Managed, usage 0 and no colour key; width, height, levels, format and filters come from the
// caller.
HRESULT DeviceStateManager::CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height,
                                                            UINT levels, D3DFORMAT format, DWORD filter,
                                                            DWORD mipFilter, D3DXIMAGE_INFO* info,
                                                            IDirect3DTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result =
        D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, levels, 0, format, D3DPOOL_MANAGED,
                                            filter, mipFilter, 0, info, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::LoadedTextures, TextureMemorySize(*texture));
    return result;
}

HRESULT DeviceStateManager::CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::LoadedTextures, TextureMemorySize(*texture));
    return result;
}

// Default size and filters, one level, the file's own format, managed.
HRESULT DeviceStateManager::CreateTextureFromFile(const char* fileName, D3DXIMAGE_INFO* info,
                                                  IDirect3DTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result =
        D3DXCreateTextureFromFileExA(m_pDevice, fileName, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::LoadedTextures, TextureMemorySize(*texture));
    return result;
}

HRESULT DeviceStateManager::CreateTextureFromResource(const char* resourceName, D3DXIMAGE_INFO* info,
                                                      IDirect3DTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // The resource is looked up in the executable's own module.
    const HRESULT result = D3DXCreateTextureFromResourceExA(
        m_pDevice, GetModuleHandleA(nullptr), resourceName, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::LoadedTextures, TextureMemorySize(*texture));
    return result;
}

HRESULT DeviceStateManager::CreateCubeTextureFromFileInMemory(const void* data, UINT size,
                                                              IDirect3DCubeTexture9** texture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, texture);
    // Cube textures from an image count among the loaded textures too.
    if (SUCCEEDED(result) && *texture)
        AddVideoMemory(VideoMemory::LoadedTextures, CubeTextureMemorySize(*texture));
    return result;
}

// Linear search of the table; an empty name for a type not in it.
const char* DeviceStateManager::RenderStateName(DWORD type)
{
    for (const RenderStateInfo& info : kRenderStates)
        if (info.type == type)
            return info.name;
    return "";
}

const char* DeviceStateManager::TextureStageStateName(DWORD type)
{
    for (const StageStateInfo& info : kStageStates)
        if (info.type == type)
            return info.name;
    return "";
}

// Runs 1000 batches of 5000 random changes, each to a stage state of stages 0 to 3 or to a render
// state from the table, and after each change reads the device's value back and logs it when it
// differs from the cache. Between batches, one time in ten, it opens or closes a save level,
// keeping at most nine open.
void DeviceStateManager::SelfTest()
{
    if (!m_pDevice)
        return;
    int openedLevels = 0;
    for (int batch = 0; batch < 1000; ++batch) {
        for (int change = 0; change < 5000; ++change) {
            if (std::rand() % 2 == 0) {
                const DWORD stage = RandomInRange(0, 3);
                const DWORD typeValue = kStageStates[RandomInRange(0, kStageStateInfoCount - 1)].type;
                const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(typeValue);
                SetTextureStageState(stage, type, RandomStageStateValue(typeValue));
                DWORD deviceValue = 0;
                // The device is read even when the set was skipped, so a wrong cached value shows
                // up as well.
                m_pDevice->GetTextureStageState(stage, type, &deviceValue);
                const DWORD cachedValue = GetTextureStageState(stage, type);
                if (deviceValue != cachedValue)
                    LogPrintf(&g_Log,
                              "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; "
                              "DeviceValue: %s)\n",
                              static_cast<unsigned>(stage), TextureStageStateName(typeValue),
                              FormatString("%i", static_cast<int>(cachedValue)).c_str(),
                              FormatString("%i", static_cast<int>(deviceValue)).c_str());
            } else {
                const DWORD typeValue = kRenderStates[RandomInRange(0, kRenderStateInfoCount - 1)].type;
                const auto type = static_cast<D3DRENDERSTATETYPE>(typeValue);
                SetRenderState(type, RandomRenderStateValue(typeValue));
                DWORD deviceValue = 0;
                m_pDevice->GetRenderState(type, &deviceValue);
                const DWORD cachedValue = GetRenderState(type);
                if (deviceValue != cachedValue)
                    LogPrintf(&g_Log,
                              "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                              RenderStateName(typeValue), FormatString("%i", static_cast<int>(cachedValue)).c_str(),
                              FormatString("%i", static_cast<int>(deviceValue)).c_str());
            }
        }
        if (std::rand() % 10 == 0) {
            // Pops only levels this test opened.
            if (std::rand() % 2 == 0) {
                if (openedLevels < 9) {
                    PushStates();
                    ++openedLevels;
                }
            } else if (openedLevels > 0) {
                PopStates();
                --openedLevels;
            }
        }
    }
}
