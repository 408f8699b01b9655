// The readers on the inputs that once cost them seconds: a meta-effect header behind openings
// never closed on their line, elements with tens of thousands of attributes through the effect
// loader and the language table, a log written far past what it keeps in memory, and effect
// texts whose Lua blocks loop over slow library calls, compile long chains, nest loads and
// modules or fill the state with tables (the state's freeing measured with them). Prints the
// processor time of each (and the log's memory); every figure must stay well under two seconds.
#include "../BenchClock.h"
#include "Engine/DiskStorage.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaHost.h"
#include "Engine/LuaMetaText.h"
#include "LanguageTable.h"
#include "Log.h"
#include "ReaderStressTexts.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

template <typename Work> void Measure(const char* what, int count, std::size_t bytes, Work work)
{
    const double cpu = ThreadSeconds();
    const double wall = BenchSeconds();
    work();
    std::printf("%-44s %7d %10zu bytes %9.3f s processor %9.3f s clock\n", what, count, bytes, ThreadSeconds() - cpu,
                BenchSeconds() - wall);
    std::fflush(stdout);
}

std::size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Effect texts with Lua blocks run as the effect manager runs them, on the thread's own clock,
// with a module folder holding one that requires a new name matching itself.
void MeasureLuaBlocks(const std::string& folder)
{
    const std::string modules = folder + "reader_inputs_modules\\";
    CreateDirectoryA(modules.c_str(), nullptr);
    const std::string evil = modules + "evil.lua";
    if (std::FILE* file = std::fopen(evil.c_str(), "wb")) {
        const std::string text = "n = (n or 0) + 1 require('evil.lua|' .. n)\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    Storage::CDiskStorage storage;
    storage.SetPath(modules);
    LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
    environment.AddSearchPattern("?.lua");
    environment.AddSearchPattern("?");
    environment.SetModuleStorage(&storage);
    LuaHost host;
    host.SetVariableTableName("Variable");
    host.RegisterFunction(&LuaBlockEnvironment::PrintToLog, "PrintToLog");
    host.RegisterFunction(&LuaBlockEnvironment::LoadLuaLibraries, "require");
    host.RegisterFunction(&LuaBlockEnvironment::Print, "print");

    const struct
    {
        const char* what;
        std::string text;
    } inputs[] = {
        {"Lua: load reader loading again in its reader",
         "<lua>local function reader() local n = 0 return function() n = n + 1 "
         "if n == 1 then return \"return \" .. (\"function() return \"):rep(95) end "
         "if n == 2 then load(reader()) end end end load(reader())</lua>"},
        {"Lua: module requiring itself by new names", "<lua>require('evil.lua')</lua>"},
        {"Lua: load of 100,000 and (79 bytes)", "<lua>local s = \"x = a\" .. (\" and a\"):rep(100000) load(s)</lua>"},
        {"Lua: block of 100,000 and", "<lua>x = a" + Repeated(" and a", 100000) + "</lua>"},
        {"Lua: ten blocks of 30,000 and", Repeated("<lua>x = a" + Repeated(" and a", 30000) + "</lua>", 10)},
        {"Lua: tonumber(s, 16) of 30 MB in a loop",
         "<lua>local s = ('f'):rep(3e7) while true do local n = tonumber(s, 16) end</lua>"},
        {"Lua: tonumber(s, 36) of 30 MB in a loop",
         "<lua>local s = ('z'):rep(3e7) while true do local n = tonumber(s, 36) end</lua>"},
        {"Lua: collectgarbage of 900,000 tables in a loop",
         "<lua>local t = {} for i = 1, 900000 do t[i] = {} end while true do collectgarbage() end</lua>"},
        {"Lua: 900,000 tables left in the state",
         "<lua>local t = {} for i = 1, 900000 do t[i] = {} end kept = t</lua>"},
        {"Lua: 900,000 tables, collector tuned off",
         "<lua>collectgarbage('setpause', 1e26) collectgarbage('setstepmul', 1e26) "
         "local t = {} for i = 1, 900000 do t[i] = {} end t = nil for i = 1, 900000 do local u = {} end</lua>"
         "<lua>local t = {} for i = 1, 900000 do t[i] = {} end</lua>"},
        {"Lua: table.sort of 2 million numbers",
         "<lua>local t = {} for i = 1, 2e6 do t[i] = (i * 7919) % 2000003 end table.sort(t)</lua>"},
    };
    for (const auto& input : inputs) {
        CLuaMetaText text;
        text.SetLuaHost(&host);
        text.SetText(input.text.data(), input.text.size());
        text.Parse();
        Measure(input.what, 1, input.text.size(), [&] {
            text.Update({});
            host.Reset();
        });
    }
    environment.SetModuleStorage(nullptr);
    DeleteFileA(evil.c_str());
    RemoveDirectoryA(modules.c_str());
}

} // namespace

int main()
{
    for (const int count : {5000, 20000, 50000}) {
        const std::string text = ReaderStressTexts::UnclosedMetaHeader(count);
        Measure("Effect::SetSource, unclosed header openings", 2 * count, text.size(), [&] {
            Effect effect;
            effect.SetSource(text.data(), text.size());
        });
    }
    for (const int count : {30000, 60000, 100000}) {
        const std::string text = "<Effect><Name>Many</Name><Technique" + ReaderStressTexts::Attributes(count) +
                                 "><Name>T</Name></Technique></Effect>";
        Measure("EffectLoader::LoadFromText, attributes", count, text.size(), [&] {
            Effect effect;
            EffectLoader loader;
            loader.LoadFromText(text.data(), text.size(), effect);
        });
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "reader_inputs_languages.xml";
    for (const int count : {30000, 60000, 100000}) {
        const std::string text = "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"E\"" +
                                 ReaderStressTexts::Attributes(count) + "/></Languages></Root>";
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        Measure("LanguageTable::Load, attributes", count, text.size(), [&] {
            // A resource number the program does not hold: a refused file does not fall back.
            LanguageTable table(0x7F01);
            table.Load(path.c_str());
        });
    }
    DeleteFileA(path.c_str());
    MeasureLuaBlocks(folder);

    // A log in memory only, written in texts of LogPrintf's largest size.
    const std::string line = std::string(127, 'x') + "\n";
    std::string text;
    while (text.size() + line.size() < 14996)
        text += line;
    const std::size_t before = PeakWorkingSet();
    CLogFile log;
    const int texts = static_cast<int>((1024ull << 20) / text.size());
    Measure("CLogFile::Write, 1 GiB in memory", texts, text.size() * texts, [&] {
        for (int i = 0; i < texts; ++i)
            log.Write(text.c_str());
    });
    std::printf("log kept %zu bytes in memory; the peak working set grew by %zu MB\n", log.GetText().size(),
                (PeakWorkingSet() - before) >> 20);
    return 0;
}
