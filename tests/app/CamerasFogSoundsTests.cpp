// The scene's cameras, fog, fog and rotation objects and the audio fade-in, run for real on the
// kit's shared device over small scenes made in the test: the director's camera groups and
// forbidden moves, the aspect table, the rocking and the clip planes, the fog record and its
// frame, the fog-free snow backdrops and the spin speeds, and the fade's values by time.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "MusicPlayer.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording application with this feature's own steps running for real.
class FeatureApp : public RecordingSceneApp
{
public:
    // Each override sends the step to COstrevaneApp's own version, past whatever RecordingSceneApp
    // puts in its place, so these steps run for real while the rest of the application stays as
    // RecordingSceneApp makes it.
    void InitCameras() override { COstrevaneApp::InitCameras(); }
    void UpdateCamera() override { COstrevaneApp::UpdateCamera(); }
    void InitFog() override { COstrevaneApp::InitFog(); }
    void InitFogObjects() override { COstrevaneApp::InitFogObjects(); }
    void UpdateRotationObjects() override { COstrevaneApp::UpdateRotationObjects(); }
    HRESULT FadeInAudio() override { return COstrevaneApp::FadeInAudio(); }
    void StartAmbientSoundOnce() override { COstrevaneApp::StartAmbientSoundOnce(); }
    void ApplySoundTuning() override { COstrevaneApp::ApplySoundTuning(); }
    // Camera-change notices are only counted here, so a test can check how many times UpdateCamera
    // reported a new scene camera without the scripts reacting.
    void NotifyCameraChanged() override { ++cameraNotices; }

    // Starts at zero for each application; only NotifyCameraChanged raises it, and the
    // using-declarations below lift protected members so the tests can read and set them.
    int cameraNotices = 0;
    using CD3DApplication::m_fFadeLevel;
    using COstrevaneApp::m_CameraDirector;
    using COstrevaneApp::m_CameraRotationNoise;
    using COstrevaneApp::m_CameraTranslationNoise;
    using COstrevaneApp::m_pAmbientSound;
    using COstrevaneApp::m_pDogSound;
    using COstrevaneApp::m_RotationObjects;
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_AspectRatio;
};

// Every test builds its own application over the fixture's shared device, so no scene or setting
// carries from one test to the next.
class CamerasFogSounds : public SharedDeviceTest
{
protected:
    CamerasFogSounds() : SharedDeviceTest(256, 256) {}

    // An application over an empty main scene, sounds and music off.
    std::unique_ptr<FeatureApp> MakeApp()
    {
        auto app = std::make_unique<FeatureApp>();
        // Defaults first, so the two settings below override them rather than being overwritten.
        app->SetDefaultSettings();
        // With both switched off, steps such as InitSounds and FadeInAudio run without creating
        // sounds or music.
        app->SetIntSetting("DisableSound", 1);
        app->SetIntSetting("DisableMusic", 1);
        app->m_pd3dDevice = &Device();
        app->m_pMainScene = new Scene(&Device());
        // A 16:9 ratio unless a test sets its own before the camera or aspect steps read it.
        app->m_AspectRatio = 16.0f / 9.0f;
        return app;
    }

    static Camera* AddCamera(FeatureApp& app, const std::string& name, float x)
    {
        auto* camera = new Camera(name);
        camera->SetLocalPosition(x, -10.0f, 2.0f);
        // Registered twice: in the scene's object list, so FindObject and FindCamera can reach it
        // by name, and under the root, which the tests Update before InitCameras.
        app.m_pMainScene->AddObject(camera);
        app.m_pMainScene->GetRoot()->AddChild(camera);
        return camera;
    }

    static void AddObject(FeatureApp& app, const std::string& name, float x)
    {
        auto* object = new Object(name);
        object->SetLocalPosition(x, 0.0f, 0.0f);
        app.m_pMainScene->AddObject(object);
        app.m_pMainScene->GetRoot()->AddChild(object);
    }

    // A moving camera with its look-at dummy.
    static void AddPosition(FeatureApp& app, int group, int number)
    {
        char suffix[16];
        // Two-digit fields, so group 1, number 3 gives "Camera_d01_03" and "Camera_dummy01_03".
        std::snprintf(suffix, sizeof suffix, "%02i_%02i", group, number);
        // Camera and dummy share x = group * 10 + number, 13 for that example, so positions below
        // number 10 never overlap.
        AddCamera(app, std::string("Camera_d") + suffix, static_cast<float>(group * 10 + number));
        AddObject(app, std::string("Camera_dummy") + suffix, static_cast<float>(group * 10 + number));
    }
};

} // namespace

TEST_F(CamerasFogSounds, CameraGroupsRegisterUntilTheFirstGap)
{
    struct Case
    {
        const char* rule;
        std::vector<std::pair<int, int>> positions;
        std::vector<std::string> animated;
        // Cameras added without a matching dummy, which stop their group at that number.
        std::vector<std::string> lonelyCameras;
        int expectedPositions;
        int expectedAnimated;
    };
    const Case cases[] = {
        {"group 1 with five positions and group 2 with one animated camera register six",
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}},
         {"Camera_t02_10_01"},
         {},
         5,
         1},
        {"a missing group 3 ends the search though group 4 exists", {{1, 1}, {2, 1}, {4, 1}}, {}, {}, 2, 0},
        {"camera 3 without its dummy ends group 1 after 2", {{1, 1}, {1, 2}, {1, 4}}, {}, {"Camera_d01_03"}, 2, 0},
    };
    for (const Case& c : cases) {
        // Names the failing case in any expectation reported inside the loop.
        SCOPED_TRACE(c.rule);
        auto app = MakeApp();
        AddCamera(*app, "MainCamera01", 0.0f);
        for (const auto& position : c.positions)
            AddPosition(*app, position.first, position.second);
        for (const std::string& name : c.animated)
            AddCamera(*app, name, 50.0f);
        for (const std::string& name : c.lonelyCameras)
            AddCamera(*app, name, 60.0f);
        // World matrices are brought up to date before InitCameras looks at the scene.
        app->m_pMainScene->GetRoot()->Update();
        app->InitCameras();
        // Case one: five group 1 positions register while the group 2 animated camera counts
        // apart, 5 and 1; case two stops at the missing group 3, leaving 2; case three stops group
        // 1 at camera 3, leaving 2.
        EXPECT_EQ(app->m_CameraDirector.GetPositions().GetCount(), c.expectedPositions);
        EXPECT_EQ(app->m_CameraDirector.GetAnimatedCameras().GetCount(), c.expectedAnimated);
    }
}

TEST_F(CamerasFogSounds, TheDirectorNeverTakesAForbiddenMove)
{
    auto app = MakeApp();
    AddCamera(*app, "MainCamera01", 0.0f);
    for (int group = 1; group <= 6; ++group)
        AddPosition(*app, group, 1);
    app->m_pMainScene->GetRoot()->Update();
    // A fixed seed for the C library generator, set before InitCameras, so the camera walk below
    // is repeatable between runs.
    std::srand(1234);
    app->InitCameras();
    // Six groups with one position each, so every pair in the table below has both ends
    // registered.
    ASSERT_EQ(app->m_CameraDirector.GetPositions().GetCount(), 6);
    // The pairs the build forbids, either way round; neighbouring groups stay allowed.
    const auto position = [&app](int group) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera_d%02i_01", group);
        return app->m_pMainScene->FindObject(name, Object::TypeObject);
    };
    const struct
    {
        int a;
        int b;
        bool forbidden;
    } pairs[] = {{1, 4, true}, {2, 4, true}, {2, 6, true}, {1, 2, false}, {3, 4, false}, {5, 6, false}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(app->m_CameraDirector.IsForbiddenTransition(position(pair.a), position(pair.b)), pair.forbidden)
            << pair.a << " -> " << pair.b;
        // The same pair reversed must give the same answer, so the rule holds in both directions.
        EXPECT_EQ(app->m_CameraDirector.IsForbiddenTransition(position(pair.b), position(pair.a)), pair.forbidden)
            << pair.b << " -> " << pair.a;
    }
    Object* from = nullptr;
    // The walk starts from no camera, so the first move is not checked; every later one is checked
    // against the position it leaves.
    for (int move = 0; move < 3000; ++move) {
        const CameraDirector::Position to = app->m_CameraDirector.ChooseNextCamera(from);
        if (from) {
            ASSERT_FALSE(app->m_CameraDirector.IsForbiddenTransition(from, to.position))
                << from->GetName() << " -> " << to.position->GetName();
        }
        from = to.position;
    }
}

TEST_F(CamerasFogSounds, TheAspectTableMatchesByRatioFirstThenBySetting)
{
    struct Case
    {
        const char* rule;
        float screen;
        int setting;
        const char* expected;
    };
    const Case cases[] = {
        {"4:3 matches 4_3 by ratio before the setting 2 is compared", 4.0f / 3.0f, 2, "4_3"},
        {"16:10 with automatic detection is 16_10", 1.6f, 4, "16_10"},
        {"16:9 with automatic detection is 16_9", 16.0f / 9.0f, 4, "16_9"},
        {"5:4 is 5_4", 1.25f, 4, "5_4"},
        {"21:9 with automatic detection matches nothing", 21.0f / 9.0f, 4, nullptr},
        {"21:9 with the 21:9 setting matches nothing", 21.0f / 9.0f, 5, nullptr},
        {"21:9 with the setting 3 is 16_10", 21.0f / 9.0f, 3, "16_10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Matching goes by the screen's ratio first and only then by the setting: 4:3 wins over
        // setting 2, while 21:9 matches nothing under settings 4 and 5 yet takes 16_10 under
        // setting 3.
        const COstrevaneApp::AspectFovEntry* entry = COstrevaneApp::FindAspectFovEntry(c.screen, c.setting);
        if (!c.expected) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr) << "expected " << c.expected;
        EXPECT_STREQ(entry->name, c.expected);
    }
}

TEST_F(CamerasFogSounds, TheFovScaleMultipliesTheFirstSeenFieldOfViewOnly)
{
    auto app = MakeApp();
    app->m_AspectRatio = 1.6f;
    app->SetIntSetting("MonitorAspectRatio", 4);
    *app->m_Tuning.RegisterParameter(1.0f, "Camera.Aspect_16_10.FOVScale") = 1.5f;
    Camera* camera = AddCamera(*app, "Camera_x", 0.0f);
    camera->SetFov(0.8f);
    // With a 1.6 ratio and setting 4 the 16_10 entry applies, and its 1.5 scale turns 0.8 into
    // 1.2.
    app->ApplyAspectFovScale(camera);
    EXPECT_FLOAT_EQ(camera->GetFov(), 1.2f);
    // The scale multiplies the first field of view it saw for this camera, so a second call still
    // gives 0.8 * 1.5 = 1.2 rather than 1.8.
    app->ApplyAspectFovScale(camera);
    EXPECT_FLOAT_EQ(camera->GetFov(), 1.2f) << "applying twice does not accumulate";

    app->m_AspectRatio = 21.0f / 9.0f;
    camera->SetFov(0.7f);
    // No table entry matches 21:9, so the 0.7 set here stays.
    app->ApplyAspectFovScale(camera);
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.7f) << "a 21:9 screen keeps the field of view";
}

TEST_F(CamerasFogSounds, TheMainCameraRocksByTheSettingAndRandomPhases)
{
    // At 0 the rocking is off; at 50 the tuned strengths are halved, 2.0 becoming 1.0 and 0.4
    // becoming 0.2.
    for (int percentage : {0, 50}) {
        SCOPED_TRACE(percentage);
        auto app = MakeApp();
        app->SetIntSetting("CameraRockingPercentage", percentage);
        *app->m_Tuning.GetLiveValue("Camera.Translation.Strength.x") = 2.0f;
        *app->m_Tuning.GetLiveValue("Camera.Rotation.Strength.z") = 0.4f;
        Camera* main = AddCamera(*app, "MainCamera01", 0.0f);
        AddPosition(*app, 1, 1);
        app->m_pMainScene->GetRoot()->Update();
        // InitCameras reads the percentage and the live strengths, so both must be set before it
        // runs.
        app->InitCameras();
        const float factor = static_cast<float>(percentage) / 100.0f;
        EXPECT_FLOAT_EQ(app->m_CameraTranslationNoise.GetStrength().x, 2.0f * factor);
        EXPECT_FLOAT_EQ(app->m_CameraRotationNoise.GetStrength().z, 0.4f * factor);
        // Exactly two modifiers on the main camera: rotation noise first, then translation noise.
        ASSERT_EQ(main->GetModifierCount(), 2);
        EXPECT_EQ(main->GetModifier(0), &app->m_CameraRotationNoise) << "rotated, then moved";
        EXPECT_EQ(main->GetModifier(1), &app->m_CameraTranslationNoise);
        for (const D3DXVECTOR3& phase :
             {app->m_CameraTranslationNoise.GetPhase(), app->m_CameraRotationNoise.GetPhase()})
            for (int axis = 0; axis < 3; ++axis) {
                // Each axis's random phase lies within -10 to 10 inclusive.
                EXPECT_GE(phase[axis], -10.0f);
                EXPECT_LE(phase[axis], 10.0f);
            }
    }
}

TEST_F(CamerasFogSounds, TheDirectorsCameraTakesTheClipPlanesReadOnce)
{
    auto app = MakeApp();
    *app->m_Tuning.GetLiveValue("ControlledCamera.NearPlane") = 0.5f;
    *app->m_Tuning.GetLiveValue("ControlledCamera.FarPlane") = 900.0f;
    AddCamera(*app, "MainCamera01", 0.0f);
    AddPosition(*app, 1, 1);
    app->m_pMainScene->GetRoot()->Update();
    app->InitCameras();

    // The first update sets the director's camera on the scene, which counts as one change.
    app->UpdateCamera();
    Camera* camera = app->m_pMainScene->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 900.0f);
    EXPECT_EQ(app->cameraNotices, 1);

    *app->m_Tuning.GetLiveValue("ControlledCamera.FarPlane") = 100.0f;
    app->UpdateCamera();
    app->UpdateCamera();
    EXPECT_FLOAT_EQ(app->m_pMainScene->GetCamera()->GetFarPlane(), 900.0f) << "read once";
    // Two more updates with the same camera give neither a new far plane nor a new notice.
    EXPECT_EQ(app->cameraNotices, 1) << "no change, no notice";
}

TEST_F(CamerasFogSounds, EveryChangeOfTheSceneCameraIsToldOnce)
{
    auto app = MakeApp();
    Camera* first = AddCamera(*app, "First", 0.0f);
    Camera* second = AddCamera(*app, "Second", 3.0f);
    const struct
    {
        Camera* camera;
        int notices;
    } steps[] = {{first, 1}, {first, 1}, {second, 2}, {second, 2}, {first, 3}};
    for (const auto& step : steps) {
        app->m_pMainScene->SetCamera(step.camera);
        app->UpdateCamera();
        EXPECT_EQ(app->cameraNotices, step.notices) << step.camera->GetName();
    }
}

TEST_F(CamerasFogSounds, TheFogRecordFollowsItsValues)
{
    struct ModeCase
    {
        float value;
        D3DFOGMODE mode;
    };
    for (const ModeCase& c :
         {ModeCase{2.9f, D3DFOG_EXP2}, ModeCase{-0.5f, D3DFOG_NONE}, ModeCase{3.0f, D3DFOG_LINEAR}}) {
        SCOPED_TRACE(c.value);
        auto app = MakeApp();
        *app->m_Tuning.GetLiveValue("Fog.Mode") = c.value;
        app->InitFog();
        EXPECT_EQ(app->m_SceneFog.mode, c.mode);
    }

    struct ColourCase
    {
        float r, g, b;
        D3DCOLOR expected;
    };
    // Channels are clamped to 0..1 and scaled by 255 with rounding: 1.2, 0.5 and -1 give FF, 80
    // and 00; 0.03 and 0.05 give 08 and 0D; alpha is always FF.
    for (const ColourCase& c : {ColourCase{1.2f, 0.5f, -1.0f, 0xFFFF8000}, ColourCase{0.0f, 0.0f, 0.0f, 0xFF000000},
                                ColourCase{0.03f, 0.03f, 0.05f, 0xFF08080D}}) {
        SCOPED_TRACE(testing::Message() << c.r << ", " << c.g << ", " << c.b);
        auto app = MakeApp();
        *app->m_Tuning.GetLiveValue("Fog.Color.r") = c.r;
        *app->m_Tuning.GetLiveValue("Fog.Color.g") = c.g;
        *app->m_Tuning.GetLiveValue("Fog.Color.b") = c.b;
        app->InitFog();
        EXPECT_EQ(app->m_SceneFog.colour, c.expected);
    }

    auto app = MakeApp();
    app->InitFog();
    EXPECT_EQ(app->m_SceneFog.mode, D3DFOG_EXP) << "Fog.Mode defaults to 1";
    *app->m_Tuning.GetLiveValue("Fog.Density") = 0.25f;
    // The changed density reaches the record through the tuning notice alone, without another
    // InitFog.
    app->m_Tuning.NotifyChanged("Fog.Density");
    EXPECT_FLOAT_EQ(app->m_SceneFog.density, 0.25f) << "a tuning change reaches the record";
}

TEST_F(CamerasFogSounds, AFrameSendsTheFogRecord)
{
    auto app = MakeApp();
    *app->m_Tuning.GetLiveValue("Fog.Mode") = 2.0f;
    *app->m_Tuning.GetLiveValue("Fog.Color.r") = 1.0f;
    *app->m_Tuning.GetLiveValue("Fog.Density") = 0.125f;
    // The record is filled before the frame, which sends it on to the device.
    app->InitFog();
    AddCamera(*app, "MainCamera01", 0.0f);
    app->m_pMainScene->SetCamera(app->m_pMainScene->FindCamera("MainCamera01"));
    // Update runs on the real device between BeginScene and EndScene, as in a frame.
    Real()->BeginScene();
    app->Update();
    Real()->EndScene();
    const DeviceStateManager& states = DeviceStateManager::Instance();
    EXPECT_EQ(states.GetRenderState(D3DRS_FOGCOLOR), 0xFFFF0000u);
    // Fog.Mode 2 is sent as EXP2 for vertex fog, and red 1 with green and blue 0 gives 0xFFFF0000.
    EXPECT_EQ(states.GetRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_EXP2));
    float density = 0.0f;
    const DWORD bits = states.GetRenderState(D3DRS_FOGDENSITY);
    // The density render state carries the float's bits in a DWORD, so they are copied back rather
    // than converted.
    std::memcpy(&density, &bits, sizeof density);
    EXPECT_FLOAT_EQ(density, 0.125f);
}

TEST_F(CamerasFogSounds, OnlyTheSnowBackdropsPresentDrawWithoutFog)
{
    auto app = MakeApp();
    for (const char* name : {"SnowBack01", "House01"}) {
        auto* object = new GeomObject(name);
        app->m_pMainScene->AddObject(object);
    }
    // Both objects are only in the scene's list, not under the root, and found by name.
    app->InitFogObjects();
    GeomObject* snow = app->m_pMainScene->FindGeomObject("SnowBack01");
    GeomObject* house = app->m_pMainScene->FindGeomObject("House01");
    EXPECT_TRUE(snow->IsFogEnableSet());
    // The snow backdrop gets an explicit fog-off override; the house keeps no override at all.
    EXPECT_FALSE(snow->GetFogEnable());
    EXPECT_FALSE(house->IsFogEnableSet());

    // Clearing removes the override itself, not just its value.
    app->ClearFogOverride("SnowBack01");
    EXPECT_FALSE(snow->IsFogEnableSet());
}

TEST_F(CamerasFogSounds, RotationSpeedsAreDegreesPerSecondAndFollowTheirValues)
{
    auto app = MakeApp();
    app->m_pMainScene->AddObject(new GeomObject("Spinner"));
    app->AddRotationObject("Spinner");
    // Only the object that exists gets an entry; the missing name leaves the list at one.
    app->AddRotationObject("Missing");
    ASSERT_EQ(app->m_RotationObjects.size(), 1u) << "a missing object adds nothing";
    CRotationModifier& modifier = *app->m_RotationObjects[0].modifier;
    EXPECT_EQ(modifier.GetAxis(), CRotationModifier::AxisZ);
    EXPECT_EQ(modifier.GetMode(), CRotationModifier::ModeLocal);

    *app->m_Tuning.GetLiveValue("RotationObjects.Spinner.speed") = 90.0f;
    app->OnTuningChange("RotationObjects.Spinner.speed");
    // The tuned value is in degrees per second, so 90 becomes pi / 2 radians per second.
    EXPECT_FLOAT_EQ(modifier.GetSpeed(), 3.1415927f / 2.0f) << "a quarter turn per second";
    EXPECT_FALSE(modifier.IsStopped());

    *app->m_Tuning.GetLiveValue("RotationObjects.Spinner.speed") = 0.0f;
    app->OnTuningChange("RotationObjects.Spinner.speed");
    // A speed of zero stops the modifier instead of leaving it spinning at zero.
    EXPECT_TRUE(modifier.IsStopped());
}

TEST_F(CamerasFogSounds, TheFadeRampsToThreeSecondsThenSetsTheEndValuesOnce)
{
    struct Case
    {
        float time;
        float fade;
    };
    auto app = MakeApp();
    // A stopped clock keeps each SetTime value steady while FadeInAudio reads it.
    app->m_AppClock.SetSpeed(0.0f);
    // Below three seconds the level is sin(t / 3 * pi / 2): 1.5 s gives sin(pi / 4), 2.7 s gives
    // sin(0.45 pi); from 3 s on it is 1.
    const Case cases[] = {{0.0f, 0.0f},
                          {1.5f, std::sin(0.5f * 3.1415927f / 2.0f)},
                          {2.7f, std::sin(0.9f * 3.1415927f / 2.0f)},
                          {3.2f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        app->m_AppClock.SetTime(c.time);
        EXPECT_EQ(app->FadeInAudio(), S_OK);
        EXPECT_NEAR(app->m_fFadeLevel, c.fade, 1e-5f);
    }
    // A level set by hand after the fade has ended must survive the next call, showing the end
    // values are written only once.
    app->m_fFadeLevel = 0.5f;
    app->m_AppClock.SetTime(4.0f);
    app->FadeInAudio();
    EXPECT_FLOAT_EQ(app->m_fFadeLevel, 0.5f) << "the end values are set once";
}

TEST_F(CamerasFogSounds, WithSoundsDisabledNoSoundExistsAndTheSoundStepsDoNothing)
{
    auto app = MakeApp();
    // The setting is raised again just before InitSounds reads it, so no sound gets created.
    app->SetIntSetting("DisableSound", 1);
    app->COstrevaneApp::InitSounds();
    EXPECT_EQ(app->m_pAmbientSound, nullptr);
    EXPECT_EQ(app->m_pDogSound, nullptr);
    // With no sounds these steps must run without touching a sound, and the fade must still
    // succeed.
    app->StartAmbientSoundOnce();
    app->OnTuningChange("Sounds.BarkingDog.MaxDistance");
    app->m_AppClock.SetSpeed(0.0f);
    app->m_AppClock.SetTime(1.0f);
    EXPECT_EQ(app->FadeInAudio(), S_OK);
}

TEST_F(CamerasFogSounds, PlaylistEntriesEndingInLowerCaseOggAreOggStreams)
{
    const struct
    {
        const char* entry;
        int kind;
    } cases[] = {
        {"C:\\Music\\night.ogg", CMusicPlayer::TrackOgg},
        {"C:\\Music\\NIGHT.OGG", CMusicPlayer::TrackDirectShow},
        {"C:\\Music\\night.wav", CMusicPlayer::TrackDirectShow},
        {"C:\\Music\\night.mp3", CMusicPlayer::TrackDirectShow},
        {"og", CMusicPlayer::TrackDirectShow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COstrevaneApp::PlaylistTrackKind(c.entry), c.kind) << c.entry;
}
