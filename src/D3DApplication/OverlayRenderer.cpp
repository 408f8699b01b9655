/*
 * Creates DirectDraw at runtime from DDRAW.DLL, then a primary surface and a two-buffer YUV
 * overlay chain in the first of UYVY or YUY2 that the hardware accepts. Each Render goes through
 * WriteFrame, which restores lost surfaces, locks the back buffer, packs pixel pairs into 4-byte
 * groups and flips. SetColorKey shows the overlay and records the key so a restore can apply it
 * again. Render needs all three surfaces and SetColorKey needs the overlay and the primary, so
 * each returns E_FAIL until Init has made them; ReleaseSurfaces, which the destructor also runs,
 * tears everything down.
 */
#include "OverlayRenderer.h"

#include "DXUtil.h"
#include "Log.h"
#include "SystemLibrary.h"

namespace {

using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);

// Surface description members used when the overlay is created: caps, height, width,
// back-buffer count and pixel format.
constexpr DWORD kOverlayDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
// A flippable complex overlay in video memory, so creating it also creates the attached back
// buffer that is written each frame.
constexpr DWORD kOverlayCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// Integer luma with weights over 128: white gives 63 + 129 + 25 + 16 = 233, and black gives 16.
BYTE LumaOf(DWORD pixel)
{
    const int r = (pixel >> 16) & 0xFF;
    const int g = (pixel >> 8) & 0xFF;
    const int b = pixel & 0xFF;
    return static_cast<BYTE>(((32 * r) >> 7) + ((65 * g) >> 7) + ((13 * b) >> 7) + 16);
}

// Blue-difference chroma centred on 128: pure blue gives 111 + 128 = 239, and pure green gives 128
// - 73 = 55.
int BlueDifferenceOf(DWORD pixel)
{
    const int r = (pixel >> 16) & 0xFF;
    const int g = (pixel >> 8) & 0xFF;
    const int b = pixel & 0xFF;
    return ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7) + 128;
}

// Red-difference chroma centred on 128: pure red gives 239, and white gives 129.
int RedDifferenceOf(DWORD pixel)
{
    const int r = (pixel >> 16) & 0xFF;
    const int g = (pixel >> 8) & 0xFF;
    const int b = pixel & 0xFF;
    return ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7) + 128;
}

// One 4-byte group from its four components, in the byte order of the format.
void StoreGroup(BYTE* group, BYTE u, BYTE y0, BYTE v, BYTE y1, DWORD fourCC)
{
    // Only YUY2 puts luma first; any other code, 0 included, gets the UYVY order.
    if (fourCC == OverlayRenderer::kFourCCYUY2) {
        group[0] = y0;
        group[1] = u;
        group[2] = y1;
        group[3] = v;
    } else {
        group[0] = u;
        group[1] = y0;
        group[2] = v;
        group[3] = y1;
    }
}

// Calls groupOf(p0, p1, group) for every pixel pair of every row (see WriteConvertedRows).
template <class GroupWriter>
void WriteRows(const DWORD* pixels, int width, int height, BYTE* rows, LONG pitch, GroupWriter groupOf)
{
    // Null buffers or a non-positive size write nothing.
    if (!pixels || !rows || width <= 0 || height <= 0)
        return;
    const int pairs = width / 2;
    // Width 5 gives two pairs; the fifth pixel is written only when the pitch holds three groups
    // (12 bytes), otherwise it is dropped.
    const bool lastAlone = (width % 2) != 0 && pitch >= static_cast<LONG>(pairs + 1) * 4;
    for (int row = 0; row < height; ++row) {
        // Input rows are packed at width pixels, while output rows are spaced by pitch bytes,
        // which can be wider than the groups written.
        const DWORD* in = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
        BYTE* out = rows + static_cast<ptrdiff_t>(row) * pitch;
        for (int pair = 0; pair < pairs; ++pair, in += 2, out += 4)
            groupOf(in[0], in[1], out);
        // After the pair loop, in points at the last pixel, so that pixel fills both halves of the
        // group.
        if (lastAlone)
            groupOf(in[0], in[0], out);
    }
}

} // namespace

OverlayRenderer::~OverlayRenderer()
{
    ReleaseSurfaces();
}

HRESULT OverlayRenderer::Init(int width, int height)
{
    LogPrintf(&g_Log, "Initializing overlay desktop renderer.\n");
    m_nWidth = width;
    m_nHeight = height;
    // Stays false until the overlay exists; on an early return the objects made so far stay held
    // until ReleaseSurfaces or the destructor.
    m_bInitialized = false;

    // Loaded once for the process and kept: DirectDraw must outlive every renderer.
    const HMODULE library = LoadSystemLibrary("DDRAW.DLL");
    if (!library) {
        LogPrintf(&g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    const auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreateEx")));
    if (!create) {
        LogPrintf(&g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT result = create(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(result)) {
        // Nulled on failure so nothing later uses or releases it.
        m_pDirectDraw = nullptr;
        LogPrintf(&g_Log, "Error failed to creat IID_IDirectDraw7.\n");
        return result;
    }
    // Normal cooperative level on the desktop window: no exclusive mode and no display-mode
    // change.
    result = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return result;
    }

    DDSURFACEDESC2 primary = {};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The primary surface is the visible desktop, and the overlay is later shown against it.
    result = m_pDirectDraw->CreateSurface(&primary, &m_pPrimarySurface, nullptr);
    if (FAILED(result)) {
        m_pPrimarySurface = nullptr;
        LogPrintf(&g_Log, "Failed to creat surface.\n");
        return result;
    }
    m_PrimaryFormat = {};
    m_PrimaryFormat.dwSize = sizeof(m_PrimaryFormat);
    result = m_pPrimarySurface->GetPixelFormat(&m_PrimaryFormat);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Failed to get pixel format from surface.\n");
        return result;
    }
    LogPrintf(&g_Log, "Direct draw initialized correctly.\n");

    result = CreateOverlay();
    if (FAILED(result))
        return result;
    LogPrintf(&g_Log, "Overlay initialized correctly.\n");
    m_bInitialized = true;
    return S_OK;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps = {};
    caps.dwSize = sizeof(caps);
    HRESULT result = m_pDirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Failed to get overlay caps.\n");
        return result;
    }
    // All three capabilities are required: an overlay, stretching and a destination colour key;
    // each one's state is logged when any is missing.
    m_bCapsOverlay = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_bCapsOverlayStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_bCapsDestColorKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    if (!m_bCapsOverlay || !m_bCapsOverlayStretch || !m_bCapsDestColorKey) {
        LogPrintf(&g_Log, "Bad overlay caps.\n");
        LogPrintf(&g_Log, "Overlay.Enabled (%s).\n", TrueFalse(m_bCapsOverlay));
        LogPrintf(&g_Log, "Overlay.Stretch(%s).\n", TrueFalse(m_bCapsOverlayStretch));
        LogPrintf(&g_Log, "Overlay.DestCKey(%s).\n", TrueFalse(m_bCapsDestColorKey));
        return E_FAIL;
    }

    // UYVY is tried first, then YUY2; a failed creation resets the pointer and tries the next
    // format.
    for (const DWORD fourCC : {kFourCCUYVY, kFourCCYUY2}) {
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = kOverlayDescFlags;
        desc.dwWidth = static_cast<DWORD>(m_nWidth);
        desc.dwHeight = static_cast<DWORD>(m_nHeight);
        desc.dwBackBufferCount = 1;
        desc.ddpfPixelFormat.dwSize = sizeof(desc.ddpfPixelFormat);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = fourCC;
        desc.ddsCaps.dwCaps = kOverlayCaps;
        if (FAILED(m_pDirectDraw->CreateSurface(&desc, &m_pOverlaySurface, nullptr))) {
            m_pOverlaySurface = nullptr;
            continue;
        }
        DDBLTFX fill = {};
        fill.dwSize = sizeof(fill);
        fill.dwFillColor = 0;
        // Colour-fills the new overlay with 0 before it is ever shown; the fill's result is not
        // checked.
        m_pOverlaySurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
        m_PrimaryFormat = desc.ddpfPixelFormat;
        break;
    }
    if (!m_pOverlaySurface) {
        LogPrintf(&g_Log, "Error while creating overlay no overlay formats support.\n");
        LogPrintf(&g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }

    DDSCAPS2 backBufferCaps = {};
    backBufferCaps.dwCaps = DDSCAPS_BACKBUFFER;
    // The back buffer of the complex chain; WriteFrame refuses to draw while it is null.
    result = m_pOverlaySurface->GetAttachedSurface(&backBufferCaps, &m_pOverlayBackBuffer);
    if (FAILED(result))
        m_pOverlayBackBuffer = nullptr;
    return result;
}

HRESULT OverlayRenderer::Render(const DWORD* pixels)
{
    return WriteFrame(pixels);
}

HRESULT OverlayRenderer::RestoreLostSurfaces()
{
    bool restored = false;
    // Only surfaces reporting DDERR_SURFACELOST are restored; the first failed Restore ends the
    // loop with E_FAIL and leaves the later surfaces unchecked.
    for (IDirectDrawSurface7* surface : {m_pPrimarySurface, m_pOverlaySurface, m_pOverlayBackBuffer}) {
        if (surface->IsLost() != DDERR_SURFACELOST)
            continue;
        if (surface->Restore() != DD_OK)
            return E_FAIL;
        restored = true;
    }
    // After any restore, the overlay is shown and keyed again with the last key SetColorKey
    // recorded.
    if (restored)
        SetColorKey(m_dwColorKey);
    return S_OK;
}

HRESULT OverlayRenderer::WriteFrame(const DWORD* pixels)
{
    if (!m_pPrimarySurface || !m_pOverlaySurface || !m_pOverlayBackBuffer || !pixels)
        return E_FAIL;
    if (FAILED(RestoreLostSurfaces()))
        return E_FAIL;

    DDSURFACEDESC2 locked = {};
    locked.dwSize = sizeof(locked);
    // Locks the whole back buffer write-only; the driver's lPitch, not width × 2, gives the row
    // stride.
    if (m_pOverlayBackBuffer->Lock(nullptr, &locked, DDLOCK_WRITEONLY, nullptr) != DD_OK || !locked.lpSurface)
        return E_FAIL;
    BYTE* rows = static_cast<BYTE*>(locked.lpSurface);
    const DWORD fourCC = GetOverlayFourCC();
    // In shader mode the pixels already hold Y, U and V, so they only need packing.
    if (m_bShaderMode)
        WritePackedRows(pixels, m_nWidth, m_nHeight, rows, locked.lPitch, fourCC);
    else
        WriteConvertedRows(pixels, m_nWidth, m_nHeight, rows, locked.lPitch, fourCC);
    m_pOverlayBackBuffer->Unlock(nullptr);
    // Flip waits until it can swap, and the written buffer then becomes the visible overlay; the
    // results of Unlock and Flip do not change the S_OK.
    m_pOverlaySurface->Flip(nullptr, DDFLIP_WAIT);
    return S_OK;
}

HRESULT OverlayRenderer::SetColorKey(DWORD key)
{
    if (!m_pOverlaySurface || !m_pPrimarySurface)
        return E_FAIL;
    // The source rectangle is the whole overlay; the null destination rectangle lets it cover the
    // whole primary.
    RECT source = {0, 0, m_nWidth, m_nHeight};
    DDOVERLAYFX effects = {};
    effects.dwSize = sizeof(effects);
    // The low and high bounds are equal, so only pixels of exactly this colour on the primary show
    // the overlay.
    effects.dckDestColorkey.dwColorSpaceLowValue = key;
    effects.dckDestColorkey.dwColorSpaceHighValue = key;
    const HRESULT result = m_pOverlaySurface->UpdateOverlay(&source, m_pPrimarySurface, nullptr,
                                                            DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &effects);
    // Stored even when UpdateOverlay fails, so RestoreLostSurfaces later applies it.
    m_dwColorKey = key;
    return result;
}

HRESULT OverlayRenderer::ReleaseSurfaces()
{
    // GetAttachedSurface gave the back buffer a reference of its own.
    ReleaseAndClear(m_pOverlayBackBuffer);
    // Released in reverse order of creation; DirectDraw goes last because the surfaces came from
    // it.
    ReleaseAndClear(m_pOverlaySurface);
    ReleaseAndClear(m_pPrimarySurface);
    ReleaseAndClear(m_pDirectDraw);
    m_bInitialized = false;
    return S_OK;
}

DWORD OverlayRenderer::GetOverlayFourCC() const
{
    // Returns 0 whenever the stored format lacks the FourCC flag, which is the case for the
    // primary's format unless that format is itself FourCC.
    return (m_PrimaryFormat.dwFlags & DDPF_FOURCC) ? m_PrimaryFormat.dwFourCC : 0;
}

void OverlayRenderer::WriteConvertedRows(const DWORD* pixels, int width, int height, BYTE* rows, LONG pitch,
                                         DWORD fourCC)
{
    WriteRows(pixels, width, height, rows, pitch, [fourCC](DWORD p0, DWORD p1, BYTE* group) {
        // Chroma is the truncated average over the pair, while luma is taken per pixel, giving
        // 4:2:2 subsampling.
        const BYTE u = static_cast<BYTE>((BlueDifferenceOf(p0) + BlueDifferenceOf(p1)) / 2);
        const BYTE v = static_cast<BYTE>((RedDifferenceOf(p0) + RedDifferenceOf(p1)) / 2);
        StoreGroup(group, u, LumaOf(p0), v, LumaOf(p1), fourCC);
    });
}

void OverlayRenderer::WritePackedRows(const DWORD* pixels, int width, int height, BYTE* rows, LONG pitch, DWORD fourCC)
{
    WriteRows(pixels, width, height, rows, pitch, [fourCC](DWORD p0, DWORD p1, BYTE* group) {
        // U is the averaged blue byte and V the averaged green byte; each luma is that pixel's red
        // byte.
        const BYTE u = static_cast<BYTE>(((p0 & 0xFF) + (p1 & 0xFF)) / 2);
        const BYTE v = static_cast<BYTE>((((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF)) / 2);
        StoreGroup(group, u, static_cast<BYTE>((p0 >> 16) & 0xFF), v, static_cast<BYTE>((p1 >> 16) & 0xFF), fourCC);
    });
}
