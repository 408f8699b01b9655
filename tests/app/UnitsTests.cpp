// The characters in the scene application on the kit's shared device, over the stand-in scene's
// main pack and its characters' pack with the shipped scripts: the set-up (the scale object, the
// entries, the material copies and the speed links), hiding around the main scene pass, the
// camera-change notice, the character pass's choice of each character's nearest lights, and a
// drawn frame of the posed family checked by its pixels.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/MainStorage.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "FreedMemoryPoison.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "Unit.h"
#include "UnitController.h"
#include "UnitManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application with the characters' real steps; the controller goes before the scene.
class UnitsApp : public RecordingSceneApp
{
public:
    ~UnitsApp() override { ReleaseUnits(); }

    void RealInitUnits() { COstrevaneApp::InitUnits(); }
    void RealUpdateUnits() { COstrevaneApp::UpdateUnits(); }
    void RealHideUnits(bool restore) { COstrevaneApp::HideUnits(restore); }
    void RealRenderUnits() { COstrevaneApp::RenderUnits(); }

    using COstrevaneApp::m_pSkinShadowMaterial;
    using COstrevaneApp::m_pUnitController;
    using COstrevaneApp::m_UnitRenderEntries;
    using COstrevaneApp::NotifyCameraChanged;
};

GeomObject* Body(UnitsApp* app, const std::string& name)
{
    return app->m_pMainScene->FindGeomObject(name);
}

class Units : public SharedDeviceTest
{
protected:
    Units() : SharedDeviceTest(256, 256)
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder.SetPath(std::string(folder) + "\\units");
        Storage::GetMainStorage()->AddStorage(&m_Folder, true);
        EnableDebugTime();
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
    }
    ~Units() override { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }

    // The application over the stand-in scene's main pack with the characters set up.
    std::unique_ptr<UnitsApp> MakeApp()
    {
        std::srand(3);
        auto app = std::make_unique<UnitsApp>();
        app->m_pd3dDevice = &Device();
        app->m_pMainScene = new Scene(&Device());
        EXPECT_TRUE(app->m_pMainScene->LoadScene("UnitsMain.SSS", nullptr));
        app->RealInitUnits();
        app->m_pMainScene->GetRoot()->Update();
        return app;
    }

    // After a camera change to a camera of the test's own above the yard, the frame drawn as the
    // application draws it (the main pass without the characters, then their own pass) and saved
    // as "units_frame.png". Cameras change until the father's photo brings the whole family to
    // their photo dummies, where from this camera nobody stands in front of anybody; then each
    // shown character's colour is found where its dummy projects, at the height of its middle.
    void CheckPicture(UnitsApp* app)
    {
        Scene* scene = app->m_pMainScene;
        Camera* previous = scene->GetCamera();
        static Camera camera{std::string("UnitsPictureCamera")};
        camera.SetFov(0.8f);
        camera.SetAspect(1.0f);
        camera.SetNearPlane(0.1f);
        camera.SetFarPlane(300.0f);
        camera.UpdateProjection();
        PlaceLookingAt(camera, D3DXVECTOR3(1.0f, -8.0f, 5.0f), D3DXVECTOR3(0.5f, -0.5f, 0.6f));
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        scene->SetCamera(&camera);

        bool photo = false;
        for (int change = 0; change < 100 && !photo; ++change) {
            app->NotifyCameraChanged();
            for (int i = 0; i < 3; ++i) {
                GetGlobalTimer()->Update();
                app->RealUpdateUnits();
                scene->GetRoot()->Update();
            }
            photo = Body(app, "Father_photo")->IsVisible();
        }
        ASSERT_TRUE(photo) << "the father's photo within a hundred camera changes";

        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        // A white global ambient saturates the lit skinned materials (ambient colour white), so
        // each character shows its cloth as it is, whatever lights reach it.
        Manager().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0A1020, 1.0f, 0);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        app->RealHideUnits(false);
        scene->Render();
        app->RealHideUnits(true);
        app->RealRenderUnits();
        Real()->EndScene();
        Real()->SetVertexShader(nullptr);
        Real()->SetPixelShader(nullptr);
        scene->SetCamera(previous);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(D3DXSaveSurfaceToFileA("units_frame.png", D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
        const std::vector<std::uint32_t> pixels = Pixels(back);
        back->Release();
        ASSERT_EQ(pixels.size(), 256u * 256u);

        D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
        int posed = 0;
        for (const auto& entry : app->m_UnitRenderEntries) {
            if (!entry.unit || !entry.unit->GetMesh()->IsVisible())
                continue;
            const std::string name = entry.unit->GetVariables().at("OrigName");
            SCOPED_TRACE(name);
            Object* root = entry.unit->GetRootDummy();
            Object* dummy = root->GetParent();
            ASSERT_NE(dummy, nullptr);
            EXPECT_EQ(dummy->GetName().rfind(root->GetName(), 0), 0u)
                << "at a dummy of its own, not " << dummy->GetName();
            Object* top = scene->FindObject(name + "_top", Object::TypeObject);
            ASSERT_NE(top, nullptr);
            const D3DXMATRIX& at = dummy->GetWorldMatrix();
            const D3DXVECTOR3 middle(at._41, at._42, at._43 + top->GetLocalMatrix()._43 * 0.01f);
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &middle, &viewport, &camera.GetProjectionMatrix(), &camera.GetViewMatrix(),
                            &identity);
            const int x = static_cast<int>(screen.x);
            const int y = static_cast<int>(screen.y);
            ASSERT_TRUE(x >= 1 && x < 255 && y >= 1 && y < 255) << "in the picture: " << x << ", " << y;
            const Material* material = entry.unit->GetMesh()->GetMesh(0)->GetMaterial();
            const ColourRange range = DrawnColours(*material);
            int matching = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    matching += range.Holds(pixels[static_cast<std::size_t>(y + dy) * 256 + (x + dx)]);
            EXPECT_GE(matching, 5) << "its colour round " << x << ", " << y << ": " << std::hex
                                   << (pixels[static_cast<std::size_t>(y) * 256 + x] & 0xFFFFFF);
            ++posed;
        }
        EXPECT_EQ(posed, 5) << "father, mother, son, daughter and dog";
    }

    // The colours a character's skinned material draws in full light, per channel (blue, green,
    // red): its diffuse colour times the texels of its cloth, from the darkest to the lightest.
    struct ColourRange
    {
        float low[3] = {255, 255, 255};
        float high[3] = {0, 0, 0};

        bool Holds(std::uint32_t pixel) const
        {
            for (int i = 0; i < 3; ++i) {
                const float drawn = static_cast<float>(Channel(pixel, i));
                if (drawn < low[i] * 0.8f - 6.0f || drawn > high[i] + 6.0f)
                    return false;
            }
            return true;
        }
    };

    static ColourRange DrawnColours(const Material& material)
    {
        const D3DCOLORVALUE& diffuse = material.colours.Diffuse;
        const float factor[3] = {diffuse.b, diffuse.g, diffuse.r};
        ColourRange range;
        Map* cloth = material.GetEffect().GetMap(MapDiffuse);
        IDirect3DTexture9* texture = cloth && !cloth->GetFrames().empty() ? cloth->GetFrames().front() : nullptr;
        D3DLOCKED_RECT locked = {};
        D3DSURFACE_DESC desc = {};
        if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) ||
            (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) ||
            FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            ADD_FAILURE() << material.name << ": no readable cloth";
            return range;
        }
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                const std::uint32_t texel = reinterpret_cast<const std::uint32_t*>(
                    static_cast<const char*>(locked.pBits) + y * locked.Pitch)[x];
                for (int i = 0; i < 3; ++i) {
                    const float value = static_cast<float>(Channel(texel, i)) * factor[i];
                    range.low[i] = std::min(range.low[i], value);
                    range.high[i] = std::max(range.high[i], value);
                }
            }
        texture->UnlockRect(0);
        return range;
    }

    Storage::CDiskStorage m_Folder;
};

void CheckSetUp(UnitsApp* app, const LogWatch& log)
{
    ASSERT_TRUE(app->m_pUnitController);
    ASSERT_TRUE(app->m_pUnitController->IsInitialised()) << log.Text();

    Object* scale = app->m_pMainScene->FindObject("UnitMatrixObject", Object::TypeObject);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetParent(), app->m_pMainScene->GetRoot());
    EXPECT_FLOAT_EQ(scale->GetWorldMatrix()._11, 0.01f);
    EXPECT_FLOAT_EQ(scale->GetWorldMatrix()._33, 0.01f);

    const std::vector<CUnit*>& units = app->m_pUnitController->GetUnitManager()->GetUnits();
    ASSERT_EQ(app->m_UnitRenderEntries.size(), units.size() + 1) << "one per character, then the rope";
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(app->m_UnitRenderEntries[i].unit, units[i]);
    EXPECT_EQ(app->m_UnitRenderEntries.back().unit, nullptr);
    ASSERT_EQ(app->m_UnitRenderEntries.back().objects.size(), 1u);
    EXPECT_EQ(app->m_UnitRenderEntries.back().objects[0]->GetName(), "Rope01");

    // A character's meshes draw copies of their materials named after the object; skinned ones
    // keep their template, rigid ones (the main pack's dog's jaw) draw lit in "Diffuse2x".
    struct Rule
    {
        const char* object;
        const char* materialName;
        const char* effectTemplate;
    };
    const Rule rules[] = {{"Son_stand", "Son_Son_stand", "DiffuseSkin"},
                          {"Father_walk", "Father_Father_walk", "DiffuseSkin"},
                          {"Dog_stand", "DogCoat_Dog_stand", "DiffuseSkin"},
                          {"Dog_standJaw", "DogMouth_Dog_standJaw", "Diffuse2x"}};
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.object);
        GeomObject* object = Body(app, rule.object);
        ASSERT_NE(object, nullptr);
        ASSERT_GT(object->GetNumMeshes(), 0u);
        Material* material = object->GetMesh(0)->GetMaterial();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->name, rule.materialName);
        EXPECT_EQ(material->GetEffect().GetEffectNameTemplate(), rule.effectTemplate);
    }
    EXPECT_TRUE(Body(app, "Son_stand")->GetMesh(0)->IsHardwareSkinningEnabled());
    ASSERT_NE(app->m_pSkinShadowMaterial, nullptr);
    EXPECT_EQ(app->m_pSkinShadowMaterial->name, "SkinShadowMaterial");
    EXPECT_EQ(app->m_pSkinShadowMaterial->GetEffect().GetEffectNameTemplate(), "DiffuseSkinShadow");

    // The speed links reach the unit with their reference speed.
    CUnit* father = app->m_pUnitController->GetUnitManager()->FindUnit("_Father_walk");
    ASSERT_NE(father, nullptr);
    *app->m_Tuning.GetLiveValue("Units.People.OrigSpeeds.Father_walk") = 1.25f;
    *app->m_Tuning.GetLiveValue("Units.People.Speeds.Father_walk") = 2.5f;
    app->m_Tuning.NotifyChanged("Units.People.Speeds.Father_walk");
    EXPECT_FLOAT_EQ(father->GetSpeed(), 2.5f);
    ASSERT_EQ(father->GetSpeedDependentAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(father->GetSpeedDependentAnimations()[0].baseSpeed, 1.25f);
}

void CheckHiding(UnitsApp* app)
{
    Body(app, "Son_stand")->SetVisible(true, true);
    Body(app, "Mother_sit")->SetVisible(true, true);
    std::vector<bool> before;
    for (const auto& entry : app->m_UnitRenderEntries)
        if (entry.unit)
            before.push_back(entry.unit->GetMesh()->IsVisible());

    app->RealHideUnits(false);
    for (const auto& entry : app->m_UnitRenderEntries) {
        if (entry.unit) {
            EXPECT_FALSE(entry.unit->GetMesh()->IsVisible()) << entry.unit->GetName();
        }
    }
    app->RealHideUnits(true);
    size_t i = 0;
    for (const auto& entry : app->m_UnitRenderEntries) {
        if (entry.unit) {
            EXPECT_EQ(entry.unit->GetMesh()->IsVisible(), before[i++]) << entry.unit->GetName();
        }
    }
    EXPECT_TRUE(Body(app, "Son_stand")->IsVisible());
}

void CheckCameraChange(UnitsApp* app)
{
    for (const auto& entry : app->m_UnitRenderEntries)
        if (entry.unit)
            entry.unit->GetMesh()->SetVisible(false, true);
    int shown = 0;
    app->NotifyCameraChanged();
    for (const auto& entry : app->m_UnitRenderEntries)
        shown += entry.unit && entry.unit->GetMesh()->IsVisible();
    EXPECT_GT(shown, 0);
    LogWatch log;
    for (int i = 0; i < 5; ++i) {
        GetGlobalTimer()->Update();
        app->RealUpdateUnits();
    }
    EXPECT_FALSE(log.Contains("LUA:")) << log.Text();
    EXPECT_FALSE(log.Contains("stack size")) << log.Text();
}

void CheckLights(UnitsApp* app, RecordingDevice& device)
{
    LightManager* manager = app->m_pMainScene->GetLightManager();
    ASSERT_NE(manager, nullptr);
    const std::vector<Light*>& lights = manager->GetLights();
    ASSERT_GE(lights.size(), 10u);
    Body(app, "Mother_sit")->SetVisible(false, true);
    GeomObject* body = Body(app, "Son_stand");
    body->SetVisible(true, true);
    const D3DXVECTOR3 at = *body->GetPosition();

    struct Case
    {
        const char* rule;
        int inRange;         // lights placed at distances 1, 2, ... within their range of 20
        bool lastAtRange;    // the farthest of them exactly at its range
        std::vector<int> on; // the lights on while the character is drawn
    };
    const std::vector<Case> cases = {
        {"no light in range: all off", 0, false, {}},
        {"eight in range: all on", 8, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"nine in range: the farthest off", 9, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a light exactly at its range counts", 3, true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<bool> enabledBefore;
        for (size_t i = 0; i < lights.size(); ++i) {
            const bool inRange = static_cast<int>(i) < c.inRange;
            const float distance =
                inRange ? (c.lastAtRange && static_cast<int>(i) == c.inRange - 1 ? 20.0f : 1.0f + i) : 100.0f + i;
            D3DXMATRIX place;
            lights[i]->SetLocalMatrix(*D3DXMatrixTranslation(&place, at.x + distance, at.y, at.z));
            lights[i]->SetRange(20.0f);
            lights[i]->Enable();
        }
        // Moved while enabled, then every other one switched off before the pass.
        app->m_pMainScene->GetRoot()->Update();
        for (size_t i = 0; i < lights.size(); ++i) {
            if (i % 2)
                lights[i]->Disable();
            enabledBefore.push_back(lights[i]->IsEnabled());
        }

        std::vector<std::vector<int>> onAtDraws;
        device.SetListener([&](const RecordingDevice::Record& record) {
            if (record.call != RecordingDevice::Call::DrawIndexedPrimitive)
                return;
            std::vector<int> on;
            for (size_t i = 0; i < lights.size(); ++i)
                if (lights[i]->IsEnabled())
                    on.push_back(static_cast<int>(i));
            onAtDraws.push_back(on);
        });
        app->RealRenderUnits();
        device.SetListener(nullptr);

        ASSERT_FALSE(onAtDraws.empty()) << "the shown character is drawn";
        for (const std::vector<int>& on : onAtDraws)
            EXPECT_EQ(on, c.on);
        for (size_t i = 0; i < lights.size(); ++i)
            EXPECT_EQ(lights[i]->IsEnabled(), enabledBefore[i]) << "light " << i << " gets its flag back";
    }
}

// The unit manager counts AddUnit's names for the whole process (a repeated name makes a clone),
// so one application's characters are checked step by step in one test.
TEST_F(Units, CharactersAreSetUpHiddenNotifiedLitByTheirNearestLightsAndDrawnAtTheirDummies)
{
    LogWatch log;
    std::unique_ptr<UnitsApp> app = MakeApp();
    {
        SCOPED_TRACE("set-up");
        CheckSetUp(app.get(), log);
    }
    {
        SCOPED_TRACE("hiding");
        CheckHiding(app.get());
    }
    {
        SCOPED_TRACE("lights");
        CheckLights(app.get(), Device());
    }
    {
        SCOPED_TRACE("camera change");
        CheckCameraChange(app.get());
    }
    {
        SCOPED_TRACE("picture");
        CheckPicture(app.get());
    }
}

TEST_F(Units, AUnitAScriptDeletesLeavesTheRenderEntriesAndItsSpeedLinkBeforeItGoes)
{
    std::unique_ptr<UnitsApp> app = MakeApp();
    // Every block freed from here on is poisoned: an entry or link left behind faults.
    FreedMemoryPoison poison;
    UnitManager* manager = app->m_pUnitController->GetUnitManager();
    // The walking father, whatever number an earlier application in this process left his name.
    std::string father;
    for (CUnit* unit : manager->GetUnits()) {
        const auto origName = unit->GetVariables().find("OrigName");
        if (origName != unit->GetVariables().end() && origName->second == "Father_walk")
            father = unit->GetName();
    }
    ASSERT_FALSE(father.empty());
    const size_t entries = app->m_UnitRenderEntries.size();
    const size_t units = manager->GetUnits().size();
    lua_State* state = app->m_pUnitController->GetLuaState();
    ASSERT_EQ(luaL_dostring(state, ("Manager:DeleteUnit('" + father + "')").c_str()), 0) << lua_tostring(state, -1);

    GetGlobalTimer()->Update();
    app->RealUpdateUnits();
    EXPECT_EQ(manager->GetUnits().size(), units - 1);
    ASSERT_EQ(app->m_UnitRenderEntries.size(), entries - 1);
    for (const auto& entry : app->m_UnitRenderEntries) {
        if (entry.unit) {
            EXPECT_NE(entry.unit->GetName(), father);
        }
    }
    *app->m_Tuning.GetLiveValue("Units.People.Speeds.Father_walk") = 2.0f;
    app->m_Tuning.NotifyChanged("Units.People.Speeds.Father_walk");

    // The frame's character steps go on without it.
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    app->RealHideUnits(false);
    app->RealHideUnits(true);
    app->RealRenderUnits();
    Real()->EndScene();
    GetGlobalTimer()->Update();
    app->RealUpdateUnits();
}

} // namespace
