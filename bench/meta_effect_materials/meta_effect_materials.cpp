// Twenty materials compiled on one effect file whose Lua blocks run into a bound, as the
// player compiles a pack's materials: the processor time of all twenty and the peak working
// set, for a text over the instruction budget, one that reads a new variable name without end,
// one that prints without end, an ambient effect over the budget under an OmniPass effect, and
// two that stay under every bound of one compile but take their time again in each: a loop of
// tonumber over 1 MB for a second of os.clock, and a plain loop of 3 million steps. Run as
// "meta_effect_materials large BYTES", one material on an effect file of BYTES bytes, most of them
// blocks "<lua>print(1)</lua>": its processor time and the memory it took above what the process
// held before.
#include "../BenchClock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <windows.h>

#include <psapi.h>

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

// One material on an effect file of the given size: a name, blocks "<lua>print(1)</lua>" up to
// the size and one technique; the file is written before the measurement starts.
void RunLarge(std::size_t bytes)
{
    const TempFolder folder("osv_meta_bench");
    const std::string head = "<Effect><Name>BasicLarge</Name>\n";
    const std::string tail =
        "\n<Technique><Name>One</Name><Pass><RenderState State=\"TextureFactor\" Value=\"1\"/></Pass></Technique>"
        "</Effect>";
    const std::string block = "<lua>print(1)</lua>";
    std::string text = head;
    while (text.size() + block.size() + tail.size() <= bytes)
        text += block;
    text += std::string(bytes > text.size() + tail.size() ? bytes - text.size() - tail.size() : 0, ' ') + tail;
    WriteFile(folder.Path() + "large.xml", text);
    text = std::string();
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    EffectManager::GetInstance(&storage);

    const PROCESS_MEMORY_COUNTERS before = Memory();
    const double cpu = ThreadSeconds();
    const double wall = BenchSeconds();
    int passes = 0;
    {
        Material material;
        material.name = "Large";
        passes = material.GetPassCount();
    }
    const double seconds = ThreadSeconds() - cpu;
    const double clock = BenchSeconds() - wall;
    const PROCESS_MEMORY_COUNTERS after = Memory();
    const auto megabytes = [](std::size_t now, std::size_t then) {
        return (static_cast<double>(now) - static_cast<double>(then)) / (1 << 20);
    };
    std::printf("one material on a file of %zu bytes: %d passes, %.3f s processor, %.3f s clock; above what the "
                "process held before: peak working set %+.1f MB, working set %+.1f MB, private bytes %+.1f MB "
                "(peak %+.1f MB)\n",
                bytes, passes, seconds, clock, megabytes(after.PeakWorkingSetSize, before.PeakWorkingSetSize),
                megabytes(after.WorkingSetSize, before.WorkingSetSize),
                megabytes(after.PagefileUsage, before.PagefileUsage),
                megabytes(after.PeakPagefileUsage, before.PeakPagefileUsage));
    std::fflush(stdout);
    EffectManager::DestroyInstance();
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
    if (argc > 2 && std::strcmp(argv[1], "large") == 0) {
        RunLarge(std::strtoull(argv[2], nullptr, 10));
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
