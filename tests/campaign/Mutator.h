// Mutator: turns one input number of a campaign into bytes, reproducibly. The first inputs walk
// every truncation of the small seed files (every fourth input until all were tried); the
// others apply one to four seeded
// mutations (bit flips, insertions, deletions, cuts, numeric fields set to 0, -1 or huge,
// repeated runs, splices of two seeds) to one seed. It owns copies of the seeds, never a reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Mutator
{
public:
    struct Seed
    {
        std::string name;
        std::vector<unsigned char> bytes;
    };
    struct Input
    {
        std::size_t seed = 0; // index of the seed the bytes came from
        std::vector<unsigned char> bytes;
        std::string description;
    };

    // Seeds up to this size have each of their truncations tried once.
    static constexpr std::size_t kSmallFileBytes = 4096;

    // Mends what a format checks before it reads (an Ogg page's checksum) after mutating.
    using Repair = void (*)(std::vector<unsigned char>& bytes);

    // With a repair, every other mutated input is repaired, so that both the check and what
    // lies behind it are fed.
    Mutator(std::vector<Seed> seeds, uint64_t campaignSeed, Repair repair = nullptr);

    const std::vector<Seed>& GetSeeds() const { return m_Seeds; }
    // The number of inputs that are plain truncations of small seeds (every fourth from the first).
    uint64_t GetTruncationCount() const { return m_nTruncations; }
    Input Make(uint64_t index) const;

private:
    class Random;
    void MutateOnce(Random& random, std::vector<unsigned char>& bytes, std::string& description) const;

    std::vector<Seed> m_Seeds;
    uint64_t m_nCampaignSeed;
    uint64_t m_nTruncations = 0;
    Repair m_pRepair;
};
