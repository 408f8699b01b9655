/*
 * Routes the sound code's system calls through a replaceable platform object. SystemSoundPlatform
 * passes each call straight to DirectSound, COM, CreateThread or the library loader.
 * GetSoundPlatform returns the object given to SetSoundPlatform, or a function-local system
 * instance while none is set. GetProgramFolder takes the folder from the executable's module path.
 */
#include "SoundPlatform.h"

#include <dshow.h>

HRESULT SystemSoundPlatform::CreateDirectSound(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer)
{
    return DirectSoundCreate8(device, directSound, outer);
}

HRESULT SystemSoundPlatform::EnumerateDevices(LPDSENUMCALLBACKA callback, LPVOID context)
{
    return DirectSoundEnumerateA(callback, context);
}

HRESULT SystemSoundPlatform::CreateFilterGraph(IGraphBuilder** graph)
{
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(graph));
}

HANDLE SystemSoundPlatform::CreateWorkerThread(LPTHREAD_START_ROUTINE start, LPVOID parameter)
{
    return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}

HMODULE SystemSoundPlatform::LoadLibraryPath(const std::string& path)
{
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own folder the place its dependencies are
    // searched for.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

namespace {

SoundPlatform* g_pSoundPlatform = nullptr;

} // namespace

SoundPlatform& GetSoundPlatform()
{
    static SystemSoundPlatform system;
    return g_pSoundPlatform ? *g_pSoundPlatform : system;
}

void SetSoundPlatform(SoundPlatform* platform)
{
    g_pSoundPlatform = platform;
}

std::string GetProgramFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const size_t slash = folder.find_last_of("\\/");
    // Either slash counts. Example: a module path ending in Game\run.exe gives the path up to and
    // including Game\; a failed lookup (length 0) gives an empty string.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}
