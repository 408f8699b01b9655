// The sound library's readers: WAV files as sound objects open them, Ogg Vorbis data decoded
// whole and streamed through the decode passes of an Ogg stream (on the test kit's fake
// DirectSound), and playlist files.
#include "CampaignContext.h"
#include "CampaignReader.h"

#include "DirectSoundDevice.h"
#include "FakeDirectSound.h"
#include "OggSoundRead.h"
#include "OggStream.h"
#include "Playlist.h"
#include "SoundPlatform.h"
#include "WaveSoundRead.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr DWORD kReadChunk = 16384;

// The page checksum of Ogg: CRC-32 with the polynomial 0x04C11DB7, not reflected, from 0.
uint32_t OggChecksum(const unsigned char* bytes, std::size_t size)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> entries(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
            entries[i] = value;
        }
        return entries;
    }();
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

// Sets the checksum of every whole page that starts with "OggS", so that the decoder reads the
// mutated packets instead of dropping their pages.
void RepairOggPages(std::vector<unsigned char>& bytes)
{
    std::size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size())
            break;
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            size += bytes[at + 27 + i];
        if (at + size > bytes.size())
            break;
        std::memset(&bytes[at + 22], 0, 4);
        const uint32_t crc = OggChecksum(&bytes[at], size);
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
        at += size;
    }
}

CampaignVerdict CheckFormat(const WAVEFORMATEX& format)
{
    if (format.nChannels == 0 || format.nSamplesPerSec == 0 || format.nBlockAlign == 0)
        return CampaignVerdict::Broken("zero channels, rate or block align (" + std::to_string(format.nChannels) +
                                       ", " + std::to_string(format.nSamplesPerSec) + ", " +
                                       std::to_string(format.nBlockAlign) + ")");
    return CampaignVerdict::Load();
}

CampaignVerdict OpenWave(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string path = CampaignContext::Get().WriteFile("Campaign.wav", input.bytes);
    CWaveSoundRead reader;
    if (FAILED(reader.Open(0, path)))
        return CampaignVerdict::Refuse();
    const DWORD size = reader.GetSize();
    if (size > input.bytes.size())
        return CampaignVerdict::Broken("data size " + std::to_string(size) + " past the file's " +
                                       std::to_string(input.bytes.size()) + " bytes");
    WAVEFORMATEX format = {};
    reader.GetFormat(&format);
    const CampaignVerdict verdict = CheckFormat(format);
    if (verdict.kind != CampaignVerdict::Loaded)
        return verdict;
    // The whole sound as a sound object fills its buffer.
    std::vector<BYTE> chunk(kReadChunk);
    DWORD total = 0;
    while (total < size) {
        DWORD delivered = 0;
        if (FAILED(reader.Read(std::min<DWORD>(kReadChunk, size - total), chunk.data(), &delivered)) || !delivered)
            break;
        total += delivered;
    }
    if (total != size)
        return CampaignVerdict::Broken("read " + std::to_string(total) + " of " + std::to_string(size) + " data bytes");
    return CampaignVerdict::Load();
}

CampaignVerdict DecodeOgg(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    COggSoundRead reader;
    if (FAILED(reader.OpenMemory(input.bytes.data(), input.bytes.size())))
        return CampaignVerdict::Refuse();
    WAVEFORMATEX format = {};
    reader.GetFormat(&format);
    const CampaignVerdict verdict = CheckFormat(format);
    if (verdict.kind != CampaignVerdict::Loaded)
        return verdict;
    if (format.nBlockAlign != format.nChannels * 2)
        return CampaignVerdict::Broken("block align " + std::to_string(format.nBlockAlign) + " for " +
                                       std::to_string(format.nChannels) + " channels");
    // The whole track as a sound object reads it. The size comes from the last page's position,
    // so a track may decode to more or less than it: that is no fault of the reader's.
    std::vector<BYTE> chunk(kReadChunk);
    for (;;) {
        DWORD delivered = 0;
        if (FAILED(reader.Read(kReadChunk, chunk.data(), &delivered)) || !delivered)
            break;
    }
    reader.GetDuration();
    return CampaignVerdict::Load();
}

// The system's sound platform with the kit's fake DirectSound and no worker threads: the
// campaign runs the stream's decode passes itself.
class FakeSoundPlatform : public SystemSoundPlatform
{
public:
    HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE, LPVOID) override { return nullptr; }
    HRESULT CreateDirectSound(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer) override
    {
        return FakeDirectSound::Create(device, directSound, outer);
    }
    HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, LPVOID context) override
    {
        return FakeDirectSound::Enumerate(callback, context);
    }
};

// The fake keeps every buffer made on it, so a fresh one is put in place now and then.
class FakeSoundDevice
{
public:
    FakeSoundDevice()
    {
        m_hWindow = CreateWindowExA(0, "STATIC", "Campaign sound", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        SetSoundPlatform(&m_Platform);
    }
    void Renew()
    {
        if (m_pFake && ++m_nUses < 256)
            return;
        if (m_pFake)
            ReleaseDirectSound();
        m_pFake = std::make_unique<FakeDirectSound>();
        FakeDirectSound::Use(m_pFake.get());
        InitDirectSound(m_hWindow);
        m_nUses = 0;
    }
    FakeDirectSound& Fake() { return *m_pFake; }

private:
    FakeSoundPlatform m_Platform;
    std::unique_ptr<FakeDirectSound> m_pFake;
    HWND m_hWindow = nullptr;
    unsigned m_nUses = 0;
};

CampaignVerdict StreamOgg(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    static FakeSoundDevice device;
    device.Renew();
    COggStream stream;
    if (!stream.Init())
        return CampaignVerdict::Broken("stream without its decode buffer");
    if (!stream.OpenMemory(input.bytes.data(), input.bytes.size()))
        return CampaignVerdict::Refuse();
    stream.Play(false);
    // The worker's passes, with the play cursor walking the ring as the device would.
    for (int pass = 0; pass < 64; ++pass) {
        if (FakeDirectSound::Buffer* ring = device.Fake().LastSecondary())
            if (!ring->data.empty())
                ring->playCursor = static_cast<DWORD>((ring->playCursor + COggStream::kChunkBytes) % ring->data.size());
        if (stream.DecodePass() == COggStream::PassEnded)
            break;
    }
    stream.GetPosition();
    stream.Stop();
    return CampaignVerdict::Load();
}

// A playlist as the playlist dialog saves it: full paths and a name beside the list, of
// music files that exist (a load keeps only those).
std::vector<Mutator::Seed> PlaylistSeeds()
{
    const CampaignContext& context = CampaignContext::Get();
    Playlist playlist;
    for (const char* name : {"Night Walk.mp3", "Track 02.ogg", "Piano - Moonlight (live).flac", "x.wav"}) {
        context.WriteFile(name, {});
        playlist.AddEntry(context.Folder() + name);
    }
    playlist.AddEntry("Track 02.ogg");
    const std::string path = context.Folder() + "Seed.m3u";
    if (!SavePlaylist(playlist, path))
        return {};
    Mutator::Seed seed{"Seed.m3u", {}};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            seed.bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
    }
    return {seed};
}

CampaignVerdict LoadPlaylistFile(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string path = CampaignContext::Get().WriteFile("Campaign.m3u", input.bytes);
    Playlist playlist;
    if (!LoadPlaylist(playlist, path))
        return CampaignVerdict::Refuse();
    std::size_t lines = 1;
    for (unsigned char c : input.bytes)
        lines += c == '\n';
    if (static_cast<std::size_t>(playlist.GetEntryCount()) > lines)
        return CampaignVerdict::Broken("more entries than lines");
    for (int i = 0; i < playlist.GetEntryCount(); ++i) {
        const std::string entry = playlist.GetEntry(i);
        if (entry.empty() || entry.find('\n') != std::string::npos)
            return CampaignVerdict::Broken("entry " + std::to_string(i) + " empty or holding a line break");
        if (entry.size() > path.size() + kMaxPlaylistLine + 1)
            return CampaignVerdict::Broken("entry " + std::to_string(i) + " longer than a line may be");
    }
    return CampaignVerdict::Load();
}

} // namespace

void AddSoundReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"wav", "CWaveSoundRead::Open and Read",
                       [] {
                           return SeedsFromData({"CampaignTone.wav", "CampaignChime.wav"});
                       },
                       &OpenWave});
    readers.push_back({"ogg", "COggSoundRead::OpenMemory and Read",
                       [] {
                           return SeedsFromData({"Dog_Barking_mono.ogg", "CampaignStereo.ogg"});
                       },
                       &DecodeOgg, &RepairOggPages});
    readers.push_back({"ogg_stream", "COggStream::OpenMemory, Play and DecodePass",
                       [] {
                           return SeedsFromData({"Dog_Barking_mono.ogg", "CampaignStereo.ogg"});
                       },
                       &StreamOgg, &RepairOggPages});
    readers.push_back({"playlist", "LoadPlaylist", &PlaylistSeeds, &LoadPlaylistFile});
}
