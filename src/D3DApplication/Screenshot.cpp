#include "Screenshot.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int kMaxScreenshotNumber = 999;

[[noreturn]] void ThrowFileNotCreated(const std::string& file)
{
    char text[512];
    std::snprintf(text, sizeof(text), "Function \"Screenshot\": The file \"%s\" could not be created.", file.c_str());
    throw std::runtime_error(text);
}

bool FileExists(const std::string& path)
{
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

} // namespace

std::string MakeScreenshotPathInFolder(const std::string& folder, const char* baseName)
{
    std::string path;
    for (int number = 1; number <= kMaxScreenshotNumber; ++number) {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), " Screenshot %.2i.jpg", number);
        path = folder + (baseName ? baseName : "") + suffix;
        if (!FileExists(path))
            break;
    }
    return path;
}

std::string MakeScreenshotPath(const char* baseName)
{
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return MakeScreenshotPathInFolder("C:\\", baseName);
    return MakeScreenshotPathInFolder(std::string(folder) + "\\", baseName);
}

int Screenshot(UINT adapter, bool multiHead, IDirect3DDevice9* device, const char* baseName, const char* path)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    const std::string file = path ? std::string(path) : MakeScreenshotPath(baseName);

    IDirect3D9* direct3D = nullptr;
    D3DDISPLAYMODE mode = {};
    if (SUCCEEDED(device->GetDirect3D(&direct3D))) {
        direct3D->GetAdapterDisplayMode(adapter, &mode);
        direct3D->Release();
    }

    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr)) ||
        !surface)
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    if (FAILED(device->GetFrontBufferData(multiHead ? adapter : 0, surface))) {
        surface->Release();
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    }

    // The path is formed in a buffer of MAX_PATH characters: a longer one is not written.
    if (file.size() >= MAX_PATH ||
        FAILED(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr))) {
        surface->Release();
        ThrowFileNotCreated(file);
    }
    surface->Release();
    return 0;
}
