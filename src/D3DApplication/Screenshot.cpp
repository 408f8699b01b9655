/*
 * Writes one head's front buffer as a JPEG. ReadFrontBuffer copies the buffer into a scratch
 * surface sized from the adapter's display mode. Screenshot turns that copy's failures into
 * exceptions, may swap in the caller's rendered frame when the copy is all black, then saves with
 * D3DX and releases the surface on every path. MakeScreenshotPathInFolder picks the first unused
 * numbered file name by asking the file system about each name in turn.
 */
#include "Screenshot.h"

#include "DXErrorName.h"
#include "Log.h"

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

// How one copy of the front buffer ended.
enum class FrontBufferRead
{
    Done,
    NoSurface,
    ReadFailed
};

// Copies the front buffer of the head into a new A8R8G8B8 scratch surface of the adapter's
// display-mode size, which the caller releases when the copy is Done (else it stays null).
FrontBufferRead ReadFrontBuffer(UINT adapter, bool multiHead, IDirect3DDevice9* device, IDirect3DSurface9** surface)
{
    IDirect3D9* direct3D = nullptr;
    D3DDISPLAYMODE mode = {};
    if (SUCCEEDED(device->GetDirect3D(&direct3D))) {
        // If GetDirect3D fails, mode stays zeroed and the surface below is requested at 0 by 0.
        direct3D->GetAdapterDisplayMode(adapter, &mode);
        direct3D->Release();
    }

    *surface = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &copy,
                                                   nullptr)) ||
        !copy)
        return FrontBufferRead::NoSurface;
    // In single-head mode swap chain 0 is read whatever the adapter is.
    if (FAILED(device->GetFrontBufferData(multiHead ? adapter : 0, copy))) {
        copy->Release();
        return FrontBufferRead::ReadFailed;
    }
    *surface = copy;
    return FrontBufferRead::Done;
}

// True when every pixel of the A8R8G8B8 copy is black, whatever its alpha. A copy that cannot be
// locked counts as not black.
bool AllBlack(IDirect3DSurface9* copy)
{
    D3DSURFACE_DESC desc = {};
    D3DLOCKED_RECT locked = {};
    if (FAILED(copy->GetDesc(&desc)) || FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    bool black = true;
    for (UINT y = 0; y < desc.Height && black; ++y) {
        // Rows are stepped by Pitch, which can be wider than Width times 4 bytes.
        const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        // The mask drops the alpha byte, so 0xFF000000 counts as black.
        for (UINT x = 0; x < desc.Width && black; ++x)
            black = (row[x] & 0x00FFFFFF) == 0;
    }
    copy->UnlockRect();
    return black;
}

} // namespace

std::string MakeScreenshotPathInFolder(const std::string& folder, const char* baseName)
{
    std::string path;
    for (int number = 1; number <= kMaxScreenshotNumber; ++number) {
        char suffix[32];
        // %.2i pads to at least two digits: 7 gives " Screenshot 07.jpg", while 123 stays "123".
        std::snprintf(suffix, sizeof(suffix), " Screenshot %.2i.jpg", number);
        path = folder + (baseName ? baseName : "") + suffix;
        // When files 1 to 999 all exist, the loop ends without a break and path is left naming
        // number 999.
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

void PrimeFrontBufferReads(UINT adapter, bool multiHead, IDirect3DDevice9* device)
{
    IDirect3DSurface9* surface = nullptr;
    // Only a completed copy holds a surface to release; the other outcomes leave it null.
    if (device && ReadFrontBuffer(adapter, multiHead, device, &surface) == FrontBufferRead::Done)
        surface->Release();
}

int Screenshot(UINT adapter, bool multiHead, IDirect3DDevice9* device, const char* baseName, const char* path,
               IDirect3DSurface9* renderedFrame)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    const std::string file = path ? std::string(path) : MakeScreenshotPath(baseName);

    IDirect3DSurface9* surface = nullptr;
    switch (ReadFrontBuffer(adapter, multiHead, device, &surface)) {
    case FrontBufferRead::NoSurface:
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    case FrontBufferRead::ReadFailed:
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    case FrontBufferRead::Done:
        break;
    }
    // Multi-head shots never take the rendered frame, because that frame is swap chain 0's. The
    // AddRef balances the Release that every later path performs.
    if (renderedFrame && !multiHead && AllBlack(surface)) {
        LogPrintf(&g_Log, "Screenshot: the front buffer read back black; saving the frame last rendered\n");
        surface->Release();
        surface = renderedFrame;
        surface->AddRef();
    }

    // The path is formed in a buffer of MAX_PATH characters: a longer one is not written.
    if (file.size() >= MAX_PATH ||
        FAILED(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr))) {
        // The surface is released before throwing, since ThrowFileNotCreated never returns.
        surface->Release();
        ThrowFileNotCreated(file);
    }
    surface->Release();
    return 0;
}
