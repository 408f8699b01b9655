// The BASS test double's entry points; see BassDouble.h. Stream handles are indexes + 1.
#include "BassDouble.h"

#include <cstring>

namespace {

// Implements the scripted BASS entry points over one module-wide state block that a test reaches
// through BassDouble_State. Reset zeroes the block and writes the start answers, and a static
// object calls it when the module loads, so the module starts scripted before any call. Stream
// creation hands out handles as slot index plus one, in creation order. Every channel call maps
// its handle back through Stream, which rejects 0 and any handle past streamCount. The calls
// record what they were asked (counts, device, frequency, names, flags, plays and stops) for the
// test to read back.
BassDoubleState g_State;

void Reset()
{
    // Zeroing first leaves every counter and streamCount at 0 and fills every name buffer with
    // zeros, which the name copies rely on for their terminator.
    std::memset(&g_State, 0, sizeof g_State);
    g_State.version = 0x2040400;
    g_State.initResult = TRUE;
    g_State.pluginResult = 1;
    g_State.bytesPerSecond = 176400.0;
    g_State.globalVolume = 10000;
}

BassDoubleStream* Stream(DWORD handle)
{
    // Freed streams keep their slot and still resolve here, because StreamFree only sets a flag;
    // handle 3 with a streamCount of 2 gives null.
    return handle >= 1 && handle <= static_cast<DWORD>(g_State.streamCount) ? &g_State.streams[handle - 1] : nullptr;
}

struct Initialiser
{
    Initialiser() { Reset(); }
} g_Initialiser;

} // namespace

// extern "C" keeps the exported names unmangled, so they can be looked up by name.
#define BASS_EXPORT extern "C" __declspec(dllexport)

BASS_EXPORT BassDoubleState* WINAPI BassDouble_State(BOOL reset)
{
    if (reset)
        Reset();
    return &g_State;
}

BASS_EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD, HWND, const void*)
{
    ++g_State.initCalls;
    g_State.initDevice = device;
    g_State.initFrequency = frequency;
    return g_State.initResult;
}

BASS_EXPORT BOOL WINAPI BASS_Free()
{
    ++g_State.freeCalls;
    return TRUE;
}

BASS_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    if (option == 5)
        g_State.globalVolume = value;
    return TRUE;
}

BASS_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    return option == 5 ? g_State.globalVolume : 0;
}

BASS_EXPORT DWORD WINAPI BASS_GetVersion()
{
    return g_State.version;
}

BASS_EXPORT int WINAPI BASS_ErrorGetCode()
{
    return g_State.errorCode;
}

BASS_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, uint64_t, uint64_t length, DWORD flags)
{
    // Each refused call uses up one scripted refusal and creates nothing. errorCode is left
    // untouched, so ErrorGetCode answers whatever the test scripted.
    if (g_State.refuseStreams > 0) {
        --g_State.refuseStreams;
        return 0;
    }
    // Sixteen slots match streams and streamNames; a seventeenth call fails without using a slot.
    if (g_State.streamCount >= 16)
        return 0;
    const int index = g_State.streamCount++;
    BassDoubleStream& stream = g_State.streams[index];
    // Value-initialising clears the slot, so a new stream starts stopped at position 0 with no
    // plays or stops.
    stream = BassDoubleStream();
    stream.fromMemory = memory != FALSE;
    stream.memoryLength = memory ? length : 0;
    stream.flags = flags;
    // Every stream is 60 s long at the scripted rate: 60 × 176,400 = 10,584,000 bytes by default.
    stream.length = static_cast<uint64_t>(60.0 * g_State.bytesPerSecond);
    if (!memory)
        std::strncpy(g_State.streamNames[index], static_cast<const char*>(file), MAX_PATH - 1);
    return static_cast<DWORD>(index + 1);
}

BASS_EXPORT BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    BassDoubleStream* stream = Stream(handle);
    if (stream)
        stream->freed = true;
    return stream != nullptr;
}

BASS_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    BassDoubleStream* stream = Stream(handle);
    if (!stream)
        return FALSE;
    ++stream->plays;
    stream->active = 1;
    if (restart)
        stream->position = 0;
    return TRUE;
}

BASS_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    BassDoubleStream* stream = Stream(handle);
    if (!stream)
        return FALSE;
    ++stream->stops;
    stream->active = 0;
    return TRUE;
}

BASS_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    BassDoubleStream* stream = Stream(handle);
    return stream ? stream->active : 0;
}

BASS_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    BassDoubleStream* stream = Stream(handle);
    if (!stream)
        return ~DWORD(0);
    // Only the bits in mask change. Flags 0x4 with mask 0x4 on a stream holding 0x1 give 0x5, and
    // the new flags are returned.
    stream->flags = (stream->flags & ~mask) | (flags & mask);
    return stream->flags;
}

BASS_EXPORT uint64_t WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD)
{
    BassDoubleStream* stream = Stream(handle);
    return stream ? stream->position : ~uint64_t(0);
}

BASS_EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD, uint64_t bytes)
{
    // The handle is ignored; at the default rate, 1,764,000 bytes give 10.0 s.
    return static_cast<double>(bytes) / g_State.bytesPerSecond;
}

#ifndef BASS_DOUBLE_WITHOUT_LENGTH
BASS_EXPORT uint64_t WINAPI BASS_ChannelGetLength(DWORD handle, DWORD)
{
    BassDoubleStream* stream = Stream(handle);
    return stream ? stream->length : ~uint64_t(0);
}
#endif

#ifndef BASS_DOUBLE_WITHOUT_PLUGINS
BASS_EXPORT DWORD WINAPI BASS_PluginLoad(const char* file, DWORD)
{
    // Past eight plugins the name is no longer recorded, but the scripted result is still
    // returned.
    if (g_State.pluginCount < 8)
        std::strncpy(g_State.plugins[g_State.pluginCount++], file, MAX_PATH - 1);
    return g_State.pluginResult;
}
#endif
