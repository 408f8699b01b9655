// The feature switches of the scene build as tables: by graphics quality and pixel-shader
// version, and by the characters' two switches.
#include "SceneSwitches.h"

#include <gtest/gtest.h>

namespace {

// Fills only the four inputs the tables vary and leaves every other field of Inputs at its
// default; showPeople and unitsEnable default to 1 so the quality table runs with the characters
// switched on.
SceneSwitches Derive(int quality, int pixelShader, int showPeople = 1, float unitsEnable = 1.0f)
{
    SceneSwitches::Inputs inputs;
    inputs.graphicsQuality = quality;
    inputs.pixelShaderVersion = pixelShader;
    inputs.showPeople = showPeople;
    inputs.unitsEnable = unitsEnable;
    return SceneSwitches::Derive(inputs);
}

} // namespace

TEST(SceneSwitches, QualityAndPixelShaderChooseWaterTexturesLeavesShadowsAndBumps)
{
    struct Case
    {
        int quality;
        int pixelShader;
        int waterMode;
        bool highQualityTextures;
        bool leaves;
        int shadowDetail;
        bool envBumpDisabled;
        bool bumpMaps;
    };
    // Read by columns. Under pixel shader 20, quality 0 to 2 gives water mode 1, 3 and 4 give mode
    // 2, and 5 gives mode 0. Under 14, every quality gives water mode 0 and no bump maps. Textures
    // and leaves come on from quality 2, and shadow detail 1 with environment bumps from quality
    // 3. Version 30 behaves as 20, and quality -1 is kept as given with everything off.
    const Case cases[] = {
        {0, 20, 1, false, false, 0, true, true},  {1, 20, 1, false, false, 0, true, true},
        {2, 20, 1, true, true, 0, true, true},    {3, 20, 2, true, true, 1, false, true},
        {4, 20, 2, true, true, 1, false, true},   {5, 20, 0, true, true, 1, false, true},
        {0, 14, 0, false, false, 0, true, false}, {1, 14, 0, false, false, 0, true, false},
        {2, 14, 0, true, true, 0, true, false},   {3, 14, 0, true, true, 1, false, false},
        {4, 14, 0, true, true, 1, false, false},  {5, 14, 0, true, true, 1, false, false},
        {3, 30, 2, true, true, 1, false, true},   {-1, 20, 0, false, false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", pixel shader " << c.pixelShader);
        const SceneSwitches s = Derive(c.quality, c.pixelShader);
        EXPECT_EQ(s.graphicsQuality, c.quality);
        EXPECT_EQ(s.waterMode, c.waterMode);
        EXPECT_EQ(s.highQualityTextures, c.highQualityTextures);
        EXPECT_EQ(s.leavesEnabled, c.leaves);
        EXPECT_EQ(s.shadowDetail, c.shadowDetail);
        EXPECT_EQ(s.envBumpDisabled, c.envBumpDisabled);
        EXPECT_EQ(s.bumpMapsEnabled, c.bumpMaps);
        // Checked against the bump-map column, so in every row pixelShader20 and bumpMapsEnabled
        // agree and follow the version alone.
        EXPECT_EQ(s.pixelShader20, c.bumpMaps);
        EXPECT_FALSE(s.glowEnabled) << "the glow is never set up";
    }
}

TEST(SceneSwitches, CharactersNeedBothSwitchesAndProjectedShadowsAlsoQualityTwo)
{
    struct Case
    {
        int quality;
        int showPeople;
        float unitsEnable;
        bool units;
        bool projectedShadows;
    };
    // Characters need showPeople and unitsEnable both above zero: 0, -1, 0.0 and -0.5 each switch
    // them off, while 2 with 0.25 keeps them. Projected shadows also need quality 2, so quality 1
    // has units without them.
    const Case cases[] = {
        {1, 1, 1.0f, true, false},   {2, 1, 1.0f, true, true},   {4, 1, 1.0f, true, true},
        {3, 0, 1.0f, false, false},  {3, 1, 0.0f, false, false}, {3, -1, 1.0f, false, false},
        {3, 1, -0.5f, false, false}, {3, 2, 0.25f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", ShowPeople " << c.showPeople
                                        << ", Units.Enable " << c.unitsEnable);
        // The pixel shader is held at 20 so only the character switches and the quality change
        // between rows.
        const SceneSwitches s = Derive(c.quality, 20, c.showPeople, c.unitsEnable);
        EXPECT_EQ(s.unitsEnabled, c.units);
        EXPECT_EQ(s.projectedShadows, c.projectedShadows);
    }
}

TEST(SceneSwitches, TheTuningSwitchesOfEnvironmentBumpsAndTheStarrySky)
{
    SceneSwitches::Inputs inputs;
    inputs.graphicsQuality = 3;
    inputs.pixelShaderVersion = 20;
    // At quality 3 the table leaves environment bumps on, so only this tuning value can disable
    // them, and it must be strictly above 0.5.
    inputs.disableEnvBump = 0.5f;
    EXPECT_FALSE(SceneSwitches::Derive(inputs).envBumpDisabled) << "0.5 is not above 0.5";
    inputs.disableEnvBump = 0.51f;
    EXPECT_TRUE(SceneSwitches::Derive(inputs).envBumpDisabled);
    // disableEnvBump is still 0.51 here, which does not touch the star checks: only exactly 0
    // turns the sky off.
    inputs.starrySkyEnable = 0.0f;
    EXPECT_FALSE(SceneSwitches::Derive(inputs).starrySkyEnabled);
    inputs.starrySkyEnable = -1.0f;
    EXPECT_TRUE(SceneSwitches::Derive(inputs).starrySkyEnabled) << "any value but 0 keeps the sky";
}
