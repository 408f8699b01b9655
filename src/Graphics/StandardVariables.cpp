/*
 * Supplies shared data for effect standard variables: the name-to-id table, the first enabled
 * light from the state manager's cache, and a normalization cube map. CreateNormalizationCubeMap
 * has the state manager make its shared cube texture, then fills each face with unit directions
 * packed into colours. Any failure sets a flag that IsNormalizationCubeMapFailed reports and
 * nothing here clears.
 */
#include "Engine/StandardVariables.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <cmath>

namespace {

bool g_bNormalizationCubeFailed = false;

// Maps a component from -1..1 to 0..255: -1 gives 0, 0 gives 0.5 × 255 + 0.5 = 128, and 1 gives
// 255.
BYTE DirectionByte(float component)
{
    const float c = component * 0.5f + 0.5f;
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<BYTE>(c * 255.0f + 0.5f);
}

} // namespace

void FillStandardVariableNames(std::map<std::string, StandardVariableId>& names)
{
    // Assigning replaces whatever the map held before.
    names = {
        {"WorldViewProjectionMatrix", SV_WorldViewProjectionMatrix},
        {"ViewProjectionMatrix", SV_ViewProjectionMatrix},
        {"WorldViewMatrix", SV_WorldViewMatrix},
        {"WorldMatrix", SV_WorldMatrix},
        {"InverseWorldMatrix", SV_InverseWorldMatrix},
        {"EyePosition", SV_EyePosition},
        {"TextureFactor", SV_TextureFactor},
        {"InverseTransposeWorldMatrix", SV_InverseTransposeWorldMatrix},
        {"NormalizationCubeMap", SV_NormalizationCubeMap},
        {"LightPosition", SV_LightPosition},
        {"LightRangeValues", SV_LightRangeValues},
        {"LightMaterialAmbient", SV_LightMaterialAmbient},
        {"LightMaterialDiffuse", SV_LightMaterialDiffuse},
        {"LightMaterialSpecular", SV_LightMaterialSpecular},
        {"MaterialDiffuse", SV_MaterialDiffuse},
        {"EnvironmentType", SV_EnvironmentType},
        {"InverseTransposeWorldViewMatrix", SV_InverseTransposeWorldViewMatrix},
        {"SpecularType", SV_SpecularType},
        {"InverseTransposeViewMatrix", SV_InverseTransposeViewMatrix},
        {"FogColor", SV_FogColor},
        {"FogDensity", SV_FogDensity},
        {"FogLinearParameters", SV_FogLinearParameters},
        {"Ambient", SV_Ambient},
        {"AmbientColor", SV_AmbientColor},
        {"LightRange", SV_LightRange},
        {"LightDirection", SV_LightDirection},
        {"ShaderLightParameters", SV_ShaderLightParameters},
        {"Time", SV_Time},
        {"ProjectionMatrix", SV_ProjectionMatrix},
        {"ViewMatrix", SV_ViewMatrix},
        {"DepthBias", SV_DepthBias},
        {"ClipPlane", SV_ClipPlane},
        {"FogMode", SV_FogMode},
        {"LightType", SV_LightType},
        {"LightMaterialAmbientFactor", SV_LightMaterialAmbientFactor},
    };
}

bool GetFirstEnabledLight(const DeviceStateManager& stateManager, D3DLIGHT9* light)
{
    // The lowest-numbered enabled slot wins; with none enabled, light is left untouched.
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot) {
        const DeviceStateManager::LightSlot& entry = stateManager.CachedLight(slot);
        if (entry.enable) {
            *light = entry.light;
            return true;
        }
    }
    return false;
}

bool CreateNormalizationCubeMap()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    const HRESULT result = manager.CreateSharedCubeTexture();
    // A null texture after a successful call also counts as failure.
    if (FAILED(result) || !manager.GetSharedCubeTexture()) {
        LogPrintf(&g_Log, "Failed to create normalization cube map: %s\n", GetDXErrorName(result));
        g_bNormalizationCubeFailed = true;
        return false;
    }
    if (!FillNormalizationCubeMap(manager.GetSharedCubeTexture())) {
        g_bNormalizationCubeFailed = true;
        return false;
    }
    return true;
}

bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return false;
    // Each face gets level 0 written as 256 rows of 256 texels.
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT result = cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(result))
            result = surface->LockRect(&locked, nullptr, 0);
        // A failed surface fetch or lock releases what was obtained and stops; faces already
        // filled stay filled.
        if (FAILED(result)) {
            LogPrintf(&g_Log, "Failed to lock normalization cube map surface: %s\n", GetDXErrorName(result));
            if (surface)
                surface->Release();
            return false;
        }
        for (int v = 0; v < 256; ++v) {
            // Rows advance by the locked pitch, which may exceed 256 × 4 bytes.
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + v * locked.Pitch);
            // Texel corners map into -1..1: v = 0 gives -1, v = 128 gives 0 and v = 255 gives
            // 0.9921875.
            const float t = v / 256.0f * 2.0f - 1.0f;
            for (int u = 0; u < 256; ++u) {
                const float s = u / 256.0f * 2.0f - 1.0f;
                D3DXVECTOR3 direction;
                // s runs along each face's horizontal axis and t down it, following the Direct3D
                // cube-face layout.
                switch (face) {
                case D3DCUBEMAP_FACE_POSITIVE_X:
                    direction = D3DXVECTOR3(1.0f, -t, -s);
                    break;
                case D3DCUBEMAP_FACE_NEGATIVE_X:
                    direction = D3DXVECTOR3(-1.0f, -t, s);
                    break;
                case D3DCUBEMAP_FACE_POSITIVE_Y:
                    direction = D3DXVECTOR3(s, 1.0f, t);
                    break;
                case D3DCUBEMAP_FACE_NEGATIVE_Y:
                    direction = D3DXVECTOR3(s, -1.0f, -t);
                    break;
                case D3DCUBEMAP_FACE_POSITIVE_Z:
                    direction = D3DXVECTOR3(s, -t, 1.0f);
                    break;
                default:
                    direction = D3DXVECTOR3(-s, -t, -1.0f);
                    break;
                }
                D3DXVec3Normalize(&direction, &direction);
                // X goes to red, Y to green, Z to blue, alpha 0: the +X face at s = t = 0 gives
                // (1, 0, 0), packed as 0x00FF8080.
                row[u] = static_cast<DWORD>(DirectionByte(direction.x)) << 16 |
                         static_cast<DWORD>(DirectionByte(direction.y)) << 8 | DirectionByte(direction.z);
            }
        }
        // Each face is unlocked and released before the next one is fetched.
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    // Returns the shared cube even when filling it failed.
    return DeviceStateManager::Instance().GetSharedCubeTexture();
}

bool IsNormalizationCubeMapFailed()
{
    return g_bNormalizationCubeFailed;
}
