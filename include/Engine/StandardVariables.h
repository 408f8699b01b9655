// The fixed variable names that a material fills before every pass (transforms, eye, fog,
// ambient, time, clip plane, lights, the normalization cube), the first enabled device light,
// and the process-wide normalization cube texture. Writing the values is the material's work.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>

class DeviceStateManager;

enum StandardVariableId
{
    SV_WorldViewProjectionMatrix = 0,
    SV_ViewProjectionMatrix = 1,
    SV_WorldViewMatrix = 2,
    SV_WorldMatrix = 3,
    SV_InverseWorldMatrix = 4,
    SV_EyePosition = 5,
    SV_TextureFactor = 6,
    SV_InverseTransposeWorldMatrix = 7,
    SV_NormalizationCubeMap = 8,
    SV_LightPosition = 9,
    SV_LightRangeValues = 10,
    SV_LightMaterialAmbient = 11,
    SV_LightMaterialDiffuse = 12,
    SV_LightMaterialSpecular = 13,
    SV_MaterialDiffuse = 14,
    SV_EnvironmentType = 15,
    SV_InverseTransposeWorldViewMatrix = 16,
    SV_SpecularType = 17,
    SV_InverseTransposeViewMatrix = 18,
    SV_FogColor = 20,
    SV_FogDensity = 21,
    SV_FogLinearParameters = 22,
    SV_Ambient = 23,
    SV_AmbientColor = 24,
    SV_LightRange = 25,
    SV_LightDirection = 26,
    SV_ShaderLightParameters = 27,
    SV_Time = 28,
    SV_ProjectionMatrix = 29,
    SV_ViewMatrix = 30,
    SV_DepthBias = 31,
    SV_ClipPlane = 32,
    SV_FogMode = 33,
    SV_LightType = 34,
    SV_LightMaterialAmbientFactor = 35
};

// The 35 names by which effect files refer to the ids.
void FillStandardVariableNames(std::map<std::string, StandardVariableId>& names);

// Copies the first device light slot whose enable is nonzero; false when there is none.
bool GetFirstEnabledLight(const DeviceStateManager& stateManager, D3DLIGHT9* light);

// Creates (through the device-state manager's shared cube slot, which counts it) and fills the
// cube; true when the fill succeeded. A failed creation is logged and switches the cube off.
bool CreateNormalizationCubeMap();
// Writes each face's texels as the packed, normalized direction through them.
bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube);
IDirect3DCubeTexture9* GetNormalizationCubeMap();
// Once a creation or fill failed the cube is never made or handed out again in this run.
bool IsNormalizationCubeMapFailed();
