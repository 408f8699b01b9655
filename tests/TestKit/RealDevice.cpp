/*
 * Creates a windowed Direct3D 9 HAL device on a window whose class is registered once per process,
 * trying hardware vertex processing first and software second. Each creation step stores its
 * HRESULT in m_hrCreate and stops at the first failure, so the destructor releases only what
 * exists. Render targets are read back by copying them into system-memory surfaces and locking
 * those copies.
 */
#include "RealDevice.h"

#include <cmath>
#include <cstring>

namespace {

const char kWindowClass[] = "OsvTestKitWindow";

LRESULT CALLBACK TestWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// A second registration fails with ERROR_CLASS_ALREADY_EXISTS, which counts as success, so every
// later RealDevice in the process can still create its window.
bool RegisterTestWindowClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A 16-bit float (1 sign, 5 exponent, 10 mantissa bits) as a float.
float HalfToFloat(std::uint16_t half)
{
    // Exponent 0 gives subnormals, mantissa × 2^-24. Exponent 31 gives infinity or NaN. Otherwise
    // the hidden bit 0x400 is added and shifted by exponent - 25: 0x3C00 has exponent 15, so 1024
    // × 2^-10 = 1.0.
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? std::nanf("") : HUGE_VALF;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    // The sign bit is applied last, so 0x8000 gives -0.0.
    return (half & 0x8000) ? -value : value;
}

} // namespace

RealDevice::RealDevice(UINT width, UINT height)
{
    if (!RegisterTestWindowClass()) {
        m_hrCreate = HRESULT_FROM_WIN32(GetLastError());
        return;
    }
    // The back buffer takes its size from width and height directly, so the frame this window
    // draws around its client area does not shrink it.
    m_hWnd = CreateWindowA(kWindowClass, "Test device", WS_OVERLAPPEDWINDOW, 0, 0, static_cast<int>(width),
                           static_cast<int>(height), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!m_hWnd) {
        m_hrCreate = HRESULT_FROM_WIN32(GetLastError());
        return;
    }
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D) {
        m_hrCreate = E_NOINTERFACE;
        return;
    }
    // Immediate presentation keeps Present from waiting for the vertical blank. The X8R8G8B8 back
    // buffer is one of the two formats ReadPixels accepts.
    m_pp.Windowed = TRUE;
    m_pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_pp.BackBufferWidth = width;
    m_pp.BackBufferHeight = height;
    m_pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_pp.EnableAutoDepthStencil = TRUE;
    m_pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_pp.hDeviceWindow = m_hWnd;
    m_pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_hrCreate = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &m_pp,
                                      &m_pDevice);
    // When hardware vertex processing is refused, the same parameters are retried with software
    // vertex processing. FPU_PRESERVE in both calls keeps Direct3D from changing the thread's
    // floating-point settings.
    if (FAILED(m_hrCreate)) {
        m_hrCreate = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &m_pp,
                                          &m_pDevice);
    }
    // IsValid reads m_pDevice alone, so it is cleared on failure whatever CreateDevice left in it.
    if (FAILED(m_hrCreate))
        m_pDevice = nullptr;
}

RealDevice::~RealDevice()
{
    if (m_pDevice)
        m_pDevice->Release();
    if (m_pD3D)
        m_pD3D->Release();
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

IDirect3DSurface9* RealDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format)
{
    if (!m_pDevice)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_pDevice->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                             nullptr)))
        return nullptr;
    return surface;
}

std::vector<std::uint32_t> RealDevice::ReadPixels(IDirect3DSurface9* renderTarget)
{
    std::vector<std::uint32_t> pixels;
    D3DSURFACE_DESC desc;
    if (!m_pDevice || !renderTarget || FAILED(renderTarget->GetDesc(&desc)))
        return pixels;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8)
        return pixels;

    // GetRenderTargetData copies the target into a system-memory surface of the same size and
    // format, and only that copy is locked, read-only.
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(m_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(m_pDevice->GetRenderTargetData(renderTarget, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // pixels is sized only after both the copy and the lock succeed, so any failure returns it
        // empty.
        pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are stepped by Pitch, which can exceed Width × 4 when rows are padded; only the
            // first Width words of each row are read.
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                     static_cast<size_t>(y) * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                pixels[static_cast<size_t>(y) * desc.Width + x] = row[x];
        }
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

std::vector<float> RealDevice::ReadRedFloats(IDirect3DSurface9* renderTarget)
{
    std::vector<float> values;
    D3DSURFACE_DESC desc;
    if (!m_pDevice || !renderTarget || FAILED(renderTarget->GetDesc(&desc)))
        return values;
    if (desc.Format != D3DFMT_R16F && desc.Format != D3DFMT_R32F)
        return values;

    IDirect3DSurface9* copy = nullptr;
    if (FAILED(m_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)))
        return values;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(m_pDevice->GetRenderTargetData(renderTarget, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        values.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                float value;
                // R16F texels are two bytes and R32F texels four; memcpy reads them without
                // relying on the row pointer's alignment.
                if (desc.Format == D3DFMT_R16F) {
                    std::uint16_t half;
                    std::memcpy(&half, row + x * sizeof(half), sizeof(half));
                    value = HalfToFloat(half);
                } else {
                    std::memcpy(&value, row + x * sizeof(value), sizeof(value));
                }
                values[static_cast<size_t>(y) * desc.Width + x] = value;
            }
        }
        copy->UnlockRect();
    }
    copy->Release();
    return values;
}

std::uint32_t RealDevice::BackBufferPixel(UINT x, UINT y)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (!m_pDevice || FAILED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return 0;
    D3DSURFACE_DESC desc;
    // desc is taken from the back buffer itself, so the bounds check uses its real size: at
    // 256×256, (255, 255) is the last pixel and x = 256 gives 0.
    backBuffer->GetDesc(&desc);
    const std::vector<std::uint32_t> pixels = ReadPixels(backBuffer);
    backBuffer->Release();
    // 0 is also a black pixel, so a 0 result alone does not show that the read failed.
    if (pixels.empty() || x >= desc.Width || y >= desc.Height)
        return 0;
    return pixels[y * desc.Width + x];
}
