// The bat flock on small scenes without a device: how many boids each quality makes and how
// their clones are named, the frame split into steps and the measured step, the wing speeds,
// the box keys, the area's tuning links ending with it, a missing template or speed, obstacles,
// and a long flight inside the box; the bat pass on the device.
#include "BoidArea.h"

#include "Engine/CylinderObstacle.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "PackQuad.h"
#include "SharedDeviceTest.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The flock's values as the program ships them.
const char* const kShippedValues = "Boids.AreaPosition.x 0\nBoids.AreaPosition.y -100\nBoids.AreaPosition.z 300\n"
                                   "Boids.AreaDimension.x 1000\nBoids.AreaDimension.y 800\n"
                                   "Boids.AreaDimension.z 100\n"
                                   "Boids.NumBoids_1 0\nBoids.NumBoids_2 5\nBoids.NumBoids_3 10\n"
                                   "Boids.NumBoids_4 15\nBoids.NumBoids_5 20\n"
                                   "Boids.WingWaveSpeed.Min 1.5\nBoids.WingWaveSpeed.Max 3\n"
                                   "Boids.SetUsageSmoothedUpdate 1\nBoids.MaxUpdateDelta 0.1\nBoids.MaxUpdates 5\n"
                                   "Boids.SetToAll.CenterOfMassFactor 1\nBoids.SetToAll.FlockSpeedFactor 3\n"
                                   "Boids.SetToAll.CollisionFactor 4\nBoids.SetToAll.CollisionCheckRadius 50\n"
                                   "Boids.SetToAll.AreaDimensionsFactor 4\nBoids.SetToAll.FlockDirectionFactor 4\n"
                                   "Boids.SetToAll.FlockDirectionCheckRadius 1000\n"
                                   "Boids.SetToAll.ZAxizMovementFactor 1\nBoids.SetToAll.ObstacleCheckDistance 100\n"
                                   "Boids.SetToAll.ObstacleCorrectionFactor 3\nBoids.SetToAll.Speed 80\n"
                                   "Boids.SetToAll.Scale 2\n"
                                   "Boids.Noise.Scale.x 0\nBoids.Noise.Scale.y 0\nBoids.Noise.Scale.z 0\n"
                                   "Boids.Noise.Frequency.x 0.1\nBoids.Noise.Frequency.y 0.1\n"
                                   "Boids.Noise.Frequency.z 0.1\nBoids.Roll.Strength 0\nBoids.Roll.MaxAngle 0\n";

// A clock that moves on by a fixed span each time it is read, standing for a step that costs it.
class SteppingClock : public CTimer
{
public:
    explicit SteppingClock(double span) : m_fSpan(span) {}
    double GetTime() override { return m_fTime += m_fSpan; }

private:
    double m_fSpan;
    double m_fTime = 0.0;
};

class BoidFlock : public ::testing::Test
{
protected:
    void SetUp() override { std::srand(11); }

    // The scene's template "Bird01" (no meshes), the values, then the area.
    BoidArea& Make(const std::string& values, int quality, const std::string& areaName = "",
                   CTimer* measuringTimer = nullptr)
    {
        if (!m_Scene.FindObject("Bird01", Object::TypeObject))
            m_Scene.AddObject(new GeomObject(std::string("Bird01")));
        EXPECT_TRUE(values.empty() || m_Tuning.LoadFromText(values, TuningControl::KeepDisabled));
        m_pArea = std::make_unique<BoidArea>(&m_Scene, &m_Tuning, quality, "Bird01", areaName, &m_Clock,
                                             measuringTimer ? measuringTimer : &m_Clock);
        return *m_pArea;
    }

    void Change(const std::string& path, float value)
    {
        *m_Tuning.GetLiveValue(path) = value;
        m_Tuning.NotifyChanged(path);
    }

    Scene m_Scene{nullptr};
    ::TuningControl::TuningControl m_Tuning;
    ManualClock m_Clock;
    std::unique_ptr<BoidArea> m_pArea;
};

TEST_F(BoidFlock, TheShippedValuesGiveTheNumberOfBoidsOfTheQuality)
{
    struct Row
    {
        int quality;
        unsigned boids;
    };
    for (const Row& row : {Row{0, 0}, Row{2, 10}, Row{4, 20}, Row{-1, 0}, Row{5, 0}}) {
        Scene scene(nullptr);
        scene.AddObject(new GeomObject(std::string("Bird01")));
        ::TuningControl::TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromText(kShippedValues, TuningControl::KeepDisabled));
        BoidArea area(&scene, &tuning, row.quality, "Bird01", "", &m_Clock, &m_Clock);
        EXPECT_EQ(area.GetNumBoids(), row.boids) << "quality " << row.quality;
    }
}

TEST_F(BoidFlock, ClonesAreVisibleBoidsNamedPastTakenNamesAndTheTemplateHides)
{
    m_Scene.AddObject(new GeomObject(std::string("Bird01_clone01")));
    BoidArea& area = Make("Boids.NumBoids_2 2\n", 1);
    ASSERT_EQ(area.GetNumBoids(), 2u);
    EXPECT_EQ(area.GetBoid(0)->GetGeometryObject()->GetName(), "Bird01_clone02");
    EXPECT_EQ(area.GetBoid(1)->GetGeometryObject()->GetName(), "Bird01_clone03");
    EXPECT_EQ(area.GetBoid(0)->GetSceneObject(), area.GetBoid(0)->GetGeometryObject());
    EXPECT_TRUE(area.GetBoid(1)->GetGeometryObject()->IsVisible());
    EXPECT_FALSE(m_Scene.FindGeomObject("Bird01")->IsVisible());
    EXPECT_EQ(area.GetBoid(2), nullptr);
}

TEST_F(BoidFlock, AFrameIsSplitIntoStepsOnlyWhenSmoothedAndLong)
{
    struct Row
    {
        const char* rule;
        float frame;
        bool smoothed;
        float delta;
        int updates;
        std::vector<float> steps;
    };
    const Row rows[] = {
        {"three whole steps and the rest", 0.35f, true, 0.1f, 5, {0.1f, 0.1f, 0.1f, 0.05f}},
        {"more than the most steps: that many equal steps", 0.7f, true, 0.1f, 5, {0.14f, 0.14f, 0.14f, 0.14f, 0.14f}},
        {"a frame equal to the delta is one step", 0.1f, true, 0.1f, 5, {0.1f}},
        {"without smoothing one step", 0.7f, false, 0.1f, 5, {0.7f}},
        {"a delta of 0 gives the most steps", 0.3f, true, 0.0f, 3, {0.1f, 0.1f, 0.1f}},
    };
    for (const Row& row : rows) {
        const std::vector<float> steps = BoidArea::SplitFrame(row.frame, row.smoothed, row.delta, row.updates);
        ASSERT_EQ(steps.size(), row.steps.size()) << row.rule;
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], row.steps[i], 1e-6f) << row.rule << ", step " << i;
    }
}

TEST_F(BoidFlock, TheMeasuredStepRaisesTheDeltaAndEveryDeltaChangeMeasuresAgain)
{
    SteppingClock measuring(0.08);
    BoidArea& area = Make(kShippedValues, 1, "", &measuring);
    EXPECT_FLOAT_EQ(area.GetMaximumUpdateDelta(), 0.1f);
    area.Update();
    EXPECT_NEAR(area.GetMaximumUpdateDelta(), 0.16f, 1e-6f) << "twice the measured 0.08 s";
    Change("Boids.MaxUpdateDelta", 0.5f);
    area.Update();
    EXPECT_FLOAT_EQ(area.GetMaximumUpdateDelta(), 0.5f) << "larger than twice the step";
    Change("Boids.MaxUpdates", 0.0f);
    EXPECT_EQ(area.GetMaximumUpdates(), 1);
}

// Every link of the area names it as its owner and goes with it; another link on one of its
// paths stays.
TEST_F(BoidFlock, NoLinkOfTheAreaOutlivesIt)
{
    float kept = 0.0f;
    m_Tuning.AddParameterLink("Boids.SetToAll.Speed", [&kept](float value) { kept = value; });
    Make(kShippedValues, 1, "East");
    ASSERT_GT(m_Tuning.GetLinkCount(), 1u);
    m_pArea.reset();
    ASSERT_EQ(m_Tuning.GetLinkCount(), 1u) << "a link of the area is left";
    Change("Boids.SetToAll.Speed", 5.0f);
    EXPECT_FLOAT_EQ(kept, 5.0f);
}

TEST_F(BoidFlock, TheWingSpeedsAreCorrectedWhileTheBoidsAreMadeAndStoredAsTheyAreWhenLinked)
{
    struct Row
    {
        const char* rule;
        float minimum, maximum;
        float correctedMinimum, correctedMaximum;
    };
    const Row rows[] = {{"a range in order stays", 1.5f, 3.0f, 1.5f, 3.0f},
                        {"a minimum above the maximum lifts the maximum", 5.0f, 3.0f, 5.0f, 5.01f},
                        {"a negative minimum becomes 0", -1.0f, 3.0f, 0.0f, 3.0f},
                        {"both negative", -2.0f, -1.0f, 0.0f, 0.01f}};
    for (const Row& row : rows) {
        float minimum = row.minimum, maximum = row.maximum;
        BoidArea::CorrectWingWaveSpeeds(&minimum, &maximum);
        EXPECT_FLOAT_EQ(minimum, row.correctedMinimum) << row.rule;
        EXPECT_FLOAT_EQ(maximum, row.correctedMaximum) << row.rule;
    }
    BoidArea& area = Make("Boids.WingWaveSpeed.Min 5\nBoids.WingWaveSpeed.Max 3\n", 0);
    EXPECT_EQ(area.GetWingWaveSpeedMin(), 5.0f);
    EXPECT_EQ(area.GetWingWaveSpeedMax(), 3.0f) << "the link stores the values unchanged";
}

TEST_F(BoidFlock, TheBoxKeysCarryTheAreaNameWhenThereIsOne)
{
    struct Row
    {
        const char* areaName;
        const char* positionKey;
        const char* dimensionKey;
    };
    const Row rows[] = {{"", "Boids.AreaPosition.y", "Boids.AreaDimension.z"},
                        {"Cave", "Boids.AreaPosition.Cave.y", "Boids.AreaDimension.Cave.z"}};
    for (const Row& row : rows) {
        Scene scene(nullptr);
        ::TuningControl::TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromText(std::string(row.positionKey) + " 7\n" + row.dimensionKey + " 9\n",
                                        TuningControl::KeepDisabled));
        BoidArea area(&scene, &tuning, 0, "Bird01", row.areaName, &m_Clock, &m_Clock);
        EXPECT_EQ(area.GetAreaPosition().y, 7.0f) << row.positionKey;
        EXPECT_EQ(area.GetAreaDimension().z, 9.0f) << row.dimensionKey;
        *tuning.GetLiveValue(row.positionKey) = 8.0f;
        tuning.NotifyChanged(row.positionKey);
        EXPECT_EQ(area.GetAreaPosition().y, 8.0f) << row.positionKey << " is linked";
    }
}

TEST_F(BoidFlock, AMissingTemplateIsLoggedAndLeavesTheAreaEmpty)
{
    LogWatch log;
    ASSERT_TRUE(m_Tuning.LoadFromText(kShippedValues, TuningControl::KeepDisabled));
    BoidArea area(&m_Scene, &m_Tuning, 4, "Bird02", "", &m_Clock, &m_Clock);
    EXPECT_TRUE(log.Contains("Error while generating boids. no bat instance with name 'Bird02'.\n")) << log.Text();
    EXPECT_EQ(area.GetNumBoids(), 0u);
    m_Clock.SetFrameTime(0.2f);
    area.Update();
    area.StartWingAnimations();
    Change("Boids.SetToAll.Speed", 10.0f);
    EXPECT_EQ(area.GetNumBoids(), 0u);
}

TEST_F(BoidFlock, WithoutASpeedValueTheFlockStaysStill)
{
    std::string values = kShippedValues;
    values.erase(values.find("Boids.SetToAll.Speed 80\n"), std::string("Boids.SetToAll.Speed 80\n").size());
    BoidArea& area = Make(values, 1);
    ASSERT_EQ(area.GetNumBoids(), 5u);
    std::vector<D3DXVECTOR3> before;
    for (unsigned i = 0; i < area.GetNumBoids(); ++i)
        before.push_back(area.GetBoid(i)->GetPosition());
    m_Clock.SetFrameTime(0.1f);
    for (int frame = 0; frame < 10; ++frame)
        area.Update();
    for (unsigned i = 0; i < area.GetNumBoids(); ++i)
        EXPECT_EQ(area.GetBoid(i)->GetPosition(), before[i]) << "boid " << i;
}

TEST_F(BoidFlock, ObstaclesAreAddedByNameAndAMissingOneIsLogged)
{
    BoidArea& area = Make(kShippedValues, 0);
    LogWatch log;
    area.AddCylinderObstacle("Tower");
    EXPECT_TRUE(log.Contains("Error trying to add null as cylinder obstacle. No object with name \"Tower\"\n"))
        << log.Text();
    EXPECT_EQ(area.GetNumObstacles(), 0u);
    EXPECT_EQ(area.GetObstacle(0), nullptr);
}

TEST_F(BoidFlock, WithTheShippedFactorsBoidsStartedInTheBoxStayNearIt)
{
    BoidArea& area = Make(kShippedValues, 4);
    ASSERT_EQ(area.GetNumBoids(), 20u);
    const D3DXVECTOR3 centre = area.GetAreaPosition();
    const D3DXVECTOR3 half = area.GetAreaDimension() * 0.5f;
    // A boid that left the flock would be thousands of units away after 100 s at 80 per second.
    const float margin = 250.0f;
    m_Clock.SetFrameTime(1.0f / 30.0f);
    float worst = 0.0f;
    for (int frame = 0; frame < 3000; ++frame) {
        if (frame % 100 == 0)
            m_Clock.SetFrameTime(frame % 200 == 0 ? 0.35f : 1.0f / 30.0f);
        area.Update();
        for (unsigned i = 0; i < area.GetNumBoids(); ++i) {
            const D3DXVECTOR3& p = area.GetBoid(i)->GetPosition();
            for (int axis = 0; axis < 3; ++axis) {
                const float outside =
                    std::fabs(static_cast<const float*>(p)[axis] - static_cast<const float*>(centre)[axis]) -
                    static_cast<const float*>(half)[axis];
                worst = std::max(worst, outside);
            }
        }
    }
    EXPECT_LT(worst, margin) << "the farthest a boid strayed outside the box";
}

class BatPass : public SharedDeviceTest
{
protected:
    BatPass() : SharedDeviceTest(64, 64) {}

    DWORD CachedState(D3DRENDERSTATETYPE state) { return Manager().GetRenderState(state); }

    ManualClock m_Clock;
    ::TuningControl::TuningControl m_Tuning;
};

TEST_F(BatPass, TheBatsAreTakenOverOnceAndDrawnBlendedWithTheStatesRestored)
{
    Scene scene(&Device());
    ASSERT_TRUE(scene.AddObject(new GeomObject(PackQuad("Bird01", D3DXVECTOR3(0, 0, 0), 2.0f), scene)));
    ASSERT_TRUE(m_Tuning.LoadFromText("Boids.NumBoids_1 2\n", TuningControl::KeepDisabled));
    BoidArea area(&scene, &m_Tuning, 0, "Bird01", "", &m_Clock, &m_Clock);
    ASSERT_EQ(area.GetNumBoids(), 2u);
    area.Update();

    Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Manager().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Manager().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    for (int frame = 0; frame < 2; ++frame) {
        Device().ClearRecords();
        area.RenderBats();
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 2u) << "frame " << frame;
        bool blended = false;
        for (const RecordingDevice::Record& record : Device().Records())
            blended = blended || (record.call == RecordingDevice::Call::SetRenderState &&
                                  record.type == D3DRS_ALPHABLENDENABLE && record.value == TRUE);
        EXPECT_TRUE(blended || frame > 0) << "blending on for the bats";
        EXPECT_EQ(CachedState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(CachedState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
        EXPECT_EQ(CachedState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    }
    ASSERT_EQ(area.GetDrawnBats().size(), 2u) << "taken over once";
    EXPECT_EQ(scene.FindGeomObject("Bird01_clone01"), nullptr) << "out of the scene's table";
    EXPECT_FALSE(area.GetDrawnBats()[1]->GetMesh(0)->UsesMaterial());
    EXPECT_EQ(area.GetSharedMaterial(), area.GetDrawnBats()[0]->GetMesh(0)->GetMaterial());
}

TEST_F(BatPass, WithoutBoidsNothingIsDrawnAndNoMaterialPassIsSet)
{
    Scene scene(&Device());
    BoidArea area(&scene, &m_Tuning, 4, "Bird01", "", &m_Clock, &m_Clock);
    Device().ClearRecords();
    area.RenderBats();
    EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(Count(RecordingDevice::Call::SetMaterial), 0u);
    EXPECT_EQ(area.GetSharedMaterial(), nullptr);
}

TEST_F(BatPass, ACylinderAroundAnObjectTurnsABoidHeadingPastIt)
{
    Scene scene(&Device());
    ASSERT_TRUE(scene.AddObject(new GeomObject(PackQuad("Tower", D3DXVECTOR3(0, 0, 0), 2.0f), scene)));
    scene.GetRoot()->Update();
    ASSERT_TRUE(m_Tuning.LoadFromText("Boids.AreaDimension.x 1000\nBoids.AreaDimension.y 1000\n"
                                      "Boids.AreaDimension.z 1000\n",
                                      TuningControl::KeepDisabled));
    BoidArea area(&scene, &m_Tuning, 0, "Bird01", "", &m_Clock, &m_Clock);
    area.AddCylinderObstacle("Tower");
    ASSERT_EQ(area.GetNumObstacles(), 1u);
    const CylinderObstacle* cylinder = dynamic_cast<CylinderObstacle*>(area.GetObstacle(0));
    ASSERT_NE(cylinder, nullptr);
    EXPECT_FLOAT_EQ(cylinder->GetHeight(), 2.0f) << "the box's z extent";

    ASSERT_TRUE(scene.AddObject(new GeomObject(std::string("Bat"))));
    Boid* boid = area.AddBoid("Bat", "Bat");
    ASSERT_NE(boid, nullptr);
    boid->SetCenterOfMassFactor(0.0f);
    boid->SetPosition(D3DXVECTOR3(-50, 5, 1));
    boid->SetDirection(D3DXVECTOR3(1, 0, 0));
    boid->Update(0.1f);
    EXPECT_GT(boid->GetDirection().y, 0.01f) << "turned away from the side the obstacle is on";

    boid->SetPosition(D3DXVECTOR3(-150, 5, 1));
    boid->SetDirection(D3DXVECTOR3(1, 0, 0));
    boid->Update(0.1f);
    EXPECT_EQ(boid->GetDirection().y, 0.0f) << "beyond the check distance";

    // Passing beside it: farther out than a third of the check distance the bat only turns
    // aside; closer in it is pushed away from the centre as well.
    boid->SetPosition(D3DXVECTOR3(-50, 0, 1));
    boid->SetDirection(D3DXVECTOR3(0, 1, 0));
    boid->Update(0.5f);
    const float turnedAside = boid->GetDirection().x;
    EXPECT_LT(turnedAside, -0.05f) << "turned aside, away from the tower";
    boid->SetPosition(D3DXVECTOR3(-20, 0, 1));
    boid->SetDirection(D3DXVECTOR3(0, 1, 0));
    boid->Update(0.5f);
    EXPECT_LT(boid->GetDirection().x, turnedAside - 0.1f) << "within a third: pushed away from the centre too";
}

} // namespace
