// The water over a small square pond made in code, on the shared device: which size and blur
// keys each mode reads, the blur made only when its deciding key is above 0, the clip planes
// from "Water.ClipPlaneShift", and the projection zoom onto the water's screen rectangle.
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "GeomTestScene.h"
#include "ManualClock.h"
#include "SharedDeviceTest.h"
#include "ShallowWater.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr UINT kSize = 64;

class ShallowWaterTest : public SharedDeviceTest
{
protected:
    ShallowWaterTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
        m_pScene->AddBlankMaterial("Water");
        m_pWater = new GeomObject(GeomMessage("Water01", D3DXVECTOR3(0, 0, 2), {SquareMesh(4.0f, 0.0f, "Water")}),
                                  *m_pScene);
        m_pScene->AddObject(m_pWater);
        m_pRoot->AddChild(m_pWater);
        m_pRoot->Update();
    }
    void TearDown() override
    {
        m_pRoot.reset();
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    std::unique_ptr<ShallowWater> MakeWater(int mode, const std::string& values)
    {
        m_pTuning = std::make_unique<TuningControl::TuningControl>();
        m_pTuning->LoadFromText(values, TuningControl::SkipDisabled);
        auto water = std::make_unique<ShallowWater>(&m_Clock);
        water->m_nWaterMode = mode;
        water->m_pWaterObject = m_pWater;
        water->m_pSimpleWaterObject = m_pWater;
        water->m_Pond.m_strEffectFileName = "Japanesewater.fx";
        water->UpdateClipPlane();
        water->Init(m_pTuning.get(), "Water", 1);
        return water;
    }

    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
    GeomObject* m_pWater = nullptr;
    std::unique_ptr<TuningControl::TuningControl> m_pTuning;
    ManualClock m_Clock;
};

TEST_F(ShallowWaterTest, EachModeReadsItsOwnSizeAndBlurKeys)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* values;
        unsigned reflectionWidth;
        bool blur;
    };
    const Case cases[] = {
        {"mode 1 reads Low.Width and Smooth.Low.IterNum", 1,
         "Water.ReflectionTexture.Low.Width 64\nWater.ReflectionTexture.Hi.Width 128\n"
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.Low.IterNum 2\n",
         64, true},
        {"mode 2 reads Hi.Width and Smooth.IterNum", 2,
         "Water.ReflectionTexture.Low.Width 64\nWater.ReflectionTexture.Hi.Width 128\n"
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.Low.IterNum 2\n",
         128, false},
        {"the shipped values make no blur", 2,
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.IterNum 0\n", 512,
         false},
        {"TotalBlur above 0 makes one", 2,
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 0\nWater.ReflectionTexture.Smooth.TotalBlur 3\n", 512,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShallowWater> water = MakeWater(c.mode, c.values);
        EXPECT_EQ(water->m_nWaterMode, c.mode);
        EXPECT_EQ(water->GetReflectionWidth(), c.reflectionWidth);
        EXPECT_EQ(water->GetReflectionBlur() != nullptr, c.blur);
        EXPECT_TRUE(water->GetReflectionTarget().IsValid());
        EXPECT_TRUE(water->GetRefractionTarget().IsValid());
    }
}

TEST_F(ShallowWaterTest, ClipPlanesFollowTheShift)
{
    std::unique_ptr<ShallowWater> water = MakeWater(2, "Water.ClipPlaneShift 0\n");
    const D3DXPLANE surface = water->GetSurfacePlane();
    EXPECT_FLOAT_EQ(surface.c, 1.0f);
    EXPECT_FLOAT_EQ(surface.d, -2.0f) << "the water lies at z = 2";
    EXPECT_FLOAT_EQ(water->GetReflectionClipPlane().d, -2.0f) << "shift 0: on the surface";
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().c, -1.0f);
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().d, 2.0f) << "shift 0: on the surface, facing down";

    m_pTuning->NotifyEdited(0.5f, "Water.ClipPlaneShift");
    EXPECT_FLOAT_EQ(water->GetReflectionClipPlane().d, -1.5f) << "keeps what lies above z = 1.5";
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().d, 2.5f) << "keeps what lies below z = 2.5";
}

TEST_F(ShallowWaterTest, ProjectionZoomsOntoTheWatersScreenRectangle)
{
    std::unique_ptr<ShallowWater> water =
        MakeWater(2, "Water.UseTextureSpaceOptimization 1\nWater.ProjectionScale.X 0.9\n");
    Camera camera("Eye");
    camera.SetPosition(0.0f, -8.0f, 6.0f);
    camera.SetTargetPoint(0.0f, 0.0f, 2.0f);
    camera.SetUseTargetPoint(true);
    camera.SetAspect(1.0f);
    camera.UpdateViewMatrix();
    camera.UpdateProjection();
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    m_pWater->GetScreenExtents(&camera, &minX, &minY, &maxX, &maxY);
    water->RenderTextures(&camera);

    const float a = minX / kSize - 0.04f, b = maxX / kSize + 0.04f, c = minY / kSize - 0.04f, e = maxY / kSize + 0.04f;
    const D3DXVECTOR4 scale = water->m_Pond.GetProjectionScale();
    const D3DXVECTOR4 shift = water->m_Pond.GetProjectionShift();
    EXPECT_NEAR(scale.x, 1.0f / (b - a), 1e-4f);
    EXPECT_NEAR(scale.y, 1.0f / (e - c), 1e-4f);
    EXPECT_NEAR(shift.x, 1.0f - a - b, 1e-4f);
    EXPECT_NEAR(shift.y, 1.0f - c - e, 1e-4f);
    EXPECT_FALSE(m_pWater->IsVisible()) << "the scene does not draw the water object";

    m_pTuning->NotifyEdited(0.0f, "Water.UseTextureSpaceOptimization");
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionScale().x, 1.0f) << "switched off: back to 1 over the key's 0.9";
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionShift().x, 0.0f);
    *m_pTuning->GetLiveValue("Water.ProjectionScale.X") = 0.8f;
    m_pTuning->NotifyChanged("Water.ProjectionScale.X");
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionScale().x, 0.8f) << "the next key change applies again";
}

} // namespace
