/*
 * Renders into a single-level texture instead of the back buffer. Init records the device, the
 * back buffer's description and the viewport, creates the texture and picks a depth-stencil
 * surface: the caller's if its size matches, otherwise one from a process-wide cache shared by all
 * instances. Begin swaps the render target, depth surface and viewport for the texture's, keeping
 * the previous ones, and End puts them back, so each Begin needs a matching End. After the device
 * resources are released, GetTexture, GetDepthSurface and Begin recreate what is missing from the
 * last sizes and formats requested.
 */
#include "RenderToTexture.h"

#include "D3DFormatName.h"
#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"
#include "Log.h"
#include "PackColour.h"
#include "ResourceManager.h"

#include <cmath>
#include <vector>

namespace {

const char kSourcePath[] = "src\\Graphics\\RenderToTexture";

// The depth-stencil surfaces shared by all render targets, in creation order; the cache
// holds a reference of its own to each.
std::vector<IDirect3DSurface9*>& DepthBufferCache()
{
    static std::vector<IDirect3DSurface9*> cache;
    return cache;
}

bool FormatHasStencil(D3DFORMAT format)
{
    // Only these depth formats count as carrying stencil, and the result decides whether Begin
    // clears the stencil.
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

} // namespace

// Rounds in the logarithm, not linearly: log(n) × 1/ln 2 is log2 n, plus 0.5 and floored. For
// example, 1300 gives 10.34 and so 1024, 6 gives 2.585 and so 8, and 0 gives 1.
unsigned NearestPowerOfTwo(unsigned n)
{
    if (n == 0)
        return 1;
    const float exponent = std::floor(std::log(static_cast<float>(n)) * 1.442695f + 0.5f);
    // Exponents of 31 and up all give 2^31, keeping the shift below the width of a 32-bit
    // unsigned.
    if (exponent >= 31.0f)
        return 1u << 31;
    return 1u << static_cast<unsigned>(exponent);
}

bool IsPowerOfTwo(unsigned n)
{
    // n & (n - 1) clears the lowest set bit, leaving zero only when n has exactly one bit set.
    // Zero is excluded separately.
    return n != 0 && (n & (n - 1)) == 0;
}

// The clear colour starts as opaque black.
CRenderToTexture::CRenderToTexture() : m_ClearColor(0.0f, 0.0f, 0.0f, 1.0f)
{
}

CRenderToTexture::~CRenderToTexture()
{
    ReleaseSaved();
    ReleaseSurfaces();
    if (m_pDevice)
        m_pDevice->Release();
}

// Logs the source path and the given number, marks the object invalid so Begin and End refuse to
// run, and returns result unchanged.
HRESULT CRenderToTexture::Fail(HRESULT result, unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kSourcePath, line);
    m_bValid = false;
    return result;
}

HRESULT CRenderToTexture::Init(IDirect3DDevice9* device, bool useDepth, unsigned width, unsigned height,
                               D3DFORMAT format, IDirect3DSurface9* externalDepth)
{
    // Every flag is reset first, so an early return leaves the object invalid and carries no depth
    // or caps flags over from an earlier Init.
    m_bValid = false;
    m_bCapsRead = false;
    m_bCapsPow2 = false;
    m_bAllowNonPow2 = false;
    m_bCreatedNonPow2 = false;
    m_bExternalDepth = false;
    m_bDepthHasStencil = false;
    if (!device)
        return D3DERR_INVALIDCALL;

    D3DCAPS9 caps;
    // If the caps cannot be read, m_bCapsRead stays false and CreateTexture makes neither the
    // power-of-two adjustment nor the non-power-of-two attempt.
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        m_bCapsRead = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }

    m_bUseDepth = useDepth;
    ReleaseSaved();
    ReleaseSurfaces();
    // AddRef comes before Release, so passing the same device again never drops its last
    // reference.
    device->AddRef();
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = device;

    // Begin reads the viewport again, but a failure here still ends Init.
    HRESULT result = device->GetViewport(&m_SavedViewport);
    if (FAILED(result))
        return result;

    IDirect3DSurface9* backBuffer = nullptr;
    result = device->GetRenderTarget(0, &backBuffer);
    if (SUCCEEDED(result))
        result = backBuffer->GetDesc(&m_BackBufferDesc);
    // The back buffer is needed only for its description, so the reference is given up at once.
    ReleaseAndClear(backBuffer);
    if (FAILED(result))
        return result;
    // D3DFMT_UNKNOWN means the back buffer's format.
    if (format == D3DFMT_UNKNOWN)
        format = m_BackBufferDesc.Format;

    IDirect3DSurface9* currentDepth = nullptr;
    result = device->GetDepthStencilSurface(&currentDepth);
    if (FAILED(result))
        return result;
    D3DSURFACE_DESC currentDepthDesc = {};
    // A device without a depth-stencil surface makes Init fail above. The current surface's format
    // is the first one tried for a new depth buffer.
    currentDepth->GetDesc(&currentDepthDesc);

    // Zero takes the back buffer's size. For example, 0 × 0 on a 1280 × 720 back buffer asks for
    // 1280 × 720, which CreateTexture rounds to 1024 × 512 on a device that needs powers of two.
    m_nWidth = width ? width : m_BackBufferDesc.Width;
    m_nHeight = height ? height : m_BackBufferDesc.Height;
    m_Format = format;

    result = CreateTexture();
    if (FAILED(result)) {
        currentDepth->Release();
        return result;
    }

    if (useDepth) {
        D3DSURFACE_DESC externalDesc = {};
        if (externalDepth) {
            result = externalDepth->GetDesc(&externalDesc);
            if (FAILED(result)) {
                currentDepth->Release();
                m_bValid = false;
                return result;
            }
        }
        // The caller's surface is used only if it matches the texture's final size, which
        // CreateTexture may have changed.
        if (externalDepth && externalDesc.Width == m_nWidth && externalDesc.Height == m_nHeight) {
            externalDepth->AddRef();
            m_pDepth = externalDepth;
            m_bExternalDepth = true;
            // After a reset the cache offers a surface like the owner's.
            m_LastDepthRequest = {externalDesc.Width, externalDesc.Height, externalDesc.Format};
            LogPrintf(&g_Log, " RenderToTexture: using external depth buffer  %u x %u x %s\n", m_nWidth, m_nHeight,
                      GetD3DFormatName(currentDepthDesc.Format));
        } else {
            // The device's current depth format is tried first, then D16.
            result = GetDepthBuffer(m_nWidth, m_nHeight, currentDepthDesc.Format, &m_pDepth);
            if (FAILED(result))
                result = GetDepthBuffer(m_nWidth, m_nHeight, D3DFMT_D16, &m_pDepth);
            if (FAILED(result)) {
                LogPrintf(&g_Log, "Error in %s, line %u\n", kSourcePath, 333u);
                ReleaseTexture();
                currentDepth->Release();
                return result;
            }
        }
        D3DSURFACE_DESC depthDesc = {};
        m_pDepth->GetDesc(&depthDesc);
        m_bDepthHasStencil = FormatHasStencil(depthDesc.Format);
    }

    currentDepth->Release();
    // The viewport covers the whole texture at its final size, with depth range 0 to 1.
    m_OwnViewport = {0, 0, m_nWidth, m_nHeight, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

void CRenderToTexture::AccountCreatedTexture()
{
    // Each successful creation below calls this once, adding the texture's size to the video
    // memory counted for created textures.
    DeviceStateManager::Instance().AddVideoMemory(DeviceStateManager::VideoMemory::CreatedTextures,
                                                  TextureMemorySize(m_pTexture));
}

HRESULT CRenderToTexture::CreateTexture()
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    ReleaseTexture();

    // The nearest powers come from the requested size before anything changes, and they are also
    // the sizes the check below accepts.
    const unsigned nearestWidth = NearestPowerOfTwo(m_nWidth);
    const unsigned nearestHeight = NearestPowerOfTwo(m_nHeight);
    const bool nonPow2Size = !IsPowerOfTwo(m_nWidth) || !IsPowerOfTwo(m_nHeight);
    const char* formatName = GetD3DFormatName(m_Format);

    bool created = false;
    // Tried only when allowed, when the caps were read, when the device does not demand powers of
    // two and when the size is not already a power of two.
    if (m_bAllowNonPow2 && m_bCapsRead && !m_bCapsPow2 && nonPow2Size) {
        IDirect3DTexture9* texture = nullptr;
        if (SUCCEEDED(m_pDevice->CreateTexture(m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                               D3DPOOL_DEFAULT, &texture, nullptr)) &&
            texture) {
            m_pTexture = texture;
            AccountCreatedTexture();
            m_bCreatedNonPow2 = true;
            LogPrintf(&g_Log, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ",
                      m_nWidth, m_nHeight, formatName);
            created = true;
        }
    }

    if (!created) {
        // A device that needs powers of two gets the nearest ones: 640 × 480 becomes 512 × 512.
        if (m_bCapsRead && m_bCapsPow2 && nonPow2Size) {
            m_nWidth = nearestWidth;
            m_nHeight = nearestHeight;
        }
        LogPrintf(&g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_nWidth, m_nHeight,
                  formatName);
        // D3DXCreateTexture may itself change the size to one the device supports; the level
        // description below shows what was made.
        const HRESULT result = D3DXCreateTexture(m_pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                                 D3DPOOL_DEFAULT, &m_pTexture);
        if (FAILED(result) || !m_pTexture) {
            m_pTexture = nullptr;
            LogPrintf(&g_Log, "error %x - %s\n", static_cast<unsigned>(result), GetDXErrorName(result));
            return Fail(FAILED(result) ? result : E_FAIL, 559);
        }
        AccountCreatedTexture();
    }

    D3DSURFACE_DESC desc = {};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);

    // A size matching neither the request nor the nearest power is discarded, and the texture is
    // made again at the nearest powers. Whatever that second attempt yields is accepted.
    if ((desc.Width != m_nWidth && desc.Width != nearestWidth) ||
        (desc.Height != m_nHeight && desc.Height != nearestHeight)) {
        ReleaseTexture();
        m_nWidth = nearestWidth;
        m_nHeight = nearestHeight;
        LogPrintf(&g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_nWidth, m_nHeight, formatName);
        const HRESULT result = D3DXCreateTexture(m_pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                                 D3DPOOL_DEFAULT, &m_pTexture);
        if (FAILED(result) || !m_pTexture) {
            m_pTexture = nullptr;
            LogPrintf(&g_Log, "error %x\n", static_cast<unsigned>(result));
            return Fail(FAILED(result) ? result : E_FAIL, 583);
        }
        AccountCreatedTexture();
        m_pTexture->GetLevelDesc(0, &desc);
        LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    }

    // The real size replaces the request, so the viewport, the depth buffer and later recreations
    // follow the texture.
    m_nWidth = desc.Width;
    m_nHeight = desc.Height;
    CResourceManager::GetInstance()->AddTexture(FormatString("Render texture %ux%u", m_nWidth, m_nHeight).c_str(),
                                                m_pTexture);
    return S_OK;
}

HRESULT CRenderToTexture::GetDepthBuffer(unsigned width, unsigned height, D3DFORMAT format,
                                         IDirect3DSurface9** surface)
{
    LogPrintf(&g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetD3DFormatName(format));
    // Recorded before the lookup, even if the request fails, so GetDepthSurface and Begin can ask
    // for the same buffer after a release.
    m_LastDepthRequest = {width, height, format};

    std::vector<IDirect3DSurface9*>& cache = DepthBufferCache();
    // Linear search on width, height and format, skipping surfaces whose description cannot be
    // read. A hit adds a reference for the caller, so the cache and each user each hold one.
    for (IDirect3DSurface9* cached : cache) {
        D3DSURFACE_DESC desc;
        if (FAILED(cached->GetDesc(&desc)))
            continue;
        if (desc.Width == width && desc.Height == height && desc.Format == format) {
            cached->AddRef();
            *surface = cached;
            LogPrintf(&g_Log, "found in cache\n");
            return S_OK;
        }
    }

    IDirect3DSurface9* created = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (m_pDevice)
        result = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, &created,
                                                      nullptr);
    if (FAILED(result) || !created) {
        LogPrintf(&g_Log, "error %x\n", static_cast<unsigned>(FAILED(result) ? result : E_FAIL));
        return FAILED(result) ? result : E_FAIL;
    }

    D3DSURFACE_DESC desc = {};
    created->GetDesc(&desc);
    DeviceStateManager::Instance().AddVideoMemory(DeviceStateManager::VideoMemory::CreatedTextures,
                                                  SurfaceMemorySize(desc.Width, desc.Height, desc.Format));
    LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // One reference is kept by the cache, the other goes to the caller.
    created->AddRef();
    cache.push_back(created);
    *surface = created;
    return S_OK;
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    // Remade from the last request after ReleaseDepth; a failed request leaves it null.
    if (!m_pDepth)
        GetDepthBuffer(m_LastDepthRequest.width, m_LastDepthRequest.height, m_LastDepthRequest.format, &m_pDepth);
    return m_pDepth;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Remade on demand after ReleaseTexture; a failure returns null.
    if (!m_pTexture)
        CreateTexture();
    return m_pTexture;
}

HRESULT CRenderToTexture::Begin(bool clear)
{
    if (!m_bValid)
        return Fail(E_FAIL, 368);
    if (!m_pTexture) {
        const HRESULT result = CreateTexture();
        if (FAILED(result))
            return result;
    }

    // Surfaces saved by a Begin without an End are let go before new ones are taken.
    ReleaseSaved();
    HRESULT result = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(result))
        return Fail(result, 379);
    result = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (FAILED(result))
        return Fail(result, 386);
    result = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (FAILED(result)) {
        ReleaseSaved();
        return Fail(result, 393);
    }

    IDirect3DSurface9* level = nullptr;
    result = m_pTexture->GetSurfaceLevel(0, &level);
    // A depth surface lost since Init is replaced by the device's current one when
    // m_bShareCurrentDepth is set, otherwise by a cache buffer matching the last request.
    if (SUCCEEDED(result) && m_bUseDepth && !m_pDepth) {
        if (m_bShareCurrentDepth) {
            m_pDepth = m_pSavedDepth;
            m_pDepth->AddRef();
        } else {
            result = GetDepthBuffer(m_LastDepthRequest.width, m_LastDepthRequest.height, m_LastDepthRequest.format,
                                    &m_pDepth);
        }
    }
    if (SUCCEEDED(result))
        result = m_pDevice->SetRenderTarget(0, level);
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepth : nullptr);
    ReleaseAndClear(level);
    // Any failure from here on puts back the saved target and depth surface before reporting.
    if (FAILED(result)) {
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        ReleaseSaved();
        return Fail(result, 414);
    }

    const HRESULT viewportResult = m_pDevice->SetViewport(&m_OwnViewport);
    if (FAILED(viewportResult)) {
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        m_pDevice->SetViewport(&m_SavedViewport);
        ReleaseSaved();
        return Fail(viewportResult, 427);
    }

    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        // A caller's depth buffer keeps its depth values. The stencil is cleared whenever the
        // depth format has stencil, the caller's included.
        if (m_bUseDepth && !m_bExternalDepth)
            flags |= D3DCLEAR_ZBUFFER;
        if (m_bDepthHasStencil)
            flags |= D3DCLEAR_STENCIL;
        // Clears to m_ClearColor, opaque black unless changed, with depth 1 and stencil 0.
        m_pDevice->Clear(0, nullptr, flags, PackColour(m_ClearColor.r, m_ClearColor.g, m_ClearColor.b, m_ClearColor.a),
                         1.0f, 0);
    }
    // The Clear result is not passed on. What returns is the viewport call's result, a success
    // value here.
    return viewportResult;
}

HRESULT CRenderToTexture::End()
{
    if (!m_bValid)
        return E_FAIL;
    // The saved surfaces are released whether or not restoring them worked. The viewport is
    // restored only if the surfaces were.
    HRESULT result = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    ReleaseSaved();
    if (FAILED(result))
        return Fail(result, 454);
    result = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(result))
        return Fail(result, 464);
    return result;
}

void CRenderToTexture::ReleaseTexture()
{
    ReleaseCreatedTexture(m_pTexture);
}

void CRenderToTexture::ReleaseDepth()
{
    ReleaseAndClear(m_pDepth);
}

void CRenderToTexture::ReleaseSaved()
{
    ReleaseAndClear(m_pSavedTarget);
    ReleaseAndClear(m_pSavedDepth);
}

void CRenderToTexture::ReleaseSurfaces()
{
    ReleaseTexture();
    ReleaseDepth();
}

void CRenderToTexture::ReleaseDeviceResources()
{
    ReleaseSurfaces();
    // Cached depth surfaces are default-pool resources, which a device reset requires to be
    // released. Once the cache is empty, the next GetDepthBuffer makes a new surface.
    EmptyDepthBufferCache();
}

void CRenderToTexture::EmptyDepthBufferCache()
{
    std::vector<IDirect3DSurface9*>& cache = DepthBufferCache();
    // Drops only the cache's reference. Instances still holding a surface keep it until their
    // ReleaseDepth.
    for (IDirect3DSurface9*& surface : cache)
        ReleaseCreatedSurface(surface);
    cache.clear();
}

size_t CRenderToTexture::GetDepthBufferCacheSize()
{
    return DepthBufferCache().size();
}
