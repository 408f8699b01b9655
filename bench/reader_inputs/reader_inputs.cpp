// The readers on the inputs that once cost them seconds: a meta-effect header behind openings
// never closed on their line, elements with tens of thousands of attributes through the effect
// loader and the language table, and a log written far past what it keeps in memory. Prints the
// processor time of each (and the log's memory); every figure must stay well under two seconds.
#include "../BenchClock.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "LanguageTable.h"
#include "Log.h"
#include "ReaderStressTexts.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto count = [](const FILETIME& time) {
        return static_cast<double>(static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    return (count(kernel) + count(user)) / 1e7;
}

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
