/*
 * Builds the reader table once from each group's Add function and finds readers in it by name.
 * SeedsFromData turns data file names into seeds read through the campaign context's storage.
 */
#include "CampaignReader.h"

#include "CampaignContext.h"

const std::vector<CampaignReader>& CampaignReaders()
{
    // The lambda runs once, on the first call; the order of the Add calls sets the order in which
    // readers run and report.
    static const std::vector<CampaignReader> readers = [] {
        std::vector<CampaignReader> all;
        AddSceneReaders(all);
        AddGraphicsReaders(all);
        AddSoundReaders(all);
        AddSkyReaders(all);
        AddModuleReaders(all);
        AddFileReaders(all);
        return all;
    }();
    return readers;
}

// A linear search by name that returns a pointer into the static table, which stays valid for the
// program's life, or null.
const CampaignReader* FindCampaignReader(const std::string& name)
{
    for (const CampaignReader& reader : CampaignReaders())
        if (name == reader.name)
            return &reader;
    return nullptr;
}

std::vector<Mutator::Seed> SeedsFromData(const std::vector<std::string>& names)
{
    std::vector<Mutator::Seed> seeds;
    for (const std::string& name : names) {
        Mutator::Seed seed{name, CampaignContext::ReadData(name)};
        // One missing or empty file empties the whole list, so a reader never gets part of its
        // seed set.
        if (seed.bytes.empty())
            return {};
        seeds.push_back(std::move(seed));
    }
    return seeds;
}
