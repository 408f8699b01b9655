// SceneSwitches: the feature switches of one scene build, derived from the graphics quality,
// the device's pixel-shader version, the settings and three tuning values. A pure rule: it
// reads no device, setting or tuning value itself.
#pragma once

struct SceneSwitches
{
    // What the rule reads.
    struct Inputs
    {
        // The GraphicsQuality setting (0 when it is not an integer).
        int graphicsQuality = 0;
        // Pixel-shader version as major × 10 + minor.
        int pixelShaderVersion = 0;
        // The ShowPeople setting (0 when it is not an integer).
        int showPeople = 0;
        // The tuning values "Units.Enable", "StarrySky.Enable" and "DisableEnvBump".
        float unitsEnable = 1.0f;
        float starrySkyEnable = 1.0f;
        float disableEnvBump = 0.0f;
    };

    int graphicsQuality = 0;
    bool highQualityTextures = false;
    int waterMode = 0;
    bool glowEnabled = false;
    bool pixelShader20 = false;
    bool envBumpDisabled = true;
    bool leavesEnabled = false;
    int shadowDetail = 0;
    bool unitsEnabled = false;
    bool projectedShadows = false;
    bool starrySkyEnabled = true;
    bool bumpMapsEnabled = false;

    static SceneSwitches Derive(const Inputs& inputs);
    // 0 below pixel shader 2.0; else 1 for quality 0 to 2, 2 for 3 and 4, 0 for any other.
    static int WaterMode(int graphicsQuality, int pixelShaderVersion);
};
