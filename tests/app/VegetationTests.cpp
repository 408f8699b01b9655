// The scene application's grass and leaves on the kit's shared device, over a small main scene
// of pack quads and a "Leaves.txt" in a folder in front of the main storage: the leaves
// sections and their wind values, the alpha-blending switch at the draw, the grass controller's
// quality and fog, and the deletion of both before the main scene.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "Leaves.h"
#include "LeavesCollection.h"
#include "LogWatch.h"
#include "PackQuad.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application with its own grass and leaves steps, the rest still recorded.
class VegetationApp : public RecordingSceneApp
{
public:
    // Each override calls COstrevaneApp's own step, so these five steps run for real.
    // ApplyGrassTuning is among them so the quality test can regenerate the grass through the real
    // path.
    void InitLeaves() override { COstrevaneApp::InitLeaves(); }
    void RenderLeaves() override { COstrevaneApp::RenderLeaves(); }
    void InitGrass() override { COstrevaneApp::InitGrass(); }
    void RenderGrass() override { COstrevaneApp::RenderGrass(); }
    void ApplyGrassTuning() override { COstrevaneApp::ApplyGrassTuning(); }

    using COstrevaneApp::m_LeavesSections;
    using COstrevaneApp::m_pGrass;
    using COstrevaneApp::m_pLeaves;
};

// Every test gets a 256x256 shared device, a temporary folder mounted into the main storage, and a
// fresh main scene that holds only the camera "Eye".
class Vegetation : public SharedDeviceTest
{
protected:
    Vegetation() : SharedDeviceTest(256, 256) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        // Mounting the folder lets InitLeaves find the "Leaves.txt" written by WriteFile through
        // the main storage; TearDown removes it again.
        m_Storage.SetPath(m_Folder.Path());
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
        app = std::make_unique<VegetationApp>();
        app->SetDefaultSettings();
        // The app draws through the recording device, so each of its calls ends up in
        // Device().Records(). The caps come from the real device.
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->m_pMainScene = new Scene(&Device());
        m_pCamera = new Camera(std::string("Eye"));
        m_pCamera->SetFov(0.8f);
        m_pCamera->SetAspect(1.0f);
        m_pCamera->SetNearPlane(1.0f);
        m_pCamera->SetFarPlane(100.0f);
        m_pCamera->UpdateProjection();
        // The camera sits 10 units away and looks at the origin. With a fov of 0.8 and aspect 1,
        // the visible half-width there is 10*tan(0.4) ≈ 4.2, so quads at x=-2..2 with size 2 stay
        // in view.
        PlaceLookingAt(*m_pCamera, D3DXVECTOR3(0.0f, -10.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        m_pCamera->Apply();
        ASSERT_TRUE(app->m_pMainScene->AddObject(m_pCamera));
        app->m_pMainScene->SetCamera(m_pCamera);
    }

    void TearDown() override
    {
        // The app goes first, while the storage and the device it used still exist.
        app.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Storage);
        SharedDeviceTest::TearDown();
    }

    GeomObject* AddQuad(const std::string& name, float x)
    {
        Scene& scene = *app->m_pMainScene;
        // The quad is added both to the scene's object list and as a child of the root.
        // FindGeomObject and the root's child count in the last test depend on these two
        // registrations.
        GeomObject* object = new GeomObject(PackQuad(name, D3DXVECTOR3(x, 0, 0), 2.0f), scene);
        EXPECT_TRUE(scene.AddObject(object));
        EXPECT_TRUE(scene.GetRoot()->AddChild(object));
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The identity transform gives each quad a world matrix before any leaves or grass read
        // it.
        object->UpdateTransform(identity);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->GetMesh(i)->SetMaterial(nullptr);
        return object;
    }

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps the "\r\n" of the lists as written; text mode on Windows would turn
        // each "\n" into "\r\n" and give "\r\r\n".
        std::ofstream file(m_Folder.Path() + name, std::ios::binary);
        file << bytes;
    }

    // Registering first means the path exists even when nothing created it; the value is written
    // through the returned pointer, and NotifyChanged then pushes it to whatever is linked to that
    // path.
    void SetValue(const std::string& path, float value)
    {
        *app->m_Tuning.RegisterParameter(value, path) = value;
        app->m_Tuning.NotifyChanged(path);
    }

    // D3DRS_ALPHABLENDENABLE as the device had it at each draw of one RenderLeaves.
    std::vector<DWORD> BlendingAtEachDraw()
    {
        // The push and pop wrap the pass, so neither the sentinel nor the leaves' own states carry
        // over into later calls on the shared device.
        Manager().PushStates();
        // The sentinel 2 is neither TRUE nor FALSE, so any TRUE or FALSE the pass sets differs
        // from the current value. A draw that comes before any such set shows up as 2.
        Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, 2);
        Device().ClearRecords();
        EXPECT_EQ(Real()->BeginScene(), D3D_OK);
        app->RenderLeaves();
        Real()->EndScene();
        Manager().PopStates();
        // This goes to the real device, bypassing the manager, so the next test on the shared
        // device does not start with the leaves' vertex shader.
        Real()->SetVertexShader(nullptr);
        std::vector<DWORD> states;
        DWORD blending = 2;
        // The blending value is tracked through the records in order, and the current value is
        // taken at each draw. For example, Set FALSE, Draw, Draw gives {FALSE, FALSE}.
        for (const RecordingDevice::Record& record : Device().Records()) {
            if (record.call == RecordingDevice::Call::SetRenderState && record.type == D3DRS_ALPHABLENDENABLE)
                blending = record.value;
            if (record.call == RecordingDevice::Call::DrawIndexedPrimitive)
                states.push_back(blending);
        }
        return states;
    }

    std::unique_ptr<VegetationApp> app;
    Camera* m_pCamera = nullptr;

private:
    TempFolder m_Folder{"vegetation"};
    Storage::CDiskStorage m_Storage;
};

// "Tree" and "Grass" are empty, "Fir" holds a character-class entry that matches Fir01 and Fir02,
// and "Pine(" is an invalid entry. The tests show that only Fir ends up as a section.
const char kLeavesList[] = "[Tree]\r\n\r\n[Fir]\r\nFir0[12]\r\nPine(\r\n[Grass]\r\n";

} // namespace

TEST_F(Vegetation, OnlyTheFirSectionIsMadeAndItsValuesReachEveryLeaves)
{
    AddQuad("Fir01", -2);
    AddQuad("Fir02", 2);
    // Oak01 matches no entry, so it has to stay an ordinary scene object.
    AddQuad("Oak01", 0);
    WriteFile("Leaves.txt", kLeavesList);
    LogWatch log;
    app->InitLeaves();

    ASSERT_EQ(app->m_LeavesSections.size(), 1u);
    EXPECT_EQ(app->m_LeavesSections[0].name, "Fir");
    ASSERT_NE(app->m_pLeaves, nullptr);
    ASSERT_EQ(app->m_pLeaves->GetCount(), 2u);
    // The invalid entry is logged, and Fir still gets its leaves.
    EXPECT_TRUE(log.Contains("\"Pine(\" is not a valid expression")) << "logged, and the set-up goes on";
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Fir01"), nullptr) << "the leaves draw the firs now";
    EXPECT_NE(app->m_pMainScene->FindGeomObject("Oak01"), nullptr);
    EXPECT_TRUE(app->m_Tuning.HasParameter("Leaves.Fir.Wind.MinScale")) << "a missing value is created";
    EXPECT_FALSE(app->m_Tuning.HasParameter("Leaves.Tree.WaveFrequency"));
    EXPECT_FALSE(app->m_Tuning.HasParameter("Leaves.Grass.WaveFrequency"));

    // Only WaveDistortZ.W is checked against its value; WaveDirY.X is a second path that must not
    // spill into the W of any other vector.
    SetValue("Leaves.Fir.WaveDistortZ.W", 0.7f);
    SetValue("Leaves.Fir.WaveDirY.X", -0.25f);
    for (unsigned i = 0; i < 2; ++i) {
        const Leaves& leaves = *app->m_pLeaves->GetLeaves(i);
        EXPECT_FLOAT_EQ(leaves.GetWaveDistortZ().w, 0.7f) << leaves.GetName();
        EXPECT_FLOAT_EQ(leaves.GetWaveDistortX().w, 0.0f) << leaves.GetName() << ": each axis its own vector";
    }
}

// An object that entries of two sections match is made into leaves once, with the wind of the
// first section; the later section keeps only what the earlier left, and no leaves is tried for
// an object already taken out of the scene.
TEST_F(Vegetation, AnObjectListedInTwoSectionsSwaysWithTheFirst)
{
    AddQuad("Fir01", -2);
    AddQuad("Fir02", 2);
    // Tree takes Fir01 first, so the Fir pattern is left with only Fir02 to match.
    WriteFile("Leaves.txt", "[Tree]\r\nFir01\r\n[Fir]\r\nFir0[12]\r\n");
    LogWatch log;
    app->InitLeaves();

    ASSERT_EQ(app->m_LeavesSections.size(), 2u);
    EXPECT_EQ(app->m_LeavesSections[0].name, "Tree");
    EXPECT_EQ(app->m_LeavesSections[0].objects.size(), 1u);
    EXPECT_EQ(app->m_LeavesSections[1].objects.size(), 1u);
    ASSERT_EQ(app->m_pLeaves->GetCount(), 2u);
    EXPECT_FALSE(log.Contains("Error while adding leaves")) << log.Text();
    SetValue("Leaves.Tree.WaveDistortZ.W", 0.25f);
    SetValue("Leaves.Fir.WaveDistortZ.W", 0.75f);
    EXPECT_FLOAT_EQ(app->m_pLeaves->FindLeaves("Fir01")->GetWaveDistortZ().w, 0.25f);
    EXPECT_FLOAT_EQ(app->m_pLeaves->FindLeaves("Fir02")->GetWaveDistortZ().w, 0.75f);
}

TEST_F(Vegetation, EnableAlphaBlendingSwitchesBlendingForEveryLeavesAtOnce)
{
    AddQuad("Fir01", -2);
    AddQuad("Fir02", 2);
    WriteFile("Leaves.txt", kLeavesList);
    // The value is set before InitLeaves, so it exists when the leaves link to it.
    SetValue("Leaves.EnableAlphaBlending", 0.0f);
    app->InitLeaves();
    ASSERT_EQ(app->m_pLeaves->GetCount(), 2u);

    EXPECT_EQ(BlendingAtEachDraw(), (std::vector<DWORD>{FALSE, FALSE})) << "0: drawn without blending";
    // A fractional value counts as on: 0.6 turns blending on for both leaves.
    SetValue("Leaves.EnableAlphaBlending", 0.6f);
    EXPECT_EQ(BlendingAtEachDraw(), (std::vector<DWORD>{TRUE, TRUE})) << "0.6: both blended";
    // A save level of 0 afterwards shows that RenderLeaves pops every push it made.
    EXPECT_EQ(Manager().GetSaveLevel(), 0) << "the pass closes its save level";
}

TEST_F(Vegetation, WithoutTheListThereAreNoSectionsAndNothingIsDrawn)
{
    AddQuad("Fir01", 0);
    LogWatch log;
    app->InitLeaves();
    EXPECT_TRUE(log.Contains("No list file \"Leaves.txt\"")) << log.Text();
    EXPECT_TRUE(app->m_LeavesSections.empty());
    ASSERT_NE(app->m_pLeaves, nullptr);
    EXPECT_EQ(app->m_pLeaves->GetCount(), 0u);
    // With no leaves there is no draw, so the scan returns an empty vector.
    EXPECT_TRUE(BlendingAtEachDraw().empty());
    EXPECT_NE(app->m_pMainScene->FindGeomObject("Fir01"), nullptr);
}

TEST_F(Vegetation, TheGrassTakesTheQualitySettingAndTheSceneFog)
{
    struct Row
    {
        const char* rule;
        bool set;
        int quality;
        int expected;
    };
    const Row rows[] = {{"the setting's quality", true, 3, 3},
                        {"a setting that is no integer gives quality 0", false, 0, 0}};
    for (const Row& row : rows) {
        if (row.set)
            app->SetIntSetting("GraphicsQuality", row.quality);
        else
            app->m_Settings.GetOrAdd("GraphicsQuality").InitText("high");
        app->InitGrass();
        ASSERT_NE(app->m_pGrass, nullptr) << row.rule;
        EXPECT_EQ(app->m_pGrass->GetQuality(), row.expected) << row.rule;
        // A regeneration by ApplyGrassTuning has to keep the quality that InitGrass read.
        app->ApplyGrassTuning();
        EXPECT_EQ(app->m_pGrass->GetQuality(), row.expected) << row.rule << ", after a regeneration";
    }
    // The fog is set on the app; RenderGrass copies it into the grass controller.
    app->m_SceneFog.mode = D3DFOG_EXP2;
    app->m_SceneFog.density = 0.25f;
    app->RenderGrass();
    EXPECT_EQ(app->m_pGrass->GetFog().mode, D3DFOG_EXP2);
    EXPECT_FLOAT_EQ(app->m_pGrass->GetFog().density, 0.25f);
}

TEST_F(Vegetation, GrassAndLeavesGoBeforeTheSceneWithTheObjectsTheyTookOut)
{
    AddQuad("Fir01", 0);
    // The "Grass_Sample" name makes InitGrass take this quad as its only sample.
    GeomObject* blade = AddQuad("Grass_Sample01", 0);
    WriteFile("Leaves.txt", kLeavesList);
    app->InitLeaves();
    app->InitGrass();
    ASSERT_EQ(app->m_pGrass->GetSamples(), std::vector<GeomObject*>{blade});
    Object* root = app->m_pMainScene->GetRoot();
    // The children are counted after both controllers were made, so the drop of 2 comes from the
    // release alone.
    const int children = root->GetChildCount();

    // ReleaseRenderTargets deletes both controllers and nulls their pointers.
    app->ReleaseRenderTargets();
    EXPECT_EQ(app->m_pGrass, nullptr);
    EXPECT_EQ(app->m_pLeaves, nullptr);
    EXPECT_EQ(root->GetChildCount(), children - 2) << "the grass sample and the fir left the tree with them";
    // Their value links went with them: later edits reach nothing deleted.
    SetValue("Leaves.Fir.WaveDistortZ.W", 1.0f);
    SetValue("Leaves.EnableAlphaBlending", 1.0f);
    SetValue("Grass.MaxDrawDistance", 5.0f);
    SetValue("Ambient.Grass.R", 0.5f);
    // A second release with both pointers already null must also go through.
    app->ReleaseRenderTargets();
}
