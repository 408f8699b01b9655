// The sky's reader: the star catalogue "stars.bin" as the starry sky reads it at its start,
// with the star buffer built from it.
#include "CampaignContext.h"
#include "CampaignReader.h"

#include "Engine/Scene.h"
#include "StarRecord.h"
#include "StarrySky.h"
#include "TuningControl/TuningControl.h"

#include <cmath>
#include <memory>

namespace {

// The catalogue's first records: the same format as the whole 120,000-star file, small enough
// to be copied and read for every input.
constexpr std::size_t kSeedStars = 128;

std::vector<Mutator::Seed> StarSeeds()
{
    std::vector<Mutator::Seed> seeds = SeedsFromData({"stars.bin"});
    if (seeds.empty())
        return seeds;
    std::vector<unsigned char>& bytes = seeds[0].bytes;
    bytes.resize(std::min(bytes.size(), kSeedStars * StarRecord::kFileRecordSize));
    return seeds;
}

bool IsFinite(const StarRecord& star)
{
    return std::isfinite(star.rightAscension) && std::isfinite(star.declination) && std::isfinite(star.magnitude) &&
           std::isfinite(star.absoluteMagnitude) && std::isfinite(star.distance) && std::isfinite(star.size);
}

CampaignVerdict LoadStars(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    CampaignContext& context = CampaignContext::Get();
    IDirect3DDevice9* device = context.Device();
    if (!device)
        return CampaignVerdict::Broken("no device");
    static std::unique_ptr<Scene> scene = std::make_unique<Scene>(device);
    static std::unique_ptr<TuningControl::TuningControl> tuning = std::make_unique<TuningControl::TuningControl>();
    context.Files().SetFile("stars.bin", input.bytes);
    StarrySky sky;
    sky.LoadTuning(*tuning);
    sky.Init(*scene);
    const std::vector<StarRecord>& stars = sky.GetCatalogue();
    if (stars.empty())
        return CampaignVerdict::Refuse();
    if (stars.size() > input.bytes.size() / StarRecord::kFileRecordSize)
        return CampaignVerdict::Broken("more stars than records");
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (!IsFinite(stars[i]))
            return CampaignVerdict::Broken("star " + std::to_string(i) + " with a field that is not a number");
    if (sky.GetStarCount() > stars.size())
        return CampaignVerdict::Broken("more stars drawn than read");
    return CampaignVerdict::Load();
}

} // namespace

void AddSkyReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"stars", "StarrySky::Init (catalogue and star buffer)", &StarSeeds, &LoadStars});
}
