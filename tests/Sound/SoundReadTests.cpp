// The WAV and Ogg Vorbis readers over the generated fixtures: resources by name and number,
// disk files, malformed WAVs, the Ogg memory callbacks.
#include "OggSoundRead.h"
#include "WaveSoundRead.h"

#include "LogWatch.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Kind 0 gives the WAV reader and any other value gives the Ogg reader, so the tables' kind column
// picks the class under test.
std::unique_ptr<CSoundRead> MakeReader(int kind)
{
    if (kind == 0)
        return std::make_unique<CWaveSoundRead>();
    return std::make_unique<COggSoundRead>();
}

// The sample gen_sounds writes for frame i of a tone.
int16_t ToneSample(int i, double rate, double frequency)
{
    // The sine of amplitude 12000 is cut toward zero by the int cast before narrowing, so it
    // always fits in int16_t. Frame 0 gives 0.
    return static_cast<int16_t>(
        static_cast<int>(12000.0 * std::sin(2 * 3.14159265358979323846 * frequency * i / rate)));
}

// Reads blocks of chunk bytes until a read fails or delivers nothing. A failure ends the loop just
// like the end of data, so callers catch it by comparing the length of what comes back.
std::vector<BYTE> ReadAll(CSoundRead& reader, DWORD chunk)
{
    std::vector<BYTE> all;
    std::vector<BYTE> buffer(chunk);
    for (;;) {
        DWORD delivered = 0;
        if (FAILED(reader.Read(chunk, buffer.data(), &delivered)) || delivered == 0)
            break;
        // Only the delivered bytes are kept, so a short last block adds no stale buffer contents.
        all.insert(all.end(), buffer.begin(), buffer.begin() + delivered);
    }
    return all;
}

} // namespace

TEST(SoundReaders, OpenEachFixtureWithItsFormat)
{
    struct Row
    {
        int kind;
        DWORD id;
        const char* name;
        WORD tag, channels;
        DWORD rate, average;
        WORD align, extra;
        DWORD size;
    };
    // Each average is rate times block alignment, e.g. 22050 × 2 = 44100 and 44100 × 4 = 176400.
    // Size is the PCM byte count, so ToneMono's 30000 bytes are 15000 mono frames. The second row
    // shows that name lookup ignores case, and the third opens by number 7 with an empty name.
    const Row rows[] = {
        {0, 0, "ToneMono.wav", 1, 1, 22050, 44100, 2, 0, 30000},
        {0, 0, "tonemono.WAV", 1, 1, 22050, 44100, 2, 0, 30000},
        {0, 7, "", 1, 1, 22050, 44100, 2, 0, 30000},
        {0, 0, "ChimeStereo.wav", 1, 2, 44100, 176400, 4, 0, 44100},
        {0, 0, "NonPcm.wav", 2, 1, 22050, 44100, 2, 32, 2000},
        {1, 0, "Track.ogg", 1, 2, 44100, 176400, 4, 0, 1764000},
        {1, 0, "ToneShort.ogg", 1, 1, 22050, 44100, 2, 0, 16000},
        {1, 0, "Effect.ogg", 1, 1, 22050, 44100, 2, 0, 22050},
        // The scene's own sounds, as the player embeds them; the dog's barks are positional, so
        // they must have one channel.
        {1, 0, "ambient01.ogg", 1, 1, 22050, 44100, 2, 0, 264600},
        {1, 0, "Dog_Barking_mono.ogg", 1, 1, 22050, 44100, 2, 0, 30870},
        {1, 0, "Music01.ogg", 1, 2, 44100, 176400, 4, 0, 1411200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind == 0 ? "WAV " : "Ogg ") + row.name + " id " + std::to_string(row.id));
        std::unique_ptr<CSoundRead> reader = MakeReader(row.kind);
        LogWatch log;
        ASSERT_EQ(reader->Open(row.id, row.name), S_OK) << log.Text();
        // A successful open must log nothing at all.
        EXPECT_EQ(log.Text(), "");
        WAVEFORMATEX format;
        // The 0xCC fill makes any field that GetFormat leaves unwritten fail its comparison
        // instead of matching by chance.
        std::memset(&format, 0xCC, sizeof format);
        reader->GetFormat(&format);
        EXPECT_EQ(format.wFormatTag, row.tag);
        EXPECT_EQ(format.nChannels, row.channels);
        EXPECT_EQ(format.nSamplesPerSec, row.rate);
        EXPECT_EQ(format.nAvgBytesPerSec, row.average);
        EXPECT_EQ(format.nBlockAlign, row.align);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, row.extra);
        EXPECT_EQ(reader->GetSize(), row.size);
        reader->Close();
        EXPECT_EQ(reader->GetSize(), row.size) << "the size outlives the close";
    }
}

TEST(SoundReaders, SceneLoopsJoinWithoutAClick)
{
    // The first and last 16-bit samples of the decoded stream must differ by less than 600, so
    // playing the end straight into the start gives no sudden jump.
    for (const char* name : {"ambient01.ogg", "Music01.ogg"}) {
        SCOPED_TRACE(name);
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, name), S_OK);
        const std::vector<BYTE> pcm = ReadAll(reader, 4096);
        // At least two samples are needed so the first and last reads do not overlap.
        ASSERT_GE(pcm.size(), 4u);
        int16_t first = 0, last = 0;
        std::memcpy(&first, pcm.data(), 2);
        std::memcpy(&last, pcm.data() + pcm.size() - 2, 2);
        EXPECT_LT(std::abs(first - last), 600) << "the end runs on into the start";
    }
}

TEST(SoundReaders, RefuseWhatTheyCannotReadWithTheirMessage)
{
    struct Row
    {
        int kind;
        const char* name;
        const char* message;
    };
    // Each failure must log exactly the one message shown, leading spaces included. For both
    // readers the empty name fails the same way as a missing file.
    const Row rows[] = {
        {0, "ShortFormat.wav", "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT"},
        {0, "Track.ogg", "  ReadMMIO error: not RIFF/WAVE format"},
        {0, "NoSuchSound.wav", "  WaveOpenFile error: mmioOpen returned NULL"},
        {0, "", "  WaveOpenFile error: mmioOpen returned NULL"},
        {1, "ToneMono.wav", "  CCOggSoundRead::Open error: ov_open_callbacks returned -132"},
        {1, "NoSuchSound.ogg", "  CCOggSoundRead::Open error: fopen call failed"},
        {1, "", "  CCOggSoundRead::Open error: fopen call failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind == 0 ? "WAV " : "Ogg ") + row.name);
        std::unique_ptr<CSoundRead> reader = MakeReader(row.kind);
        LogWatch log;
        EXPECT_EQ(reader->Open(0, row.name), E_FAIL);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{row.message});
        // A failed open leaves nothing to read: no remaining samples, and Read fails while
        // clearing delivered, which starts at 1 to prove it was written.
        EXPECT_EQ(reader->GetRemainingSamples(), 0u);
        std::vector<BYTE> buffer(16);
        DWORD delivered = 1;
        EXPECT_EQ(reader->Read(16, buffer.data(), &delivered), E_FAIL);
        EXPECT_EQ(delivered, 0u);
    }
}

TEST(SoundReaders, ANonPcmWavKeepsItsExtraFormatBytes)
{
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "NonPcm.wav"), S_OK);
    const std::vector<BYTE>& format = reader.GetFullFormat();
    // The 18 bytes of WAVEFORMATEX are followed by the cbSize = 32 extra bytes from the NonPcm
    // row, which the fixture fills with 0xA0, 0xA1 and so on.
    ASSERT_EQ(format.size(), 18u + 32u);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(format[18 + i], 0xA0 + i) << "extra byte " << i;
}

TEST(SoundReaders, AWavReadAskingMoreThanIsLeftDeliversTheRestThenNothing)
{
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "ToneMono.wav"), S_OK);
    std::vector<BYTE> buffer(100000);
    DWORD delivered = 1;
    // One request larger than the 30000-byte data succeeds and delivers exactly the data, with
    // nothing added.
    ASSERT_EQ(reader.Read(100000, buffer.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 30000u);
    // Spot checks at frames 0, 1, 100 and the last frame 14999 (byte offset 29998) against the
    // generator's formula.
    for (int i : {0, 1, 100, 14999}) {
        int16_t sample;
        std::memcpy(&sample, buffer.data() + 2 * i, 2);
        EXPECT_EQ(sample, ToneSample(i, 22050, 440)) << "frame " << i;
    }
    const std::vector<BYTE> first(buffer.begin(), buffer.begin() + 30000);
    // At the end a read still succeeds but delivers zero bytes; this is the end condition ReadAll
    // relies on.
    EXPECT_EQ(reader.Read(100000, buffer.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(reader.GetSize(), 0u) << "until the reset";
    ASSERT_EQ(reader.Reset(), S_OK);
    // Reset brings GetSize back to the full data size, which shows that GetSize counts bytes not
    // yet read.
    EXPECT_EQ(reader.GetSize(), 30000u);
    // Reading again in 7000-byte blocks (four full blocks and one of 2000) must give back the
    // first pass byte for byte.
    EXPECT_EQ(ReadAll(reader, 7000), first) << "the same bytes again after the reset";
}

TEST(SoundReaders, AWavWhoseDataChunkRunsPastTheFileIsRefused)
{
    CWaveSoundRead reader;
    LogWatch log;
    EXPECT_EQ(reader.Open(0, "CutData.wav"), E_FAIL) << "the chunk header claims 8000 bytes, 4000 follow";
    // The header is 44 bytes, so the file is 44 + 4000 = 4044 bytes, half of what the data chunk
    // claims.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                  "  WaveStartDataRead error: data chunk of 8000 bytes at 44, file of 4044 bytes"});
    EXPECT_EQ(reader.GetSize(), 0u) << "nothing for a caller to size a buffer by";
    std::vector<BYTE> buffer(8000);
    DWORD delivered = 1;
    EXPECT_EQ(reader.Read(8000, buffer.data(), &delivered), E_FAIL);
    EXPECT_EQ(delivered, 0u);
}

// ToneMono.wav written to a disk file with one field of its header replaced.
std::string PatchedWav(const TempFolder& folder, const char* name, std::size_t offset, uint32_t value, int bytes)
{
    // Every patch starts from the resource's bytes, so each file differs from ToneMono.wav in that
    // one field only.
    std::vector<BYTE> wav = ResourceBytes("ToneMono.wav");
    // Writes value little-endian over the given number of bytes, e.g. 30001 over 4 bytes gives
    // 0x31 0x75 0x00 0x00.
    for (int i = 0; i < bytes; ++i)
        wav[offset + i] = static_cast<BYTE>(value >> (8 * i));
    const std::string path = folder.Path() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // If the file cannot be created the path is still returned, and the later Open then fails on a
    // missing file.
    if (file) {
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fclose(file);
    }
    return path;
}

TEST(SoundReaders, AWavWithZeroFormatFieldsOrADataSizeBeyondTheFileIsRefused)
{
    TempFolder folder("osv_wav_fields");
    // In the canonical layout nChannels sits at 22, nSamplesPerSec at 24, nBlockAlign at 32 and
    // the data chunk's size at 40. The file is 44 + 30000 = 30044 bytes, so 30001 overruns it by
    // one byte.
    const struct
    {
        const char* name;
        std::size_t offset; // in the canonical 44-byte header
        uint32_t value;
        int bytes;
        const char* message;
    } rows[] = {
        {"NoChannels.wav", 22, 0, 2, "  ReadMMIO error: 0 channels, rate 22050, block alignment 2"},
        {"NoRate.wav", 24, 0, 4, "  ReadMMIO error: 1 channels, rate 0, block alignment 2"},
        {"NoBlockAlign.wav", 32, 0, 2, "  ReadMMIO error: 1 channels, rate 22050, block alignment 0"},
        {"HugeData.wav", 40, 0xFFFFFFF0u, 4,
         "  WaveStartDataRead error: data chunk of 4294967280 bytes at 44, file of 30044 bytes"},
        {"OneByteTooMany.wav", 40, 30001, 4,
         "  WaveStartDataRead error: data chunk of 30001 bytes at 44, file of 30044 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CWaveSoundRead reader;
        LogWatch log;
        EXPECT_EQ(reader.Open(0, PatchedWav(folder, row.name, row.offset, row.value, row.bytes)), E_FAIL);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{row.message});
        // A refused file must also report size 0.
        EXPECT_EQ(reader.GetSize(), 0u);
    }
    // A data size of exactly 30000 ends on the file's last byte and is accepted. It is the
    // boundary just below OneByteTooMany.wav.
    CWaveSoundRead exact;
    EXPECT_EQ(exact.Open(0, PatchedWav(folder, "Exact.wav", 40, 30000, 4)), S_OK)
        << "the data ending at the file's end";
    EXPECT_EQ(exact.GetSize(), 30000u);
}

TEST(SoundReaders, ANameThatIsNoResourceIsReadAsADiskFile)
{
    TempFolder folder("osv_sound_read");
    for (const char* name : {"ChimeStereo.wav", "Effect.ogg"}) {
        SCOPED_TRACE(name);
        const std::vector<BYTE> bytes = ResourceBytes(name);
        ASSERT_FALSE(bytes.empty());
        // A path under the temp folder names no resource, so Open falls back to reading it from
        // disk.
        const std::string path = folder.Path() + "Disk" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);

        // The reader kind follows the file's extension.
        const int kind = std::strstr(name, ".ogg") ? 1 : 0;
        std::unique_ptr<CSoundRead> fromResource = MakeReader(kind);
        std::unique_ptr<CSoundRead> fromDisk = MakeReader(kind);
        ASSERT_EQ(fromResource->Open(0, name), S_OK);
        ASSERT_EQ(fromDisk->Open(0, path), S_OK);
        // The resource copy and the disk copy must agree on size and on decoded bytes, and the
        // decoded length must equal GetSize.
        const DWORD size = fromResource->GetSize();
        EXPECT_EQ(fromDisk->GetSize(), size);
        const std::vector<BYTE> expected = ReadAll(*fromResource, 10000);
        EXPECT_EQ(expected.size(), size);
        EXPECT_EQ(ReadAll(*fromDisk, 10000), expected);
        // Reset rewinds the disk reader. The second pass uses 4096-byte blocks to show that block
        // size does not change the bytes.
        ASSERT_EQ(fromDisk->Reset(), S_OK);
        EXPECT_EQ(ReadAll(*fromDisk, 4096), expected) << "again after the reset";
        fromDisk->Close();
    }
}

TEST(SoundReaders, AnOggTrackDecodesWholeIn4ByteBlocks)
{
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "Track.ogg"), S_OK);
    // GetRemainingSamples counts frames: 441000 stereo 16-bit frames × 4 bytes = 1764000 bytes,
    // the length read below.
    EXPECT_EQ(reader.GetRemainingSamples(), 441000u);
    const std::vector<BYTE> all = ReadAll(reader, 100000);
    EXPECT_EQ(all.size(), 1764000u);
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetRemainingSamples(), 441000u);
}

// Its headers read, but the decoder's codebooks fail to build on the first seek or read; asked
// again, libvorbis would decode with the books it left empty.
TEST(SoundReaders, AnOggWhoseCodebooksCannotBeBuiltFailsEveryReadAfter)
{
    // Runs both orders: a failed Reset before any read, and the first read itself. Either way the
    // reader must fail every later read.
    for (const bool resetFirst : {true, false}) {
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, "UndecodableCodebook.ogg"), S_OK) << "reset first: " << resetFirst;
        LogWatch log;
        if (resetFirst) {
            EXPECT_EQ(reader.Reset(), E_FAIL);
            EXPECT_TRUE(log.Contains("  COggSoundRead::Reset error: ov_pcm_seek returned -137\n")) << log.Text();
        }
        std::vector<BYTE> buffer(40960);
        // Three reads in a row each fail with nothing delivered, so the failure sticks instead of
        // decoding again.
        for (int read = 0; read < 3; ++read) {
            DWORD delivered = 1;
            EXPECT_EQ(reader.Read(static_cast<DWORD>(buffer.size()), buffer.data(), &delivered), E_FAIL);
            EXPECT_EQ(delivered, 0u);
        }
        // Once decoding has failed, nothing is reported as remaining.
        EXPECT_EQ(reader.GetRemainingSamples(), 0u);
        reader.Close();
    }
}

TEST(SoundReaders, AnOggReadPastTheEndDeliversWhatIsLeft)
{
    COggSoundRead reader;
    // ToneShort.ogg decodes to 16000 bytes of mono 16-bit audio, which is 8000 frames.
    ASSERT_EQ(reader.Open(0, "ToneShort.ogg"), S_OK);
    std::vector<BYTE> buffer(40960);
    DWORD delivered = 0;
    // 6000 bytes are 3000 frames, leaving 8000 − 3000 = 5000.
    ASSERT_EQ(reader.Read(6000, buffer.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 6000u);
    EXPECT_EQ(reader.GetRemainingSamples(), 5000u);
    // Asking for 40960 delivers only the 10000 bytes (5000 frames) left, and the read still
    // succeeds.
    ASSERT_EQ(reader.Read(40960, buffer.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 10000u);
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);
    // Past the end a read succeeds with zero bytes.
    ASSERT_EQ(reader.Read(40960, buffer.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 0u);
}

TEST(SoundReaders, TheOggSeekCallbackFollowsFseek)
{
    struct Row
    {
        int origin;
        ogg_int64_t offset;
        int result;
        size_t position;
    };
    // A source of 100 bytes, positioned at 40 before each call.
    const Row rows[] = {
        {SEEK_SET, 10, 0, 10},    {SEEK_SET, 0, 0, 0},    {SEEK_SET, 100, 0, 100}, {SEEK_SET, -1, -1, 40},
        {SEEK_SET, 101, -1, 40},  {SEEK_CUR, 25, 0, 65},  {SEEK_CUR, -40, 0, 0},   {SEEK_CUR, -41, -1, 40},
        {SEEK_CUR, 61, -1, 40},   {SEEK_END, -10, 0, 90}, {SEEK_END, 0, 0, 100},   {SEEK_END, 1, -1, 40},
        {SEEK_END, -101, -1, 40}, {7, 0, -1, 40},
    };
    // Each row uses a fresh 100-byte source positioned at 40. Targets inside [0, 100] succeed with
    // 0. Any target outside that range, or an origin that is none of the three SEEK values,
    // returns −1 and leaves the position at 40. For example, SEEK_CUR −41 would reach −1.
    static const char data[100] = {};
    for (const Row& row : rows) {
        COggSoundRead::MemorySource source;
        source.data = data;
        source.size = sizeof data;
        source.position = 40;
        EXPECT_EQ(COggSoundRead::MemorySeek(&source, row.offset, row.origin), row.result)
            << "origin " << row.origin << " offset " << row.offset;
        EXPECT_EQ(source.position, row.position) << "origin " << row.origin << " offset " << row.offset;
        // MemoryTell must report the same position as the field, as a long.
        EXPECT_EQ(COggSoundRead::MemoryTell(&source), static_cast<long>(row.position));
    }
}

TEST(SoundReaders, TheOggReadCallbackStopsAtTheEnd)
{
    char data[100];
    // Each byte holds its own index, so a copied byte shows where it came from.
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<char>(i);
    struct Row
    {
        size_t position;
        size_t asked;
        size_t delivered;
    };
    // MemoryRead takes fread's (buffer, size, count, source) order and returns the items
    // delivered. From 95 only 5 bytes remain, and at or past the end (100 and 150) nothing is
    // copied and the position stays put.
    for (const Row& row : {Row{0, 10, 10}, Row{95, 10, 5}, Row{100, 10, 0}, Row{150, 10, 0}}) {
        COggSoundRead::MemorySource source;
        source.data = data;
        source.size = sizeof data;
        source.position = row.position;
        char out[16];
        // The 0x7F fill exposes any byte written beyond the delivered count.
        std::memset(out, 0x7F, sizeof out);
        EXPECT_EQ(COggSoundRead::MemoryRead(out, 1, row.asked, &source), row.delivered) << "from " << row.position;
        for (size_t i = 0; i < row.delivered; ++i)
            EXPECT_EQ(out[i], static_cast<char>(row.position + i));
        EXPECT_EQ(out[row.delivered], 0x7F) << "nothing copied beyond";
        EXPECT_EQ(source.position, row.position + row.delivered);
    }
}
