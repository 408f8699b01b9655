// PictureFile: a picture file (PNG, JPEG, BMP) a program left, read through D3DX on the test's
// real device into RGB words row by row, for pixel checks; empty when it cannot be read.
#pragma once

#include "RealDevice.h"

#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

struct PictureFile
{
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels; // RGB words row by row

    uint32_t At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    static PictureFile Read(RealDevice& device, const std::string& path)
    {
        PictureFile picture;
        D3DXIMAGE_INFO info = {};
        if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
            return picture;
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(device.Device()->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                                D3DPOOL_SCRATCH, &surface, nullptr)))
            return picture;
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                               nullptr)) &&
            SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            picture.width = info.Width;
            picture.height = info.Height;
            for (UINT y = 0; y < info.Height; ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < info.Width; ++x)
                    picture.pixels.push_back(row[x] & 0xFFFFFF);
            }
            surface->UnlockRect();
        }
        surface->Release();
        return picture;
    }
};
