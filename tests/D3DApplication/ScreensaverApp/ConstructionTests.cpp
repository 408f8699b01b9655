// Construction: the mode switches, the frame-rate key and vsync from the maker's key, the
// version from the program's own file, and "/a" writing the autorun entry.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include <gtest/gtest.h>

TEST(ScreensaverAppConstruction, SwitchesSelectTheModeAndAutorunOnlyInWallpaperMode)
{
    struct Case
    {
        const char* rule;
        const char* commandLine;
        bool wallpaper;
        bool autorunWritten;
    };
    const Case cases[] = {
        {"no switch: screensaver", "/s", false, false},
        {"\"/w\" selects the wallpaper", "/w", true, false},
        {"\"/w\" inside another word still counts", "x/wallpaper", true, false},
        {"\"/W\" is not \"/w\"", "/W", false, false},
        {"\"/a\" without \"/w\" does nothing", "/a", false, false},
        {"\"/a\" with \"/w\" writes the Run value", "/w /a", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        AutorunValueGuard guard;
        // The value is deleted first, so a read can only succeed if construction wrote it.
        AutorunValueGuard::Delete();
        TestSceneApp app(c.commandLine);
        EXPECT_EQ(app.m_bWallpaperMode, c.wallpaper);
        // Wallpaper mode caps the frame rate at 25; otherwise the cap is 100000.
        EXPECT_EQ(app.m_fMaxFrameRate, c.wallpaper ? 25.0f : 100000.0f);
        std::string value;
        EXPECT_EQ(AutorunValueGuard::Read(&value), c.autorunWritten);
        if (c.autorunWritten) {
            EXPECT_EQ(value, OwnAutorunCommand());
        }
        // Even when "/a" writes the value, construction leaves both flags false.
        EXPECT_FALSE(app.m_RunAtStartup);
        EXPECT_FALSE(app.m_RunAtStartupChanged);
    }
}

TEST(ScreensaverAppConstruction, TheFrameRateKeyIsUnlockedOnlyByExactlyOneOutsideWallpaperMode)
{
    struct Case
    {
        const char* value; // empty: absent
        bool wallpaper;
        bool locked;
    };
    const Case cases[] = {
        {"1", false, false}, {"01", false, true}, {"1 ", false, true}, {"", false, true}, {"1", true, true},
    };
    RegistryValueGuard guard(kMakerKey, "EnableShowFPS");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("EnableShowFPS \"") + c.value + "\"" + (c.wallpaper ? " in wallpaper mode" : ""));
        guard.Set(c.value);
        TestSceneApp app(c.wallpaper ? "/w" : "/s");
        EXPECT_EQ(app.m_FpsLocked, c.locked);
    }
}

TEST(ScreensaverAppConstruction, VSyncFollowsEnableVSyncAndKeepsTheFrameworkDefaultWithoutIt)
{
    struct Case
    {
        const char* value; // empty: absent
        bool vsync;
    };
    // An absent value keeps the framework's default, which is on; any value other than "1", "yes"
    // included, turns vsync off.
    const Case cases[] = {{"0", false}, {"yes", false}, {"1", true}, {"", true}};
    RegistryValueGuard guard(kMakerKey, "EnableVSync");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("EnableVSync \"") + c.value + "\"");
        guard.Set(c.value);
        TestSceneApp app("/s");
        EXPECT_EQ(app.m_bVSync, c.vsync);
    }
}
