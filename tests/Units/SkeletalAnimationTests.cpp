// The animation controller's mesh and skeletal animations on the generator's character pack,
// loaded into a scene on the scene tests' device and stepped on the testing-mode frame clock:
// "Flag" has three mesh frames over two seconds, "Body" is skinned by the skeleton "Hips" with
// its child "Head", both with 61 matrix frames at 1/30 s.
#include "AnimationController.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "LogWatch.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bit-for-bit comparison, so any change in a matrix, however small, counts as different.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class PackAnimationTest : public ::testing::Test
{
protected:
    // Debug time is enabled before the clock is fetched, and the clock is reset to speed 0.1 and
    // time 0 so that every test starts from the same frame clock.
    void SetUp() override
    {
        EnableDebugTime();
        m_pClock = GetGlobalTimer();
        m_pClock->SetSpeed(0.1f);
        m_pClock->SetTime(0.0f);
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        ASSERT_TRUE(m_pScene->LoadScene("Units.sss", nullptr));
        m_pFlag = m_pScene->FindGeomObject("Flag");
        m_pBody = m_pScene->FindGeomObject("Body");
        m_pHips = m_pScene->FindGeomObject("Hips");
        m_pHead = m_pScene->FindGeomObject("Head");
        // All four objects must be found before a controller is made, since every test refers to
        // them.
        ASSERT_TRUE(m_pFlag && m_pBody && m_pHips && m_pHead);
        m_pController.reset(new AnimationController());
    }
    // The controller goes first: destroying it detaches its modifier from Body, which must still
    // exist at that point.
    void TearDown() override
    {
        m_pController.reset();
        m_pScene.reset();
    }

    // Steps the frame clock n frames of 0.1 s, updating the scene's tree each frame.
    void Frames(int n)
    {
        // Clock first, then the tree, so each frame's update sees the new time.
        for (int i = 0; i < n; ++i) {
            m_pClock->Update();
            m_pScene->GetRoot()->Update();
        }
    }

    CTimer* m_pClock = nullptr;
    std::unique_ptr<Scene> m_pScene;
    GeomObject* m_pFlag = nullptr;
    GeomObject* m_pBody = nullptr;
    GeomObject* m_pHips = nullptr;
    GeomObject* m_pHead = nullptr;
    std::unique_ptr<AnimationController> m_pController;
};

// Frames 0 to 60 of the Flag last 2 s. Five frames of 0.1 s reach 0.5 s, 0.25 of the length; at
// speed 2 five more frames add 1.0 s, reaching 1.5 s, or 0.75.
TEST_F(PackAnimationTest, AMeshAnimationPlaysStopsAndChangesSpeedOnTheMeshTrack)
{
    m_pController->AddMeshAnimation("Wave", m_pFlag, 0, 60);
    EXPECT_FLOAT_EQ(m_pController->GetAnimationLength("Wave"), 2.0f);
    ASSERT_TRUE(m_pController->Start(0.0f, "Wave", -1, true, false));
    EXPECT_TRUE(m_pController->IsAnimationStarted("Wave"));
    EXPECT_FALSE(m_pHips->IsAnimationPlaying(false)) << "mesh frames only";
    Frames(5);
    EXPECT_NEAR(m_pController->GetAnimationProgress("Wave"), 0.25f, 1e-4f);
    m_pController->SetAnimationSpeed("Wave", 2.0f);
    Frames(5);
    EXPECT_NEAR(m_pController->GetAnimationProgress("Wave"), 0.75f, 1e-4f) << "the running track at speed 2";
    m_pController->Stop("Wave");
    Frames(5);
    EXPECT_NEAR(m_pController->GetAnimationProgress("Wave"), 0.75f, 1e-4f) << "stopped where it was";
    EXPECT_TRUE(m_pController->IsAnimationStarted("Wave")) << "a stopped track keeps its place, still playing";
}

TEST_F(PackAnimationTest, AMeshAnimationCannotStartBlendedYetBecomesCurrent)
{
    m_pController->AddMatrixAnimation("Walk", m_pHips, 0, 60);
    m_pController->AddMeshAnimation("Wave", m_pFlag, 0, 60);
    // Hips is set playing directly, outside the controller, so Walk can count as started only
    // through the object's own state.
    m_pHips->PlayAnimation(0, 2000, 0.0f, 1.0f, -1, true, false);
    EXPECT_FALSE(m_pController->IsAnimationStarted("Walk")) << "nothing started through the controller yet";
    const LogWatch log;
    // A mesh animation refuses blending and logs its error, yet the controller still records Wave
    // as current without playing the Flag's mesh track.
    EXPECT_FALSE(m_pController->StartBlended(0.5f, "Wave", -1, 0.0f, true, false));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Error at function AnimationController::StartBlended "
                                                       "impossible to start mesh animation with blending."});
    EXPECT_EQ(m_pController->GetCurrentAnimation(), m_pController->FindAnimation("Wave"));
    EXPECT_FALSE(m_pFlag->GetMeshTrack().IsPlaying());
    EXPECT_TRUE(m_pController->IsAnimationStarted("Walk")) << "the controller counts as started";
}

TEST_F(PackAnimationTest, SkeletalAnimationsShareOneBindingPerGeometryObject)
{
    // Body is hidden first, to show that setting up the binding makes it visible again.
    m_pBody->SetVisible(false, false);
    const LogWatch log;
    // Walk and Run share Body's binding; Fly names no geometry object and Swim no skeleton, so
    // each logs its error and is left out.
    m_pController->AddSkeletalAnimation("Walk", 0, 60, m_pScene.get(), "Hips", "Body");
    m_pController->AddSkeletalAnimation("Run", 30, 60, m_pScene.get(), "Hips", "Body");
    m_pController->AddSkeletalAnimation("Fly", 0, 60, m_pScene.get(), "Hips", "Nobody");
    m_pController->AddSkeletalAnimation("Swim", 0, 60, m_pScene.get(), "Tail", "Body");
    std::vector<std::string> adding;
    for (const std::string& message : log.Messages())
        if (message.find("adding animation") != std::string::npos)
            adding.push_back(message);
    EXPECT_EQ(adding, (std::vector<std::string>{"Error while adding animation no GeomObject with name \"Nobody\"",
                                                "Error while adding animation no object with name \"Tail\""}));
    ASSERT_EQ(m_pController->GetBindings().size(), 1u);
    const AnimationController::SkeletalBinding& binding = *m_pController->GetBindings()[0];
    EXPECT_EQ(binding.name, "Body");
    EXPECT_EQ(binding.object, m_pBody);
    ASSERT_EQ(m_pBody->GetModifierCount(), 1);
    EXPECT_EQ(m_pBody->GetModifier(0), binding.modifier.get());
    EXPECT_TRUE(binding.modifier->IsSetUp()) << "the skin took its pose once";
    // The palette lists the skeleton root first, then its child.
    EXPECT_EQ(binding.modifier->GetPaletteBone(0), m_pHips);
    EXPECT_EQ(binding.modifier->GetPaletteBone(1), m_pHead);
    EXPECT_TRUE(m_pBody->IsVisible());
    ASSERT_NE(m_pController->FindAnimation("Run"), nullptr);
    EXPECT_EQ(m_pController->FindAnimation("Run")->object, m_pHips);
    EXPECT_EQ(m_pController->FindAnimation("Run")->kind, SkeletalAnimation);
    EXPECT_EQ(m_pController->FindAnimation("Fly"), nullptr);
    EXPECT_EQ(m_pController->FindAnimation("Swim"), nullptr);

    m_pController.reset();
    EXPECT_EQ(m_pBody->GetModifierCount(), 0) << "the controller's end detaches its modifier";
}

TEST_F(PackAnimationTest, AHardwareSkinnedObjectGetsNoSoftwareSkinning)
{
    // With hardware skinning on, no binding or modifier is made, but the animation itself is still
    // added.
    m_pBody->SetEnableHardwareSkinning(true);
    m_pController->AddSkeletalAnimation("Walk", 0, 60, m_pScene.get(), "Hips", "Body");
    EXPECT_TRUE(m_pController->GetBindings().empty());
    EXPECT_EQ(m_pBody->GetModifierCount(), 0);
    EXPECT_NE(m_pController->FindAnimation("Walk"), nullptr) << "the skeleton still plays";
}

TEST_F(PackAnimationTest, EndlessSkeletalPlaybackRunsUntilStopWhichKeepsTheBones)
{
    m_pController->AddSkeletalAnimation("Walk", 0, 60, m_pScene.get(), "Hips", "Body");
    // 61 frames at 1/30 s last 2 s; 45 frames of 0.1 s reach 4.5 s, two whole cycles and 0.5 s,
    // which is 0.25 of the length and frame 15.
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", -1, true, false));
    Frames(45);
    EXPECT_TRUE(m_pController->IsAnimationStarted("Walk")) << "past two whole cycles";
    EXPECT_NEAR(m_pController->GetAnimationProgress("Walk"), 0.25f, 1e-3f);
    EXPECT_NEAR(m_pHips->GetWorldMatrix()._41, 1.5f, 1e-3f) << "frame 15 of the walk";

    const SkeletalAnimationModifierSSE& modifier = *m_pController->GetBindings()[0]->modifier;
    // A copy of the head's palette entry, compared after one more frame.
    const D3DXMATRIX palette = modifier.GetPaletteMatrix(1);
    Frames(1);
    EXPECT_FALSE(SameMatrix(modifier.GetPaletteMatrix(1), palette)) << "the skin follows the head";

    // The frame after Stop takes the stopped pose; the next 20 frames must leave both world
    // matrices exactly as they are.
    m_pController->Stop("Walk");
    Frames(1);
    const D3DXMATRIX hips = m_pHips->GetWorldMatrix();
    const D3DXMATRIX head = m_pHead->GetWorldMatrix();
    Frames(20);
    EXPECT_TRUE(SameMatrix(m_pHips->GetWorldMatrix(), hips));
    EXPECT_TRUE(SameMatrix(m_pHead->GetWorldMatrix(), head)) << "the child's pose stays too";
}

TEST_F(PackAnimationTest, InactiveSkinningLeavesThePaletteAlone)
{
    m_pController->AddSkeletalAnimation("Walk", 0, 60, m_pScene.get(), "Hips", "Body");
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", -1, true, false));
    Frames(2);
    const SkeletalAnimationModifierSSE& modifier = *m_pController->GetBindings()[0]->modifier;
    m_pController->SetSkinningActive(false);
    // The snapshot is taken after switching off, so it holds the palette of the last active frame.
    const D3DXMATRIX palette = modifier.GetPaletteMatrix(0);
    Frames(3);
    EXPECT_TRUE(SameMatrix(modifier.GetPaletteMatrix(0), palette)) << "switched off";
    m_pController->SetSkinningActive(true);
    Frames(1);
    EXPECT_FALSE(SameMatrix(modifier.GetPaletteMatrix(0), palette)) << "switched on again";
}

} // namespace
