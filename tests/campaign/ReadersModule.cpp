// The screensaver module's reader: its command line as the screensaver service hands it over.
#include "CampaignReader.h"

#include "CommandLine.h"

#include <string>

namespace {

// Command lines of every form the service and users give.
std::vector<Mutator::Seed> CommandLineSeeds()
{
    std::vector<Mutator::Seed> seeds;
    for (const char* line : {"ssaver.scr /c:4711", "ssaver.scr /c 4711", "ssaver.scr -C4711", "ssaver.scr /s",
                             "ssaver.scr /p 123456", "\"C:\\My Files\\a-b\\ssaver.scr\" /p 123", "ssaver.scr /a 99",
                             "ssaver.scr /t", "ssaver.scr abc /p 5", "ssaver.scr /c:4294967295"}) {
        const std::string text = line;
        seeds.push_back({text, std::vector<unsigned char>(text.begin(), text.end())});
    }
    return seeds;
}

CampaignVerdict ParseLine(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string text(input.bytes.begin(), input.bytes.end());
    const CommandLineRequest request = ParseCommandLine(text.c_str());
    if (request.mode < Configure || request.mode > ChangePassword)
        return CampaignVerdict::Broken("mode " + std::to_string(static_cast<int>(request.mode)));
    // A window number is one the line spells out.
    if (request.window != 0 && text.find(std::to_string(request.window)) == std::string::npos)
        return CampaignVerdict::Broken("window " + std::to_string(request.window) + " not in the line");
    return CampaignVerdict::Load();
}

} // namespace

void AddModuleReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"command_line", "ParseCommandLine", &CommandLineSeeds, &ParseLine});
}
