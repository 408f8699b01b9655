/*
 * Tests how the screensaver module finds, starts and waits for its player. Copies of the built
 * module and of a launch probe are placed in temporary folders, and the registry values the search
 * reads are set through guards that restore them afterwards. The module is then run as a separate
 * process with screensaver arguments, and LaunchProbeWatch::Read gives back, per folder, the path,
 * command line and working folder the probe recorded when it started. Other tests call the search,
 * working-folder and start functions directly, with StartPlayer's message boxes captured by a
 * scripted platform.
 */
#include "LaunchProbeWatch.h"
#include "ModuleFolders.h"
#include "PlayerLaunch.h"
#include "ProgramRun.h"
#include "RegistryValueGuard.h"
#include "ScriptedModulePlatform.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>

namespace {

// Prefix of the per-product uninstall keys; the fixture appends the entry name and its "_is1"
// suffix.
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kModuleName = "Ostrevane 3D Screensaver.scr";

// Compares paths case-insensitively after dropping trailing backslashes, so "C:\\a\\" and "c:\\A"
// are equal. Both sides are copies, so the callers' strings stay as they were.
bool SamePath(std::string a, std::string b)
{
    while (!a.empty() && a.back() == '\\')
        a.pop_back();
    while (!b.empty() && b.back() == '\\')
        b.pop_back();
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The product's folder under Program Files, the last place the player search is expected to look.
std::string ProgramFilesFolder()
{
    char folder[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE);
    return std::string(folder) + "\\" + kProductName;
}

// True only for an existing directory; a plain file with that name gives false.
bool FolderExists(const std::string& folder)
{
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The registry places the player search reads, each put back at the end of the test.
class PlayerPlaces : public ::testing::Test
{
protected:
    // One guard per value the search reads: AppPath under the product key and InstallLocation
    // under two uninstall entries. Deleting all three here makes every test start with no registry
    // candidate; the guards restore the values when the fixture ends.
    PlayerPlaces()
        : m_AppPath(kProductKey, "AppPath"), m_Install(kUninstall + kProductName + "_is1", "InstallLocation"),
          m_Package(kUninstall + kProductName + " and Animated Wallpaper_is1", "InstallLocation")
    {
        m_AppPath.Delete();
        m_Install.Delete();
        m_Package.Delete();
    }

    // Runs the module copy with the arguments in the working folder; its exit code, or -1
    // when it did not end within the tests' hang bound.
    static int RunModule(const std::string& module, const char* arguments, const std::string& workingFolder,
                         LaunchProbeWatch* holdingWatch = nullptr, bool* ranWhileHeld = nullptr)
    {
        // The module path is quoted because the module's file name contains spaces.
        std::string commandLine = "\"" + module + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // The child's current directory is the given folder, so each test decides whether a player
        // sits where a current-directory lookup would find it.
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, workingFolder.c_str(),
                            &startup, &process))
            return -1;
        // With a holding watch, RunModule first waits for the probe's report. It then checks that
        // the module has not yet ended, because the module must wait for its player. Only after
        // that is the probe released, so that both processes can finish.
        if (holdingWatch) {
            const bool probeReported = holdingWatch->WaitDone();
            *ranWhileHeld = probeReported && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
            holdingWatch->Release();
        }
        // Stays -1 when the wait runs out; the module is then terminated and RunModule returns -1.
        DWORD code = static_cast<DWORD>(-1);
        if (WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(code);
    }

    RegistryValueGuard m_AppPath;
    RegistryValueGuard m_Install;
    RegistryValueGuard m_Package;
};

// Candidate places in the order the search is expected to try them; PlaceCount sizes the places
// array.
enum Place
{
    OwnFolder,
    AppPath,
    InstallLocation,
    PackageLocation,
    ProgramFiles,
    PlaceCount,
};

struct CandidateCase
{
    // Label put in front of each failure message.
    const char* rule;
    // Where a player is placed; the first is the one expected to start.
    std::vector<Place> players;
};

class CandidateOrder : public PlayerPlaces, public ::testing::WithParamInterface<CandidateCase>
{
};

// Run with "/s", the module must start only the first player in the case's list. Its command line
// must be exactly that player's quoted path, and its working folder must be the AppPath folder,
// because AppPath is set in every case.
TEST_P(CandidateOrder, FirstExistingCandidateStartsQuotedInAppPath)
{
    const CandidateCase& c = GetParam();
    ModuleFolders folders("osv module order ");
    std::string places[PlaceCount] = {folders.Folder("module"), folders.Folder("app path"), folders.Folder("install"),
                                      folders.Folder("package"), ProgramFilesFolder()};
    // Program Files is the machine's real folder, so an existing product folder there skips the
    // test rather than planting a player beside it.
    if (FolderExists(places[ProgramFiles]))
        GTEST_SKIP() << "the prefix already holds " << places[ProgramFiles];
    folders.Adopt(places[ProgramFiles]);
    // All three registry values point at existing folders in every case; only whether a player
    // file lies in them changes between cases.
    m_AppPath.Set(places[AppPath]);
    m_Install.Set(places[InstallLocation]);
    m_Package.Set(places[PackageLocation]);
    ASSERT_TRUE(
        CopyFileA(ModuleFolders::Built(kModuleName).c_str(), (places[OwnFolder] + "\\" + kModuleName).c_str(), FALSE));
    // The probe is copied under the player's file name into each place the case lists.
    for (Place place : c.players)
        ASSERT_TRUE(
            CopyFileA(LaunchProbeWatch::ProbePath().c_str(), (places[place] + "\\" + kPlayerFileName).c_str(), FALSE));
    // Unlike the hold test, this watch is made with false and RunModule never waits on it.
    LaunchProbeWatch watch(false);

    EXPECT_EQ(RunModule(places[OwnFolder] + "\\" + kModuleName, "/s", folders.Folder("elsewhere")), 0);

    // For example, in the AppPath case the players sit in AppPath, InstallLocation,
    // PackageLocation and ProgramFiles, and only "<app path folder>\\<player>" may start.
    const std::string expected = places[c.players.front()] + "\\" + kPlayerFileName;
    // Every place is read, so a second player that also started is caught as well.
    for (int place = 0; place < PlaceCount; ++place) {
        const LaunchProbeWatch::Report report = LaunchProbeWatch::Read(places[place]);
        if (place != c.players.front()) {
            EXPECT_TRUE(report.path.empty()) << c.rule << ": the player in " << places[place] << " started too";
            continue;
        }
        EXPECT_TRUE(SamePath(report.path, expected)) << c.rule << ": " << report.path;
        // The command line is the quoted path alone, with no arguments passed on.
        EXPECT_EQ(report.commandLine, "\"" + expected + "\"") << c.rule;
        // AppPath wins even when the player came from the module's own folder, following
        // GetPlayerWorkingFolder's order.
        EXPECT_TRUE(SamePath(report.workingFolder, places[AppPath])) << c.rule << ": " << report.workingFolder;
    }
}

// Each case lists the expected winner first, followed by the lower-ranked places that also hold a
// player.
INSTANTIATE_TEST_SUITE_P(
    PlayerSearch, CandidateOrder,
    ::testing::Values(
        CandidateCase{"the module's own folder beats AppPath", {OwnFolder, AppPath, InstallLocation, ProgramFiles}},
        CandidateCase{"AppPath beats the uninstall entries", {AppPath, InstallLocation, PackageLocation, ProgramFiles}},
        CandidateCase{"the product's entry beats the package's", {InstallLocation, PackageLocation, ProgramFiles}},
        CandidateCase{"the package's entry beats Program Files", {PackageLocation, ProgramFiles}},
        CandidateCase{"Program Files is the last place", {ProgramFiles}}));

// No registry value is set here, so the working folder falls back to the player's own folder. The
// module must still be running when the probe reports.
TEST_F(PlayerPlaces, ModuleRunsUntilThePlayerEndsInThePlayersFolder)
{
    ModuleFolders folders("osv module hold ");
    const std::string folder = folders.Folder("module");
    ASSERT_TRUE(CopyFileA(ModuleFolders::Built(kModuleName).c_str(), (folder + "\\" + kModuleName).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(LaunchProbeWatch::ProbePath().c_str(), (folder + "\\" + kPlayerFileName).c_str(), FALSE));
    // Made with true, the watch keeps the probe running until RunModule releases it after its
    // check.
    LaunchProbeWatch watch(true);
    bool ranWhileHeld = false;

    EXPECT_EQ(RunModule(folder + "\\" + kModuleName, "/S", folders.Folder("elsewhere"), &watch, &ranWhileHeld), 0);

    EXPECT_TRUE(ranWhileHeld) << "the module must wait while the player runs";
    const LaunchProbeWatch::Report report = LaunchProbeWatch::Read(folder);
    EXPECT_EQ(report.commandLine, "\"" + folder + "\\" + kPlayerFileName + "\"");
    EXPECT_TRUE(SamePath(report.workingFolder, folder)) << report.workingFolder;
}

// GetPlayerWorkingFolder takes AppPath first, then InstallLocation, then the player's folder with
// its trailing backslash. Registry values come back as stored, with no backslash added.
TEST_F(PlayerPlaces, WorkingFolderIsAppPathThenInstallLocationThenThePlayersFolder)
{
    const std::string player = "C:\\players here\\player.exe";
    EXPECT_EQ(GetPlayerWorkingFolder(player), "C:\\players here\\");
    m_Install.Set("C:\\installed");
    EXPECT_EQ(GetPlayerWorkingFolder(player), "C:\\installed");
    m_AppPath.Set("C:\\app path");
    EXPECT_EQ(GetPlayerWorkingFolder(player), "C:\\app path");
}

// A bare file name must not be found through the current directory; the same file is found once
// AppPath points at its folder.
TEST_F(PlayerPlaces, PlayerOnlyInTheCurrentDirectoryIsNotFound)
{
    ModuleFolders folders("osv module cwd ");
    const std::string planted = folders.Folder("planted");
    const std::string name = "osv planted player.exe";
    ASSERT_TRUE(CopyFileA(LaunchProbeWatch::ProbePath().c_str(), (planted + "\\" + name).c_str(), FALSE));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(planted.c_str()));

    const std::string found = FindPlayerExecutable(name);
    m_AppPath.Set(planted);
    const std::string foundByAppPath = FindPlayerExecutable(name);

    // Restored before the checks, so later tests run from the previous folder.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(found, "");
    EXPECT_TRUE(SamePath(foundByAppPath, planted + "\\" + name)) << foundByAppPath;
}

// The directory part runs up to and including the last backslash; a name with no backslash gives
// "".
TEST(PathDirectory, KeepsTheLastBackslash)
{
    EXPECT_EQ(GetPathDirectory("C:\\a b\\c.exe"), "C:\\a b\\");
    EXPECT_EQ(GetPathDirectory("C:\\"), "C:\\");
    EXPECT_EQ(GetPathDirectory("c.exe"), "");
}

// StartPlayer returns 0 on all three failures. An empty or missing path shows the reinstall box,
// and a file that exists but is not a program shows the start error with a nonzero numeric code.
TEST(StartPlayer, MissingOrUnstartablePlayerIsToldInABox)
{
    ScriptedModulePlatform platform;
    ScopedModulePlatform scoped(&platform);
    ModuleFolders folders("osv module box ");
    const std::string notAProgram = folders.Folder("files") + "\\not a program.exe";
    // Ten bytes of text make a file that exists under a program's name but cannot be started.
    const HANDLE file = CreateFileA(notAProgram.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "plain text", 10, &written, nullptr);
    CloseHandle(file);

    EXPECT_EQ(StartPlayer(""), 0);
    EXPECT_EQ(StartPlayer(folders.Folder("files") + "\\missing.exe"), 0);
    EXPECT_EQ(StartPlayer(notAProgram), 0);

    ASSERT_EQ(platform.boxes.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(platform.boxes[i].text, "Can't find the main file! Please reinstall screensaver.");
        EXPECT_EQ(platform.boxes[i].caption, "Error!");
        EXPECT_EQ(platform.boxes[i].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(platform.boxes[i].owner, nullptr);
    }
    const std::string& text = platform.boxes[2].text;
    const std::string start = "Can't start the screensaver! Error code: ";
    const std::string end = ". Please try to restart your computer.";
    ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
    ASSERT_GT(text.size(), start.size() + end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // The code is whatever lies between the fixed opening and closing text; it must be nothing but
    // decimal digits and not "0".
    const std::string code = text.substr(start.size(), text.size() - start.size() - end.size());
    EXPECT_NE(code, "0");
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    EXPECT_EQ(platform.boxes[2].caption, "Error!");
}

} // namespace

namespace {

// True for any existing file or folder.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "/a 77" is run with the module's own folder as working folder. An mpr.dll planted beside the
// module must not be loaded, which the absence of its marker file shows.
TEST_F(PlayerPlaces, PasswordChangeNeverLoadsAnMprBesideTheModule)
{
    ModuleFolders folders("osv module mpr ");
    const std::string folder = folders.Folder("module");
    const std::string marker = folder + "\\planted_loaded.txt";
    const std::string planted = ModuleFolders::Built("planted_mpr.dll");
    ASSERT_TRUE(CopyFileA(ModuleFolders::Built(kModuleName).c_str(), (folder + "\\" + kModuleName).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(planted.c_str(), (folder + "\\mpr.dll").c_str(), FALSE));
    // The planted library does leave its marker when it is loaded.
    ASSERT_TRUE(CopyFileA(planted.c_str(), (folder + "\\planted check.dll").c_str(), FALSE));
    // Loading a second copy proves that the planted library does write the marker, so a missing
    // marker later is meaningful.
    const HMODULE check = LoadLibraryA((folder + "\\planted check.dll").c_str());
    ASSERT_NE(check, nullptr);
    FreeLibrary(check);
    ASSERT_TRUE(FileExists(marker));
    // Deleted so that only a load by the module can create the marker again.
    DeleteFileA(marker.c_str());

    EXPECT_EQ(RunModule(folder + "\\" + kModuleName, "/a 77", folder), 0);
    EXPECT_FALSE(FileExists(marker)) << "the module loaded the mpr.dll beside it";
}

// Both "/t" and "/c 12" must end with code 0 while a player sits in the module's folder.
TEST_F(PlayerPlaces, IgnoreEndsAtOnceWithoutStartingThePlayer)
{
    ModuleFolders folders("osv module ignore ");
    const std::string folder = folders.Folder("module");
    ASSERT_TRUE(CopyFileA(ModuleFolders::Built(kModuleName).c_str(), (folder + "\\" + kModuleName).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(LaunchProbeWatch::ProbePath().c_str(), (folder + "\\" + kPlayerFileName).c_str(), FALSE));

    EXPECT_EQ(RunModule(folder + "\\" + kModuleName, "/t", folder), 0);
    EXPECT_EQ(RunModule(folder + "\\" + kModuleName, "/c 12", folder), 0);
    // No probe report in the folder means no player was started by either run.
    EXPECT_FALSE(FileExists(folder + "\\probe.txt"));
}

} // namespace
