// vorbisfile decodes an Ogg Vorbis file from memory through its callbacks. The file is a
// half-second 440 Hz stereo tone (right = -left) encoded at build time by Debian's oggenc.
#include <gtest/gtest.h>
#include <windows.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The tone's shape: 11025 frames at 22050 Hz make the half second, and kAmplitude is the sine's
// peak sample value.
constexpr long kRate = 22050;
constexpr ogg_int64_t kFrames = 11025;
constexpr double kAmplitude = 12000.0;
constexpr double kFrequency = 440.0;

// pos is the read offset within the size bytes at data. closes counts close callbacks, so the test
// can check that ov_clear closes the source once.
struct MemoryFile
{
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int closes = 0;
};

size_t MemRead(void* dst, size_t size, size_t count, void* source)
{
    auto* f = static_cast<MemoryFile*>(source);
    // A zero item size would divide by zero below, so nothing is read.
    if (size == 0)
        return 0;
    // Only whole items are copied. With 10 bytes left and size 4, two items (8 bytes) are returned
    // and pos advances by 8.
    const size_t items = std::min(count, (f->size - f->pos) / size);
    std::memcpy(dst, f->data + f->pos, items * size);
    f->pos += items * size;
    return items;
}

int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<ogg_int64_t>(f->pos);
    else if (whence == SEEK_END)
        base = static_cast<ogg_int64_t>(f->size);
    else if (whence != SEEK_SET)
        return -1;
    const ogg_int64_t target = base + offset;
    // Positions before the start or past the end are refused with -1 and pos stays unchanged;
    // seeking exactly to size is allowed.
    if (target < 0 || target > static_cast<ogg_int64_t>(f->size))
        return -1;
    f->pos = static_cast<size_t>(target);
    return 0;
}

int MemClose(void* source)
{
    static_cast<MemoryFile*>(source)->closes++;
    return 0;
}

long MemTell(void* source)
{
    return static_cast<long>(static_cast<MemoryFile*>(source)->pos);
}

MemoryFile LoadTone()
{
    MemoryFile f;
    // A missing resource or failed load leaves data null and size 0, which the test asserts
    // against.
    HRSRC res = FindResourceA(nullptr, "smoketone.ogg", MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = res ? LoadResource(nullptr, res) : nullptr;
    if (loaded) {
        f.data = static_cast<const unsigned char*>(LockResource(loaded));
        f.size = SizeofResource(nullptr, res);
    }
    return f;
}

} // namespace

TEST(Vorbis, DecodesAToneFromMemoryThroughCallbacks)
{
    MemoryFile file = LoadTone();
    ASSERT_NE(file.data, nullptr) << "SmokeTone.ogg resource missing";
    ASSERT_GT(file.size, 100u);

    const ov_callbacks callbacks = {MemRead, MemSeek, MemClose, MemTell};
    OggVorbis_File vf;
    // The seek and tell callbacks make the stream seekable, which the totals checked below
    // require.
    ASSERT_EQ(ov_open_callbacks(&file, &vf, nullptr, 0, callbacks), 0);
    EXPECT_EQ(ov_seekable(&vf), 1);

    const vorbis_info* info = ov_info(&vf, -1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->rate, kRate);
    EXPECT_EQ(ov_pcm_total(&vf, -1), kFrames);
    EXPECT_NEAR(ov_time_total(&vf, -1), 0.5, 1e-9);

    std::vector<std::int16_t> pcm;
    char buffer[4096];
    int section = 0;
    for (;;) {
        // Asks for 16-bit (word size 2) signed little-endian samples. got is a byte count: 0 at
        // the end of the stream and negative on a decode error.
        const long got = ov_read(&vf, buffer, sizeof buffer, 0 /* little endian */, 2, 1, &section);
        ASSERT_GE(got, 0) << "decode error " << got;
        if (got == 0)
            break;
        const size_t old = pcm.size();
        // Bytes become int16 samples, interleaved left then right, so the whole file yields
        // kFrames * 2 = 22050 samples.
        pcm.resize(old + static_cast<size_t>(got) / 2);
        std::memcpy(pcm.data() + old, buffer, static_cast<size_t>(got));
    }
    ASSERT_EQ(pcm.size(), static_cast<size_t>(kFrames) * 2);

    // The decoded signal is the tone: its level, its pitch (zero crossings) and the right
    // channel mirroring the left.
    double sumSquares = 0, sumMirror = 0;
    int crossings = 0;
    for (size_t i = 0; i < static_cast<size_t>(kFrames); ++i) {
        const double left = pcm[2 * i], right = pcm[2 * i + 1];
        sumSquares += left * left;
        sumMirror += std::fabs(left + right);
        if (i > 0 && (pcm[2 * (i - 1)] < 0) != (left < 0))
            ++crossings;
    }
    // For a sine with a peak of 12000, the RMS is about 8485, allowed 2 % (240) either way.
    const double rms = std::sqrt(sumSquares / kFrames);
    EXPECT_NEAR(rms, kAmplitude / std::sqrt(2.0), kAmplitude * 0.02);
    // With right = -left, each left + right is near 0, so the mean absolute sum must stay under
    // 240.
    EXPECT_LT(sumMirror / kFrames, kAmplitude * 0.02);
    // 440 Hz over 0.5 s is 220 cycles, each crossing zero twice: 2 * 440 * 11025 / 22050 = 440
    // crossings, within 10.
    EXPECT_NEAR(crossings, 2 * kFrequency * kFrames / kRate, 10);

    EXPECT_EQ(ov_clear(&vf), 0);
    EXPECT_EQ(file.closes, 1);
}

TEST(Vorbis, RejectsDataThatIsNotOggVorbis)
{
    // Only the first four bytes are set and the other 252 are zero, so opening must fail with a
    // negative code.
    static const unsigned char junk[256] = {'R', 'I', 'F', 'F'};
    MemoryFile file;
    file.data = junk;
    file.size = sizeof junk;
    const ov_callbacks callbacks = {MemRead, MemSeek, MemClose, MemTell};
    OggVorbis_File vf;
    EXPECT_LT(ov_open_callbacks(&file, &vf, nullptr, 0, callbacks), 0);
}
