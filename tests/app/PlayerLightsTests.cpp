// What reaches the materials of the assembled player: the host (PlayerLightsHost.cpp) runs the
// scene application as the player runs it, at graphics quality 3 as a user chooses it in the
// settings, and reports its checks line by line; every line must be "ok" and the run complete.
#include "QuietHostSettings.h"
#include "ProgramRun.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char kProductKey[] = "Software\\Tavrenik\\Ostrevane 3D Screensaver";

} // namespace

TEST(PlayerLights, TheMaterialsSeeTheCameraAndTheDevicesLightsAndTheBumpedSurfacesAreLit)
{
    RegistryValueGuard quality{kProductKey, "GraphicsQuality"};
    quality.Set("2: 3");
    TempFolder folder("osv_player_lights_");
    const QuietHostSettings quiet(folder.Path());
    const int exitCode = ProgramRun::Run("player_lights_host.exe", "/s", folder.Path());
    const std::string report = ProgramRun::FileText(folder.Path() + "PlayerLights.txt");
    EXPECT_EQ(exitCode, 0) << ProgramRun::FileText(folder.Path() + "Ostrevane.log");
    ASSERT_FALSE(report.empty()) << "no report: " << ProgramRun::FileText(folder.Path() + "Ostrevane.log");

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
