// The scene's creatures and swaying props on the kit's shared device, over the stand-in scene's
// main pack: the bat flock taken over once and drawn by the bat pass alone, the rope's and the
// boats' noise, and the skeletons rising once per approach of a camera moved on a stepped clock,
// with their heads turning to it.
#include "RecordingSceneApp.h"

#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application with the creatures' real steps and the flock deleted before the scene.
class CreaturesApp : public RecordingSceneApp
{
public:
    ~CreaturesApp() override { m_pBoidArea.reset(); }

    void RealInitBoids() { COstrevaneApp::InitBoids(); }
    void RealUpdateBoids() { COstrevaneApp::UpdateBoids(); }
    void RealRenderBats() { COstrevaneApp::RenderBats(); }
    void RealInitRope() { COstrevaneApp::InitRope(); }
    void RealAddNoiseModifiers(GeomObject* object) { COstrevaneApp::AddNoiseModifiers(object, "Boat"); }
    void RealInitSkeletons() { COstrevaneApp::InitSkeletons(); }
    void RealUpdateSkeletons() { COstrevaneApp::UpdateSkeletons(); }

    using COstrevaneApp::m_bBatsTakenOver;
    using COstrevaneApp::m_GraphicsQuality;
    using COstrevaneApp::m_HeadModifiers;
    using COstrevaneApp::m_NoiseRotations;
    using COstrevaneApp::m_NoiseTranslations;
    using COstrevaneApp::m_pBoidArea;
    using COstrevaneApp::m_RopeNoise;
    using COstrevaneApp::m_Skeletons;
};

class Creatures : public SharedDeviceTest
{
protected:
    Creatures() : SharedDeviceTest(256, 256)
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder.SetPath(std::string(folder) + "\\flock");
        Storage::GetMainStorage()->AddStorage(&m_Folder, true);
    }
    ~Creatures() override { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }

    // The application over the stand-in scene, without the objects named.
    std::unique_ptr<CreaturesApp> MakeApp(const std::vector<std::string>& without = {})
    {
        std::srand(5);
        auto app = std::make_unique<CreaturesApp>();
        app->m_pd3dDevice = &Device();
        app->m_pMainScene = new Scene(&Device());
        EXPECT_TRUE(app->m_pMainScene->LoadScene("Flock.SSS", nullptr));
        for (const std::string& name : without)
            app->m_pMainScene->RemoveObject(app->m_pMainScene->FindGeomObject(name));
        return app;
    }

    Storage::CDiskStorage m_Folder;
};

TEST_F(Creatures, TheBatsAreTakenOverOnceAndDrawnBlendedByTheBatPassAlone)
{
    auto app = MakeApp();
    app->m_GraphicsQuality = 4;
    app->RealInitBoids();
    BoidArea& area = *app->m_pBoidArea;
    ASSERT_GT(area.GetNumBoids(), 0u);
    const std::string firstBat = area.GetBoid(0)->GetGeometryObject()->GetName();
    ASSERT_NE(app->m_pMainScene->FindGeomObject(firstBat), nullptr);

    DeviceStateManager& states = DeviceStateManager::Instance();
    const DWORD blendBefore = states.GetRenderState(D3DRS_ALPHABLENDENABLE);
    const DWORD destBefore = states.GetRenderState(D3DRS_DESTBLEND);
    Real()->BeginScene();
    app->RealRenderBats();
    Real()->EndScene();
    EXPECT_TRUE(app->m_bBatsTakenOver);
    EXPECT_EQ(area.GetDrawnBats().size(), area.GetNumBoids());
    EXPECT_EQ(app->m_pMainScene->FindGeomObject(firstBat), nullptr) << "the scene pass no longer draws the bats";
    EXPECT_GT(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(states.GetRenderState(D3DRS_ALPHABLENDENABLE), blendBefore);
    EXPECT_EQ(states.GetRenderState(D3DRS_DESTBLEND), destBefore);

    Real()->BeginScene();
    app->RealRenderBats();
    Real()->EndScene();
    EXPECT_EQ(area.GetDrawnBats().size(), area.GetNumBoids()) << "taken over once";
}

// The stand-in's bat seen from above over white, drawn by the bat pass alone: its body and the
// wings' leading edges and fingers are opaque and dark, the membrane between them lets half the
// background through, and the scallops of the trailing edges let all of it through.
TEST_F(Creatures, TheBatPassBlendsTheBatsBodyAndWingsByTheirAlpha)
{
    auto app = MakeApp();
    app->m_GraphicsQuality = 4;
    app->RealInitBoids();
    BoidArea& area = *app->m_pBoidArea;
    ASSERT_GT(area.GetNumBoids(), 0u);
    // The first bat at the origin with its back (+Z) to the camera on -Y; the others far behind it.
    D3DXMATRIX facing, away;
    D3DXMatrixRotationX(&facing, D3DX_PI / 2);
    D3DXMatrixTranslation(&away, 0, -1000, 0);
    for (std::size_t i = 0; i < area.GetNumBoids(); ++i)
        area.GetBoid(static_cast<unsigned>(i))->GetGeometryObject()->SetWorldMatrix(i == 0 ? facing : away);
    Camera camera(std::string("BatCamera"));
    camera.SetFov(0.8f);
    camera.SetAspect(1.0f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(50.0f);
    camera.UpdateProjection();
    PlaceLookingAt(camera, D3DXVECTOR3(0.0f, -2.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    camera.Apply();

    Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    Real()->BeginScene();
    app->RealRenderBats();
    Real()->EndScene();
    Manager().SetRenderState(D3DRS_LIGHTING, TRUE);

    // The back buffer read once (a read per pixel copies the whole buffer each time).
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(backBuffer);
    backBuffer->Release();
    ASSERT_EQ(pixels.size(), 256u * 256u);
    const auto green = [&pixels](UINT x, UINT y) { return static_cast<int>((pixels[y * 256 + x] >> 8) & 0xFF); };
    unsigned opaque = 0, half = 0, clear = 0;
    for (UINT y = 0; y < 256; ++y)
        for (UINT x = 0; x < 256; ++x) {
            opaque += green(x, y) < 40;
            half += green(x, y) >= 100 && green(x, y) <= 160;
            clear += green(x, y) == 255;
        }
    const int centre = green(128, 128);
    EXPECT_LT(centre, 40) << "the body is opaque";
    EXPECT_GT(opaque, 100u) << "body, leading edges and fingers";
    EXPECT_GT(half, 1000u) << "the membrane, drawn once over the background";
    EXPECT_GT(half, opaque) << "the membrane is most of the wing";
    EXPECT_GT(clear, 256u * 256u / 2) << "around the bat and in its scallops the background stays";
}

TEST_F(Creatures, WithoutTheTemplateBatTheFlockIsEmptyAndThePassSetsNoMaterial)
{
    auto app = MakeApp({"Bird01"});
    app->m_GraphicsQuality = 4;
    LogWatch log;
    app->RealInitBoids();
    EXPECT_EQ(app->m_pBoidArea->GetNumBoids(), 0u);
    EXPECT_FALSE(log.Text().empty());
    Device().ClearRecords();
    Real()->BeginScene();
    app->RealRenderBats();
    Real()->EndScene();
    EXPECT_EQ(app->m_pBoidArea->GetSharedMaterial(), nullptr);
    EXPECT_EQ(Count(RecordingDevice::Call::SetPixelShader), 0u);
    EXPECT_EQ(Count(RecordingDevice::Call::SetTexture), 0u);
    EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
}

TEST_F(Creatures, TheFlocksBoxIsDrawnOnlyWhileItsSwitchIsAboveZero)
{
    auto app = MakeApp();
    app->RealInitBoids();
    const struct
    {
        float value;
        UINT vertices;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        *app->m_Tuning.GetLiveValue("Boids.RenderAreaBoundingBox") = c.value;
        CDebugInfo::GetInstance().ClearFrame();
        app->RealUpdateBoids();
        EXPECT_EQ(CDebugInfo::GetInstance().GetLines().GetVertexCount(), c.vertices) << "twelve edges or none";
    }
    CDebugInfo::GetInstance().ClearFrame();
}

TEST_F(Creatures, TheRopeSwaysAboutOneAxisWithANewPhaseAtEveryChange)
{
    {
        auto app = MakeApp({"Rope02"});
        LogWatch log;
        app->RealInitRope();
        EXPECT_TRUE(log.Contains("FAILED to find geomobject Rope02 in scene"));
        EXPECT_FALSE(app->m_Tuning.HasParameter("RopeRotation.Strength"));
        EXPECT_FALSE(app->m_Tuning.HasParameter("RopeRotation.Speed"));
    }
    auto app = MakeApp();
    GeomObject* rope = app->m_pMainScene->FindGeomObject("Rope02");
    const int modifiers = rope->GetModifierCount();
    app->RealInitRope();
    ASSERT_EQ(rope->GetModifierCount(), modifiers + 1);
    EXPECT_EQ(rope->GetModifier(modifiers), &app->m_RopeNoise);
    EXPECT_EQ(app->m_RopeNoise.GetStrength(), D3DXVECTOR3(0.1f, 0.0f, 0.0f));

    float phase = app->m_RopeNoise.GetPhase().x;
    for (const char* path : {"RopeRotation.Strength", "RopeRotation.Speed", "RopeRotation.Strength"}) {
        SCOPED_TRACE(path);
        *app->m_Tuning.GetLiveValue(path) = 0.0f;
        app->m_Tuning.NotifyChanged(path);
        const float next = app->m_RopeNoise.GetPhase().x;
        EXPECT_NE(next, phase);
        EXPECT_GE(next, -1000.0f);
        EXPECT_LE(next, 1000.0f);
        phase = next;
    }

    // Strength 0: the rope hangs still, frame after frame.
    app->m_pMainScene->Update();
    const D3DXMATRIX still = rope->GetWorldMatrix();
    for (int frame = 0; frame < 3; ++frame) {
        app->m_pMainScene->Update();
        EXPECT_EQ(rope->GetWorldMatrix(), still) << "frame " << frame;
    }
}

TEST_F(Creatures, BoatsSetUpInARowMoveOutOfStep)
{
    auto app = MakeApp();
    std::vector<std::unique_ptr<GeomObject>> boats;
    for (int i = 0; i < 3; ++i) {
        boats.push_back(std::make_unique<GeomObject>("Boat0" + std::to_string(i + 1)));
        app->RealAddNoiseModifiers(boats.back().get());
        ASSERT_EQ(boats.back()->GetModifierCount(), 2);
        EXPECT_EQ(boats.back()->GetModifier(0), app->m_NoiseRotations[i].get());
        EXPECT_EQ(boats.back()->GetModifier(1), app->m_NoiseTranslations[i].get());
    }
    const float low[3] = {0.0f, 10000.0f, 20000.0f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (float phase : {app->m_NoiseRotations[i]->GetPhase().x, app->m_NoiseTranslations[i]->GetPhase().x}) {
            EXPECT_GE(phase, low[i]);
            EXPECT_LE(phase, low[i] + 9000.0f);
        }
    }
    for (const char* group : {"Rotation.Strength.", "Rotation.Frequency.", "Translation.Strength.",
                              "Translation.Frequency."})
        for (const char* axis : {"x", "y", "z"})
            EXPECT_TRUE(app->m_Tuning.HasParameter(std::string("Boat.Noise.") + group + axis)) << group << axis;

    *app->m_Tuning.GetLiveValue("Boat.Noise.Rotation.Strength.y") = 0.25f;
    app->m_Tuning.NotifyChanged("Boat.Noise.Rotation.Strength.y");
    EXPECT_FLOAT_EQ(app->m_NoiseRotations[2]->GetStrength().y, 0.25f);
}

class Skeletons : public Creatures
{
protected:
    // The application with its skeletons set up, every animation on the test's clock and the
    // scene seen from the test's camera.
    std::unique_ptr<CreaturesApp> MakeSkeletons(const std::vector<std::string>& without = {})
    {
        auto app = MakeApp(without);
        app->RealInitSkeletons();
        app->m_pMainScene->ForEachObjectMatching(".*", [this](Object* object) {
            if (object)
                object->SetAnimationClock(&m_Clock);
        });
        m_pSceneCamera = app->m_pMainScene->GetCamera();
        app->m_pMainScene->SetCamera(&m_Camera);
        return app;
    }

    void Restore(CreaturesApp& app) { app.m_pMainScene->SetCamera(m_pSceneCamera); }

    // One frame of dt seconds: the clock, the scene's update, then the skeleton step.
    void Frame(CreaturesApp& app, double dt)
    {
        m_Clock.Advance(dt);
        app.m_pMainScene->Update();
        app.RealUpdateSkeletons();
    }

    // The camera at that distance from the rig, straight above it.
    void PlaceCamera(Object* rig, float distance)
    {
        const D3DXVECTOR3& at = *rig->GetPosition();
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, at.x, at.y, at.z + distance);
        m_Camera.SetWorldMatrix(place);
    }

    // The scenes publish their camera process-wide, so the test's camera outlives every test.
    static Camera& TestCamera()
    {
        static Camera camera{std::string("TestCamera")};
        return camera;
    }

    ManualClock m_Clock;
    Camera& m_Camera = TestCamera();
    Camera* m_pSceneCamera = nullptr;
};

TEST_F(Skeletons, TheRiseIsPlayedOncePerApproachAndTheIdleLoopOtherwise)
{
    const double idleLoop = 80.0 / 30.0 + 0.1;
    auto app = MakeSkeletons();
    ASSERT_EQ(app->m_Skeletons.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(app->m_Skeletons[i].triggerDistance, 5000.0f) << i;
    auto& skeleton = app->m_Skeletons[0];
    skeleton.triggerDistance = 10.0f;
    Object* rig = skeleton.rig;
    ASSERT_EQ(rig->GetName(), "Skeleton01_metarig");

    // Far away: the idle loop, replayed when it ends.
    PlaceCamera(rig, 100.0f);
    Frame(*app, 0.0);
    EXPECT_FALSE(skeleton.triggered);
    EXPECT_TRUE(rig->IsAnimationPlaying(true));
    Frame(*app, idleLoop);
    EXPECT_FALSE(skeleton.triggered);
    EXPECT_TRUE(rig->IsAnimationPlaying(true)) << "the idle loop replays";

    // Exactly at the trigger distance (the armature stands still while idle): idle again.
    PlaceCamera(rig, 10.0f);
    const D3DXVECTOR3 offset = *m_Camera.GetPosition() - *rig->GetPosition();
    skeleton.triggerDistance = D3DXVec3Length(&offset);
    Frame(*app, idleLoop);
    EXPECT_FALSE(skeleton.triggered);
    EXPECT_TRUE(rig->IsAnimationPlaying(true));
    skeleton.triggerDistance = 10.0f;

    // Nearer: the rise; nothing starts while it plays, whatever the camera does.
    PlaceCamera(rig, 5.0f);
    Frame(*app, idleLoop);
    EXPECT_TRUE(skeleton.triggered);
    EXPECT_TRUE(rig->IsAnimationPlaying(true));
    PlaceCamera(rig, 100.0f);
    Frame(*app, 1.0);
    EXPECT_TRUE(skeleton.triggered) << "the rise plays on";

    // Staying near after the rise: the idle loop, no second rise.
    PlaceCamera(rig, 5.0f);
    Frame(*app, 2.0);
    EXPECT_TRUE(skeleton.triggered);
    Frame(*app, idleLoop);
    EXPECT_TRUE(skeleton.triggered);

    // Leaving re-arms it; returning rises again. (Each loop gets a frame of its own length: an
    // animation timer that reads the same time twice in a row is not evaluated again.)
    PlaceCamera(rig, 100.0f);
    Frame(*app, idleLoop + 0.05);
    EXPECT_FALSE(skeleton.triggered);
    PlaceCamera(rig, 5.0f);
    Frame(*app, idleLoop + 0.1);
    EXPECT_TRUE(skeleton.triggered);
    Restore(*app);
}

TEST_F(Skeletons, TheThirdSkeletonsStoneRisesWithIt)
{
    auto app = MakeSkeletons();
    ASSERT_EQ(app->m_Skeletons.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(app->m_Skeletons[i].companion != nullptr, i == 2) << i;
    Object* stone = app->m_Skeletons[2].companion;
    EXPECT_EQ(stone->GetName(), "Tombstone004");
    app->m_Skeletons[2].triggerDistance = 10.0f;
    PlaceCamera(app->m_Skeletons[2].rig, 5.0f);
    Frame(*app, 0.0);
    EXPECT_TRUE(app->m_Skeletons[2].triggered);
    EXPECT_TRUE(stone->IsAnimationPlaying(false));
    Restore(*app);
}

TEST_F(Skeletons, AMissingArmatureLeavesNoRecordAndEachHandlerItsOwnSkeleton)
{
    auto app = MakeSkeletons({"Skeleton02_metarig"});
    ASSERT_EQ(app->m_Skeletons.size(), 4u);
    EXPECT_EQ(app->m_Skeletons[1].rig->GetName(), "Skeleton03_metarig");
    EXPECT_FALSE(app->m_Tuning.HasParameter("Skeletons.Skeleton02.TrigDistance"));
    *app->m_Tuning.GetLiveValue("Skeletons.Skeleton03.TrigDistance") = 7.0f;
    app->m_Tuning.NotifyChanged("Skeletons.Skeleton03.TrigDistance");
    EXPECT_FLOAT_EQ(app->m_Skeletons[1].triggerDistance, 7.0f);
    EXPECT_FLOAT_EQ(app->m_Skeletons[2].triggerDistance, 5000.0f);
    *app->m_Tuning.GetLiveValue("Skeletons.Skeleton05.TrigDistance") = 9.0f;
    app->m_Tuning.NotifyChanged("Skeletons.Skeleton05.TrigDistance");
    EXPECT_FLOAT_EQ(app->m_Skeletons[3].triggerDistance, 9.0f) << "the fifth skeleton's record is the fourth";
    EXPECT_EQ(app->m_HeadModifiers.size(), 5u) << "the heads are set up all the same";
    Restore(*app);
}

TEST_F(Skeletons, TheHeadsTurnToTheCameraUnderSkeletonHeads)
{
    auto app = MakeSkeletons();
    ASSERT_EQ(app->m_HeadModifiers.size(), 5u);
    GeomObject* head = app->m_pMainScene->FindGeomObject("Unit_skeleton01_Head");
    ASSERT_NE(head, nullptr);
    ASSERT_GT(head->GetModifierCount(), 0);
    EXPECT_EQ(head->GetModifier(head->GetModifierCount() - 1), app->m_HeadModifiers[0].get());
    for (const char* key : {".CameraDistance", ".AngleSpeed", ".ViewAngle", ".LookSeveralTimes"})
        EXPECT_TRUE(app->m_Tuning.HasParameter(std::string("SkeletonHeads") + key)) << key;
    EXPECT_FLOAT_EQ(app->m_HeadModifiers[0]->GetCameraDistance(), 5000.0f);
    Restore(*app);
}

} // namespace
