// "/c" as a real process: the built module shows its settings dialog, the test drives it across
// processes with messages, and OK stores what was set and tells the player running beside it
// (the kit's probe standing in for it), whose log shows the settings it re-read, while Cancel
// stores nothing and tells no one. The product's registry key is put back as it was found.
#include "LaunchProbeWatch.h"
#include "ModuleFolders.h"
#include "PlayerLaunch.h"
#include "ProcessWindows.h"
#include "ProductKeySnapshot.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <map>
#include <string>

namespace {

// The process's top-level window of that class; null when it has none.
HWND FindWindowOf(DWORD processId, const char* className, bool visible)
{
    ProcessWindowQuery query;
    query.process = processId;
    query.className = className;
    query.visible = visible;
    return FindProcessWindow(query);
}

// The process's shown dialog, polled for at most the tests' hang bound; null when none appeared.
HWND WaitForDialog(const PROCESS_INFORMATION& process)
{
    ProcessWindowQuery query;
    query.process = process.dwProcessId;
    return WaitForProcessWindow(query, process.hProcess, ProgramRun::kDefaultWaitMs);
}

// Waits at most the tests' hang bound for the process and closes its handles; its exit code, or -1.
DWORD Finish(PROCESS_INFORMATION& process)
{
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool Start(std::string commandLine, PROCESS_INFORMATION& process)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) !=
           FALSE;
}

TEST(ConfigureProcess, OkStoresWhatWasSetAndTheRunningPlayerReReadsItAndCancelDoesNeither)
{
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        ProductKeySnapshot snapshot;
        ModuleFolders folders("osv module configure ");
        const std::string playerFolder = folders.Folder("player");
        const std::string playerPath = playerFolder + "\\" + kPlayerFileName;
        ASSERT_TRUE(CopyFileA(LaunchProbeWatch::ProbePath().c_str(), playerPath.c_str(), FALSE));
        LaunchProbeWatch watch(false);
        SetEnvironmentVariableA("OSV_PROBE_PLAYER", "1");
        PROCESS_INFORMATION player = {};
        const bool playerStarted = Start("\"" + playerPath + "\"", player);
        SetEnvironmentVariableA("OSV_PROBE_PLAYER", nullptr);
        ASSERT_TRUE(playerStarted);
        ASSERT_TRUE(watch.WaitDone()) << "the stand-in player never opened its window";
        const HWND playerWindow = FindWindowOf(player.dwProcessId, "Direct3D Window", false);
        EXPECT_NE(playerWindow, nullptr);

        PROCESS_INFORMATION module = {};
        ASSERT_TRUE(Start("\"" + ModuleFolders::Built("Ostrevane 3D Screensaver.scr") + "\" /c", module));
        const HWND dialog = WaitForDialog(module);
        EXPECT_NE(dialog, nullptr) << "the settings dialog never showed";
        if (dialog) {
            char caption[256] = {};
            GetWindowTextA(dialog, caption, sizeof(caption));
            EXPECT_STREQ(caption, "Ostrevane 3D Screensaver 1.0 Configuration");
            const HWND people = GetDlgItem(dialog, 1024);
            SendMessageA(people, BM_SETCHECK, BST_UNCHECKED, 0);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1024, BN_CLICKED), reinterpret_cast<LPARAM>(people));
            const HWND music = GetDlgItem(dialog, 1044);
            SendMessageA(music, TBM_SETPOS, TRUE, 25);
            PostMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(music));
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
        }
        EXPECT_EQ(Finish(module), 0u);
        // The stand-in ends at its time-out message, after a reload message posted before it.
        PostMessageA(playerWindow, WM_TIMER, 1, 0);
        EXPECT_EQ(Finish(player), 0u);

        const std::string log = LaunchProbeWatch::ReadPlayerLog(playerFolder);
        if (button == IDOK) {
            EXPECT_EQ(ProductKeySnapshot::Stored("ShowPeople"), "2: 0");
            EXPECT_EQ(ProductKeySnapshot::Stored("MusicVolumePercentage"), "2: 25");
            EXPECT_EQ(ProductKeySnapshot::Stored("CameraRockingPercentage"), "2: 100");
            EXPECT_EQ(log.rfind("reload\n", 0), 0u) << log;
            EXPECT_NE(log.find("\nShowPeople=2: 0\n"), std::string::npos) << log;
            EXPECT_NE(log.find("\nMusicVolumePercentage=2: 25\n"), std::string::npos) << log;
        } else {
            std::map<std::string, std::pair<DWORD, std::string>> values;
            EXPECT_FALSE(ProductKeySnapshot::Read(values) && !values.empty()) << "Cancel stores nothing";
            EXPECT_EQ(log, "") << "Cancel tells no one";
        }
    }
}

} // namespace
