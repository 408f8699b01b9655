// Our own "bass.dll": the sixteen entry points the music player looks up, except
// BASS_PluginLoad (there are no plug-ins). Streams are Ogg Vorbis only, from memory or a file,
// played through the project's Ogg stream and ring on a DirectSound device of the library's
// own; any other format is refused with error 41, so the player falls back to DirectShow. A
// stopped stream plays on from where it stopped unless the play asks for a restart. The device
// exists only while a channel plays (or is being made), so that nothing is mixed otherwise.
// Positions and lengths are bytes of 16-bit PCM; option 5 is the global volume, 0 to 10,000.
// One entry point of its own, BassLayerHoldsDevice, says whether the device exists now.
#include "BassApi.h"
#include "DirectSoundDevice.h"
#include "OggStream.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

enum BassError
{
    kErrorOk = 0,
    kErrorFileOpen = 2,
    kErrorHandle = 5,
    kErrorAlready = 14,
    kErrorInit = 8,
    kErrorDevice = 23,
    kErrorFileForm = 41
};

const DWORD kVersion = 0x02040000;

struct Channel
{
    std::vector<BYTE> bytes;
    std::unique_ptr<COggStream> stream;
    DWORD flags = 0;
};

struct Library
{
    bool started = false;
    bool deviceReleased = false;
    int error = kErrorOk;
    DWORD globalVolume = 10000;
    DWORD nextHandle = 1;
    std::map<DWORD, std::unique_ptr<Channel>> channels;
};

Library& State()
{
    static Library library;
    return library;
}

int Fail(int error)
{
    State().error = error;
    return 0;
}

Channel* Find(DWORD handle)
{
    auto found = State().channels.find(handle);
    if (found == State().channels.end()) {
        Fail(kErrorHandle);
        return nullptr;
    }
    State().error = kErrorOk;
    return found->second.get();
}

bool IsOgg(const std::vector<BYTE>& bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

bool ReadFile(const char* name, std::vector<BYTE>& bytes)
{
    std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
    if (!file)
        return false;
    BYTE chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

int VolumePercent(DWORD volume)
{
    return static_cast<int>((volume > 10000 ? 10000 : volume) / 100);
}

WAVEFORMATEX FormatOf(Channel& channel)
{
    DirectSoundStream* ring = channel.stream->GetStream();
    return ring ? ring->GetFormat() : WAVEFORMATEX{};
}

// While no channel plays the device goes with every channel's ring; the readers keep their
// positions.
void ReleaseDeviceWhenQuiet()
{
    Library& library = State();
    if (!library.started || library.deviceReleased)
        return;
    for (auto& entry : library.channels)
        if (entry.second->stream->IsPlaying())
            return;
    for (auto& entry : library.channels)
        entry.second->stream->ReleaseRing();
    SuspendDirectSound();
    library.deviceReleased = true;
}

// The device again, with an empty ring for every channel; false when it cannot be opened.
bool OpenDeviceAgain()
{
    Library& library = State();
    if (!library.deviceReleased)
        return true;
    if (FAILED(ResumeDirectSound()))
        return false;
    library.deviceReleased = false;
    for (auto& entry : library.channels)
        entry.second->stream->RecreateRing(GetDirectSound());
    return true;
}

} // namespace

#define BASS_EXPORT extern "C" __declspec(dllexport)

BASS_EXPORT BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND, const void*)
{
    if (State().started)
        return Fail(kErrorAlready);
    if (FAILED(InitDirectSound(GetDesktopWindow()))) {
        ReleaseDirectSound();
        return Fail(kErrorDevice);
    }
    State().started = true;
    State().error = kErrorOk;
    ReleaseDeviceWhenQuiet();
    return TRUE;
}

BASS_EXPORT BOOL WINAPI BASS_Free()
{
    if (!State().started)
        return Fail(kErrorInit);
    State().channels.clear();
    ReleaseDirectSound();
    State().started = false;
    State().deviceReleased = false;
    State().error = kErrorOk;
    return TRUE;
}

BASS_EXPORT DWORD WINAPI BASS_GetVersion()
{
    return kVersion;
}

BASS_EXPORT int WINAPI BASS_ErrorGetCode()
{
    return State().error;
}

BASS_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    if (option != kBassConfigGlobalStreamVolume)
        return Fail(kErrorHandle);
    State().globalVolume = value > 10000 ? 10000 : value;
    for (auto& entry : State().channels)
        entry.second->stream->SetVolume(VolumePercent(State().globalVolume));
    State().error = kErrorOk;
    return TRUE;
}

BASS_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    if (option != kBassConfigGlobalStreamVolume) {
        Fail(kErrorHandle);
        return ~DWORD(0);
    }
    return State().globalVolume;
}

BASS_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, BassQword offset, BassQword length,
                                               DWORD flags)
{
    if (!State().started)
        return Fail(kErrorInit);
    std::unique_ptr<Channel> channel(new Channel);
    if (memory) {
        if (!file || length == 0)
            return Fail(kErrorFileOpen);
        const BYTE* bytes = static_cast<const BYTE*>(file) + offset;
        channel->bytes.assign(bytes, bytes + length);
    } else {
        if (!ReadFile(static_cast<const char*>(file), channel->bytes))
            return Fail(kErrorFileOpen);
        if (offset >= channel->bytes.size())
            return Fail(kErrorFileOpen);
        channel->bytes.erase(channel->bytes.begin(), channel->bytes.begin() + static_cast<ptrdiff_t>(offset));
        if (length && length < channel->bytes.size())
            channel->bytes.resize(static_cast<size_t>(length));
    }
    if (!IsOgg(channel->bytes))
        return Fail(kErrorFileForm);
    if (!OpenDeviceAgain())
        return Fail(kErrorDevice);
    channel->stream.reset(new COggStream);
    if (!channel->stream->Init() || !channel->stream->OpenMemory(channel->bytes.data(), channel->bytes.size())) {
        ReleaseDeviceWhenQuiet();
        return Fail(kErrorFileForm);
    }
    channel->flags = flags;
    channel->stream->SetVolume(VolumePercent(State().globalVolume));
    const DWORD handle = State().nextHandle++;
    State().channels[handle] = std::move(channel);
    ReleaseDeviceWhenQuiet();
    State().error = kErrorOk;
    return handle;
}

BASS_EXPORT BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    if (!Find(handle))
        return FALSE;
    State().channels.erase(handle);
    ReleaseDeviceWhenQuiet();
    return TRUE;
}

BASS_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    Channel* channel = Find(handle);
    if (!channel)
        return FALSE;
    if (!OpenDeviceAgain())
        return Fail(kErrorDevice);
    const int state = channel->stream->GetState();
    bool played = false;
    if (!restart && (state == COggStream::StatePausedOnce || state == COggStream::StatePausedLooped))
        played = channel->stream->Resume();
    else
        played = channel->stream->Play((channel->flags & kBassSampleLoop) != 0);
    ReleaseDeviceWhenQuiet();
    return played;
}

// A stopped stream keeps its position for a play without restart; its ring is stopped and its
// decoder parked as for a stream that never played.
BASS_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    Channel* channel = Find(handle);
    if (!channel)
        return FALSE;
    const bool stopped = channel->stream->IsPlaying() ? channel->stream->Pause() : channel->stream->Stop();
    ReleaseDeviceWhenQuiet();
    return stopped;
}

BASS_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    Channel* channel = Find(handle);
    return channel && channel->stream->IsPlaying() ? kBassActivePlaying : 0;
}

BASS_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    Channel* channel = Find(handle);
    if (!channel)
        return ~DWORD(0);
    channel->flags = (channel->flags & ~mask) | (flags & mask);
    return channel->flags;
}

BASS_EXPORT BassQword WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode)
{
    Channel* channel = Find(handle);
    if (!channel || mode != kBassPosByte)
        return kBassNoPosition;
    const WAVEFORMATEX format = FormatOf(*channel);
    const BassQword frames = static_cast<BassQword>(channel->stream->GetPosition() * format.nSamplesPerSec + 0.5);
    return frames * format.nBlockAlign;
}

BASS_EXPORT BassQword WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    Channel* channel = Find(handle);
    if (!channel || mode != kBassPosByte)
        return kBassNoPosition;
    const WAVEFORMATEX format = FormatOf(*channel);
    const BassQword frames = static_cast<BassQword>(channel->stream->GetDuration() * format.nSamplesPerSec + 0.5);
    return frames * format.nBlockAlign;
}

BASS_EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD handle, BassQword bytes)
{
    Channel* channel = Find(handle);
    if (!channel)
        return -1.0;
    const WAVEFORMATEX format = FormatOf(*channel);
    return format.nAvgBytesPerSec ? static_cast<double>(bytes) / format.nAvgBytesPerSec : -1.0;
}

// Not a BASS entry point: whether the library holds its DirectSound device at this moment.
BASS_EXPORT BOOL WINAPI BassLayerHoldsDevice()
{
    return GetDirectSound() != nullptr;
}
