// What reaches the materials of the assembled player: the host (PlayerLightsHost.cpp) runs the
// scene application as the player runs it, at graphics quality 3 as a user chooses it in the
// settings, and reports its checks line by line; every line must be "ok" and the run complete.
#include "../settings/RegistryValueGuard.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char kMakerKey[] = "Software\\Tavrenik";
constexpr char kProductKey[] = "Software\\Tavrenik\\Ostrevane 3D Screensaver";
// A bound, not a pace: the wait ends when the program does.
constexpr DWORD kProcessWaitMs = 540000;

std::string ProgramFolder()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    const std::string path = module;
    return path.substr(0, path.rfind('\\') + 1);
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The program of this build run in the folder to its end: its exit code, or -1.
int RunProgram(const std::string& program, const std::string& arguments, const std::string& folder)
{
    std::string commandLine = "\"" + ProgramFolder() + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD exitCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, kProcessWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, 255);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

} // namespace

TEST(PlayerLights, TheMaterialsSeeTheCameraAndTheDevicesLightsAndTheBumpedSurfacesAreLit)
{
    RegistryValueGuard logsRoot{kMakerKey, "LogsRootDir"};
    RegistryValueGuard disableLogging{kMakerKey, "DisableLogging"};
    RegistryValueGuard quality{kProductKey, "GraphicsQuality"};
    RegistryValueGuard sound{kProductKey, "DisableSound"};
    RegistryValueGuard music{kProductKey, "DisableMusic"};
    disableLogging.Delete();
    quality.Set("2: 3");
    sound.Set("2: 1");
    music.Set("2: 1");

    TempFolder folder("osv_player_lights_");
    logsRoot.Set(folder.Path());
    const int exitCode = RunProgram("player_lights_host.exe", "/s", folder.Path());
    const std::string report = FileText(folder.Path() + "PlayerLights.txt");
    EXPECT_EQ(exitCode, 0) << FileText(folder.Path() + "Ostrevane.log");
    ASSERT_FALSE(report.empty()) << "no report: " << FileText(folder.Path() + "Ostrevane.log");

    std::istringstream lines(report);
    std::string line;
    bool done = false;
    int checks = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "done") {
            done = true;
            continue;
        }
        ++checks;
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    }
    EXPECT_TRUE(done) << "the host did not finish its checks:\n" << report;
    EXPECT_GT(checks, 20) << report;
    // The pictures stay in the working folder for a person to look at.
    for (const char* picture : {"Porch.png", "PorchLightOff.png", "Door.png", "Stones.png"})
        EXPECT_TRUE(
            CopyFileA((folder.Path() + picture).c_str(), (std::string("PlayerLights") + picture).c_str(), FALSE))
            << picture;
}
