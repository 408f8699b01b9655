// The readers on the inputs that once cost them seconds: a meta-effect header behind openings
// never closed on their line, elements with tens of thousands of attributes through the effect
// loader and the language table, a log written far past what it keeps in memory, and effect
// texts whose Lua blocks loop over slow library calls, compile long chains, nest loads and
// modules, require many costly names at once or fill the state with tables (the state's freeing
// measured with them), and object-name lists of the largest size a storage file can have over
// the main scene. Prints the processor time of each (and the memory of the log and the lists);
// every figure must stay well under two seconds.
// Run: reader_inputs [lists|lua]   (the name lists alone, or the Lua blocks alone)
#include "../BenchClock.h"
#include "BoundedExpression.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaHost.h"
#include "Engine/LuaMetaText.h"
#include "Engine/LuaStateHeap.h"
#include "Engine/MainStorage.h"
#include "Engine/ResourceStorage.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "GeomObjectList.h"
#include "HostilePatterns.h"
#include "LanguageTable.h"
#include "LeavesSection.h"
#include "Log.h"
#include "NameListBounds.h"
#include "ReaderStressTexts.h"
#include "RealDevice.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

std::size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

// The host whose heap HeapPeak reads.
LuaHost* g_pMeasuredHost = nullptr;

// HeapPeak() in a block: the most the heap of its state has taken from the system so far, in
// bytes. Read at a text's end, before the text's run resets a state that took much, it is the
// most the heap took during the text.
int HeapPeak(lua_State* state)
{
    lua_pushnumber(state, static_cast<lua_Number>(g_pMeasuredHost->GetHeap().GetPeakSystemBytes()));
    return 1;
}

// Sixteen texts one after another, each keeping 8 MiB of strings in blocks of another size (the
// Lua heap's small sizes from 32 to 256 bytes, and a large one) and ending with them collected,
// run as the effect manager runs them: the process's private bytes after each text (a text whose
// heap took more than a kept heap may has it released by its own run) with the most its heap
// took, printed by its block at its end, and once the state after the last was reset.
void MeasureBlockSizes(LuaHost& host)
{
    g_pMeasuredHost = &host;
    host.Reset();
    std::printf("Lua: texts keeping strings of one size each: private bytes %zu MB before; after each text (the "
                "most its heap took) MB:",
                PrivateBytes() >> 20);
    const double cpu = ThreadSeconds();
    for (std::size_t blockBytes = 2 * LuaStateHeap::kGrain;
         blockBytes <= LuaStateHeap::kMaxSmallBytes + LuaStateHeap::kGrain; blockBytes += LuaStateHeap::kGrain) {
        // A string of n characters takes 24 + n + 1 bytes rounded up to 4.
        const std::size_t length = blockBytes > 36 + 7 ? blockBytes - 36 : 7;
        const std::string text = "<lua>local pad = ('x'):rep(" + std::to_string(length - 7) +
                                 ") local kept = {} for i = 1, " + std::to_string((8u << 20) / blockBytes) +
                                 " do kept[i] = pad .. (i + 1000000) end kept = nil collectgarbage() "
                                 "print(math.floor(HeapPeak() / 1048576))</lua>";
        CLuaMetaText meta;
        meta.SetLuaHost(&host);
        meta.SetText(text.data(), text.size());
        meta.Parse();
        meta.Update({});
        std::printf(" %zu (%s)", PrivateBytes() >> 20, meta.GetGeneratedText().c_str());
    }
    const double seconds = ThreadSeconds() - cpu;
    host.Reset();
    std::printf("; after the reset %zu MB (%.2f s processor)\n", PrivateBytes() >> 20, seconds);
    std::fflush(stdout);
}

// The shipped meta effect run over every combination of its static variables, as a material's
// compile runs it (each run begins with its state's reset, which hands on the heap of a state
// that took little): the processor time of a run, and the most the heap took from the system.
void MeasureShippedMetaEffect(LuaHost& host, LuaBlockEnvironment& environment)
{
    Storage::CResourceStorage resources;
    Storage::IStorageFile* file = resources.OpenFile("MatDiffMix.Diffuse.xml");
    if (!file) {
        std::printf("MatDiffMix.Diffuse.xml: not embedded\n");
        return;
    }
    const uint32_t size = file->GetSize();
    const std::string source(static_cast<const char*>(file->GetData(size)), size);
    resources.CloseFile(file);
    environment.SetModuleStorage(&resources);
    host.Reset();
    CLuaMetaText text;
    text.SetLuaHost(&host);
    text.SetText(source.data(), source.size());
    text.Parse();
    int runs = 0;
    std::size_t peak = 0;
    const double cpu = ThreadSeconds();
    for (int repeat = 0; repeat < 100; ++repeat)
        for (int32_t type = 0; type <= 5; ++type)
            for (int32_t index = 0; index <= 1; ++index)
                for (int32_t texCoord = 0; texCoord <= 1; ++texCoord) {
                    const LuaStaticVariables variables = {
                        {"MatDiffMixType", &type}, {"MatDiffMixIndex", &index}, {"DiffuseTexCoordIndex", &texCoord}};
                    text.Update(variables);
                    peak = std::max(peak, host.GetHeap().GetPeakSystemBytes());
                    ++runs;
                }
    std::printf("%-44s %7d runs %9.3f ms processor each; the heap took at most %zu KB\n",
                "Lua: the shipped meta effect MatDiffMix", runs, (ThreadSeconds() - cpu) * 1000.0 / runs, peak >> 10);
    std::fflush(stdout);
    environment.SetModuleStorage(nullptr);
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
    host.RegisterFunction(&HeapPeak, "HeapPeak");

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
        {"Lua: require of 1,000 costly names at once",
         "<lua>local t = {} for i = 1, 1000 do t[i] = '(?:.?){650}x' .. i end require(unpack(t))</lua>"},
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
    MeasureShippedMetaEffect(host, environment);
    MeasureBlockSizes(host);
    environment.SetModuleStorage(nullptr);
    DeleteFileA(evil.c_str());
    RemoveDirectoryA(modules.c_str());
}

// A file made on the fly: its head, then one line repeated up to its size; never held whole.
class GeneratedFile : public Storage::IStorageFile
{
public:
    GeneratedFile(const std::string& head, const std::string& line, uint32_t size)
        : m_Head(head), m_Line(line), m_nSize(size)
    {
    }
    uint32_t GetSize() override { return m_nSize; }
    int Read(void* buffer, uint32_t count) override
    {
        if (count > m_nSize - m_nPosition)
            return 0;
        Fill(static_cast<char*>(buffer), count);
        m_nPosition += count;
        return 1;
    }
    uint32_t Tell() override { return m_nPosition; }
    void Seek(uint32_t position) override { m_nPosition = std::min(position, m_nSize); }
    const void* GetData(uint32_t count) override
    {
        if (count > m_nSize - m_nPosition)
            return nullptr;
        m_Data.assign(count, '\0');
        Fill(&m_Data[0], count);
        return m_Data.data();
    }
    void ReleaseData() override { m_Data.clear(); }

private:
    void Fill(char* out, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = static_cast<uint64_t>(m_nPosition) + i;
            out[i] = at < m_Head.size() ? m_Head[at] : m_Line[(at - m_Head.size()) % m_Line.size()];
        }
    }
    std::string m_Head, m_Line, m_Data;
    uint32_t m_nSize;
    uint32_t m_nPosition = 0;
};

// Holds one generated file at a time under the name it is asked for.
class GeneratedStorage : public Storage::IStorage
{
public:
    void Set(const std::string& name, const std::string& head, const std::string& line, uint32_t size)
    {
        m_Name = name;
        m_Head = head;
        m_Line = line;
        m_nSize = size;
    }
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        return name == m_Name ? new GeneratedFile(m_Head, m_Line, m_nSize) : nullptr;
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindMatching(Storage::CNamePattern&, std::vector<std::string>*) override { return false; }

private:
    std::string m_Name, m_Head, m_Line;
    uint32_t m_nSize = 0;
};

// A line of at most the line bound that the bounded expression accepts, costly to match and
// matching no object name: as many ".*" as it takes, then the index and a "#".
std::string CostlyLine(int index)
{
    const std::string tail = "#" + std::to_string(index);
    for (std::size_t pairs = (NameListBounds::kMaxLineLength - tail.size()) / 2; pairs > 0; --pairs) {
        std::string line;
        for (std::size_t i = 0; i < pairs; ++i)
            line += ".*";
        line += tail;
        CBoundedExpression expression;
        std::string reason;
        if (expression.Assign(line, &reason))
            return line;
    }
    return tail;
}

// The object and leaves lists over the main scene: the inputs that once cost seconds, and files
// of the largest size a storage file can report (4 GiB - 1; the disk storage's is 2 GiB - 1, as
// ftell gives a 32-bit long) made of one line repeated, read from a generated file.
int MeasureNameLists()
{
    RealDevice real(64, 64);
    if (!real.IsValid()) {
        std::fprintf(stderr, "reader_inputs: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    DeviceStateManager::Instance().SetDevice(real.Device());
    SceneMaterialLink link;
    SetMaterialScene(&link);
    int result = 0;
    {
        Scene scene(real.Device());
        if (!scene.LoadScene("Ostrevane.SSS", nullptr)) {
            std::fprintf(stderr, "reader_inputs: the main pack did not load\n");
            result = 1;
        } else {
            std::size_t geometry = 0;
            for (const auto& entry : scene.GetObjects())
                geometry += entry.second && entry.second->GetType() == Object::TypeGeometry ? 1 : 0;
            std::printf("name lists over the main scene: %zu geometry objects\n", geometry);
            GeneratedStorage storage;
            Storage::GetMainStorage()->AddStorage(&storage, true);
            const uint32_t limit = std::numeric_limits<uint32_t>::max();
            std::string costly, costly540, atTheBound;
            for (int i = 0; i < static_cast<int>(NameListBounds::kMaxLines); ++i) {
                costly += CostlyLine(i) + "\r\n";
                if (i == 539)
                    costly540 = costly;
            }
            for (int i = 0; i < 540; ++i)
                atTheBound += "(.*){42}\r\n";
            // Patterns whose programs pass the fast matcher's memory, or come near it.
            const auto lines = [](const std::string& line, std::size_t count) {
                std::string text;
                for (std::size_t i = 0; i < count; ++i)
                    text += line + "\r\n";
                return text;
            };
            const std::string repeated = lines("(?:.?){1000}\\x01", NameListBounds::kMaxLines);
            const std::string near16 = lines("(?:.?){660}\\x01", 16);
            const std::string nearTheSize = lines("(?:.?){660}\\x01", NameListBounds::kMaxLines);
            const std::string classes = lines(HostilePatterns::SparseClass() + "{500}", NameListBounds::kMaxLines);
            const std::string optionalClasses =
                lines("(?:" + HostilePatterns::SparseClass() + "?){500}\\x01", NameListBounds::kMaxLines);
            const std::string bigHeader = "[" + std::string(4 << 20, 'T') + "]\r\nFir0.\r\n";
            const struct
            {
                const char* what;
                bool leaves;
                std::string head;
                std::string line;
                uint32_t size;
            } inputs[] = {
                {"object list: 30 KB of .* lines", false, "", ".*\r\n", 30000},
                {"object list: 540 lines (.*){42}", false, atTheBound, "", static_cast<uint32_t>(atTheBound.size())},
                {"object list: 540 costly lines", false, costly540, "", static_cast<uint32_t>(costly540.size())},
                {"object list: 4 GiB of .* lines", false, "", ".*\r\n", limit},
                {"object list: 4 GiB, costly lines first", false, costly, ".*\r\n", limit},
                {"object list: 1,024 lines (?:.?){1000}\\x01", false, repeated, "",
                 static_cast<uint32_t>(repeated.size())},
                {"object list: 16 lines (?:.?){660}\\x01", false, near16, "", static_cast<uint32_t>(near16.size())},
                {"object list: 1,024 lines (?:.?){660}\\x01", false, nearTheSize, "", static_cast<uint32_t>(nearTheSize.size())},
                {"object list: 1,024 lines [^...]{500}", false, classes, "", static_cast<uint32_t>(classes.size())},
                {"object list: 1,024 lines (?:[^...]?){500}\\x01", false, optionalClasses, "",
                 static_cast<uint32_t>(optionalClasses.size())},
                {"leaves list: 30 KB of .* lines", true, "[Fir]\r\n", ".*\r\n", 30000},
                {"leaves list: 1,024 lines (?:.?){660}\\x01", true, "[Fir]\r\n" + nearTheSize, "",
                 static_cast<uint32_t>(nearTheSize.size() + 7)},
                {"leaves list: 1,024 lines (?:[^...]?){500}\\x01", true, "[Fir]\r\n" + optionalClasses, "",
                 static_cast<uint32_t>(optionalClasses.size() + 7)},
                {"leaves list: a 4 MB header", true, bigHeader, "", static_cast<uint32_t>(bigHeader.size())},
                {"leaves list: 4 GiB of .* lines", true, "[Fir]\r\n", ".*\r\n", limit},
                {"leaves list: 4 GiB, costly lines first", true, "[Fir]\r\n" + costly, ".*\r\n", limit},
            };
            const std::size_t before = PeakWorkingSet();
            for (const auto& input : inputs) {
                storage.Set(input.leaves ? "Leaves.txt" : "glow_objects.txt", input.head,
                            input.line.empty() ? "\n" : input.line, input.size);
                std::size_t listed = 0;
                Measure(input.what, 1, input.size, [&] {
                    if (input.leaves) {
                        std::vector<LeavesSection> sections;
                        LoadLeavesSections("Leaves.txt", scene, &sections);
                        for (const LeavesSection& section : sections)
                            listed += section.objects.size();
                    } else {
                        listed = LoadGeomObjectList("glow_objects.txt", scene).size();
                    }
                });
                std::printf("  %zu objects listed; peak working set %zu MB over the scene's\n", listed,
                            (PeakWorkingSet() - before) >> 20);
            }
            Storage::GetMainStorage()->RemoveStorage(&storage);
        }
    }
    SetMaterialScene(nullptr);
    DeviceStateManager::Instance().SetLightManager(nullptr);
    DeviceStateManager::Instance().SetDevice(nullptr);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    if (argc > 1 && std::strcmp(argv[1], "lua") == 0) {
        MeasureLuaBlocks(folder);
        return 0;
    }
    const int lists = MeasureNameLists();
    if (argc > 1 && std::strcmp(argv[1], "lists") == 0)
        return lists;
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
