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
//          night  a soft night loop: a low wind of filtered noise with crickets chirping at the
//                 frequency; its end runs on into its start, so it loops without a click
//          bark   two short barks of a dog, pitched around the frequency, then silence
//          tune   a short melody of eight notes over the frequency, each fading out within its
//                 own time, so the whole loops cleanly
//          Shapes other than tone put the same signal in every channel.
#include "LittleEndian.h"

#include <algorithm>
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

// A fixed pseudo-random sequence in [-1, 1], so every build makes the same files.
class Noise
{
public:
    double Next()
    {
        m_State = m_State * 1664525u + 1013904223u;
        return static_cast<double>(m_State >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    std::uint32_t m_State = 12345u;
};

std::vector<double> Tone(unsigned long frames, unsigned long rate, double frequency)
{
    std::vector<double> out(frames);
    for (unsigned long i = 0; i < frames; ++i)
        out[i] = kToneAmplitude * std::sin(2 * kPi * frequency * i / rate);
    return out;
}

std::vector<double> Chime(unsigned long frames, unsigned long rate, double frequency)
{
    std::vector<double> out(frames);
    for (unsigned long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double strike = std::sin(2 * kPi * frequency * t) + 0.5 * std::sin(2 * kPi * 2.76 * frequency * t) +
                              0.25 * std::sin(2 * kPi * 5.40 * frequency * t);
        out[i] = kChimeAmplitude / 1.75 * strike * std::exp(-6.0 * t);
    }
    return out;
}

std::vector<double> Night(unsigned long frames, unsigned long rate, double frequency)
{
    // Wind: noise through two one-pole low-passes, made for a little longer than the loop so
    // that the extra tail can be blended over the start.
    const unsigned long fade = std::min<unsigned long>(frames / 4, rate / 2);
    std::vector<double> wind(frames + fade);
    Noise noise;
    double low = 0, lower = 0;
    const double k = 1.0 - std::exp(-2 * kPi * 300.0 / rate);
    for (double& value : wind) {
        low += k * (noise.Next() - low);
        lower += k * (low - lower);
        value = 9000.0 * lower;
    }
    std::vector<double> out(frames);
    for (unsigned long i = 0; i < frames; ++i) {
        const double blend = i < fade ? static_cast<double>(i) / fade : 1.0;
        out[i] = wind[i] * blend + (i < fade ? wind[frames + i] * (1.0 - blend) : 0.0);
    }
    // Crickets: groups of three chirps, four groups a loop, each chirp a sine under a sine hump.
    const double group = static_cast<double>(frames) / 4;
    const double chirp = 0.04 * rate;
    for (unsigned long i = 0; i < frames; ++i) {
        const double inGroup = std::fmod(static_cast<double>(i), group);
        const double index = std::floor(inGroup / (2 * chirp));
        const double inChirp = inGroup - index * 2 * chirp;
        if (index < 3 && inChirp < chirp)
            out[i] += 2500.0 * std::sin(kPi * inChirp / chirp) * std::sin(2 * kPi * frequency * i / rate);
    }
    return out;
}

std::vector<double> Bark(unsigned long frames, unsigned long rate, double frequency)
{
    std::vector<double> out(frames, 0.0);
    Noise noise;
    const unsigned long length = static_cast<unsigned long>(0.16 * rate);
    for (const double start : {0.05, 0.35}) {
        double phase = 0;
        for (unsigned long j = 0; j < length; ++j) {
            const unsigned long i = static_cast<unsigned long>(start * rate) + j;
            if (i >= frames)
                break;
            const double t = static_cast<double>(j) / length;
            const double pitch = frequency * (1.15 - 0.35 * t);
            phase += 2 * kPi * pitch / rate;
            const double voice = std::sin(phase) + 0.6 * std::sin(2 * phase) + 0.35 * std::sin(3 * phase);
            const double envelope = std::sin(kPi * std::sqrt(t)) * (1.0 - t);
            out[i] = 12000.0 * envelope * (0.8 * voice / 1.95 + 0.2 * noise.Next());
        }
    }
    return out;
}

std::vector<double> Tune(unsigned long frames, unsigned long rate, double frequency)
{
    // A pentatonic line; each note rises quickly and has died away before the next begins.
    static const int kSteps[8] = {0, 4, 7, 9, 7, 4, 2, 0};
    std::vector<double> out(frames, 0.0);
    const unsigned long note = frames / 8;
    for (int n = 0; n < 8; ++n) {
        const double pitch = frequency * std::pow(2.0, kSteps[n] / 12.0);
        for (unsigned long j = 0; j < note; ++j) {
            const double t = static_cast<double>(j) / note;
            const double envelope = std::min(1.0, t * 40.0) * std::pow(1.0 - t, 3.0);
            const double time = static_cast<double>(j) / rate;
            out[n * note + j] = 10000.0 * envelope *
                                (std::sin(2 * kPi * pitch * time) + 0.3 * std::sin(4 * kPi * pitch * time)) / 1.3;
        }
    }
    return out;
}

bool KnownShape(const std::string& shape)
{
    return shape == "tone" || shape == "chime" || shape == "night" || shape == "bark" || shape == "tune";
}

std::vector<double> Signal(const std::string& shape, unsigned long frames, unsigned long rate, double frequency)
{
    if (shape == "tone")
        return Tone(frames, rate, frequency);
    if (shape == "chime")
        return Chime(frames, rate, frequency);
    if (shape == "night")
        return Night(frames, rate, frequency);
    if (shape == "bark")
        return Bark(frames, rate, frequency);
    return Tune(frames, rate, frequency);
}

std::vector<std::uint8_t> Synthesise(const std::string& shape, unsigned long frames, unsigned long rate,
                                     unsigned channels, double frequency)
{
    const std::vector<double> signal = Signal(shape, frames, rate, frequency);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(frames * channels * 2);
    for (double sample : signal) {
        const int value = static_cast<int>(std::max(-32767.0, std::min(32767.0, sample)));
        for (unsigned c = 0; c < channels; ++c) {
            const int out = shape == "tone" && c % 2 ? -value : value;
            Put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(out)));
        }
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
    if (!knownForm || !KnownShape(shape) || frames == 0 || rate == 0 || channels < 1 ||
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
