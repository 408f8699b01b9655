// The autorun entry under HKCU's Run key and the settings module's start, from the tray and
// after a run, through the scripted platform: no program or page is ever opened.
#include "ScreensaverRegistry.h"
#include "TempFolder.h"
#include "TestSceneApp.h"

#include "../d3dapp/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

TEST(Autorun, TheRunValueCountsAsOnOnlyWhenItIsTheCommandInAnyLetterCase)
{
    // The program's own command, upper-cased.
    std::string upper = OwnAutorunCommand();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    // The same command with its quotes removed.
    std::string unquoted = OwnAutorunCommand();
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
    struct Case
    {
        const char* rule;
        std::string value;
        bool on;
    };
    // Only the exact command counts as on, ignoring letter case; a trailing blank, missing quotes
    // or an empty value count as off.
    const Case cases[] = {
        {"the command itself", OwnAutorunCommand(), true},
        {"another letter case", upper, true},
        {"an extra blank", OwnAutorunCommand() + " ", false},
        {"without the quotes", unquoted, false},
        {"empty", "", false},
    };
    AutorunValueGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        AutorunValueGuard::Write(c.value);
        TestSceneApp app("/w");
        // The state starts opposite to the expected one, so the check proves that ReadAutorunState
        // actually set it.
        app.m_RunAtStartup = !c.on;
        app.ReadAutorunState();
        EXPECT_EQ(app.m_RunAtStartup, c.on);
    }

    AutorunValueGuard::Delete();
    TestSceneApp app("/w");
    app.m_RunAtStartup = true;
    app.ReadAutorunState();
    // With no Run value at all, the state is left as it was.
    EXPECT_TRUE(app.m_RunAtStartup) << "an absent value changed the state";
}

TEST(Autorun, SwitchingOffLeavesAnEmptyValueAndNothingIsWrittenUnchanged)
{
    AutorunValueGuard guard;
    AutorunValueGuard::Write(OwnAutorunCommand());
    TestSceneApp app("/w");
    // Without m_RunAtStartupChanged, WriteAutorunEntry leaves the value alone even though the
    // state is now off.
    app.m_RunAtStartup = false;
    app.WriteAutorunEntry();
    std::string value;
    ASSERT_TRUE(AutorunValueGuard::Read(&value));
    EXPECT_EQ(value, OwnAutorunCommand()) << "written without a change";

    app.m_RunAtStartupChanged = true;
    // With the change flag set, switching off writes an empty REG_SZ string instead of deleting
    // the value.
    app.WriteAutorunEntry();
    DWORD type = 0;
    ASSERT_TRUE(AutorunValueGuard::Read(&value, &type)) << "the value was deleted";
    EXPECT_EQ(value, "");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

namespace {

class SettingsModuleStart : public ::testing::Test
{
protected:
    // The system folder is the temp folder without its trailing separator, which Module adds back.
    void SetUp() override { m_Platform.systemFolder = m_System.Path().substr(0, m_System.Path().size() - 1); }

    std::string Module(const char* name) const { return m_Platform.systemFolder + "\\" + name; }

    TempFolder m_System{"osv_system_"};
    ScriptedScreensaverPlatform m_Platform;
};

} // namespace

TEST_F(SettingsModuleStart, TheModuleIsFoundByFileSystemAndExistingFiles)
{
    const char blank[] = "Ostrevane 3D Screensaver.scr";
    const char underscored[] = "Ostrevane_3D_Screensaver.scr";
    TestSceneApp app("/s");

    m_Platform.fileSystem = "FAT32";
    // Only the underscored file exists.
    std::ofstream(m_System.Path() + underscored) << "x";
    EXPECT_EQ(app.GetSettingsModulePath(), Module(blank)) << "FAT32 looks only for the name with blanks";

    m_Platform.fileSystem = "ntfs";
    // On NTFS the underscored name is chosen when its file exists; after it is deleted, the name
    // with blanks is used.
    EXPECT_EQ(app.GetSettingsModulePath(), Module(underscored)) << "NTFS prefers the blank-free name";

    DeleteFileA((m_System.Path() + underscored).c_str());
    std::ofstream(m_System.Path() + blank) << "x";
    EXPECT_EQ(app.GetSettingsModulePath(), Module(blank)) << "NTFS with only the blank-name file";
}

TEST_F(SettingsModuleStart, AFailedStartOpensThePageOnlyAfterARun)
{
    m_Platform.fileSystem = "FAT32";
    // Every start fails with ERROR_FILE_NOT_FOUND, code 2, which appears in the log as "(2)".
    m_Platform.startError = ERROR_FILE_NOT_FOUND;
    const std::string module = Module("Ostrevane 3D Screensaver.scr");
    TestSceneApp app("/w");

    size_t mark = LogMark();
    app.OpenSettingsProgram();
    ASSERT_EQ(m_Platform.starts.size(), 1u);
    // A start from the tray passes " /c" after the quoted path and does not wait.
    EXPECT_EQ(m_Platform.starts[0].commandLine, "\"" + module + "\" /c");
    EXPECT_EQ(m_Platform.starts[0].waitMilliseconds, 0u);
    EXPECT_NE(LogSince(mark).find("Opening settings window: \"" + module + "\" /c ... failed (2)\n"), std::string::npos)
        << LogSince(mark);
    EXPECT_TRUE(m_Platform.opened.empty()) << "a failed start from the tray opened a page";

    mark = LogMark();
    // A start after a run passes no switch, waits up to 60000 ms, and opens the page when the
    // start fails.
    app.StartSettingsAfterRun();
    ASSERT_EQ(m_Platform.starts.size(), 2u);
    EXPECT_EQ(m_Platform.starts[1].commandLine, "\"" + module + "\"") << "the path alone, quoted";
    EXPECT_EQ(m_Platform.starts[1].waitMilliseconds, 60000u);
    EXPECT_NE(LogSince(mark).find("failed (2)\n"), std::string::npos);
    EXPECT_EQ(m_Platform.opened, std::vector<std::string>{"C:\\windows\\Ostrevane 3D Screensaver.html"});

    // Once the start succeeds, no further page is opened and the count stays at 1.
    m_Platform.startSucceeds = true;
    mark = LogMark();
    app.StartSettingsAfterRun();
    EXPECT_NE(LogSince(mark).find("succeeded\n"), std::string::npos);
    EXPECT_EQ(m_Platform.opened.size(), 1u) << "a page opened after a successful start";
}
