// The shipped values text as the player loads it: every value the scene's features take from it,
// with the lines that are disabled (hidden from the editor, yet still giving their value to the
// program that asks for it), and the values it must leave unset so that the code's defaults
// apply. One row per value; the rows are grouped by the feature that reads them.
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace TuningControl;

namespace {

// How a row's path must show up in the tree that LoadFromResource builds; the first loop picks its
// checks from this, and the second loop only looks at Disabled rows.
enum Line
{
    // The leaf must exist and IsDisabled must be false right after the load, before any request
    // has reached it.
    Enabled,
    // The leaf must exist with IsDisabled true after the load, and it must still give its value:
    // the second loop requests it through GetLiveValue and then expects the flag to be cleared.
    Disabled,
    // No leaf may exist at the path, so the code that reads it falls back to its own default; the
    // row's value is never compared, which is why these rows all carry 0.
    Absent,
};

// One expected entry of the loaded text; both loops walk kShippedValues in table order, and every
// row is checked on its own under its path's trace.
struct ShippedValue
{
    // Dotted path, passed unchanged to the path finder's FindLeaf and to GetLiveValue.
    const char* path;
    // Expected first value of the leaf; it is held as a double but cast to float before
    // EXPECT_FLOAT_EQ, so a row such as 0.000312004 only has to agree to within float rounding,
    // and counts such as 2048 are compared as floats too.
    double value;
    // Picks the checks: Absent rows only test that the leaf is missing, and the other two kinds
    // also test the disabled flag and the value.
    Line line;
};

// The stand-in scene is built in metres; the bats' area, radii, speed and scale and the
// characters' speeds follow it (and say so in the file) instead of the larger units of the
// scene the player was first made for.
const ShippedValue kShippedValues[] = {
    // The tuning editor and the overlay.
    {"Tuning.EnableDraw", 0, Enabled},
    {"EnableControl", 0, Enabled},
    {"Tuning.Colors.ActiveAdd.r", 0.79, Enabled},
    {"Tuning.BackgroundDispl.x", 3, Enabled},
    {"Tuning.EnableBackground", 1, Enabled},
    {"ControlledCamera.AspectRatio", 1.78, Enabled},
    {"Fog.Color1.r", 0, Disabled},
    {"NamesTextShadowShiftX", 0.8, Enabled},
    {"NamesTextShadowShiftY", 0.6, Enabled},
    {"LogoColorR", 89, Disabled},
    {"LogoColorG", 97, Disabled},
    {"LogoColorB", 238, Disabled},
    {"LoadingColors.Help.R", 0.549, Enabled},
    {"LoadingColors.Help.G", 0.549, Enabled},
    {"LoadingColors.Help.B", 0.549, Enabled},
    {"LoadingColors.ProgressText.R", 0.431, Enabled},
    {"LoadingColors.ProgressText.G", 0.431, Enabled},
    {"LoadingColors.ProgressText.B", 0.431, Enabled},
    {"LoadingColors.ProgressLineBackground.R", 0.549, Enabled},
    {"LoadingColors.ProgressLineBackground.G", 0.549, Enabled},
    {"LoadingColors.ProgressLineBackground.B", 0.549, Enabled},
    {"LoadingColors.ProgressLineForeground.R", 1, Enabled},
    {"LoadingColors.ProgressLineForeground.G", 1, Enabled},
    {"LoadingColors.ProgressLineForeground.B", 1, Enabled},
    {"Windowed", 0, Enabled},
    {"MipMapNumber", 10, Enabled},
    // The astronomy clock's offsets (never bound) and the state cycler's entries.
    {"TimeOffset.Hours", 0, Enabled},
    {"TimeOffset.Days", 0, Enabled},
    {"TimeOffset.Months", 0, Enabled},
    {"States.TransitionTime", 180, Disabled},
    {"States.States.Snow.Time", 300, Disabled},
    {"States.States.NoSnow.Time", 300, Disabled},
    // The water's render targets and reflection.
    {"Water.RefractionTexture.Hi.Width", 1024, Enabled},
    {"Water.RefractionTexture.Hi.Height", 1024, Enabled},
    {"Water.ReflectionTexture.Hi.Width", 2048, Enabled},
    {"Water.ReflectionTexture.Hi.Height", 2048, Enabled},
    {"Water.DepthTexture.Hi.Width", 512, Enabled},
    {"Water.DepthTexture.Hi.Height", 512, Enabled},
    {"Water.SpecularTexture.Hi.Width", 512, Enabled},
    {"Water.SpecularTexture.Hi.Height", 512, Enabled},
    {"Water.ReflectionTexture.Smooth.UseAdvancedSettings", 1, Enabled},
    {"Water.ReflectionTexture.Smooth.IterNum", 0, Enabled},
    {"Water.ReflectionTexture.Smooth.TotalBlur", 0, Absent},
    {"Water.ReflectionTexture.Smooth.StepNum", 0, Absent},
    {"Water.ReflectionTexture.Smooth.Disp", 0, Absent},
    {"Water.ReflectionTexture.Smooth.Size", 0, Absent},
    {"Water.ReflectionTexture.Smooth.ModulateFactor", 0, Absent},
    {"Water.ReflectionTexture.BackgroundColor.r", 0.01, Enabled},
    {"Water.ReflectionTexture.BackgroundColor.g", 0.05, Enabled},
    {"Water.ReflectionTexture.BackgroundColor.b", 0.03, Enabled},
    {"Water.ClipPlaneShift", 0.7099609375, Enabled},
    {"Water.UseTextureSpaceOptimization", 0, Enabled},
    {"Water.UseSimpleDiffuseWater", 0, Enabled},
    {"Water.TextureMixer.MixMode", 0, Absent},
    {"Water.TextureMixer.MoveSpeed1.X", 0, Absent},
    {"Water.TextureMixer.Alpha", 0, Absent},
    // The pond's shading.
    {"Water.Bump.TexCoord.Displ_X", 0.01, Enabled},
    {"Water.Bump.TexCoord.Displ_Y", -0.03, Enabled},
    {"Water.Bump.TexCoord.Displ_2X", 0, Enabled},
    {"Water.Bump.TexCoord.Displ_2Y", -0.02, Enabled},
    {"Water.Bump.TexCoord.Displ_3X", -0.01, Enabled},
    {"Water.Bump.TexCoord.Displ_3Y", -0.03, Enabled},
    {"Water.Bump.TexCoord.Tile", 1.4, Enabled},
    {"Water.Bump.TexCoord.Correction_X", 0, Absent},
    {"Water.Bump.TexCoord.Correction_Y", 0, Absent},
    {"Water.Bump.Attenuation_HiQuality.Min", 0, Enabled},
    {"Water.Bump.Attenuation_HiQuality.Max", 100000, Enabled},
    {"Fog.WaterDensity", 0.000312004, Enabled},
    {"Fog.ColorR", 0, Enabled},
    {"Fog.ColorG", 0, Enabled},
    {"Fog.ColorB", 0, Enabled},
    {"Water.WireframeMode", 0, Enabled},
    {"Water.Refraction.Intensity", 0.2, Enabled},
    {"Water.Refraction.DepthFactor", 0.0502, Enabled},
    {"Water.Refraction.FogColor.R", 0, Enabled},
    {"Water.Refraction.FogColor.G", 0, Enabled},
    {"Water.Refraction.FogColor.B", 0.1, Enabled},
    {"Water.Refraction.FogColor.A", 0, Enabled},
    {"Water.Refraction.Attenuation", 4, Enabled},
    {"Water.Refraction.ShadeColor.R", 0.609, Enabled},
    {"Water.Refraction.ShadeColor.G", 0.609, Enabled},
    {"Water.Refraction.ShadeColor.B", 0.608, Enabled},
    {"Water.Reflection.Intensity", 0.03, Enabled},
    {"Water.Reflection.FresnelPow", 3, Enabled},
    {"Water.Reflection.Color.R", 1, Enabled},
    {"Water.Reflection.Color.G", 1, Enabled},
    {"Water.Reflection.Color.B", 1.01, Enabled},
    {"Water.Reflection.Color.A", 1, Enabled},
    {"Water.Reflection.Contrast", 1, Enabled},
    {"Water.Reflection.Brightness", 1, Enabled},
    {"Water.Reflection.PlanarVsCubemapFactor", 0, Enabled},
    {"Water.ProjectionScale.X", 0.9, Enabled},
    {"Water.ProjectionScale.Y", 0.9, Enabled},
    {"Water.ProjectionScale.Z", 1, Enabled},
    {"Water.ProjectionScale.W", 1, Enabled},
    {"Water.Specular.Power", 40, Enabled},
    {"Water.Specular.Level", 0.0001, Enabled},
    {"Water.Specular.Intensity", 0, Absent},
    {"Water.Specular.LevelSnow", 0, Absent},
    {"Water.Diffuse.Texture.Tiling_X", 0, Absent},
    {"Water.Diffuse.Texture.Alpha", 0, Absent},
    // Grass: sample 1 on surface 1, and its wind.
    {"Grass.Generation.Grass_Surface01.Grass_Sample01", 1, Enabled},
    {"Grass.Generation.Grass_Surface01.ShowSurface", 0, Enabled},
    {"Grass.Generation.Grass_Surface01.Subdivisions.WidthCells", 40, Enabled},
    {"Grass.Generation.Grass_Surface01.Subdivisions.HeightCells", 40, Enabled},
    {"Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas", 3, Enabled},
    {"Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas", 3, Enabled},
    {"Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell", 3, Enabled},
    {"Grass.Generation.Quality1.Grass_Surface01_01.GrassPerCell", 3.5, Enabled},
    {"Grass.Generation.Quality2.Grass_Surface01_01.GrassPerCell", 4, Enabled},
    {"Grass.Generation.Quality3.Grass_Surface01_01.GrassPerCell", 4.5, Enabled},
    {"Grass.Generation.Quality4.Grass_Surface01_01.GrassPerCell", 5, Enabled},
    {"Grass.Generation.Quality2.Grass_Surface01_01.MinHeight", 10, Enabled},
    {"Grass.Generation.Quality2.Grass_Surface01_01.TotalScale", 100, Enabled},
    {"Grass.Generation.Quality2.Grass_Surface01_01.MaxScaleDelta", 10, Enabled},
    {"Grass.Generation.Quality2.Grass_Surface01_01.UseSoftGrass", 0, Enabled},
    {"Grass.WaveDistort.X", 0.01, Enabled},
    {"Grass.WaveDistort.Y", 0.01, Enabled},
    {"Grass.WaveDistort.Z", 0.01, Enabled},
    {"Grass.WaveDirY.X", 0.504, Enabled},
    {"Grass.WaveDirY.Y", 0.501, Enabled},
    {"Grass.WaveDirY.Z", 0.005, Enabled},
    {"Grass.WaveDirY.W", -0.002, Enabled},
    {"Grass.LightingWaveScale.X", 0, Enabled},
    {"Grass.LightingWaveScale.W", 0, Enabled},
    {"Grass.LightingScaleBias.X", 0, Enabled},
    {"Grass.LightingScaleBias.Y", 1, Enabled},
    {"Grass.LightingScaleBias.Z", 0, Enabled},
    {"Grass.LightingScaleBias.W", 0.4, Enabled},
    {"Grass.MaxDrawDistance", 19000, Enabled},
    {"Grass.UseFrustumCulling", 0, Enabled},
    {"Grass.UseProjectionShadows", 0, Enabled},
    {"Grass.UseDoublePassRendering", 0, Enabled},
    // The glow (set up only when switched on) and its hidden target sizes.
    {"Glow.TotalBlur", 15, Enabled},
    {"Glow.NumAdds", 0, Enabled},
    {"Glow.ViewportExtents.Left", 0.1, Enabled},
    {"Glow.ViewportExtents.Top", 0.1, Enabled},
    {"Glow.ViewportExtents.Right", 0.1, Enabled},
    {"Glow.ViewportExtents.Bottom", 0.1, Enabled},
    {"Glow.UseTextureSpaceOptimization", 1, Enabled},
    {"Glow.DrawSource", 0, Enabled},
    {"Glow.ModulateFactor", 0, Absent},
    {"Glow.UseAdvancedSettings", 1, Enabled},
    {"Glow.Disp", 0.001, Enabled},
    {"Glow.IterNum", 2, Enabled},
    {"Glow.StepNum", 0, Enabled},
    {"Glow.BlurSize", 1024, Disabled},
    {"Glow.Height", 1024, Disabled},
    {"Glow.Width", 1024, Disabled},
    // The bat flock.
    {"Boids.AreaPosition.x", 0, Enabled},
    {"Boids.AreaPosition.y", 10, Enabled},  // stand-in metres
    {"Boids.AreaPosition.z", 10, Enabled},  // stand-in metres
    {"Boids.AreaDimension.x", 40, Enabled}, // stand-in metres
    {"Boids.AreaDimension.y", 32, Enabled}, // stand-in metres
    {"Boids.AreaDimension.z", 4, Enabled},  // stand-in metres
    {"Boids.NumBoids_1", 0, Enabled},
    {"Boids.NumBoids_2", 5, Enabled},
    {"Boids.NumBoids_3", 10, Enabled},
    {"Boids.NumBoids_4", 15, Enabled},
    {"Boids.NumBoids_5", 20, Enabled},
    {"Boids.WingWaveSpeed.Min", 1.5, Enabled},
    {"Boids.WingWaveSpeed.Max", 3, Enabled},
    {"Boids.SetUsageSmoothedUpdate", 1, Enabled},
    {"Boids.MaxUpdateDelta", 0.1, Enabled},
    {"Boids.MaxUpdates", 5, Enabled},
    {"Boids.SetToAll.CenterOfMassFactor", 1, Enabled},
    {"Boids.SetToAll.FlockSpeedFactor", 3, Enabled},
    {"Boids.SetToAll.CollisionFactor", 4, Enabled},
    {"Boids.SetToAll.CollisionCheckRadius", 2, Enabled}, // stand-in metres
    {"Boids.SetToAll.AreaDimensionsFactor", 4, Enabled},
    {"Boids.SetToAll.FlockDirectionFactor", 4, Enabled},
    {"Boids.SetToAll.FlockDirectionCheckRadius", 40, Enabled}, // stand-in metres
    {"Boids.SetToAll.ZAxizMovementFactor", 1, Enabled},
    {"Boids.SetToAll.ObstacleCheckDistance", 4, Enabled}, // stand-in metres
    {"Boids.SetToAll.ObstacleCorrectionFactor", 3, Enabled},
    {"Boids.SetToAll.Speed", 3.2, Enabled}, // stand-in metres per second
    {"Boids.SetToAll.Scale", 1, Enabled},   // stand-in bat model
    {"Boids.Noise.Scale.x", 0, Enabled},
    {"Boids.Noise.Scale.y", 0, Enabled},
    {"Boids.Noise.Scale.z", 0, Enabled},
    {"Boids.Noise.Frequency.x", 0.1, Enabled},
    {"Boids.Noise.Frequency.y", 0.1, Enabled},
    {"Boids.Noise.Frequency.z", 0.1, Enabled},
    {"Boids.Roll.Strength", 0, Enabled},
    {"Boids.Roll.MaxAngle", 0, Enabled},
    {"Boids.RenderAreaBoundingBox", 0, Enabled},
    {"Boids.DrawObstacles", 0, Enabled},
    // Materials, sky and scene objects.
    {"LampGlass.FresnelPow", 4, Enabled},
    {"LampGlass.MinReflect", 0.5, Enabled},
    {"LampGlass.ReflectFactor", 0.9, Enabled},
    {"StarrySky.SpeedUpFactor", 0, Enabled},
    {"RotationObjects.SnowBack01.speed", 0.3, Disabled},
    {"RotationObjects.SnowBack02.speed", -0.3, Disabled},
    {"AnimTextureObjects.SnowBack01.RotZ", 0, Disabled},
    {"AnimTextureObjects.SnowBack01.RotCenterX", 0, Disabled},
    {"AnimTextureObjects.SnowBack01.RotCenterY", 0, Disabled},
    {"AnimTextureObjects.SnowBack01.x", 0, Disabled},
    {"AnimTextureObjects.SnowBack01.y", -0.09, Disabled},
    {"AnimTextureObjects.SnowBack01.ScalingX", 2, Disabled},
    {"AnimTextureObjects.SnowBack01.ScalingY", 2, Disabled},
    {"AnimTextureObjects.SnowBack02.RotZ", 0, Disabled},
    {"AnimTextureObjects.SnowBack02.RotCenterX", 0, Disabled},
    {"AnimTextureObjects.SnowBack02.RotCenterY", 0, Disabled},
    {"AnimTextureObjects.SnowBack02.x", 0, Disabled},
    {"AnimTextureObjects.SnowBack02.y", -0.01, Disabled},
    {"AnimTextureObjects.SnowBack02.ScalingX", 1, Disabled},
    {"AnimTextureObjects.SnowBack02.ScalingY", 1, Disabled},
    {"SmokeTextured.Noise.Scale", 0.1, Disabled},
    {"SmokeTextured.Noise.Frequency", 0.01, Disabled},
    {"SmokeTextured.Noise.Strength", 11, Disabled},
    {"SmokeTextured.Noise.NoiseMove_Speed", 0.003, Disabled},
    {"SmokeTextured.TextureAnim_Speed.1_1", 0.12, Disabled},
    {"SmokeTextured.TextureAnim_Speed.1_2", 0.15, Disabled},
    {"SmokeTextured.TextureAnim_Speed.2_1", 0.08, Disabled},
    {"SmokeTextured.TextureAnim_Speed.2_2", 0.09, Disabled},
    {"SmokeTextured.TextureAnim_Speed.3_1", 0.1, Disabled},
    {"SmokeTextured.TextureAnim_Speed.3_2", 0.11, Disabled},
    {"LightHalo.StartDisappearDist", 25, Enabled},
    {"LightHalo.DisappearDist", 10, Enabled},
    {"Leaves.EnableAlphaBlending", 0, Enabled},
    {"Leaves.Fir.Wind.ChangeFrequency", 0.2, Enabled},
    {"Leaves.Fir.Wind.MaxScale", 1, Enabled},
    {"Leaves.Fir.Wind.MinScale", 0.6, Enabled},
    {"Leaves.Fir.WaveFrequency", 1, Enabled},
    {"Leaves.Tree.WaveFrequency", 1, Disabled},
    {"Leaves.Grass.WaveFrequency", 1, Disabled},
    {"RopeRotation.Strength", 0.05, Enabled},
    {"RopeRotation.Speed", 0.3, Enabled},
    {"Boat.Noise.Rotation.Strength.x", 0.01, Enabled},
    {"Boat.Noise.Rotation.Strength.y", 0.03, Enabled},
    {"Boat.Noise.Rotation.Strength.z", 0.03, Enabled},
    {"Boat.Noise.Rotation.Frequency.x", 0.5, Enabled},
    {"Boat.Noise.Rotation.Frequency.y", 0.5, Enabled},
    {"Boat.Noise.Rotation.Frequency.z", 0.5, Enabled},
    {"Boat.Noise.Translation.Strength.x", 0, Enabled},
    {"Boat.Noise.Translation.Strength.y", 0, Enabled},
    {"Boat.Noise.Translation.Strength.z", 0, Enabled},
    {"Boat.Noise.Translation.Frequency.x", 0.2, Enabled},
    {"Boat.Noise.Translation.Frequency.y", 0.2, Enabled},
    {"Boat.Noise.Translation.Frequency.z", 0.2, Enabled},
    // The scene fog.
    {"Fog.Mode", 2, Enabled},
    {"Fog.Color.r", 0.03, Enabled},
    {"Fog.Color.g", 0.03, Enabled},
    {"Fog.Color.b", 0.05, Enabled},
    {"Fog.Density", 0, Enabled},
    // The characters: the walkers' speeds in stand-in metres per second, the posing figures still.
    {"Units.People.Speeds.Father_walk", 1.4, Enabled},
    {"Units.People.OrigSpeeds.Father_walk", 1.4, Enabled},
    {"Units.People.Speeds.Son_run", 3, Enabled},
    {"Units.People.OrigSpeeds.Son_run", 3, Enabled},
    {"Units.People.Speeds.Daughter_run", 3, Enabled},
    {"Units.People.OrigSpeeds.Daughter_run", 3, Enabled},
    {"Units.People.Speeds.Son_sit", 0, Enabled},
    {"Units.People.OrigSpeeds.Mother_photo", 0, Enabled},
    // Shadows.
    {"Shadow.Texture.Width", 1024, Enabled},
    {"Shadow.Texture.Height", 1024, Enabled},
    {"Shadow.CameraFov", 0.22, Enabled},
    {"Shadow.AspectRatio", 1, Enabled},
    {"Shadow.Blur.ResultTextureSize", 1024, Enabled},
    {"Shadow.Blur.TotalBlur", 8, Enabled},
    {"Shadow.Color.R", 0.3508, Enabled},
    {"Shadow.Color.G", 0.3588, Enabled},
    {"Shadow.Color.B", 0.3988, Enabled},
    {"ShadowVolumes.MinFactor_01", 1, Disabled},
    {"ShadowVolumes.FadeTime_01", 0.2, Disabled},
    // The falling star: hidden lines whose values the star still takes.
    {"FallingStar.Speed", -0.8, Disabled},
    {"FallingStar.TimeBetweenStarsMin", 10, Disabled},
    {"FallingStar.TimeBetweenStarsMax", 30, Disabled},
    {"FallingStar.AngleDispersionMin", 50, Disabled},
    {"FallingStar.AngleDispersionMax", 80, Disabled},
    // Flames.
    {"Flames.FPS_From", 20, Enabled},
    {"Flames.FPS_To", 30, Enabled},
};

} // namespace

// Loads the built-in text once and checks every row, then the one branch that must be missing, and
// finally requests each Disabled row to prove that a hidden line still hands its value to the
// code. The passes share one tree, so the requests in the last pass come after all flag checks in
// the first.
TEST(ShippedValues, EveryValueOfTheScenesFeaturesIsInTheFileAsItsLineSays)
{
    ::TuningControl::TuningControl tuning;
    // The ASSERT ends the test on a failed load, so none of the row checks runs against an empty
    // tree.
    ASSERT_TRUE(tuning.LoadFromResource()) << "the player's own load of its built-in text";
    // EXPECT failures let the loop go on to later rows, but the ASSERT_NE below returns from the
    // whole test, so one missing Enabled or Disabled line also skips the rows after it and the
    // second pass.
    for (const ShippedValue& row : kShippedValues) {
        // Adds the row's path to every failure reported inside this iteration; without it, all
        // rows would fail with the same message text.
        SCOPED_TRACE(row.path);
        // FindLeaf gives nullptr when the loaded text has no line at this path, which is the only
        // thing an Absent row tests.
        CLeaf* leaf = tuning.GetPathFinder().FindLeaf(row.path);
        if (row.line == Absent) {
            // The comparison is against nullptr alone; an Absent row carries no value or flag to
            // check.
            EXPECT_EQ(leaf, nullptr) << "the file leaves it to the code's default";
            continue;
        }
        // Stops the test before the two dereferences below if the line is missing.
        ASSERT_NE(leaf, nullptr) << "no line in the file";
        // IsDisabled is read before RequestFirstValue on the next line, so it sees the flag as the
        // load left it; an Enabled row fails on a disabled leaf, and a Disabled row fails on an
        // enabled one.
        EXPECT_EQ(leaf->IsDisabled(), row.line == Disabled);
        // Only the first value is compared, so for an array line only its first element is
        // checked; for example the row 0.79 is compared with static_cast<float>(0.79).
        EXPECT_FLOAT_EQ(leaf->RequestFirstValue().GetFloat(), static_cast<float>(row.value));
    }

    // Checks a whole branch at the root instead of a leaf: no line in the text may start with this
    // name, so that no branch of that name exists.
    EXPECT_EQ(tuning.GetRoot().FindBranch("EnvSpecMaterials"), nullptr)
        << "the polished materials' reflection strengths start at 0";

    // A disabled line is no comment: the program that asks gets its value, and the line is
    // then enabled.
    for (const ShippedValue& row : kShippedValues)
        if (row.line == Disabled) {
            // Traces this pass by path as well, because its failures would otherwise look the same
            // for every Disabled row.
            SCOPED_TRACE(row.path);
            // GetLiveValue is the request a feature makes; it must return the shipped number even
            // though the line was disabled when loaded.
            EXPECT_FLOAT_EQ(*tuning.GetLiveValue(row.path), static_cast<float>(row.value));
            // The leaf is looked up again after the request, so the flag it shows is the one that
            // GetLiveValue left.
            EXPECT_FALSE(tuning.GetPathFinder().FindLeaf(row.path)->IsDisabled());
        }
}
