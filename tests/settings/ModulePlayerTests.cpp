// The built module and the real scene player as two processes: what the module saves is what
// the player started by "/s" runs with, the module's reload notice makes the running player
// re-read its settings, and the ShowFPS the player stores at its end is what the module's next
// load shows and its save keeps. One player run; the product's key and the maker's values are
// put back as they were found, and a player left running by a failure is ended.
#include "ModuleFolders.h"
#include "PlayerLaunch.h"
#include "ProductKeySnapshot.h"
#include "ProgramRun.h"
#include "RegistryValueGuard.h"
#include "ScriptedModulePlatform.h"
#include "SettingsDlg.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr char kMakerKey[] = "Software\\Tavrenik";
// Bounds, not paces: each wait ends as soon as what it waits for happens.
constexpr DWORD kPlayerStartMs = ProgramRun::kDefaultWaitMs;
constexpr DWORD kPlayerAnswerMs = ProgramRun::kDefaultWaitMs;
// Unlike the quality the player chooses for this machine's adapter by itself.
constexpr int kStoredQuality = 0;

// The machine's Direct3D and video-memory figures, as the module asks them, with its message
// boxes recorded and its settings under HKEY_LOCAL_MACHINE, where the player reads them.
class MachinePlatform : public ScriptedModulePlatform
{
public:
    IDirect3D9* CreateDirect3D() override { return m_System.CreateDirect3D(); }
    DWORD GetVideoMemoryViaWmi(HMONITOR monitor) override { return m_System.GetVideoMemoryViaWmi(monitor); }
    DWORD GetDirectDrawVideoMemory() override { return m_System.GetDirectDrawVideoMemory(); }

private:
    SystemModulePlatform m_System;
};

// The text of the file with its line ends as "\n"; empty when there is none.
std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The number after the first `prefix` at or after `from`; -1 when there is none.
int NumberAfter(const std::string& text, const std::string& prefix, size_t from = 0)
{
    const size_t at = text.find(prefix, from);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + prefix.size());
}

// "Ostrevane 3D Screensaver.scr /s" of this build, and whatever it started. A run left behind
// by a failing check is ended: the player first, found by its window, then the module.
class ModuleRun
{
public:
    ModuleRun()
    {
        std::string commandLine = "\"" + ModuleFolders::Built("Ostrevane 3D Screensaver.scr") + "\" /s";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &m_Process) != FALSE;
    }
    ~ModuleRun()
    {
        if (!m_bStarted)
            return;
        if (Running()) {
            DWORD playerId = 0;
            if (const HWND player = FindPlayerWindow().player)
                GetWindowThreadProcessId(player, &playerId);
            if (const HANDLE player = playerId ? OpenProcess(PROCESS_TERMINATE, FALSE, playerId) : nullptr) {
                TerminateProcess(player, 1);
                CloseHandle(player);
            }
            if (WaitForSingleObject(m_Process.hProcess, kPlayerAnswerMs) != WAIT_OBJECT_0)
                TerminateProcess(m_Process.hProcess, 1);
        }
        CloseHandle(m_Process.hThread);
        CloseHandle(m_Process.hProcess);
    }
    ModuleRun(const ModuleRun&) = delete;
    ModuleRun& operator=(const ModuleRun&) = delete;

    bool Started() const { return m_bStarted; }
    bool Running() const { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    // Reads the log until it holds `count` occurrences of `part`; false when the module ended
    // first or the bound passed. Between reads it waits on the module's end.
    bool WaitForLog(const std::string& log, const std::string& part, size_t count, DWORD boundMs) const
    {
        const DWORD start = GetTickCount();
        while (Count(FileText(log), part) < count) {
            if (WaitForSingleObject(m_Process.hProcess, 100) != WAIT_TIMEOUT || GetTickCount() - start > boundMs)
                return Count(FileText(log), part) >= count;
        }
        return true;
    }
    // The module's exit code, or STILL_ACTIVE when it did not end within the bound.
    DWORD Wait(DWORD boundMs) const
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(m_Process.hProcess, boundMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Process.hProcess, &code);
        return code;
    }

private:
    bool m_bStarted = false;
    PROCESS_INFORMATION m_Process = {};
};

TEST(ModuleAndPlayer, TheyRunWithAndKeepEachOthersSettings)
{
    ProductKeySnapshot snapshot;
    ModuleFolders folders("osv module player ");
    const std::string log = folders.Folder("logs") + "\\Ostrevane.log";
    RegistryValueGuard logsRoot(kMakerKey, "LogsRootDir");
    RegistryValueGuard disableLogging(kMakerKey, "DisableLogging");
    RegistryValueGuard enableShowFps(kMakerKey, "EnableShowFPS");
    logsRoot.Set(folders.Folder("logs") + "\\");
    disableLogging.Delete();
    enableShowFps.Set("1");
    MachinePlatform platform;
    ScopedModulePlatform scoped(&platform);

    // The module's save, with the choices of its dialog: the quality unlike the player's own
    // and the desktop's resolution; the music off, so the player plays no media.
    {
        CSettingsDlg module;
        ASSERT_EQ(module.LoadSettings(), 0);
        module.Settings().GetOrAdd("GraphicsQuality").InitInt(kStoredQuality);
        module.Settings().GetOrAdd("UseDesktopRes").InitInt(1);
        module.Settings().GetOrAdd("DisableMusic").InitInt(1);
        ASSERT_EQ(module.SaveSettings(), 0);
    }
    ASSERT_EQ(ProductKeySnapshot::Stored("GraphicsQuality"), "2: 0");
    ASSERT_EQ(ProductKeySnapshot::Stored("ShowFPS"), "2: 0");

    ModuleRun run;
    ASSERT_TRUE(run.Started());
    // The first frame is logged once the player runs its frames with its keys bound.
    ASSERT_TRUE(run.WaitForLog(log, " - Total video memory used: ", 1, kPlayerStartMs)) << FileText(log);
    const HWND player = FindPlayerWindow().player;
    ASSERT_NE(player, nullptr) << "no player window";

    const size_t reads = Count(FileText(log), " - Reading m_Settings\n");
    NotifyPlayerSettingsChanged();
    EXPECT_TRUE(run.WaitForLog(log, " - Reading m_Settings\n", reads + 1, kPlayerAnswerMs))
        << "the player did not re-read its settings";

    PostMessageA(player, WM_KEYDOWN, 'F', 0);
    PostMessageA(player, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(run.Wait(kPlayerAnswerMs), 0u) << "the module did not end with the player";
    EXPECT_FALSE(IsWindow(player)) << "the player still runs";

    const std::string text = FileText(log);
    const size_t setting = text.find(" - Setting graphics quality: ");
    ASSERT_NE(setting, std::string::npos) << text;
    const size_t autodetected = text.rfind(" - Autodetected graphics quality: ", setting);
    ASSERT_NE(autodetected, std::string::npos) << text;
    EXPECT_NE(NumberAfter(text, " - Autodetected graphics quality: ", autodetected), kStoredQuality)
        << "the player's own choice equals the stored quality, so the run shows nothing";
    EXPECT_EQ(NumberAfter(text, " - Setting graphics quality: ", setting), kStoredQuality) << text;
    EXPECT_NE(text.find(" - Setting desktop resolution: "), std::string::npos) << text;
    EXPECT_EQ(ProductKeySnapshot::Stored("ShowFPS"), "2: 1") << "the F key's frame rate was not stored";

    CSettingsDlg next;
    ASSERT_EQ(next.LoadSettings(), 0);
    EXPECT_EQ(next.Settings().GetOrAdd("ShowFPS").GetInt(), 1);
    EXPECT_EQ(next.Settings().GetOrAdd("GraphicsQuality").GetInt(), kStoredQuality);
    ASSERT_EQ(next.SaveSettings(), 0);
    EXPECT_EQ(ProductKeySnapshot::Stored("ShowFPS"), "2: 1");
    EXPECT_TRUE(platform.boxes.empty()) << platform.boxes.front().text;
}

} // namespace
