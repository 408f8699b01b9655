// SoundPlatform: what the sound and music code asks of the system that a test must script:
// opening and listing DirectSound devices (DirectSoundCreate8, DirectSoundEnumerateA), making a
// DirectShow filter graph (CoCreateInstance of CLSID_FilterGraph), starting the streaming
// workers' threads (CreateThread) and loading a library of the
// program's own folder by its full path (LoadLibraryA). The product uses SystemSoundPlatform;
// tests put a scripted one in place. Buffers, graphs and libraries are then used directly.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <string>

struct IGraphBuilder;

class SoundPlatform
{
public:
    virtual ~SoundPlatform() = default;

    virtual HRESULT CreateDirectSound(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, LPVOID context) = 0;
    // A new, empty filter graph with one reference for the caller.
    virtual HRESULT CreateFilterGraph(IGraphBuilder** graph) = 0;
    // A running thread for a streaming worker; null leaves the worker without a thread, and
    // whoever made the worker runs its passes.
    virtual HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) = 0;
    // The library at this full path; null when it cannot be loaded.
    virtual HMODULE LoadLibraryPath(const std::string& path) = 0;
};

// The system's own answers, each the call named above.
class SystemSoundPlatform : public SoundPlatform
{
public:
    HRESULT CreateDirectSound(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer) override;
    HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, LPVOID context) override;
    HRESULT CreateFilterGraph(IGraphBuilder** graph) override;
    HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) override;
    HMODULE LoadLibraryPath(const std::string& path) override;
};

// The platform in use: the system's unless another was put in place.
SoundPlatform& GetSoundPlatform();
// Puts the platform in place; null puts the system's back.
void SetSoundPlatform(SoundPlatform* platform);

// The folder of the running program, ending in "\".
std::string GetProgramFolder();
