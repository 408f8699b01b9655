// The BASS test double: a "bass.dll" built for the tests with scripted answers, in three forms
// (all sixteen entry points; without BASS_PluginLoad; without BASS_PluginLoad and
// BASS_ChannelGetLength). A test loads it by full path, takes its state through
// BassDouble_State and scripts it before the player loads the same module.
#pragma once

#include <windows.h>

#include <cstdint>

struct BassDoubleStream
{
    bool fromMemory;
    uint64_t memoryLength;
    DWORD flags;
    DWORD active;
    uint64_t position;
    uint64_t length;
    int plays;
    int stops;
    bool freed;
};

struct BassDoubleState
{
    // Scripted answers.
    DWORD version;
    BOOL initResult;
    int errorCode;
    DWORD pluginResult;
    // StreamCreateFile refuses this many calls (error errorCode) before it answers again.
    int refuseStreams;
    double bytesPerSecond;
    // What the player asked.
    int initCalls;
    int freeCalls;
    int initDevice;
    DWORD initFrequency;
    int pluginCount;
    char plugins[8][MAX_PATH];
    DWORD globalVolume;
    int streamCount;
    char streamNames[16][MAX_PATH];
    BassDoubleStream streams[16];
};

// BassDouble_State(reset): the double's state, first put back to the start when reset is set
// (version 0x2040400, every call succeeds, global volume 10,000, 176,400 bytes per second, no
// streams; a new stream is 60 s long).
typedef BassDoubleState*(WINAPI* BassDoubleStateFunction)(BOOL reset);
