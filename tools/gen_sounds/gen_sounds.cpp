// gen_sounds: synthesises the program's sounds and the readers' test files: 16-bit tones and
// short chimes as raw PCM (which the build encodes to Ogg Vorbis with the host's oggenc) or as
// RIFF WAVE files, including the malformed WAV forms the readers must refuse or survive.
// Usage: gen_sounds FORM SHAPE OUTPUT FRAMES RATE CHANNELS FREQUENCY
//   FORM   raw          little-endian 16-bit PCM, channels interleaved
//          wav          PCM WAVE file
//          wav-nonpcm   WAVE file with a non-PCM format tag and 32 extra format bytes
//          wav-shortfmt WAVE file whose "fmt " chunk is only 14 bytes long
//          wav-cut      PCM WAVE file cut off halfway through its "data" chunk
//   SHAPE  tone   a sine of amplitude 12000; with two channels the right one is its negation
//          chime  a bell-like strike: the frequency with two partials, decaying to silence
#include "LittleEndian.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneAmplitude = 12000.0;
constexpr double kChimeAmplitude = 14000.0;
constexpr std::uint16_t kNonPcmTag = 2;
constexpr std::uint16_t kNonPcmExtraBytes = 32;

void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

double Sample(const std::string& shape, unsigned long frame, unsigned long rate, double frequency)
{
    const double t = static_cast<double>(frame) / rate;
    if (shape == "tone")
        return kToneAmplitude * std::sin(2 * kPi * frequency * t);
    const double strike = std::sin(2 * kPi * frequency * t) + 0.5 * std::sin(2 * kPi * 2.76 * frequency * t) +
                          0.25 * std::sin(2 * kPi * 5.40 * frequency * t);
    return kChimeAmplitude / 1.75 * strike * std::exp(-6.0 * t);
}

std::vector<std::uint8_t> Synthesise(const std::string& shape, unsigned long frames, unsigned long rate,
                                     unsigned channels, double frequency)
{
    std::vector<std::uint8_t> pcm;
    pcm.reserve(frames * channels * 2);
    for (unsigned long i = 0; i < frames; ++i) {
        const int value = static_cast<int>(Sample(shape, i, rate, frequency));
        for (unsigned c = 0; c < channels; ++c)
            Put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(c % 2 ? -value : value)));
    }
    return pcm;
}

std::vector<std::uint8_t> Wave(const std::string& form, const std::vector<std::uint8_t>& pcm, unsigned long rate,
                               unsigned channels)
{
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * 2);
    std::vector<std::uint8_t> fmt;
    Put16(fmt, form == "wav-nonpcm" ? kNonPcmTag : 1);
    Put16(fmt, static_cast<std::uint16_t>(channels));
    Put32(fmt, static_cast<std::uint32_t>(rate));
    Put32(fmt, static_cast<std::uint32_t>(rate * blockAlign));
    Put16(fmt, blockAlign);
    Put16(fmt, 16);
    if (form == "wav-nonpcm") {
        Put16(fmt, kNonPcmExtraBytes);
        for (std::uint16_t i = 0; i < kNonPcmExtraBytes; ++i)
            fmt.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    if (form == "wav-shortfmt")
        fmt.resize(14);

    std::vector<std::uint8_t> body;
    PutTag(body, "WAVE");
    PutTag(body, "fmt ");
    Put32(body, static_cast<std::uint32_t>(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
    PutTag(body, "data");
    Put32(body, static_cast<std::uint32_t>(pcm.size()));
    body.insert(body.end(), pcm.begin(), pcm.end());

    std::vector<std::uint8_t> file;
    PutTag(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    if (form == "wav-cut")
        file.resize(file.size() - pcm.size() / 2);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: gen_sounds FORM SHAPE OUTPUT FRAMES RATE CHANNELS FREQUENCY\n");
        return 2;
    }
    const std::string form = argv[1];
    const std::string shape = argv[2];
    const char* output = argv[3];
    const unsigned long frames = std::strtoul(argv[4], nullptr, 10);
    const unsigned long rate = std::strtoul(argv[5], nullptr, 10);
    const unsigned channels = static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10));
    const double frequency = std::strtod(argv[7], nullptr);
    const bool knownForm =
        form == "raw" || form == "wav" || form == "wav-nonpcm" || form == "wav-shortfmt" || form == "wav-cut";
    if (!knownForm || (shape != "tone" && shape != "chime") || frames == 0 || rate == 0 || channels < 1 ||
        channels > 2 || frequency <= 0) {
        std::fprintf(stderr, "gen_sounds: bad arguments\n");
        return 2;
    }

    const std::vector<std::uint8_t> pcm = Synthesise(shape, frames, rate, channels, frequency);
    const std::vector<std::uint8_t> data = form == "raw" ? pcm : Wave(form, pcm, rate, channels);
    std::FILE* file = std::fopen(output, "wb");
    if (!file) {
        std::perror(output);
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(output);
        return 1;
    }
    return 0;
}
