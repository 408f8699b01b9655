// The real scene player as a process of its own: the banner and settings lines of a testing-mode
// run, the single-instance rule against stand-in instances (StandInPlayer.cpp copied under the
// player's file name and under another screensaver's), and the "/SHOWNORES" box and the
// "/SHOWEXCEPTION" report dialog answered by the test; and the explorer test of the autorun
// start (ExplorerProbe.cpp, copied as "explorer.exe"). Every wait is bounded.
#include "LoopbackSmtpServer.h"
#include "ProcessWindows.h"
#include "ProgramRun.h"
#include "ScreensaverRegistry.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Bounds, not paces: each wait ends as soon as the process does.
constexpr DWORD kProcessWaitMs = ProgramRun::kDefaultWaitMs;
constexpr char kPlayerFile[] = "Ostrevane 3D Screensaver.exe";
// The exit code of a player ended by a newer start.
constexpr DWORD kTerminatedExitCode = 9;

// A started process; its handles are closed and a process still running is ended at the end.
class Process
{
public:
    Process(const std::string& program, const std::string& arguments, const std::string& folder)
    {
        std::string commandLine = "\"" + program + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        // CreateProcessA may write into the command-line buffer, so it gets the string's own
        // characters rather than a constant; handles are not inherited and the process starts in
        // the given folder.
        m_bStarted = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                    &startup, &m_Info) != FALSE;
    }
    ~Process()
    {
        if (!m_bStarted)
            return;
        // A zero wait tells a running process from an ended one; any process a failed test left
        // running is ended with 255 so it cannot outlive the test or hold the mutex for the next
        // one.
        if (WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_Info.hProcess, 255);
        CloseHandle(m_Info.hThread);
        CloseHandle(m_Info.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_bStarted; }
    DWORD Id() const { return m_Info.dwProcessId; }
    HANDLE Handle() const { return m_Info.hProcess; }
    // Never true for a process that failed to start, so a failed start reads as not running.
    bool Running() const { return m_bStarted && WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or STILL_ACTIVE when the process did not end within the bound.
    DWORD Wait() const
    {
        // STILL_ACTIVE stays the result on a timeout or a failed start, so an EXPECT_EQ against 0,
        // 1 or kTerminatedExitCode fails instead of passing on a hung process.
        DWORD code = STILL_ACTIVE;
        if (m_bStarted && WaitForSingleObject(m_Info.hProcess, kProcessWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Info.hProcess, &code);
        return code;
    }

private:
    bool m_bStarted = false;
    PROCESS_INFORMATION m_Info = {};
};

// Waits until the named mutex exists (the stand-in has started holding it); false after the bound.
bool WaitForMutex(const char* name, const Process& holder)
{
    // The count adds up the 20 ms sleeps, not the elapsed time, so the real wait can run somewhat
    // past kProcessWaitMs.
    for (DWORD waited = 0; waited < kProcessWaitMs; waited += 20) {
        // The mutex is opened only to learn that it exists, and is closed at once so the test
        // never keeps it alive.
        if (const HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name)) {
            CloseHandle(mutex);
            return true;
        }
        // A holder that has ended will never create the mutex, so the wait gives up early instead
        // of running out the whole bound.
        if (!holder.Running())
            return false;
        Sleep(20);
    }
    return false;
}

// The process's shown dialog of that caption with that control; null when none came in time.
HWND WaitForDialog(const Process& process, const char* caption, int control)
{
    ProcessWindowQuery query;
    query.process = process.Id();
    query.caption = caption;
    query.control = control;
    // The process handle is passed along with its id so that the wait can also give up when the
    // process ends without showing the dialog.
    return WaitForProcessWindow(query, process.Handle(), kProcessWaitMs);
}

// Standard Base64 with '=' padding and no line breaks: for "Ma", group = 0x4D6100, giving digits
// 19, 22 and 4, so "TWE" followed by one '='.
std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned group = (a << 16) | (b << 8) | c;
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        // The third digit becomes '=' when the group has only one input byte, and the fourth when
        // it has fewer than three.
        text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return text;
}

class PlayerProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Logs go to the test's own temporary folder, and removing DisableLogging leaves logging
        // on for each test unless a test sets it again.
        m_LogsRoot.Set(m_Folder.Path());
        m_DisableLogging.Delete();
    }
    // The player of this build, started in the test's folder.
    std::unique_ptr<Process> StartPlayer(const std::string& arguments)
    {
        // The player is taken from the build's folder but runs in the temporary folder.
        return std::make_unique<Process>(ProgramRun::Folder() + kPlayerFile, arguments, m_Folder.Path());
    }
    // The stand-in, copied into the folder under that file name and started.
    std::unique_ptr<Process> StartStandIn(const char* fileName, const std::string& arguments)
    {
        const std::string copy = m_Folder.Path() + fileName;
        // FALSE lets the copy replace a file of the same name that is already there.
        CopyFileA((ProgramRun::Folder() + "standin_player.exe").c_str(), copy.c_str(), FALSE);
        return std::make_unique<Process>(copy, arguments, m_Folder.Path());
    }
    // The log file's text with its line ends as "\n".
    std::string Log() const
    {
        std::string text = ProgramRun::FileText(m_Folder.Path() + "Ostrevane.log");
        // Dropping every '\r' lets the searched lines end in "\n" whatever line ends the player
        // writes.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    TempFolder m_Folder{"osv_player_"};
    RegistryValueGuard m_LogsRoot{kMakerKey, "LogsRootDir"};
    RegistryValueGuard m_DisableLogging{kMakerKey, "DisableLogging"};
};

} // namespace

TEST_F(PlayerProcess, ATestingModeRunWritesTheBannerAndSettingsAndEndsWithZero)
{
    const std::unique_ptr<Process> player = StartPlayer("/s /TESTINGMODE=1,2,1");
    ASSERT_TRUE(player->Started());
    EXPECT_EQ(player->Wait(), 0u);
    const std::string log = Log();
    // Each fragment is looked up on its own, so their order in the log is not checked; the ones
    // with a trailing "\n" must end a line.
    for (const char* line : {" - Ostrevane 3D Screensaver 1.0 (", " - Architecture: x64\n",
                             " - Build Hash: ostrevane_4\n", " - Reading m_Settings\n", " - Installation directory: ",
                             " - Setting desktop resolution: ", " - Deleting resources completed\n"})
        EXPECT_NE(log.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << log;
}

TEST_F(PlayerProcess, AHungInstanceOfThePlayerIsEndedWhileOtherScreensaversRunOn)
{
    const std::unique_ptr<Process> hung = StartStandIn(kPlayerFile, "hold ignore");
    ASSERT_TRUE(WaitForMutex("Tavrenik Screensaver mutex", *hung));
    const std::unique_ptr<Process> other = StartStandIn("Other Screensaver.exe", "idle");
    ASSERT_TRUE(other->Running());

    const std::unique_ptr<Process> player = StartPlayer("/s /TESTINGMODE=1,1,1");
    EXPECT_EQ(player->Wait(), 0u);
    EXPECT_NE(Log().find(" - Deleting resources completed\n"), std::string::npos) << Log();
    EXPECT_EQ(hung->Wait(), kTerminatedExitCode);
    EXPECT_TRUE(other->Running()) << "another product's screensaver was ended";
}

TEST_F(PlayerProcess, AnInstanceThatHonoursItsCloseRequestEndsByItself)
{
    const std::unique_ptr<Process> running = StartStandIn(kPlayerFile, "hold honour");
    ASSERT_TRUE(WaitForMutex("Tavrenik Screensaver mutex", *running));

    const std::unique_ptr<Process> player = StartPlayer("/s /TESTINGMODE=1,1,1");
    // Exit 0 rather than kTerminatedExitCode shows that this instance closed on request and was
    // not terminated.
    EXPECT_EQ(running->Wait(), 0u) << "the running instance was terminated";
    EXPECT_EQ(player->Wait(), 0u);
    EXPECT_NE(Log().find(" - Deleting resources completed\n"), std::string::npos) << Log();
}

TEST_F(PlayerProcess, ARunningPlayerEndsByItselfWhenItsCloseEventIsSet)
{
    const std::unique_ptr<Process> player = StartPlayer("/s");
    // The mutex is the sign that the player has got far enough to take part in the single-instance
    // rule; if it ends first, its exit code and log explain why.
    ASSERT_TRUE(WaitForMutex("Tavrenik Screensaver mutex", *player))
        << "the player ended with " << player->Wait() << " before it took its mutex:\n"
        << Log();
    // In its message loop: from here on its idle calls see the close request.
    ASSERT_EQ(WaitForInputIdle(player->Handle(), kProcessWaitMs), 0u);
    ASSERT_TRUE(player->Running());

    // What a newer start does first.
    const HANDLE closeEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Tavrenik Screensaver event");
    ASSERT_NE(closeEvent, nullptr);
    // Setting the named event imitates a newer start; the handle can be closed at once because the
    // event stays set for the player.
    SetEvent(closeEvent);
    CloseHandle(closeEvent);
    EXPECT_EQ(player->Wait(), 0u) << "the player did not close by itself";
    EXPECT_NE(Log().find(" - Deleting resources completed\n"), std::string::npos) << Log();
}

TEST(PlayerResources, ThePlayerCarriesTheTrayIcon)
{
    // Loading as a data file maps only the resources, so none of the player's code runs; type 14
    // is RT_GROUP_ICON.
    const HMODULE player =
        LoadLibraryExA((ProgramRun::Folder() + kPlayerFile).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(FindResourceA(player, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(14)), nullptr) << "no icon 100";
    FreeLibrary(player);
}

TEST(PlayerResources, ThePlayerExportsTheLuaApi)
{
    // DONT_RESOLVE_DLL_REFERENCES maps the image without running its entry point or loading its
    // imports, which is enough for GetProcAddress to read the export table.
    const HMODULE player =
        LoadLibraryExA((ProgramRun::Folder() + kPlayerFile).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(player, nullptr);
    for (const char* name : {"luaL_newstate", "lua_pushnumber", "lua_pcall", "luaL_loadbuffer", "luaopen_base",
                             "luaJIT_setmode", "luaJIT_version_2_1_0_beta3"})
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(player, name)), nullptr) << name;
    FreeLibrary(player);
}

TEST_F(PlayerProcess, TheMissingResourceBoxWinsOverTheReportAndEndsWithZero)
{
    // With both switches given, only the "Error!" box is expected to appear, and dismissing it
    // must end the run with 0 rather than leading on to the report.
    const std::unique_ptr<Process> player = StartPlayer("/SHOWEXCEPTION /SHOWNORES");
    const HWND box = WaitForDialog(*player, "Error!", IDOK);
    ASSERT_NE(box, nullptr) << "no missing-resource box";
    char text[256] = {};
    // The box's message is read from its control with id 0xFFFF.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    EXPECT_STREQ(text, "Can't find the resource file! Please reinstall screensaver.");
    // The click is posted rather than sent, so the test never blocks on the player's modal loop.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(player->Wait(), 0u);
}

TEST_F(PlayerProcess, TheReportDialogMailsTheLogFromLogsRootDirAndNoneWithLoggingOff)
{
    // The CRLF is part of the bytes that get encoded, so the attachment must carry the file byte
    // for byte.
    const std::string logText = "The log of the crashed run\r\n";
    std::ofstream(m_Folder.Path() + "Ostrevane.log", std::ios::binary) << logText;
    RegistryValueGuard host(kMakerKey, "ErrorReportHost");
    RegistryValueGuard port(kMakerKey, "ErrorReportPort");
    RegistryValueGuard address(kMakerKey, "ErrorReportAddress");
    RegistryValueGuard domain(kMakerKey, "ErrorReportDomain");
    RegistryValueGuard stamp(kProductKey, "LastErrorReportTime");
    host.Set("127.0.0.1");
    address.Set("support@maker.test");
    domain.Set("reports.test");
    // Each pass has its own SMTP peer and port, so the mail checked belongs to that pass's run
    // only.
    for (bool loggingOff : {false, true}) {
        SCOPED_TRACE(loggingOff ? "DisableLogging \"1\"" : "logging on");
        m_DisableLogging.Set(loggingOff ? "1" : "");
        LoopbackSmtpServer server;
        ASSERT_NE(server.Port(), 0);
        port.Set(std::to_string(server.Port()));

        const std::unique_ptr<Process> player = StartPlayer("/SHOWEXCEPTION");
        const HWND dialog = WaitForDialog(*player, "Error", 202);
        ASSERT_NE(dialog, nullptr) << "no report dialog";
        // The click on control 202 sends the report; the player is then expected to end with 1.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), 0);
        EXPECT_EQ(player->Wait(), 1u);
        // Join waits until the mail session is over, so Message holds the whole mail before it is
        // searched.
        server.Join();
        ASSERT_TRUE(server.Connected());
        const std::string& mail = server.Message();
        // The attachment must follow its header's blank line directly as a single unbroken Base64
        // line, which holds for this short log.
        const size_t attached = mail.find("filename=\"Ostrevane.txt\"\r\n\r\n" + Base64(logText));
        if (loggingOff)
            EXPECT_EQ(mail.find("Ostrevane.txt"), std::string::npos) << "a log was attached although none was written";
        else
            EXPECT_NE(attached, std::string::npos) << mail.substr(0, 600);
    }
}

TEST_F(PlayerProcess, OnlyAProgramStartedByTheExplorerCountsAsAutorun)
{
    // Started directly by the test with "child", the probe is expected to end with 0, meaning its
    // start does not count as autorun.
    Process direct(ProgramRun::Folder() + "explorer_probe.exe", "child", m_Folder.Path());
    ASSERT_TRUE(direct.Started());
    EXPECT_EQ(direct.Wait(), 0u) << "started by the test, not by the explorer";

    const std::string explorer = m_Folder.Path() + "explorer.exe";
    ASSERT_TRUE(CopyFileA((ProgramRun::Folder() + "explorer_probe.exe").c_str(), explorer.c_str(), FALSE));
    // The same probe under the file name "explorer.exe", started with no arguments, is expected to
    // end with 1.
    Process byExplorer(explorer, "", m_Folder.Path());
    ASSERT_TRUE(byExplorer.Started());
    EXPECT_EQ(byExplorer.Wait(), 1u) << "a program started by \"explorer.exe\"";
}
