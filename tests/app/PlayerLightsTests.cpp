// What reaches the materials of the assembled player: the host (PlayerLightsHost.cpp) runs the
// scene application as the player runs it, at graphics quality 3 as a user chooses it in the
// settings, and reports its checks line by line; every line must be "ok", the run complete and
// its log free of failures.
#include "PlayerLogFailures.h"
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
    for (const std::string& failure : PlayerLogFailures(ProgramRun::FileText(folder.Path() + "Ostrevane.log")))
        ADD_FAILURE() << failure;
    // The pictures stay in the working folder for a person to look at.
    for (const char* picture : {"Porch.png", "PorchLightOff.png", "BenchToward.png", "BenchAway.png",
                                "StonesToward.png", "StonesAway.png", "WebHidden.png", "Web.png"})
        EXPECT_TRUE(
            CopyFileA((folder.Path() + picture).c_str(), (std::string("PlayerLights") + picture).c_str(), FALSE))
            << picture;
}

// What the log check counts as a failure: one log a case, the lines it must report.
TEST(PlayerLogFailures, EveryFailureLineCountsButATextCompileThatItsPrebuiltEffectReplaces)
{
    const std::string stamp = "12:00:00:0001 - ";
    struct Case {
        const char* rule;
        std::vector<std::string> log;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"a clean run has none",
         {"Loading sound Dog_Barking_mono.ogg", "PM: GetCurrentPowerPolicies call failed! Error code: 1439"},
         {}},
        {"a text compile is forgiven when its prebuilt binary loads next",
         {"FAILED to compile effect Japanesewater.fx (E_FAIL): <anonymous>:63:1: E5000: syntax error", "",
          "Using prebuilt effect Japanesewater.fx.7.fxo"},
         {}},
        {"a text compile without a prebuilt binary counts",
         {"FAILED to compile effect Japanesewater.fx (E_FAIL): x", "Total video memory used: 72.6"},
         {"FAILED to compile effect Japanesewater.fx (E_FAIL): x"}},
        {"a missing effect file counts",
         {"FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA): file not found"},
         {"FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA): file not found"}},
        {"a failed prebuilt binary counts with its text compile",
         {"FAILED to compile effect Japanesewater.fx (E_FAIL): x", "FAILED to compile effect Japanesewater.fx.7.fxo (E_FAIL): "},
         {"FAILED to compile effect Japanesewater.fx (E_FAIL): x",
          "FAILED to compile effect Japanesewater.fx.7.fxo (E_FAIL): "}},
        {"another effect's binary forgives nothing",
         {"FAILED to compile effect Pond.fx (E_FAIL): x", "Using prebuilt effect Japanesewater.fx.7.fxo"},
         {"FAILED to compile effect Pond.fx (E_FAIL): x"}},
        {"the effect loader's errors count",
         {"Messages on load effect file Glass2.0.xml:", "Error in vertex shader: (3): bad register",
          "Effect Glass2.0: Failed to create pixel shader: D3DERR_INVALIDCALL", "Error CLuaMetaText::Update in block:"},
         {"Messages on load effect file Glass2.0.xml:", "Error in vertex shader: (3): bad register",
          "Effect Glass2.0: Failed to create pixel shader: D3DERR_INVALIDCALL", "Error CLuaMetaText::Update in block:"}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& line : c.log)
            text += stamp + line + "\r\n";
        std::vector<std::string> expected;
        for (const std::string& line : c.failures)
            expected.push_back(stamp + line);
        EXPECT_EQ(PlayerLogFailures(text), expected) << c.rule;
    }
}

// A log that is missing or empty says nothing of the run: it is a failure of its own.
TEST(PlayerLogFailures, AMissingOrEmptyLogCounts)
{
    const std::vector<std::string> failure = {"the player log is missing or empty"};
    EXPECT_EQ(PlayerLogFailures(""), failure);
    TempFolder folder("osv_player_log_");
    EXPECT_EQ(PlayerLogFailures(ProgramRun::FileText(folder.Path() + "Ostrevane.log")), failure);
}

// The cases shared with the run command's check (tests/app/PlayerLogCases.txt, beside the test in
// its working folder): "case <name>" opens a case, "pass <text>" and "fail <text>" are lines of its
// log, the "fail" lines those the check must report.
TEST(PlayerLogFailures, TheCasesSharedWithTheRunCommandsCheckHold)
{
    struct Case {
        std::string name;
        std::string log;
        std::vector<std::string> failures;
    };
    const std::string stamp = "12:00:00:0001 - ";
    std::ifstream table("PlayerLogCases.txt", std::ios::binary);
    ASSERT_TRUE(table.is_open()) << "PlayerLogCases.txt is not in the working folder";
    std::vector<Case> cases;
    std::string row;
    while (std::getline(table, row)) {
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        if (row.empty() || row[0] == '#')
            continue;
        if (row.rfind("case ", 0) == 0) {
            cases.push_back(Case{row.substr(5), {}, {}});
            continue;
        }
        const bool pass = row.rfind("pass", 0) == 0;
        const bool fail = row.rfind("fail", 0) == 0;
        ASSERT_TRUE((pass || fail) && (row.size() == 4 || row[4] == ' ') && !cases.empty())
            << "unreadable row: " << row;
        const std::string line = stamp + (row.size() > 5 ? row.substr(5) : std::string());
        cases.back().log += line + "\r\n";
        if (fail)
            cases.back().failures.push_back(line);
    }
    EXPECT_GE(cases.size(), 7u);
    for (const Case& c : cases)
        EXPECT_EQ(PlayerLogFailures(c.log), c.failures) << c.name;
}
