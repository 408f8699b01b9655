// Start-up in the test's own process: the log path, the single-instance objects of each mode,
// the candidates of GetInstallPath, the interface language and product strings, and the
// analytics services the application installs.
#include "ScreensaverRegistry.h"
#include "TempFolder.h"
#include "TestSceneApp.h"

#include "LanguageTable.h"
#include "ScreensaverServices.h"
#include "d3dapp/AnalyticsServices.h"
#include "PlayerLanguageTable.h"

#include <gtest/gtest.h>

#include <fstream>

// One application serves every case, so GetLogPath has to read both registry values again on each
// call. The cases show three things. Only "1" turns logging off: "0" and "true" do not. Without
// LogsRootDir the log goes into the scripted system folder. A trailing backslash on LogsRootDir
// does not double the separator: "D:\logs\" and "D:\logs" give the same path.
TEST(ScreensaverAppStartup, TheLogPathFollowsDisableLoggingAndLogsRootDir)
{
    struct Case
    {
        const char* disable; // empty: absent
        const char* root;    // empty: absent
        const char* path;    // empty: no log
    };
    const Case cases[] = {
        {"1", "", ""},
        {"1", "D:\\logs", ""},
        {"0", "", "C:\\fake\\system\\Ostrevane.log"},
        {"true", "", "C:\\fake\\system\\Ostrevane.log"},
        {"", "", "C:\\fake\\system\\Ostrevane.log"},
        {"", "D:\\logs", "D:\\logs\\Ostrevane.log"},
        {"", "D:\\logs\\", "D:\\logs\\Ostrevane.log"},
    };
    // The scripted platform registers itself when it is constructed, before the application
    // exists. That is how the default log folder becomes the fake system folder given here.
    ScriptedScreensaverPlatform platform;
    platform.systemFolder = "C:\\fake\\system";
    // Both guards live across the whole loop, so each case's Set replaces the value the previous
    // case left.
    RegistryValueGuard disable(kMakerKey, "DisableLogging");
    RegistryValueGuard root(kMakerKey, "LogsRootDir");
    TestSceneApp app("/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DisableLogging \"") + c.disable + "\", LogsRootDir \"" + c.root + "\"");
        disable.Set(c.disable);
        root.Set(c.root);
        EXPECT_EQ(app.GetLogPath(), c.path);
    }
}

// Each mode owns its own mutex, so a start succeeds while the other mode's instance holds its
// mutex. The two modes differ afterwards: the screensaver signals the wallpaper's pause event and
// drops it, while the wallpaper keeps both of its events.
TEST(ScreensaverAppStartup, AScreensaverStartSetsTheWallpapersPauseEventAndTheModesNeverShareAMutex)
{
    // A wallpaper instance holds its mutex and waits on its pause event.
    const HANDLE wallpaperMutex = CreateMutexA(nullptr, TRUE, kWallpaperInstanceNames.mutex);
    ASSERT_NE(wallpaperMutex, nullptr);
    // The event is auto-reset and starts unset, so a zero-timeout wait that succeeds later can
    // only come from the screensaver setting it.
    const HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, kWallpaperPauseEventName);
    ASSERT_NE(pause, nullptr);
    {
        // The inner scope runs the application's destructor, which closes its mutex and events,
        // before the test closes its own handles.
        TestSceneApp screensaver("/s");
        EXPECT_EQ(screensaver.AcquireInstance(), S_OK);
        screensaver.CreateModeEvents();
        EXPECT_EQ(WaitForSingleObject(pause, 0), WAIT_OBJECT_0) << "the pause event was not set";
        EXPECT_EQ(screensaver.m_PauseEvent, nullptr) << "a screensaver never keeps the pause event";
        EXPECT_NE(screensaver.m_CloseEvent, nullptr);

        // Opening the screensaver's mutex by name proves it exists beside the wallpaper mutex this
        // test still holds.
        const HANDLE screensaverMutex = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverInstanceNames.mutex);
        EXPECT_NE(screensaverMutex, nullptr);
        if (screensaverMutex)
            CloseHandle(screensaverMutex);
    }
    CloseHandle(pause);
    CloseHandle(wallpaperMutex);

    // And the other way round: a wallpaper start while a screensaver runs creates its own.
    const HANDLE screensaverMutex = CreateMutexA(nullptr, TRUE, kScreensaverInstanceNames.mutex);
    {
        // The screensaver's mutex is held by the test here, yet the wallpaper still gets S_OK and
        // keeps both of its events.
        TestSceneApp wallpaper("/w");
        EXPECT_EQ(wallpaper.AcquireInstance(), S_OK);
        wallpaper.CreateModeEvents();
        EXPECT_NE(wallpaper.m_PauseEvent, nullptr);
        EXPECT_NE(wallpaper.m_CloseEvent, nullptr);
    }
    CloseHandle(screensaverMutex);
}

// The current directory is switched to a temporary folder, so the lookup can be traced through
// three places. A name found in both AppPath and the current folder resolves to AppPath, and a
// name found only in the current folder resolves there. A name found nowhere yields an empty
// string.
TEST(ScreensaverAppStartup, GetInstallPathTakesTheFirstExistingCandidateInOrder)
{
    TempFolder installed("osv_install_");
    TempFolder current("osv_current_");
    RegistryValueGuard appPath(kProductKey, "AppPath");
    char previous[MAX_PATH] = {};
    // The previous directory is saved so that it can be restored at the end. Otherwise other tests
    // would run in the temporary folder.
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(current.Path().c_str());
    TestSceneApp app("/s");

    // Path() ends with a separator, and the expected results join folder and name with one
    // backslash. Dropping the last character therefore keeps the separator from doubling.
    const std::string installedFolder = installed.Path().substr(0, installed.Path().size() - 1);
    const std::string currentFolder = current.Path().substr(0, current.Path().size() - 1);
    // pack.sss exists in both folders, so only the search order decides which one is returned.
    std::ofstream(installed.Path() + "pack.sss") << "x";
    std::ofstream(current.Path() + "pack.sss") << "x";
    std::ofstream(current.Path() + "current-only.sss") << "x";

    appPath.Set(installedFolder);
    EXPECT_EQ(app.GetInstallPath("pack.sss"), installedFolder + "\\pack.sss") << "AppPath before the current folder";
    EXPECT_EQ(app.GetInstallPath("current-only.sss"), currentFolder + "\\current-only.sss");
    EXPECT_EQ(app.GetInstallPath("missing.sss"), "");

    // The program's own folder comes first of all.
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // The running program's bare file name must resolve to its full module path, which puts the
    // program's own folder in the search as well.
    const std::string own = std::string(program).substr(std::string(program).find_last_of('\\') + 1);
    EXPECT_EQ(app.GetInstallPath(own), program);

    SetCurrentDirectoryA(previous);
}

// The interface language is fixed for the whole process once it is chosen. Resetting it before and
// after each test, and loading an empty table afterwards, keeps one test's language or table from
// reaching the next.
class InterfaceLanguage : public ::testing::Test
{
protected:
    void SetUp() override { ResetInterfaceLanguage(); }
    void TearDown() override
    {
        g_LanguageTable.Init("");
        ResetInterfaceLanguage();
    }
    RegistryValueGuard m_Language{kProductKey, "Language"};
};

// Only the exact texts "3: de", "3: fr" and "3: ru" select a language. Other letter case, a
// missing or extra space, or an absent value all fall back to "en".
TEST_F(InterfaceLanguage, OnlyTheExactStoredTagsSelectALanguage)
{
    struct Case
    {
        const char* value; // empty: absent
        const char* code;
    };
    const Case cases[] = {{"3: de", "de"}, {"3: fr", "fr"},  {"3: ru", "ru"}, {"3: DE", "en"},
                          {"3:de", "en"},  {"3: de ", "en"}, {"", "en"}};
    TestSceneApp app("/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Language \"") + c.value + "\"");
        m_Language.Set(c.value);
        EXPECT_EQ(app.GetLanguageCode(), c.code);
    }

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "3: de";
    // These are the same five bytes as "3: de", without a terminating zero, stored as REG_BINARY.
    // Only the value's type differs from the accepted case, and it alone makes the result "en".
    RegSetValueExA(key, "Language", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), 5);
    RegCloseKey(key);
    EXPECT_EQ(app.GetLanguageCode(), "en") << "a value other than REG_SZ";
}

// The first Translate reads the registry and keeps the language, so switching to French afterwards
// still yields German. A text with no translation comes back as given.
TEST_F(InterfaceLanguage, TheFirstTranslationFixesTheLanguageForTheProcess)
{
    TestSceneApp app("/s");
    m_Language.Set("3: de");
    EXPECT_EQ(app.Translate("Error!"), "Fehler!");
    m_Language.Set("3: fr");
    EXPECT_EQ(app.Translate("Error!"), "Fehler!") << "a later registry change took effect";
    EXPECT_EQ(app.Translate("No such text"), "No such text");
}

// The table loads, since its one block is counted, and it holds a German entry for "Error!". That
// entry sits in a block the application does not use, so German set in the registry still leaves
// the text untranslated.
TEST_F(InterfaceLanguage, WithoutAScreensaverBlockTextsComeBackUnchanged)
{
    TempFolder folder("osv_languages_");
    const std::string path = folder.Path() + "Languages.xml";
    std::ofstream(path) << "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\"/>"
                           "<Language Tag=\"de\" Codepage=\"1252\"/></Languages>"
                           "<TextBlock Tag=\"Screensaver Settings Dialog\"><Var Tag=\"Error!\">"
                           "<String Lang=\"en\" Text=\"Error!\"/><String Lang=\"de\" Text=\"Fehler!\"/></Var>"
                           "</TextBlock></Root>";
    g_LanguageTable.Init(path.c_str());
    ASSERT_EQ(g_LanguageTable.GetTextBlockCount(), 1u);
    m_Language.Set("3: de");
    TestSceneApp app("/s");
    EXPECT_EQ(app.Translate("Error!"), "Error!") << "another block's translation was used";
}

// The names come from the fields TestSceneApp's constructor sets. The build hash is empty because
// this executable has no BUILDHASH resource.
TEST(ScreensaverAppProductStrings, TheNamesAreTheApplicationsAndTheHashIsEmptyWithoutTheResource)
{
    TestSceneApp app("/s");
    EXPECT_EQ(app.GetAppName(), "Ostrevane");
    EXPECT_EQ(app.GetAppTag(), "ostrevane");
    EXPECT_EQ(app.GetAppVersion(), "1.0");
    EXPECT_EQ(app.GetBuildHash(), "") << "this test program has no BUILDHASH resource";
}

// InstallAnalyticsServices replaces the process-wide services with an AnalyticsServices only while
// the application lives. After the application is destroyed, the global object is no longer of
// that type.
TEST(ScreensaverAppStartup, TheApplicationAnswersTheFrameworksAnalyticsQuestionsWhileItLives)
{
    {
        TestSceneApp app("/s");
        app.InstallAnalyticsServices();
        EXPECT_NE(dynamic_cast<AnalyticsServices*>(&GetScreensaverServices()), nullptr);
    }
    EXPECT_EQ(dynamic_cast<AnalyticsServices*>(&GetScreensaverServices()), nullptr) << "the do-nothing set is back";
}
