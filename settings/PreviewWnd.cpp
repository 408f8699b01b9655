/*
 * Builds the preview-pane child window, decodes the embedded JPEG resource into an IPicture once,
 * and paints it stretched on every WM_PAINT. RunPreview registers a message loop, creates the
 * single static window, loads the picture and pumps messages until WM_DESTROY posts quit, then
 * unregisters the loop on each return path.
 */
#include "PreviewWnd.h"

#include "Log.h"
#include "MessageLoop.h"
#include "Module.h"

#include <cstring>

namespace {

constexpr int kPictureResourceId = 150;
constexpr const char* kPictureResourceType = "JPEGFILE";
constexpr DWORD kPreviewStyle = WS_CHILD | WS_VISIBLE;

// The one preview window of the process.
CPreviewWnd& PreviewWindow()
{
    // Function-local static: built on first call and destroyed at process exit, when its
    // destructor releases the picture.
    static CPreviewWnd window;
    return window;
}

} // namespace

HWND CPreviewWnd::CreateInPane(HWND pane)
{
    RECT rect = {};
    GetClientRect(pane, &rect);
    AdjustWindowRect(&rect, kPreviewStyle, FALSE);
    if (!Create("OsvPreviewWindow", pane, rect, "", kPreviewStyle, 0, 0)) {
        LogPrintf(&g_Log, "Creating the preview window in pane 0x%p failed: %lu\n", static_cast<void*>(pane),
                  GetLastError());
        return nullptr;
    }
    return m_hWnd;
}

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
}

void CPreviewWnd::LoadPicture()
{
    const HINSTANCE instance = g_Module.GetInstance();
    const HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(kPictureResourceId), kPictureResourceType);
    const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        LogPrintf(&g_Log, "Preview picture resource %i not found\n", kPictureResourceId);
        return;
    }
    const DWORD size = SizeofResource(instance, found);
    // OleLoadPicture reads from a stream, so the resource bytes are copied into a movable global
    // block that CreateStreamOnHGlobal can wrap.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return;
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    FreeResource(loaded);
    IStream* stream = nullptr;
    // With fDeleteOnRelease TRUE the stream owns the block once created; only a failed creation
    // frees it here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return;
    }
    const HRESULT hr =
        OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&m_pPicture));
    // The picture keeps what it decoded, so the stream, and with it the block, is released whether
    // loading worked or not.
    stream->Release();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "OleLoadPicture of the preview picture failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        // Null keeps OnPaint and the destructor from touching a failed result.
        m_pPicture = nullptr;
        return;
    }
    // Both sizes are in HIMETRIC units, as Render's source rectangle needs.
    m_pPicture->get_Width(&m_nWidth);
    m_pPicture->get_Height(&m_nHeight);
}

bool CPreviewWnd::ProcessWindowMessage(HWND window, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_PAINT:
        OnPaint(window);
        result = 0;
        return true;
    case WM_DESTROY:
        // Ends loop.Run in RunPreview once the pane destroys the window.
        PostQuitMessage(0);
        result = 0;
        return true;
    default:
        return false;
    }
}

void CPreviewWnd::OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // Source rectangle counted from the bottom in HIMETRIC units: the picture comes out upright.
    if (m_pPicture)
        m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_nHeight, m_nWidth,
                           -m_nHeight, nullptr);
    EndPaint(window, &paint);
}

int RunPreview(HWND pane)
{
    CMessageLoop loop;
    // The loop is registered before the window exists and removed on both return paths.
    g_Module.AddMessageLoop(&loop);
    CPreviewWnd& preview = PreviewWindow();
    if (!preview.CreateInPane(pane)) {
        g_Module.RemoveMessageLoop();
        return 0;
    }
    preview.LoadPicture();
    ShowWindow(preview.m_hWnd, SW_SHOW);
    loop.Run();
    g_Module.RemoveMessageLoop();
    return 0;
}
