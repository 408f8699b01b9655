// expressions: what regular expressions cost over our stand-in scene. It loads the main pack on
// a real device, then compiles and matches every pattern of the scene build and the shipped
// lists over the scene's object and material names, and the hostile patterns over a name of
// 100,000 characters, once with the library's std::regex as the engine used it (ECMAScript,
// matched breadth-first) and once with RE2 through CBoundedExpression, in one run. Then the
// outside patterns: each hostile and costly one, and lines of them over the scene's names, as
// the readers matched them without a bound on their work and as they do within a call's or a
// list's CPatternAllowance, with what a unit of that allowance costs here.
// Run: expressions.exe [REPEATS]   (default 200)
#include "../BenchClock.h"
#include "BoundedExpression.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "HostilePatterns.h"
#include "LeavesSection.h"
#include "PatternAllowance.h"
#include "RealDevice.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// One compile and one match of every name, timed over `times` runs (the thread clocks tick in
// 10 ms under Wine): milliseconds for one run.
Costs WithStdRegex(const std::string& text, const std::vector<std::string>& names, int times)
{
    Costs costs;
    std::regex expression;
    double start = BenchSeconds();
    for (int time = 0; time < times && !costs.refused; ++time) {
        try {
            expression.assign(text, std::regex::ECMAScript | std::regex_constants::__polynomial);
        } catch (const std::regex_error&) {
            costs.refused = true;
        }
    }
    costs.compile = (BenchSeconds() - start) * 1e3 / times;
    if (costs.refused)
        return costs;
    start = BenchSeconds();
    for (int time = 0; time < times; ++time) {
        costs.matches = 0;
        for (const std::string& name : names)
            costs.matches += std::regex_match(name, expression) ? 1 : 0;
    }
    costs.match = (BenchSeconds() - start) * 1e3 / times;
    return costs;
}

Costs WithRe2(const std::string& text, const std::vector<std::string>& names, int times)
{
    Costs costs;
    CBoundedExpression expression;
    std::string reason;
    double start = BenchSeconds();
    for (int time = 0; time < times; ++time)
        costs.refused = !expression.Assign(text, &reason);
    costs.compile = (BenchSeconds() - start) * 1e3 / times;
    start = BenchSeconds();
    for (int time = 0; time < times; ++time) {
        costs.matches = 0;
        for (const std::string& name : names)
            costs.matches += expression.Matches(name) ? 1 : 0;
    }
    costs.match = (BenchSeconds() - start) * 1e3 / times;
    return costs;
}

// Compiles the text as a reader compiles an outside pattern and matches the names within the
// allowance until it is spent: milliseconds, and the units it spent.
struct Spent
{
    double milliseconds = 0.0;
    std::int64_t units = 0;
    int matches = 0;
    bool refused = false;
    bool cut = false;
};

Spent WithAllowance(const std::vector<std::string>& texts, const std::vector<std::string>& names, std::int64_t units)
{
    Spent spent;
    CPatternAllowance allowance(units);
    const double start = ThreadSeconds();
    for (const std::string& text : texts) {
        CBoundedExpression expression;
        std::string reason;
        spent.refused = !allowance.Compile(text, &expression, &reason) || spent.refused;
        for (const std::string& name : names) {
            if (allowance.Matches(expression, name))
                ++spent.matches;
            else if (allowance.Spent())
                break;
        }
        if (allowance.Spent())
            break;
    }
    spent.milliseconds = (ThreadSeconds() - start) * 1e3;
    spent.units = units - allowance.Left();
    spent.cut = allowance.Spent();
    return spent;
}

// The same texts compiled and matched against every name without an allowance, as the readers
// did before: milliseconds.
double Unbounded(const std::vector<std::string>& texts, const std::vector<std::string>& names, int* matches)
{
    *matches = 0;
    const double start = ThreadSeconds();
    for (const std::string& text : texts) {
        CBoundedExpression expression;
        std::string reason;
        expression.Assign(text, &reason);
        for (const std::string& name : names)
            *matches += expression.Matches(name) ? 1 : 0;
    }
    return (ThreadSeconds() - start) * 1e3;
}

void PrintOutside(const std::string& what, const std::vector<std::string>& texts, const std::vector<std::string>& names,
                  std::int64_t units, bool before)
{
    int unboundedMatches = 0;
    const double unbounded = before ? Unbounded(texts, names, &unboundedMatches) : 0.0;
    const Spent spent = WithAllowance(texts, names, units);
    std::printf("%-58.58s before %9.1f ms | now %8.1f ms, %11lld units (%5.2f ns each), %d matches%s%s\n",
                what.c_str(), unbounded, spent.milliseconds, static_cast<long long>(spent.units),
                spent.units ? spent.milliseconds * 1e6 / static_cast<double>(spent.units) : 0.0, spent.matches,
                spent.refused ? ", refused" : "", spent.cut ? ", cut" : "");
}

void Print(const char* what, const char* engine, const Costs& costs)
{
    std::printf("%-36s %-10s compile %9.4f ms, match %9.4f ms, %5d matches%s\n", what, engine, costs.compile,
                costs.match, costs.matches, costs.refused ? " (refused)" : "");
}


// What one unit of the outside patterns' allowance costs at its worst: each operation a reader
// does (a compile, a compile with its first match, matches that build the fast matcher's states
// anew)
// run until half a second of the thread's time has passed, its time divided by the units it is
// charged now and by those the pricing of commit 5437645 charged (one unit a character of the
// text, 400 an instruction, and matches as now).
double PerRun(const std::function<void()>& work)
{
    int runs = 0;
    const double start = ThreadSeconds();
    double now = start;
    do {
        work();
        ++runs;
        now = ThreadSeconds();
    } while (now - start < 0.5);
    return (now - start) / runs;
}

std::int64_t EarlierCompileUnits(const std::string& text, const CBoundedExpression& expression)
{
    if (expression.IsValid())
        return std::int64_t(text.size()) + 400 * expression.ProgramSize();
    return std::int64_t(text.size()) + (expression.WasTooLarge() ? 800000 : 0);
}

// A text of alternatives of `piece` behind `prefix`, as long as an outside pattern may be.
std::string Alternatives(const std::string& prefix, const std::string& piece, const std::string& suffix = "")
{
    std::string text = prefix + piece;
    while (text.size() + 1 + piece.size() + suffix.size() <= 255)
        text += "|" + piece;
    return text + suffix;
}

std::string Letters(std::size_t length, unsigned* seed)
{
    std::string text(length, 'a');
    for (char& c : text) {
        *seed = *seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (*seed >> 16) % 26);
    }
    return text;
}

struct Price
{
    double microseconds = 0.0;
    std::int64_t units = 0;
    std::int64_t earlierUnits = 0;
    bool refused = false;
};

void PrintPrice(const std::string& what, const Price& price)
{
    std::printf("%-62.62s %10.1f us | now %10lld units, %7.2f ns each | before %10lld units, %8.2f ns each%s\n",
                what.c_str(), price.microseconds, static_cast<long long>(price.units),
                price.units ? price.microseconds * 1e3 / static_cast<double>(price.units) : 0.0,
                static_cast<long long>(price.earlierUnits),
                price.earlierUnits ? price.microseconds * 1e3 / static_cast<double>(price.earlierUnits) : 0.0,
                price.refused ? ", refused" : "");
}

// One compile of an outside pattern, as a reader compiles it.
Price CompilePrice(const std::string& text, CBoundedExpression::Case letterCase)
{
    Price price;
    CBoundedExpression kept;
    price.microseconds = PerRun([&] {
                             CPatternAllowance allowance(CPatternAllowance::kFileUnits);
                             CBoundedExpression expression;
                             std::string reason;
                             price.refused = !allowance.Compile(text, &expression, &reason, letterCase);
                             price.units = CPatternAllowance::kFileUnits - allowance.Left();
                             kept = expression;
                         }) *
                         1e6;
    CBoundedExpression expression;
    std::string reason;
    expression.Assign(text, &reason, letterCase, CPatternAllowance::kMaxProgramSize);
    price.earlierUnits = EarlierCompileUnits(text, expression);
    return price;
}

// A compile and its first match of each subject, which builds the fast matcher's first states:
// the compile's charge pays for both.
Price FirstMatchPrice(const std::string& text, const std::vector<std::string>& subjects,
                      CBoundedExpression::Case letterCase)
{
    Price price;
    price.microseconds = PerRun([&] {
                             CPatternAllowance allowance(CPatternAllowance::kFileUnits * 100);
                             CBoundedExpression expression;
                             std::string reason;
                             allowance.Compile(text, &expression, &reason, letterCase);
                             for (const std::string& subject : subjects)
                                 allowance.Matches(expression, subject);
                             price.units = CPatternAllowance::kFileUnits * 100 - allowance.Left();
                         }) *
                         1e6;
    CBoundedExpression expression;
    std::string reason;
    expression.Assign(text, &reason, letterCase, CPatternAllowance::kMaxProgramSize);
    price.earlierUnits = EarlierCompileUnits(text, expression);
    if (expression.IsValid())
        for (const std::string& subject : subjects)
            price.earlierUnits += (std::int64_t(expression.ProgramSize()) + 48) * std::int64_t(subject.size() + 1);
    return price;
}

// Matches of one compiled expression over the subjects, its first matches included.
Price MatchPrice(const std::string& text, const std::vector<std::string>& subjects, CBoundedExpression::Case letterCase)
{
    Price price;
    CBoundedExpression expression;
    std::string reason;
    price.refused = !expression.Assign(text, &reason, letterCase, CPatternAllowance::kMaxProgramSize);
    price.microseconds = PerRun([&] {
                             CPatternAllowance allowance(CPatternAllowance::kFileUnits * 100);
                             for (const std::string& subject : subjects)
                                 allowance.Matches(expression, subject);
                             price.units = CPatternAllowance::kFileUnits * 100 - allowance.Left();
                         }) *
                         1e6;
    for (const std::string& subject : subjects)
        price.earlierUnits += (std::int64_t(expression.ProgramSize()) + 48) * std::int64_t(subject.size() + 1);
    return price;
}

void PrintList(const std::string& what, Scene& scene, const std::vector<std::string>& lines)
{
    const double start = ThreadSeconds();
    const std::vector<LeavesSection> sections = ParseLeavesSections("bench.txt", lines, scene);
    const double seconds = ThreadSeconds() - start;
    std::size_t objects = 0;
    for (const LeavesSection& section : sections)
        objects += section.objects.size();
    std::printf("%-72.72s %8.3f s, %zu objects listed\n", what.c_str(), seconds, objects);
}

void PrintPrices()
{
    using Case = CBoundedExpression::Case;
    std::printf("\nworst unit prices (thread time): at most %d instructions, a call %lld units, a list %lld\n",
                CPatternAllowance::kMaxProgramSize, static_cast<long long>(CPatternAllowance::kCallUnits),
                static_cast<long long>(CPatternAllowance::kFileUnits));
    const struct
    {
        std::string text;
        Case letterCase;
    } parses[] = {
        {Alternatives("(?i)", "\\PL"), Case::Sensitive},
        {Alternatives("(?i)", "\\pL"), Case::Sensitive},
        {Alternatives("(?i)", "\\PL", "("), Case::Sensitive},
        {HostilePatterns::Repeated("\\pL", 85), Case::Sensitive},
        {Alternatives("(?i)", "\\W"), Case::Sensitive},
        {Alternatives("(?i)", "\\W", "("), Case::Sensitive},
        {Alternatives("", "\\W"), Case::Ignored},
        {Alternatives("(?i)", "\\w|\\W"), Case::Sensitive},
        {Alternatives("(?i)", "\\S"), Case::Sensitive},
        {Alternatives("(?i)", "\\D"), Case::Sensitive},
        {Alternatives("(?i)", "[^a]"), Case::Sensitive},
        {Alternatives("(?i)", "[^a]", "("), Case::Sensitive},
        {Alternatives("(?i)", "[^\\x00]"), Case::Sensitive},
        {Alternatives("(?i)", "[\\W\\S]"), Case::Sensitive},
        {Alternatives("(?i)", "[^\\w\\d]"), Case::Sensitive},
        {Alternatives("(?i)", "[[:^alpha:]]"), Case::Sensitive},
        {Alternatives("(?i)", "[^[:alpha:]]"), Case::Sensitive},
        {Alternatives("(?i)", "[^k]"), Case::Sensitive},
        {Alternatives("", "\\W"), Case::Sensitive},
        {Alternatives("", "[^a]"), Case::Sensitive},
        {"(?i)" + HostilePatterns::Repeated("\\W", 125), Case::Sensitive},
        {"(?i)" + HostilePatterns::Repeated("[^a]", 62), Case::Sensitive},
        {HostilePatterns::Repeated("(", 127) + "a" + HostilePatterns::Repeated(")", 127), Case::Ignored},
        {HostilePatterns::Repeated("(?:", 84) + "a" + HostilePatterns::Repeated(")", 84), Case::Ignored},
        {HostilePatterns::Repeated("(?i:", 63) + "\\W" + HostilePatterns::Repeated(")", 63), Case::Sensitive},
        {"(?i)(?:\\W?){250}", Case::Sensitive},
        {"(?i)(?:[^a]?){250}", Case::Sensitive},
        {"(?:.?){665}\\x01", Case::Sensitive},
        {"(?:.?){665}\\x01", Case::Ignored},
        {"[^abc]{998}", Case::Sensitive},
        {"(?:.?){666}\\x01", Case::Sensitive},
        {"(?:(?:.?){20}x?){32}\\x01", Case::Ignored},
        {"(?s)(?:.*a.{600})+z?", Case::Ignored},
        {"(?i)\\W{500}", Case::Sensitive},
        {"(?i)[^a]{1000}", Case::Sensitive},
    };
    for (const auto& parse : parses)
        PrintPrice(std::string("compile ") + (parse.letterCase == Case::Ignored ? "(case ignored) " : "") +
                       parse.text,
                   CompilePrice(parse.text, parse.letterCase));

    unsigned seed = 7;
    std::vector<std::string> short16, long128, long255;
    for (int i = 0; i < 190; ++i) {
        short16.push_back(Letters(16, &seed));
        long128.push_back(Letters(128, &seed));
        long255.push_back(Letters(255, &seed));
    }
    const char* nearCap[] = {"(?:.?){665}\\x01", "(?:(?:.?){20}x?){32}\\x01", "(?s)(?:.*a.{600})+z?",
                             "(?:[^x]?){600}\\x01"};
    for (const char* text : nearCap)
        for (const Case letterCase : {Case::Sensitive, Case::Ignored}) {
            const std::string with =
                std::string(text) + (letterCase == Case::Ignored ? " (case ignored)" : "");
            PrintPrice("compile, first match of 16 characters: " + with,
                       FirstMatchPrice(text, {short16[0]}, letterCase));
            PrintPrice("compile, first match of 255 characters: " + with,
                       FirstMatchPrice(text, {long255[0]}, letterCase));
            PrintPrice("190 names of 16: " + with, MatchPrice(text, short16, letterCase));
            PrintPrice("190 names of 128: " + with, MatchPrice(text, long128, letterCase));
            PrintPrice("190 names of 255: " + with, MatchPrice(text, long255, letterCase));
        }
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

    std::printf("%zu names in the scene\n", names.size());
    Costs oldTotal;
    Costs newTotal;
    for (const char* pattern : kScenePatterns) {
        const Costs old = WithStdRegex(pattern, names, repeats);
        const Costs now = WithRe2(pattern, names, repeats);
        oldTotal.compile += old.compile;
        oldTotal.match += old.match;
        oldTotal.matches += old.matches;
        newTotal.compile += now.compile;
        newTotal.match += now.match;
        newTotal.matches += now.matches;
        if (old.matches != now.matches)
            std::printf("  %s: std::regex matched %d names, RE2 %d\n", pattern, old.matches, now.matches);
    }
    Print("the scene build's 25 patterns", "std::regex", oldTotal);
    Print("the scene build's 25 patterns", "RE2", newTotal);

    // std::regex is not run on these: it overflows the stack or runs for minutes.
    const std::vector<std::string> longName = {HostilePatterns::LongName()};
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All())
        Print(hostile.rule, "RE2", WithRe2(hostile.text, longName, 1));

    // Outside patterns, compiled and matched as the readers do, against the long name within one
    // call's allowance ("before": the same without one, as the readers matched them before).
    std::printf("\noutside patterns: at most %d instructions, a call %lld units, a list %lld\n",
                CPatternAllowance::kMaxProgramSize, static_cast<long long>(CPatternAllowance::kCallUnits),
                static_cast<long long>(CPatternAllowance::kFileUnits));
    const std::vector<HostilePatterns::Pattern> outside = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& pattern : outside)
        PrintOutside(pattern.rule, {pattern.text}, longName, CPatternAllowance::kCallUnits,
                     true);
    // Patterns that defeat the fast matcher within the size: what a unit costs at its worst,
    // over the scene's names and over texts of 100,000 random letters "a" and "b" (where the
    // fast matcher's states run out), each matched until the call's allowance is spent.
    std::vector<std::string> manyNames;
    while (manyNames.size() < 200000)
        manyNames.insert(manyNames.end(), names.begin(), names.end());
    std::vector<std::string> randomTexts(40, std::string(100000, 'a'));
    unsigned seed = 1;
    for (std::string& text : randomTexts)
        for (char& c : text) {
            seed = seed * 1103515245u + 12345u;
            c = (seed >> 16) & 1 ? 'a' : 'b';
        }
    for (const char* text : {"(?:.*a.{10})+z?", "(?:.*a.{20})+z?", "(?:.*a.{40})+z?", "(?:.*a.{100})+z?",
                             "(?:.*a.{600})+z?", "(?:.?){660}\\x01", "(?:[^x]?){600}\\x01"}) {
        PrintOutside(std::string("worst units: ") + text + " over the names", {text}, manyNames,
                     CPatternAllowance::kCallUnits, false);
        PrintOutside(std::string("worst units: ") + text + " over random text", {text}, randomTexts,
                     CPatternAllowance::kCallUnits, false);
    }
    // Lines of a list over the scene's names, as a list file's lines.
    for (const std::string& line : {std::string("(?:.?){1000}\\x01"), std::string("(?:.?){660}\\x01"),
                                    HostilePatterns::SparseClass() + "{500}",
                                    "(?:" + HostilePatterns::SparseClass() + "?){500}\\x01"}) {
        PrintOutside("16 lines " + line.substr(0, 24) + " over the names", std::vector<std::string>(16, line), names,
                     CPatternAllowance::kFileUnits, true);
        PrintOutside("1,024 lines " + line.substr(0, 24) + " over the names", std::vector<std::string>(1024, line),
                     names, CPatternAllowance::kFileUnits, false);
    }

    // Whole lists as the leaves reader reads them (the object list's reader shares its allowance
    // and its costs) over the scene's objects, then with objects of long names added.
    std::printf("\nlists read over the scene's %zu objects and more (thread time):\n", scene.GetObjects().size());
    const auto list = [](const std::string& first, const std::string& line, std::size_t count) {
        std::vector<std::string> lines = {"[Costly]", first};
        lines.insert(lines.end(), count, line);
        return lines;
    };
    const std::string folded = HostilePatterns::FoldedAlternation();
    const std::string unicode = HostilePatterns::UnicodeAlternation();
    PrintList("Lamp\\d, then 1,023 lines (?i)\\PL|... of 255 characters", scene,
              list("Lamp\\d", unicode, 1023));
    PrintList("the same lines ending in a syntax error", scene,
              list("Lamp\\d", unicode.substr(0, unicode.size() - 4) + "(", 1023));
    PrintList("Lamp\\d, then 1,023 lines (?i)\\W|... of 255 characters", scene, list("Lamp\\d", folded, 1023));
    PrintList("the same lines ending in a syntax error", scene,
              list("Lamp\\d", folded.substr(0, folded.size() - 3) + "|(", 1023));
    seed = 11;
    for (int i = 0; i < 190; ++i)
        scene.AddObject(new GeomObject("Long_" + Letters(123, &seed)));
    PrintList("114 lines (?:(?:.?){20}x?){32}\\x01, 190 more objects of 128 characters", scene,
              list("Lamp\\d", "(?:(?:.?){20}x?){32}\\x01", 114));
    PrintList("1,023 lines (?:(?:.?){20}x?){32}\\x01, the same objects", scene,
              list("Lamp\\d", "(?:(?:.?){20}x?){32}\\x01", 1023));
    scene.AddObject(new GeomObject(Letters(255, &seed)));
    PrintList("1,023 lines (?:.?){665}\\x01, and one object of 255 characters", scene,
              list("Lamp\\d", "(?:.?){665}\\x01", 1023));
    std::string ab;
    for (int i = 0; i < 64; ++i) {
        ab = Letters(128 + i * 2, &seed);
        for (char& c : ab)
            c = c < 'n' ? 'a' : 'b';
        scene.AddObject(new GeomObject(ab + "_" + std::to_string(i)));
    }
    PrintList("1,023 lines (?s)(?:.*a.{600})+z?, and 64 objects of \"a\" and \"b\"", scene,
              list("Lamp\\d", "(?s)(?:.*a.{600})+z?", 1023));
    PrintList("1,023 lines (?i)(?:.*a.{600})+z?, the same objects", scene,
              list("Lamp\\d", "(?i)(?:.*a.{600})+z?", 1023));

    PROCESS_MEMORY_COUNTERS_EX memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    std::printf("peak working set %.1f MB\n", memory.PeakWorkingSetSize / 1048576.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // "prices" alone measures what a unit of the outside patterns' allowance costs, without the
    // scene.
    if (argc > 1 && std::strcmp(argv[1], "prices") == 0) {
        PrintPrices();
        return 0;
    }
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 200;
    if (repeats <= 0) {
        std::fprintf(stderr, "usage: expressions [REPEATS | prices]\n");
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
