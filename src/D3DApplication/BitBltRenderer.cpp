/*
 * Composes each frame with the desktop icon list using three GDI buffers. Init finds the list
 * window and makes a capture buffer and a compose buffer of the list's client size. It also makes
 * a 32-bit top-down DIB section of the frame's size, but only when the client area is at least
 * that large. Render copies the pixels into the DIB and prints the list window into the capture
 * buffer. It then copies the frame into the compose buffer, draws the capture over it with the key
 * colour transparent, and blits the result onto the list window.
 */
#include "BitBltRenderer.h"

namespace {

// The desktop colour that lets the frame show through the printed icon list.
constexpr UINT kTransparentColour = 0x00100010;

// A 32-bit, top-down frame header of width × height.
BITMAPINFO FrameHeader(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so the first pixel row is the top one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel with no row padding: 800 × 600 gives 1,920,000 bytes.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    return info;
}

void DeleteDCAndBitmap(HDC& dc, HBITMAP& bitmap)
{
    // Each handle is nulled after deletion, so a later Release, including the destructor's,
    // deletes nothing twice.
    if (dc) {
        DeleteDC(dc);
        dc = nullptr;
    }
    if (bitmap) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
}

// A memory DC compatible with reference holding a compatible bitmap of width × height.
bool CreateCompatibleBuffer(HDC reference, int width, int height, HDC& dc, HBITMAP& bitmap)
{
    dc = CreateCompatibleDC(reference);
    // The bitmap is made compatible with the reference DC, because a new memory DC holds only a
    // one-pixel monochrome bitmap.
    bitmap = dc ? CreateCompatibleBitmap(reference, width, height) : nullptr;
    if (!bitmap) {
        DeleteDCAndBitmap(dc, bitmap);
        return false;
    }
    SelectObject(dc, bitmap);
    return true;
}

} // namespace

BitBltRenderer::~BitBltRenderer()
{
    Release();
}

HRESULT BitBltRenderer::Init(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
    m_bInitialized = false;
    // Frees any earlier buffers first, so Init can be called again with a new size.
    Release();

    const HWND shell = FindWindowA("ProgMan", nullptr);
    const HWND view = shell ? FindWindowExA(shell, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    m_hListView = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
    if (!m_hListView)
        return E_FAIL;

    const HDC listDC = GetDC(m_hListView);
    if (!listDC)
        return E_FAIL;
    RECT client = {};
    GetClientRect(m_hListView, &client);
    const int clientWidth = client.right - client.left;
    const int clientHeight = client.bottom - client.top;
    if (!CreateCompatibleBuffer(listDC, clientWidth, clientHeight, m_hCaptureDC, m_hCaptureBitmap) ||
        !CreateCompatibleBuffer(listDC, clientWidth, clientHeight, m_hComposeDC, m_hComposeBitmap)) {
        ReleaseBuffers();
        ReleaseDC(m_hListView, listDC);
        return E_FAIL;
    }

    HRESULT result = S_OK;
    // When the client area is smaller than the frame no frame buffer is made; Init still returns
    // S_OK, but Render then returns E_FAIL.
    if (clientWidth >= width && clientHeight >= height) {
        m_hFrameDC = CreateCompatibleDC(listDC);
        const BITMAPINFO header = FrameHeader(width, height);
        void* bits = nullptr;
        m_hFrameBitmap =
            m_hFrameDC ? CreateDIBSection(m_hFrameDC, &header, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (m_hFrameBitmap)
            SelectObject(m_hFrameDC, m_hFrameBitmap);
        else {
            ReleaseFrameBitmap();
            result = E_FAIL;
        }
    }
    ReleaseDC(m_hListView, listDC);
    m_bInitialized = SUCCEEDED(result);
    return result;
}

HRESULT BitBltRenderer::Render(const DWORD* pixels)
{
    if (!m_hFrameBitmap || !m_hComposeDC || !m_hCaptureDC || !pixels)
        return E_FAIL;
    const BITMAPINFO header = FrameHeader(m_nWidth, m_nHeight);
    // The same top-down header is used, so the frame's first row lands at the top.
    SetDIBits(m_hFrameDC, m_hFrameBitmap, 0, static_cast<UINT>(m_nHeight), pixels, &header, DIB_RGB_COLORS);
    PrintWindow(m_hListView, m_hCaptureDC, 0);

    RECT client = {};
    GetClientRect(m_hListView, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    BitBlt(m_hComposeDC, client.left, client.top, width, height, m_hFrameDC, client.left, client.top, SRCCOPY);
    // Capture pixels in the key colour are skipped, so the frame shows where the desktop
    // background was and the icons stay on top.
    TransparentBlt(m_hComposeDC, client.left, client.top, width, height, m_hCaptureDC, client.left, client.top, width,
                   height, kTransparentColour);
    const HDC listDC = GetDC(m_hListView);
    // The composed image is dropped for this frame; the buffers are kept for the next one.
    if (!listDC)
        return E_FAIL;
    BitBlt(listDC, client.left, client.top, width, height, m_hComposeDC, client.left, client.top, SRCCOPY);
    ReleaseDC(m_hListView, listDC);
    return S_OK;
}

void BitBltRenderer::ReleaseBuffers()
{
    DeleteDCAndBitmap(m_hCaptureDC, m_hCaptureBitmap);
    DeleteDCAndBitmap(m_hComposeDC, m_hComposeBitmap);
}

void BitBltRenderer::ReleaseFrameBitmap()
{
    DeleteDCAndBitmap(m_hFrameDC, m_hFrameBitmap);
}

void BitBltRenderer::Release()
{
    ReleaseBuffers();
    ReleaseFrameBitmap();
    m_bInitialized = false;
}
