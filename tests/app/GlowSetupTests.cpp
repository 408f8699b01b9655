// The glow's set-up on the kit's shared device: the scene build, which switches the glow off,
// declares none of its values; switched on over the stand-in scene it sizes its target from
// the values, fills its lists from the two name lists and turns the texture-space optimisation
// off; the application's list reader is the one shared reader.
#include "RecordingSceneApp.h"

#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application with the glow's real set-up.
class GlowApp : public RecordingSceneApp
{
public:
    // Forwards to COstrevaneApp's own InitGlow, so calling InitGlow on this app runs the
    // application's glow set-up and not the version of any class in between.
    void InitGlow() override { COstrevaneApp::InitGlow(); }

    using COstrevaneApp::LoadGeomObjectList;
    using COstrevaneApp::m_Glow;
};

class GlowSetup : public SharedDeviceTest
{
protected:
    GlowSetup() : SharedDeviceTest(256, 256) {}

    // Builds the app without building a scene: each test either builds one or supplies its own.
    // The caps are read from the real device, so the set-up sees that device's capabilities.
    std::unique_ptr<GlowApp> MakeApp()
    {
        auto app = std::make_unique<GlowApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        return app;
    }

    static void Write(const TempFolder& folder, const std::string& name, const char* text)
    {
        // Binary mode writes each "\n" as it is, so the list files hold exactly the given lines.
        std::FILE* file = std::fopen((folder.Path() + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }
};

// Keeps list order and repeats, so comparing names also checks order and duplicates.
std::vector<std::string> Names(const std::vector<GeomObject*>& objects)
{
    std::vector<std::string> names;
    for (GeomObject* object : objects)
        names.push_back(object->GetName());
    return names;
}

TEST_F(GlowSetup, TheSceneBuildSwitchesTheGlowOffAndDeclaresNoneOfItsValues)
{
    auto app = MakeApp();
    app->BuildScene();
    EXPECT_FALSE(app->m_bGlowEnabled);
    EXPECT_FALSE(app->m_Glow.IsInitialized());
    for (const char* path : {"Glow.BlurSize", "Glow.Height", "Glow.Width", "Glow.NumAdds"})
        EXPECT_FALSE(app->m_Tuning.HasParameter(path)) << path;
}

TEST_F(GlowSetup, SwitchedOnItSizesItsTargetAndFillsItsListsFromTheNameLists)
{
    TempFolder folder("osv_glow_setup_");
    // "Lamp0[12]_glass" matches both Lamp01_glass and Lamp02_glass, "Nothing" matches no object,
    // and the last line names Lamp01_glass a second time.
    Write(folder, "glow_objects.txt", "Lamp0[12]_glass\nNothing\nLamp01_glass\n");
    Write(folder, "glow_occluders.txt", "House01\n");
    Storage::CDiskStorage lists;
    lists.SetPath(folder.Path());
    // Name lists come from the temporary folder and scene packs from the flock folder under the
    // working directory; both are removed at the end because the main storage outlives the test.
    Storage::GetMainStorage()->AddStorage(&lists, true);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    Storage::CDiskStorage packs;
    packs.SetPath(std::string(current) + "\\flock");
    Storage::GetMainStorage()->AddStorage(&packs, true);

    auto app = MakeApp();
    app->m_pMainScene = new Scene(&Device());
    ASSERT_TRUE(app->m_pMainScene->LoadScene("Flock.SSS", nullptr));
    *app->m_Tuning.RegisterParameter(64.0f, "Glow.BlurSize") = 64.0f;
    *app->m_Tuning.RegisterParameter(128.0f, "Glow.Height") = 128.0f;
    *app->m_Tuning.RegisterParameter(96.0f, "Glow.Width") = 96.0f;
    // Runs after the scene is loaded and the three values exist, so the target is Width 96 by
    // Height 128. Glow.NumAdds was not registered beforehand, so the set-up adds it.
    app->InitGlow();

    ASSERT_TRUE(app->m_Glow.IsInitialized());
    D3DSURFACE_DESC target = {};
    ASSERT_NE(app->m_Glow.GetTarget().GetTexture(), nullptr);
    app->m_Glow.GetTarget().GetTexture()->GetLevelDesc(0, &target);
    EXPECT_EQ(target.Width, 96u);
    EXPECT_EQ(target.Height, 128u);
    EXPECT_EQ(Names(app->m_Glow.GetObjects()), (std::vector<std::string>{"Lamp01_glass", "Lamp02_glass"}))
        << "each object once, though two lines match it";
    EXPECT_EQ(Names(app->m_Glow.GetOccluders()), (std::vector<std::string>{"House01"}));
    EXPECT_FALSE(app->m_Glow.GetUseTextureSpaceOptimization());
    EXPECT_TRUE(app->m_Tuning.HasParameter("Glow.NumAdds"));

    Storage::GetMainStorage()->RemoveStorage(&packs);
    Storage::GetMainStorage()->RemoveStorage(&lists);
}

TEST_F(GlowSetup, TheApplicationsListReaderGivesNothingForAMissingFileOrScene)
{
    auto app = MakeApp();
    Scene scene(&Device());
    LogWatch log;
    // No storage holding the list is added here, so the reader finds no file, returns an empty
    // list and logs the quoted file name; a null scene also gives an empty list.
    EXPECT_TRUE(GlowApp::LoadGeomObjectList("glow_objects.txt", &scene).empty());
    EXPECT_TRUE(log.Contains("\"glow_objects.txt\"")) << log.Text();
    EXPECT_TRUE(GlowApp::LoadGeomObjectList("glow_objects.txt", nullptr).empty());
}

} // namespace
