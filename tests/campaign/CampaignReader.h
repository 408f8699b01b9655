// CampaignReader: one reader the campaign feeds, driven through the entry point the programs
// use, with its seed files and its own test of what a good load must satisfy. The table holds
// every reader; each entry owns nothing and keeps its state in the campaign context.
#pragma once

#include "Mutator.h"

#include <string>
#include <vector>

struct CampaignVerdict
{
    enum Kind
    {
        Refused, // the reader said no, with its own failure
        Loaded,  // the reader said yes and the load passed the checks
        Garbage  // the reader said yes to data its checks show to be broken
    };
    Kind kind = Refused;
    std::string reason;

    static CampaignVerdict Refuse() { return {Refused, std::string()}; }
    static CampaignVerdict Load() { return {Loaded, std::string()}; }
    static CampaignVerdict Broken(const std::string& why) { return {Garbage, why}; }
};

struct CampaignReader
{
    const char* name;
    // What it reads, for the summary.
    const char* entry;
    // Made once per process: the project's own valid files of the reader's format.
    std::vector<Mutator::Seed> (*seeds)();
    // One input; the seeds are passed for readers that read several files at once.
    CampaignVerdict (*run)(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds);
    // Applied to every other mutated input; null when the format has nothing to mend.
    Mutator::Repair repair = nullptr;
};

const std::vector<CampaignReader>& CampaignReaders();
const CampaignReader* FindCampaignReader(const std::string& name);

// Each group of readers, joined by CampaignReaders.
void AddSceneReaders(std::vector<CampaignReader>& readers);
void AddGraphicsReaders(std::vector<CampaignReader>& readers);
void AddSoundReaders(std::vector<CampaignReader>& readers);
void AddSkyReaders(std::vector<CampaignReader>& readers);
void AddModuleReaders(std::vector<CampaignReader>& readers);
void AddFileReaders(std::vector<CampaignReader>& readers);

// A seed from the program's own data; an empty seed list when the file is missing.
std::vector<Mutator::Seed> SeedsFromData(const std::vector<std::string>& names);
