// The reader campaign: feeds every reader of the programs seeded mutations of the project's
// own valid files and fails on a crash, a hang, a big allocation or garbage loaded as good.
//
//   campaign [--readers a,b] [--count N] [--count-for reader=N]... [--from N] [--seed S]
//            [--jobs J] [--out FOLDER] [--hang-ms MS] [--ceiling BYTES] [--list]
//            [--test-result=FILE]
// Inputs from..count-1 of each reader are read: --from N --count N+1 reads input N alone.
// --test-result=FILE records the campaign's verdict for the test host, each reader one test
// that fails on a finding (see TestResultFile.h).
//   campaign --replay READER FILE [--input-seed K]
#include "CampaignReader.h"
#include "CampaignRun.h"
#include "TestResultFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

uint64_t Number(const char* text)
{
    return std::strtoull(text, nullptr, 10);
}

} // namespace

int main(int argc, char** argv)
{
    CampaignOptions options;
    std::string child, shared, folder, replay, replayFile;
    uint64_t from = 0, to = 0;
    std::size_t inputSeed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (argument == "--list") {
            for (const CampaignReader& reader : CampaignReaders())
                std::printf("%-14s %s\n", reader.name, reader.entry);
            return 0;
        } else if (argument == "--readers") {
            std::stringstream list(value);
            for (std::string name; std::getline(list, name, ',');)
                options.readers.push_back(name);
            ++i;
        } else if (argument == "--count") {
            options.count = Number(value);
            ++i;
        } else if (argument == "--count-for") {
            const std::string pair = value;
            const std::size_t equals = pair.find('=');
            if (equals != std::string::npos)
                options.counts.push_back({pair.substr(0, equals), Number(pair.c_str() + equals + 1)});
            ++i;
        } else if (argument == "--seed") {
            options.seed = Number(value);
            ++i;
        } else if (argument == "--jobs") {
            options.jobs = static_cast<unsigned>(std::max<uint64_t>(1, Number(value)));
            ++i;
        } else if (argument == "--out") {
            options.out = value;
            ++i;
        } else if (argument == "--hang-ms") {
            options.hangMilliseconds = static_cast<unsigned>(Number(value));
            ++i;
        } else if (argument == "--ceiling") {
            options.ceilingBytes = Number(value);
            ++i;
        } else if (argument == "--child") {
            child = value;
            ++i;
        } else if (argument == "--shared") {
            shared = value;
            ++i;
        } else if (argument == "--folder") {
            folder = value;
            ++i;
        } else if (argument == "--from") {
            from = Number(value);
            ++i;
        } else if (argument == "--to") {
            to = Number(value);
            ++i;
        } else if (argument == "--replay" && i + 2 < argc) {
            replay = argv[i + 1];
            replayFile = argv[i + 2];
            i += 2;
        } else if (argument.rfind(TestResultFile::kOption, 0) == 0) {
            options.resultFile = argument.substr(std::strlen(TestResultFile::kOption));
        } else if (argument == "--input-seed") {
            inputSeed = static_cast<std::size_t>(Number(value));
            ++i;
        } else {
            std::fprintf(stderr, "campaign: unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    options.from = from;
    if (!child.empty())
        return RunChild(child, shared, folder, options.out, options.seed, from, to, options.ceilingBytes);
    if (!replay.empty())
        return RunReplay(replay, replayFile, inputSeed, folder);
    return RunDriver(options);
}
