// What reaches the materials of the assembled player: the host (PlayerLightsHost.cpp) runs the
// scene application as the player runs it, at graphics quality 3 as a user chooses it in the
// settings, and reports its checks line by line; every line must be "ok", the run complete and
// its log free of failures.
#include "ProgramRun.h"
#include "QuietHostSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char kProductKey[] = "Software\\Tavrenik\\Ostrevane 3D Screensaver";

} // namespace

TEST(PlayerLights, TheMaterialsSeeTheLightsTheBumpedSidesFaceTheirLampsTheCobwebAddsAndEveryMaterialHasAnEffect)
{
    RegistryValueGuard quality{kProductKey, "GraphicsQuality"};
    quality.Set("2: 3");
    TempFolder folder("osv_player_lights_");
    const QuietHostSettings quiet(folder.Path());
    const int exitCode = ProgramRun::Run("player_lights_host.exe", "/s", folder.Path());
    const std::string report = ProgramRun::FileText(folder.Path() + "PlayerLights.txt");
    EXPECT_EQ(exitCode, 0) << ProgramRun::FileText(folder.Path() + "Ostrevane.log");
    ASSERT_FALSE(report.empty()) << "no report: " << ProgramRun::FileText(folder.Path() + "Ostrevane.log");

    std::printf("%s", report.c_str());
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
    // Every material of our data finds an effect of our set, and nothing else of the run failed
    // but Wine's effect compiler, which compiles no effect text (the water then loads its
    // prebuilt effect binaries).
    std::istringstream log(ProgramRun::FileText(folder.Path() + "Ostrevane.log"));
    while (std::getline(log, line)) {
        if (line.find("FAILED to compile effect ") != std::string::npos)
            continue;
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
    }
    // The pictures stay in the working folder for a person to look at.
    for (const char* picture : {"Porch.png", "PorchLightOff.png", "BenchToward.png", "BenchAway.png",
                                "StonesToward.png", "StonesAway.png", "WebHidden.png", "Web.png"})
        EXPECT_TRUE(
            CopyFileA((folder.Path() + picture).c_str(), (std::string("PlayerLights") + picture).c_str(), FALSE))
            << picture;
}
