/*
 * Turns an input number into a reproducible byte string. The constructor counts the truncations of
 * the small seeds. Make hands those out at every fourth index; otherwise it seeds a generator from
 * the campaign seed and the index, copies one seed, and applies one to four MutateOnce steps. When
 * a repair is set, it runs on odd indices. MutateOnce picks one of nine cases, of which two set
 * binary fields, and appends a note of what it did to the description.
 */
#include "Mutator.h"

#include <algorithm>
#include <cstring>

// splitmix64: every input's generator starts from the campaign seed and the input number alone.
class Mutator::Random
{
public:
    explicit Random(uint64_t seed) : m_State(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); 0 for an empty range.
    std::size_t Below(std::size_t bound) { return bound ? static_cast<std::size_t>(Next() % bound) : 0; }
    // Mostly small positions: headers and the first records hold the fields that matter.
    std::size_t Position(std::size_t size)
    {
        if (size == 0)
            return 0;
        // One position in four is drawn from the first 64 bytes, or from the whole input if it is
        // shorter. For example, with size 1000, a quarter fall in [0, 64) and the rest in [0,
        // 1000).
        return Below(4) == 0 ? Below(std::min<std::size_t>(size, 64)) : Below(size);
    }

private:
    uint64_t m_State;
};

namespace {

// Values written over 32-bit fields, or their low 16 bits over 16-bit fields.
const uint32_t kWords[] = {0u,
                           0xFFFFFFFFu,
                           0x7FFFFFFFu,
                           0x80000000u,
                           0x40000000u,
                           0x10000000u,
                           0x00FFFFFFu,
                           1u,
                           0x0000FFFFu,
                           0x00010000u,
                           0x7F800000u /* +inf */,
                           0x7FC00000u /* NaN */};
// Texts that replace a run of digits in the input.
const char* const kNumbers[] = {"0",    "-1",  "4294967296", "2147483647", "-2147483648", "99999999999999999999",
                                "1e38", "nan", "4294967295", "65536",      "-0",          "1e-45"};
// Bytes mixed with random ones when inserting.
const char kSpecial[] = {'\0', '\n', '\r', '<', '>', '/', '"', '=', '.', ' ', '\xFF', '&', '[', ']', '#', '\\'};

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Mutator::Mutator(std::vector<Seed> seeds, uint64_t campaignSeed, Repair repair)
    : m_Seeds(std::move(seeds)), m_nCampaignSeed(campaignSeed), m_pRepair(repair)
{
    // A seed of n bytes gives the truncations to 0 through n-1, so its full length is never one of
    // them. Larger seeds add none.
    for (const Seed& seed : m_Seeds)
        if (seed.bytes.size() <= kSmallFileBytes)
            m_nTruncations += seed.bytes.size();
}

Mutator::Input Mutator::Make(uint64_t index) const
{
    Input input;
    // With no seeds, every input is empty, with seed 0 and no description.
    if (m_Seeds.empty())
        return input;
    // Every fourth input is the next truncation while there are any left.
    if (index % 4 == 0 && index / 4 < m_nTruncations) {
        // For example, with small seeds of 3 and 5 bytes there are 8 truncations. Index 20 gives
        // left 5, which passes the first seed (left becomes 2) and yields the second seed cut to 2
        // bytes.
        uint64_t left = index / 4;
        for (std::size_t i = 0; i < m_Seeds.size(); ++i) {
            const std::vector<unsigned char>& bytes = m_Seeds[i].bytes;
            if (bytes.size() > kSmallFileBytes)
                continue;
            if (left < bytes.size()) {
                input.seed = i;
                input.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(left));
                input.description = "truncated to " + std::to_string(left);
                return input;
            }
            left -= bytes.size();
        }
    }
    // The same campaign seed and index always give the same bytes. Indices that are multiples of
    // four past the truncations also land here.
    Random random(m_nCampaignSeed * 0x2545F4914F6CDD1Dull + index);
    input.seed = random.Below(m_Seeds.size());
    input.bytes = m_Seeds[input.seed].bytes;
    // Two inputs in three get one step; the rest get one to four.
    const std::size_t steps = 1 + (random.Below(3) == 0 ? random.Below(4) : 0);
    for (std::size_t step = 0; step < steps; ++step)
        MutateOnce(random, input.bytes, input.description);
    // Truncation indices are multiples of four, so they are never repaired.
    if (m_pRepair && index % 2 == 1) {
        m_pRepair(input.bytes);
        input.description += "; repaired";
    }
    return input;
}

void Mutator::MutateOnce(Random& random, std::vector<unsigned char>& bytes, std::string& description) const
{
    if (!description.empty())
        description += "; ";
    const std::size_t size = bytes.size();
    switch (random.Below(9)) {
    case 0: { // bit flips
        const std::size_t flips = 1 + random.Below(8);
        // Empty input is left unchanged, though the flip count is still described.
        for (std::size_t i = 0; i < flips && size; ++i)
            bytes[random.Position(size)] ^= static_cast<unsigned char>(1u << random.Below(8));
        description += "flipped " + std::to_string(flips) + " bits";
        break;
    }
    case 1: { // inserted random or special bytes
        // Drawing over size + 1 lets the bytes land after the last one.
        const std::size_t at = random.Position(size + 1);
        const std::size_t count = 1 + random.Below(random.Below(4) == 0 ? 256 : 8);
        std::vector<unsigned char> inserted(count);
        for (unsigned char& c : inserted)
            c = random.Below(2) ? static_cast<unsigned char>(random.Next())
                                : static_cast<unsigned char>(kSpecial[random.Below(sizeof kSpecial)]);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        description += "inserted " + std::to_string(count) + " bytes at " + std::to_string(at);
        break;
    }
    case 2: { // deleted run
        if (!size)
            break;
        const std::size_t at = random.Position(size);
        // Clamped to the tail. For example, at 7 in 10 bytes, at most 3 are removed.
        const std::size_t count = std::min(size - at, 1 + random.Below(random.Below(4) == 0 ? 1024 : 16));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        description += "deleted " + std::to_string(count) + " bytes at " + std::to_string(at);
        break;
    }
    case 3: { // cut anywhere
        // May keep every byte or none.
        const std::size_t length = random.Below(size + 1);
        bytes.resize(length);
        description += "cut to " + std::to_string(length);
        break;
    }
    case 4:
    case 5: { // a binary field (32 or 16 bits, any alignment) set to a boundary value
        if (size < 4)
            break;
        // Drawing below size - 3 keeps a 4-byte write inside. Clearing the low bits only moves the
        // start down, so it stays inside.
        std::size_t at = random.Position(size - 3);
        if (random.Below(2))
            at &= ~static_cast<std::size_t>(3);
        const uint32_t word = kWords[random.Below(sizeof kWords / sizeof kWords[0])];
        if (random.Below(4) == 0) {
            const uint16_t half = static_cast<uint16_t>(word);
            std::memcpy(&bytes[at], &half, 2);
        } else {
            // Written in the host's byte order.
            std::memcpy(&bytes[at], &word, 4);
        }
        // Reports the full word even when only its low 16 bits were written.
        description += "field at " + std::to_string(at) + " set to " + std::to_string(word);
        break;
    }
    case 6: { // a number in text set to a boundary value
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < size; ++i)
            if (IsDigit(bytes[i]) && (i == 0 || !IsDigit(bytes[i - 1])))
                starts.push_back(i);
        if (starts.empty())
            break;
        const std::size_t at = starts[random.Below(starts.size())];
        std::size_t end = at;
        // The run takes digits and dots, but not a sign before them. For example, "x=12.5;" with
        // "-1" becomes "x=-1;".
        while (end < size && (IsDigit(bytes[end]) || bytes[end] == '.'))
            ++end;
        const char* number = kNumbers[random.Below(sizeof kNumbers / sizeof kNumbers[0])];
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), number, number + std::strlen(number));
        description += "number at " + std::to_string(at) + " set to " + number;
        break;
    }
    case 7: { // a run repeated (nesting, long lines, many records)
        if (!size)
            break;
        const std::size_t at = random.Position(size);
        const std::size_t length = std::min(size - at, 1 + random.Below(64));
        // Copies go before the original run, so it then appears times + 1 times. One time in eight
        // there are up to 2001 copies; otherwise 2 to 17.
        const std::size_t times = 2 + random.Below(random.Below(8) == 0 ? 2000 : 16);
        const std::vector<unsigned char> run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        std::vector<unsigned char> repeated;
        repeated.reserve(run.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            repeated.insert(repeated.end(), run.begin(), run.end());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), repeated.begin(), repeated.end());
        description += "repeated " + std::to_string(length) + " bytes at " + std::to_string(at) + " " +
                       std::to_string(times) + " times";
        break;
    }
    default: { // spliced with another seed
        // May pick the seed the input came from.
        const Seed& other = m_Seeds[random.Below(m_Seeds.size())];
        const std::size_t keep = random.Below(size + 1);
        // From may equal the other seed's size, in which case nothing is appended.
        const std::size_t from = random.Below(other.bytes.size() + 1);
        bytes.resize(keep);
        bytes.insert(bytes.end(), other.bytes.begin() + static_cast<std::ptrdiff_t>(from), other.bytes.end());
        description += "first " + std::to_string(keep) + " bytes, then " + other.name + " from " + std::to_string(from);
        break;
    }
    }
}
