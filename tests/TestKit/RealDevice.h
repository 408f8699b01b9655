// RealDevice: a real Direct3D 9 device (Wine's, on the test display) on a hidden window,
// for tests that draw and check the pixels. It owns the window, Direct3D and the device
// and releases them in that reverse order; it never shows the window. To count, record or
// script what code does to a device, wrap it in a RecordingDevice (RecordingDevice.h).
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

class RealDevice
{
public:
    explicit RealDevice(UINT width = 256, UINT height = 256);
    ~RealDevice();
    RealDevice(const RealDevice&) = delete;
    RealDevice& operator=(const RealDevice&) = delete;

    // False when the window, Direct3D or the device could not be created; Result() says why.
    bool IsValid() const { return m_pDevice != nullptr; }
    HRESULT Result() const { return m_hrCreate; }

    IDirect3D9* D3D() const { return m_pD3D; }
    IDirect3DDevice9* Device() const { return m_pDevice; }
    HWND Window() const { return m_hWnd; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_pp; }

    // A render target of the given size and format (D3DPOOL_DEFAULT); null on failure.
    IDirect3DSurface9* CreateRenderTarget(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8);

    // Copies a 32-bit render target to system memory and returns its pixels row by row.
    // Empty when the surface is not 32 bits per pixel or the copy fails.
    std::vector<std::uint32_t> ReadPixels(IDirect3DSurface9* renderTarget);
    // Copies an R16F or R32F render target to system memory and returns its red values row by
    // row. Empty for another format or when the copy fails.
    std::vector<float> ReadRedFloats(IDirect3DSurface9* renderTarget);
    // The pixel at (x, y) of back buffer 0 (A8R8G8B8 or X8R8G8B8); 0 when it cannot be read.
    std::uint32_t BackBufferPixel(UINT x, UINT y);

private:
    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    D3DPRESENT_PARAMETERS m_pp = {};
    HRESULT m_hrCreate = E_FAIL;
};
