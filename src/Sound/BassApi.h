// BassApi: the sixteen entry points of the BASS audio library the music player uses, as looked
// up in a loaded "bass.dll", with the few constants the player relies on. Declarations only;
// the player fills g_Bass once and the tracks call through it.
#pragma once

#include <windows.h>

#include <cstdint>

typedef uint64_t BassQword;

// BASS_SetConfig/BASS_GetConfig option: the global volume of all streams, 0 to 10,000.
const DWORD kBassConfigGlobalStreamVolume = 5;
// BASS_ChannelFlags flag: play in a loop.
const DWORD kBassSampleLoop = 4;
// BASS_ChannelIsActive answer for a playing channel.
const DWORD kBassActivePlaying = 1;
// BASS_ChannelGetPosition/GetLength position mode: bytes.
const DWORD kBassPosByte = 0;
// BASS_ErrorGetCode: the file's format is not supported.
const int kBassErrorFileForm = 41;
// A failed position or length.
const BassQword kBassNoPosition = ~BassQword(0);

struct BassFunctions
{
    BOOL(WINAPI* Init)(int device, DWORD frequency, DWORD flags, HWND window, const void* classId);
    BOOL(WINAPI* Free)();
    BOOL(WINAPI* SetConfig)(DWORD option, DWORD value);
    DWORD(WINAPI* GetConfig)(DWORD option);
    DWORD(WINAPI* GetVersion)();
    DWORD(WINAPI* StreamCreateFile)(BOOL memory, const void* file, BassQword offset, BassQword length, DWORD flags);
    BOOL(WINAPI* StreamFree)(DWORD stream);
    BOOL(WINAPI* ChannelPlay)(DWORD channel, BOOL restart);
    BOOL(WINAPI* ChannelStop)(DWORD channel);
    int(WINAPI* ErrorGetCode)();
    DWORD(WINAPI* ChannelIsActive)(DWORD channel);
    DWORD(WINAPI* ChannelFlags)(DWORD channel, DWORD flags, DWORD mask);
    DWORD(WINAPI* PluginLoad)(const char* file, DWORD flags);
    BassQword(WINAPI* ChannelGetPosition)(DWORD channel, DWORD mode);
    double(WINAPI* ChannelBytes2Seconds)(DWORD channel, BassQword position);
    BassQword(WINAPI* ChannelGetLength)(DWORD channel, DWORD mode);
};

// The entry points of the library the last player loaded; all null before.
extern BassFunctions g_Bass;
