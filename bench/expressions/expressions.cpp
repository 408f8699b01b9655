// expressions: what regular expressions cost over our stand-in scene. It loads the main pack on
// a real device, reads the shipped leaves list through the older loader with the tuning control
// (the largest expression our code builds: every path the leaves link, as one alternation) and
// then compiles and matches that alternation, every pattern of the scene build and the shipped
// lists over the scene's object and material names, and the hostile patterns over a name of
// 100,000 characters, once with the library's std::regex as the engine used it (ECMAScript,
// matched breadth-first) and once with RE2 through CBoundedExpression, in one run.
// Run: expressions.exe [REPEATS]   (default 20)
#include "../BenchClock.h"
#include "BoundedExpression.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "HostilePatterns.h"
#include "LeavesCollection.h"
#include "RealDevice.h"
#include "TuningControl/PathExpression.h"
#include "TuningControl/TuningControl.h"

#include <re2/re2.h>

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// The patterns the scene build and the shipped lists give the scene's names.
const char* const kScenePatterns[] = {
    ".*Metal_lm_.*", ".*Plasticenv_.*", ".*glow.*", ".*env.*", ".*mirror", "bb2?_Halo.*", "bb_Smoke.*",
    "bb_Smoke(\\w+_\\w+)", "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*", "Boat\\d+", ".*_waterclip.*",
    "Shadow_[bB]ox\\d+", "Web01_Elements.*", "Unit_skeleton0\\d_ ?Head", "Camera_t03_(.*)_02",
    "Camera_t\\d+_(\\d+)_\\d+", "(.+)(_Dummy01|_Bip01)", "Fir.*", "Birch_leaves.*", "Panorama.*", "Plane_far.*",
    "Ribbon.*", "Dummy_run.*", "Dummy_walk01_.*", ".*",
};

struct Costs
{
    double compile = 0.0;
    double match = 0.0;
    int matches = 0;
    bool refused = false;
};

Costs WithStdRegex(const std::string& text, const std::vector<std::string>& names)
{
    Costs costs;
    const double start = ThreadSeconds();
    std::regex expression;
    try {
        expression.assign(text, std::regex::ECMAScript | std::regex_constants::__polynomial);
    } catch (const std::regex_error&) {
        costs.refused = true;
    }
    costs.compile = ThreadSeconds() - start;
    if (costs.refused)
        return costs;
    const double matchStart = ThreadSeconds();
    for (const std::string& name : names)
        costs.matches += std::regex_match(name, expression) ? 1 : 0;
    costs.match = ThreadSeconds() - matchStart;
    return costs;
}

Costs WithRe2(const std::string& text, const std::vector<std::string>& names)
{
    Costs costs;
    const double start = ThreadSeconds();
    CBoundedExpression expression;
    std::string reason;
    costs.refused = !expression.Assign(text, &reason);
    costs.compile = ThreadSeconds() - start;
    const double matchStart = ThreadSeconds();
    for (const std::string& name : names)
        costs.matches += expression.Matches(name) ? 1 : 0;
    costs.match = ThreadSeconds() - matchStart;
    return costs;
}

// Best of the repeats, in milliseconds.
void Compare(const char* what, const std::string& text, const std::vector<std::string>& names, int repeats,
             bool withStdRegex)
{
    Costs best[2];
    for (int engine = 0; engine < 2; ++engine) {
        if (engine == 0 && !withStdRegex)
            continue;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            const Costs costs = engine == 0 ? WithStdRegex(text, names) : WithRe2(text, names);
            if (repeat == 0 || costs.compile + costs.match < best[engine].compile + best[engine].match)
                best[engine] = costs;
        }
    }
    if (withStdRegex)
        std::printf("%-34s std::regex: compile %8.3f ms, match %8.3f ms, %5d matches%s\n", what,
                    best[0].compile * 1e3, best[0].match * 1e3, best[0].matches, best[0].refused ? " (refused)" : "");
    else
        std::printf("%-34s std::regex: not run (it overflows the stack or runs for minutes)\n", what);
    std::printf("%-34s RE2:        compile %8.3f ms, match %8.3f ms, %5d matches%s\n", what, best[1].compile * 1e3,
                best[1].match * 1e3, best[1].matches, best[1].refused ? " (refused)" : "");
}

int Run(IDirect3DDevice9* device, int repeats)
{
    Scene scene(device);
    if (!scene.LoadScene("Ostrevane.SSS", nullptr)) {
        std::fprintf(stderr, "expressions: Ostrevane.SSS did not load\n");
        return 1;
    }
    std::vector<std::string> names;
    for (const auto& entry : scene.GetObjects())
        names.push_back(entry.first);
    for (int index = 0; index < scene.GetMaterialCount(); ++index)
        if (Material* material = scene.GetMaterialByIndex(index))
            names.push_back(material->name);

    std::string alternation;
    std::vector<std::string> paths;
    {
        TuningControl::TuningControl tuning;
        LeavesCollection leaves(&scene, &tuning, "Leaves", "Leaves.txt");
        paths = leaves.GetLinkedPaths();
        alternation = TuningControl::ExactPathsExpression(paths);
    }
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_max_mem(CBoundedExpression::kMemoryBudget);
    const RE2 measured(alternation, options);
    std::printf("%zu names in the scene; the leaves link %zu paths: an alternation of %zu characters, RE2 program "
                "%d instructions (budget %lld bytes)\n",
                names.size(), paths.size(), alternation.size(), measured.ok() ? measured.ProgramSize() : -1,
                static_cast<long long>(CBoundedExpression::kMemoryBudget));

    std::vector<std::string> pathsAndNames = paths;
    pathsAndNames.insert(pathsAndNames.end(), names.begin(), names.end());
    Compare("the leaves' linked paths", alternation, pathsAndNames, repeats, true);
    double stdTotal = 0.0;
    double re2Total = 0.0;
    for (const char* pattern : kScenePatterns) {
        const Costs old = WithStdRegex(pattern, names);
        const Costs now = WithRe2(pattern, names);
        stdTotal += old.compile + old.match;
        re2Total += now.compile + now.match;
        if (old.matches != now.matches)
            std::printf("  %s: std::regex matched %d names, RE2 %d\n", pattern, old.matches, now.matches);
    }
    std::printf("%-34s std::regex %8.3f ms, RE2 %8.3f ms (compile and match, one pass)\n", "the scene build's patterns",
                stdTotal * 1e3, re2Total * 1e3);

    const std::vector<std::string> longName = {HostilePatterns::LongName()};
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All())
        Compare(hostile.rule, hostile.text, longName, 1, false);

    PROCESS_MEMORY_COUNTERS_EX memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    std::printf("peak working set %.1f MB\n", memory.PeakWorkingSetSize / 1048576.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    if (repeats <= 0) {
        std::fprintf(stderr, "usage: expressions [REPEATS]\n");
        return 2;
    }
    RealDevice real(1280, 720);
    if (!real.IsValid()) {
        std::fprintf(stderr, "expressions: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    DeviceStateManager::Instance().SetDevice(real.Device());
    SceneMaterialLink link;
    SetMaterialScene(&link);
    const int result = Run(real.Device(), repeats);
    SetMaterialScene(nullptr);
    return result;
}
