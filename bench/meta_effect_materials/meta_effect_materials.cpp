// Twenty materials compiled on one effect file whose Lua blocks run into a bound, as the
// player compiles a pack's materials: the processor time of all twenty and the peak working
// set, for a text over the instruction budget, one that reads a new variable name without end,
// one that prints without end, an ambient effect over the budget under an OmniPass effect, and
// two that stay under every bound of one compile but take their time again in each: a loop of
// tonumber over 1 MB for a second of os.clock, and a plain loop of 3 million steps. Run as
// "meta_effect_materials large BYTES [MATERIALS]", MATERIALS materials (1 unless given) on an
// effect file of BYTES bytes, most of them blocks "<lua>print(1)</lua>"; as "meta_effect_materials
// spinning BYTES [FILES]", one material on each of FILES such files (20 unless given) whose first
// block loops without end; as "meta_effect_materials states BYTES MATERIALS [meta]", MATERIALS
// materials on a file of render states each read from its own variable; as
// "meta_effect_materials plain KIND BYTES MATERIALS", MATERIALS materials on a plain file of one
// kind of piece (RunPlain): their processor time and the memory they took above what the process
// held before.
#include "../BenchClock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/EffectLoader.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaterials = 20;

std::size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

PROCESS_MEMORY_COUNTERS Memory()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

void WriteFile(const std::string& path, const std::string& text)
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// An effect without conditions, its Lua block before one technique of one pass.
std::string MetaEffect(const std::string& name, const std::string& block, const std::string& technique)
{
    return "<Effect><Name>" + name + "</Name>\n<lua>" + block + "</lua>\n<Technique><Name>" + technique +
           "</Name><Pass><RenderState State=\"TextureFactor\" Value=\"1\"/></Pass></Technique></Effect>";
}

struct Case
{
    const char* what;
    const char* block;
    bool ambient; // the block is the ambient effect's, under an OmniPass effect
};

void Run(const Case& c)
{
    const TempFolder folder("osv_meta_bench");
    if (c.ambient) {
        WriteFile(folder.Path() + "ambient.xml", MetaEffect("BasicAmbient", c.block, "Ambient"));
        WriteFile(folder.Path() + "omni.xml",
                  "<Effect><Name>Omni.One</Name><Technique><Name>OmniPass</Name><Pass><RenderState "
                  "State=\"TextureFactor\" Value=\"2\"/></Pass></Technique></Effect>");
    } else {
        WriteFile(folder.Path() + "hostile.xml", MetaEffect("BasicHostile", c.block, "One"));
    }
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);

    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < kMaterials; ++i) {
        materials.push_back(std::make_unique<Material>());
        materials.back()->name = "Material" + std::to_string(i);
        if (c.ambient)
            materials.back()->SetEffectNameTemplate("Omni\\.One");
    }
    const double cpu = ThreadSeconds();
    const double wall = BenchSeconds();
    int passes = 0;
    for (const auto& material : materials)
        passes += material->GetPassCount();
    std::printf("%-44s %2d materials %3d passes %8.3f s processor %8.3f s clock, peak %zu MiB\n", c.what, kMaterials,
                passes, ThreadSeconds() - cpu, BenchSeconds() - wall, PeakWorkingSet() >> 20);
    std::fflush(stdout);
    materials.clear();
    EffectManager::DestroyInstance();
}

// An effect file of the given size named by the effect name: blocks "<lua>print(1)</lua>" up to
// the size (after the first block, when one is given) and one technique.
std::string LargeEffect(std::size_t bytes, const std::string& name, const std::string& firstBlock)
{
    const std::string head = "<Effect><Name>" + name + "</Name>\n" + firstBlock;
    const std::string tail =
        "\n<Technique><Name>One</Name><Pass><RenderState State=\"TextureFactor\" Value=\"1\"/></Pass></Technique>"
        "</Effect>";
    const std::string block = "<lua>print(1)</lua>";
    std::string text = head;
    while (text.size() + block.size() + tail.size() <= bytes)
        text += block;
    return text + std::string(bytes > text.size() + tail.size() ? bytes - text.size() - tail.size() : 0, ' ') + tail;
}

// Compiles the materials one after another (their effect found by name pattern), then prints
// their passes, processor and clock time, what the effect files' Lua blocks used of their time
// limit, and the memory taken above what the process held before: the peak working set, and the
// working set and private bytes after, the materials and the effect manager still there (under
// Wine the private bytes read as the working set).
void CompileAndReport(const char* what, const std::vector<std::string>& patterns, const std::vector<std::string>& files)
{
    const PROCESS_MEMORY_COUNTERS before = Memory();
    const double cpu = ThreadSeconds();
    const double wall = BenchSeconds();
    int passes = 0;
    std::vector<std::unique_ptr<Material>> materials;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        materials.push_back(std::make_unique<Material>());
        materials.back()->name = "Material" + std::to_string(i);
        materials.back()->SetEffectNameTemplate(patterns[i]);
        passes += materials.back()->GetPassCount();
    }
    const double seconds = ThreadSeconds() - cpu;
    const double clock = BenchSeconds() - wall;
    const PROCESS_MEMORY_COUNTERS after = Memory();
    const auto megabytes = [](std::size_t now, std::size_t then) {
        return (static_cast<double>(now) - static_cast<double>(then)) / (1 << 20);
    };
    uint64_t luaTime = 0;
    for (const std::string& file : files)
        luaTime += EffectManager::GetExistingInstance()->GetMetaEffectTimeUsed(file);
    std::printf("%s: %d passes, %.3f s processor (%.3f s a file, of which %.3f s the blocks' counted time), %.3f s "
                "clock; above what the process held before: peak working set %+.1f MB, working set %+.1f MB, private "
                "bytes %+.1f MB (peak %+.1f MB); peak working set %.1f MB\n",
                what, passes, seconds, seconds / files.size(), luaTime / 1e7 / files.size(), clock,
                megabytes(after.PeakWorkingSetSize, before.PeakWorkingSetSize),
                megabytes(after.WorkingSetSize, before.WorkingSetSize),
                megabytes(after.PagefileUsage, before.PagefileUsage),
                megabytes(after.PeakPagefileUsage, before.PeakPagefileUsage), after.PeakWorkingSetSize / 1048576.0);
    std::fflush(stdout);
    materials.clear();
    EffectManager::DestroyInstance();
}

// Materials on one effect file of the given size; the file is written before the measurement
// starts.
void RunLarge(std::size_t bytes, int count)
{
    const TempFolder folder("osv_meta_bench");
    WriteFile(folder.Path() + "large.xml", LargeEffect(bytes, "BasicLarge", ""));
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);
    const std::string what = std::to_string(count) + " materials on a file of " + std::to_string(bytes) + " bytes";
    CompileAndReport(what.c_str(), std::vector<std::string>(count, "BasicLarge"), {"large.xml"});
}

// Materials on one effect file of the given size that is one technique of one pass of render
// states, each read from its own variable; with meta, a Lua block that prints nothing comes
// first, so that the text is read by the materials' compile.
void RunStates(std::size_t bytes, int count, bool meta)
{
    const TempFolder folder("osv_meta_bench");
    const std::string head = "<Effect><Name>BasicStates</Name>\n" + std::string(meta ? "<lua>print('')</lua>" : "") +
                             "<Technique><Name>One</Name><Pass>";
    const std::string tail = "</Pass></Technique></Effect>";
    std::string text = head;
    for (int i = 0;; ++i) {
        const std::string state =
            "<RenderState State=\"TextureFactor\" Value=\"Variable:V" + std::to_string(i) + "\"/>";
        if (text.size() + state.size() + tail.size() > bytes)
            break;
        text += state;
    }
    text += std::string(bytes > text.size() + tail.size() ? bytes - text.size() - tail.size() : 0, ' ') + tail;
    WriteFile(folder.Path() + "states.xml", text);
    text = std::string();
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);
    const std::string what = std::to_string(count) + " materials on a " + (meta ? "meta" : "plain") +
                             " file of render states of " + std::to_string(bytes) + " bytes";
    CompileAndReport(what.c_str(), std::vector<std::string>(count, "BasicStates"), {"states.xml"});
}

// An effect that declares all a loaded effect may and as much as each material then copies: the
// most techniques of the most passes, the bindings and variables spread evenly over the passes
// (shader constants each read from its own variable with four tuning names, and literal render
// states), the most condition textures, and every name at the most a name may have. The header
// finds it by its first name and its first, empty, condition; the loader keeps its last name and
// all conditions.
std::string LimitsEffect()
{
    const auto name = [](const std::string& prefix) {
        return prefix + std::string(EffectLoader::kMaxNameLength - prefix.size(), 'n');
    };
    const std::size_t passes = EffectLoader::kMaxTechniques * EffectLoader::kMaxPassesPerTechnique;
    const std::size_t constants = EffectLoader::kMaxVariables / passes;
    const std::size_t states = EffectLoader::kMaxBindings / passes - constants;
    std::string text =
        "<Effect><Name>BasicPlain</Name><Condition></Condition>\n<Name>" + name("Limits") + "</Name><Condition>";
    for (std::size_t i = 0; i < EffectLoader::kMaxConditions; ++i)
        text += "<Texture Type=\"" + name("Type") + "\">" + name("Texture" + std::to_string(i)) + "</Texture>";
    text += "</Condition>\n";
    for (std::size_t t = 0; t < EffectLoader::kMaxTechniques; ++t) {
        text += "<Technique><Name>" + name("T" + std::to_string(t)) + "</Name>";
        for (std::size_t p = 0; p < EffectLoader::kMaxPassesPerTechnique; ++p) {
            text += "<Pass>";
            for (std::size_t c = 0; c < constants; ++c) {
                const std::string id = std::to_string(t) + "." + std::to_string(p) + "." + std::to_string(c);
                text += "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:" + name("V" + id) + "\"";
                for (const char* component : {"ParamX", "ParamY", "ParamZ", "ParamW"})
                    text += std::string(" ") + component + "=\"" + name(component + id) + "\"";
                text += "/>";
            }
            for (std::size_t r = 0; r < states; ++r)
                text += "<RenderState State=\"TextureFactor\" Value=\"1\"/>";
            text += "</Pass>";
        }
        text += "</Technique>\n";
    }
    return text;
}

// Materials on one effect file of the given size made of one kind of piece repeated up to
// the size: "variables", render states each read from its own variable in one pass (the file of
// RunStates); "literals", render states of a literal value in one pass; "passes", passes of one
// such state in one technique; "techniques", techniques of one such pass; "unknown", render
// states of a name no state has in one pass, each a loader message; "shaders", pixel shaders of
// one instruction in one pass, each assembled and created on the device; "limits", the effect
// of LimitsEffect padded to the size. And "meta-conditions", a meta file whose Condition block
// holds condition textures "a" up to the size and whose Lua block runs into a bound.
bool RunPlain(const std::string& kind, std::size_t bytes, int count)
{
    const std::string literal = "<RenderState State=\"TextureFactor\" Value=\"1\"/>";
    std::string head = "<Effect><Name>BasicPlain</Name>\n<Technique><Name>One</Name><Pass>";
    std::string tail = "</Pass></Technique></Effect>";
    std::string piece;
    if (kind == "literals") {
        piece = literal;
    } else if (kind == "passes") {
        head = "<Effect><Name>BasicPlain</Name>\n<Technique><Name>One</Name>";
        tail = "</Technique></Effect>";
        piece = "<Pass>" + literal + "</Pass>";
    } else if (kind == "techniques") {
        head = "<Effect><Name>BasicPlain</Name>\n";
        tail = "</Effect>";
        piece = "<Technique><Name>One</Name><Pass>" + literal + "</Pass></Technique>";
    } else if (kind == "unknown") {
        piece = "<RenderState State=\"NoSuchState\" Value=\"1\"/>";
    } else if (kind == "shaders") {
        piece = "<PixelShader><Code>ps_1_1 mov r0, v0</Code></PixelShader>";
    } else if (kind == "meta-conditions") {
        // The header's condition, found without maps, has a line break; the first one-line
        // Condition block, the meta effect's own, is in a comment after a block that runs into
        // the instruction limit in the first material's compile.
        head = "<Effect><Name>BasicPlain</Name><Condition>\n</Condition><lua>while true do end</lua><!--<Condition>";
        tail = "</Condition>--><Technique><Name>One</Name><Pass>" + literal + "</Pass></Technique></Effect>";
        piece = "<Texture>a</Texture>";
    } else if (kind == "limits") {
        head = LimitsEffect();
        tail = "</Effect>";
    } else if (kind != "variables") {
        return false;
    }
    const TempFolder folder("osv_meta_bench");
    std::string text = head;
    for (int i = 0;; ++i) {
        const std::string next =
            kind == "variables" ? "<RenderState State=\"TextureFactor\" Value=\"Variable:V" + std::to_string(i) + "\"/>"
                                : piece;
        if (kind == "limits" || text.size() + next.size() + tail.size() > bytes)
            break;
        text += next;
    }
    text += std::string(bytes > text.size() + tail.size() ? bytes - text.size() - tail.size() : 0, ' ') + tail;
    WriteFile(folder.Path() + "plain.xml", text);
    text = std::string();
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);
    const std::string what =
        std::to_string(count) + " materials on a file of " + kind + " of " + std::to_string(bytes) + " bytes";
    CompileAndReport(what.c_str(), std::vector<std::string>(count, "BasicPlain"), {"plain.xml"});
    return true;
}

// One material on each of that many effect files of the given size whose first block loops
// without end; the files are written before the measurement starts.
void RunSpinning(std::size_t bytes, int count)
{
    const TempFolder folder("osv_meta_bench");
    std::vector<std::string> patterns;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        patterns.push_back("BasicSpin" + std::to_string(i));
        files.push_back("spin" + std::to_string(i) + ".xml");
        WriteFile(folder.Path() + files.back(), LargeEffect(bytes, patterns.back(), "<lua>while true do end</lua>"));
    }
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);
    const std::string what = std::to_string(count) + " files of " + std::to_string(bytes) +
                             " bytes whose first block loops, one material each";
    CompileAndReport(what.c_str(), patterns, files);
}

} // namespace

int main(int argc, char** argv)
{
    RealDevice real(256, 256);
    if (!real.IsValid()) {
        std::fprintf(stderr, "meta_effect_materials: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    DeviceStateManager::Instance().SetDevice(real.Device());
    if (argc > 3 && std::strcmp(argv[1], "states") == 0) {
        RunStates(std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]),
                  argc > 4 && std::strcmp(argv[4], "meta") == 0);
        return 0;
    }
    if (argc > 4 && std::strcmp(argv[1], "plain") == 0) {
        if (RunPlain(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4])))
            return 0;
        std::fprintf(stderr, "meta_effect_materials: no kind of plain file \"%s\"\n", argv[2]);
        return 1;
    }
    const bool large = argc > 2 && std::strcmp(argv[1], "large") == 0;
    if (large || (argc > 2 && std::strcmp(argv[1], "spinning") == 0)) {
        const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
        const int count = argc > 3 ? std::atoi(argv[3]) : (large ? 1 : 20);
        if (large)
            RunLarge(bytes, count);
        else
            RunSpinning(bytes, count);
        return 0;
    }
    const Case cases[] = {
        {"a loop over the instruction budget", "while true do end", false},
        {"a new variable name read on every step", "local V = Variable for i = 1, 1e8 do local _ = V[i] end", false},
        {"print without end", "local s = string.rep('x', 65536) while true do print(s) end", false},
        {"an ambient effect's loop over the budget", "while true do end", true},
        {"tonumber of 1 MB in a loop for 1 s of os.clock",
         "local s = ('1'):rep(1e6) local t = os.clock() while os.clock() - t < 1 do local n = tonumber(s) end", false},
        {"a plain loop of 3 million steps", "for i = 1, 3000000 do end", false},
    };
    for (const Case& c : cases)
        Run(c);
    return 0;
}
