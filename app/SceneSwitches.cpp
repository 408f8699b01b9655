/*
 * Derives one scene build's feature switches from the inputs alone: WaterMode picks the water mode
 * from quality and shader version, and Derive fills each field, reading nothing outside Inputs.
 */
#include "SceneSwitches.h"

int SceneSwitches::WaterMode(int graphicsQuality, int pixelShaderVersion)
{
    // Shader version gates first, so WaterMode(1, 14) gives 0 whatever the quality.
    if (pixelShaderVersion < 20)
        return 0;
    if (graphicsQuality >= 0 && graphicsQuality <= 2)
        return 1;
    if (graphicsQuality == 3 || graphicsQuality == 4)
        return 2;
    return 0;
}

SceneSwitches SceneSwitches::Derive(const Inputs& inputs)
{
    SceneSwitches switches;
    const int quality = inputs.graphicsQuality;
    switches.graphicsQuality = quality;
    switches.highQualityTextures = quality >= 2;
    switches.waterMode = WaterMode(quality, inputs.pixelShaderVersion);
    switches.glowEnabled = false;
    switches.pixelShader20 = inputs.pixelShaderVersion >= 20;
    // Either cause turns env bump off: quality 4 with a DisableEnvBump of 0.6 still disables it.
    switches.envBumpDisabled = quality < 3 || inputs.disableEnvBump > 0.5f;
    switches.leavesEnabled = quality >= 2;
    switches.shadowDetail = quality >= 3 ? 1 : 0;
    switches.unitsEnabled = inputs.unitsEnable > 0.0f && inputs.showPeople > 0;
    // Reads unitsEnabled, so it must stay after the line that sets it.
    switches.projectedShadows = switches.unitsEnabled && quality >= 2;
    switches.starrySkyEnabled = inputs.starrySkyEnable != 0.0f;
    switches.bumpMapsEnabled = switches.pixelShader20;
    return switches;
}
