/*
 * Sends the application's rendered frames to the desktop as a wallpaper. FindWallpaperHost picks
 * the window behind the desktop icons that hosts the output. SetupRenderToDesktop builds the
 * textures, the overlay pixel shader and the RenderToDesktop object. PresentToDesktop copies each
 * finished frame into system memory and hands it to RenderToDesktop. When the shader and both
 * render textures exist, each present first draws the scene texture through the shader into the
 * overlay texture, then points the device back at the scene texture so the next frame is drawn
 * there; ReleaseWallpaperOutput frees what setup made and runs at the start of every setup.
 */
#include "d3dapp/D3DApplication.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"
#include "ManagedTexture.h"
#include "RenderToDesktop.h"
#include "WallpaperPlatform.h"

#include <d3dx9.h>
#include <mmsystem.h>

#include <cstring>
#include <new>
#include <vector>

// Static, so the check is per process rather than per application object: PresentToDesktop skips
// the color key while this is true and clears it after its first present.
bool CD3DApplication::s_bFirstWallpaperFrame = true;

namespace {

// The shell's request to put a worker window behind the desktop icons.
constexpr UINT kShellWorkerMessage = 0x52C;
constexpr WPARAM kShellWorkerRequest = 13;
// Each SendMessageTimeoutA to the shell waits at most this long, so a shell that does not answer
// delays FindWallpaperHost by at most two of these periods.
constexpr UINT kShellMessageTimeout = 1000;
// The worker search gives up after this many milliseconds, looking at the windows again after each
// pause below.
constexpr DWORD kWorkerSearchMilliseconds = 5000;
constexpr DWORD kWorkerSearchPause = 10;
// From this build on the desktop icons live directly in "Progman".
constexpr DWORD kNewDesktopLayoutBuild = 26100;

// Used both as the file name and as the resource name when SetupRenderToDesktop assembles the
// overlay shader.
const char kOverlayShaderName[] = "Overlay.psh";

// A COM reference released when the holder goes.
template <class T> class Held
{
public:
    Held() = default;
    // Copying is deleted so two holders can never release the same reference.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (m_pObject)
            m_pObject->Release();
    }
    // Out hands the slot to a call that fills it; it does not release what is already held, so it
    // is only called on an empty holder, as every use here does.
    T** Out() { return &m_pObject; }
    T* Get() const { return m_pObject; }

private:
    T* m_pObject = nullptr;
};

// The locked frame as rows without a gap: the locked bits themselves when the pitch allows.
const DWORD* ContiguousRows(const D3DLOCKED_RECT& locked, UINT width, UINT height)
{
    // Example: width 1920 gives 7680 bytes per row; a pitch of 7680 returns the locked bits
    // unchanged, while a padded pitch such as 8192 copies the first 7680 bytes of each row into
    // the buffer.
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(DWORD);
    if (static_cast<size_t>(locked.Pitch) == rowBytes)
        return static_cast<const DWORD*>(locked.pBits);
    // The static buffer is shared by every call and reused, so the returned pointer is only good
    // until the next call; PresentToDesktop passes it straight to Render before unlocking.
    static std::vector<DWORD> rows;
    rows.resize(static_cast<size_t>(width) * height);
    for (UINT row = 0; row < height; ++row)
        std::memcpy(rows.data() + static_cast<size_t>(row) * width,
                    static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch, rowBytes);
    return rows.data();
}

} // namespace

// Sends the same worker request as FindWallpaperHost with lParam 1, but through SendMessageA,
// which waits on the shell without a time limit.
void SendProgmanWorkerMessage()
{
    SendMessageA(FindWindowA("Progman", "Program Manager"), kShellWorkerMessage, kShellWorkerRequest, 1);
}

void CD3DApplication::FindWallpaperHost()
{
    WallpaperPlatform& platform = GetWallpaperPlatform();
    DWORD build = 0;
    // When the build can't be read, m_bNewDesktopLayout keeps whatever value it already had.
    if (platform.GetBuildNumber(&build))
        m_bNewDesktopLayout = build >= kNewDesktopLayoutBuild;

    const HWND shell = FindWindowA("Progman", "Program Manager");
    // Without the shell window no host is chosen and m_hWallpaperHost is left as it was.
    if (!shell)
        return;
    DWORD_PTR answer = 0;
    // The request goes out twice, first with lParam 0 and then with 1; the answers are ignored and
    // a timeout does not stop the search.
    SendMessageTimeoutA(shell, kShellWorkerMessage, kShellWorkerRequest, 0, SMTO_NORMAL, kShellMessageTimeout, &answer);
    SendMessageTimeoutA(shell, kShellWorkerMessage, kShellWorkerRequest, 1, SMTO_NORMAL, kShellMessageTimeout, &answer);

    // On the new layout Progman itself hosts the output and the worker search is skipped.
    if (m_bNewDesktopLayout) {
        m_hWallpaperHost = shell;
        return;
    }

    // The worker window that follows the one holding the icon view.
    HWND candidate = nullptr;
    bool found = false;
    // The tick difference is unsigned, so the time limit still holds if the counter wraps during
    // the search.
    const DWORD start = platform.TickCount();
    while (!found && platform.TickCount() - start < kWorkerSearchMilliseconds) {
        // The timer resolution is raised only around each short sleep and restored right after, so
        // the pause stays close to its nominal length without leaving the period changed.
        timeBeginPeriod(m_dwTimerPeriod);
        platform.Sleep(kWorkerSearchPause);
        timeEndPeriod(m_dwTimerPeriod);
        // Passing the previous candidate walks the top-level WorkerW windows in order; once it
        // returns null, the next pass starts again from the first one.
        candidate = FindWindowExA(nullptr, candidate, "WorkerW", nullptr);
        if (!candidate || !FindWindowExA(candidate, nullptr, "SHELLDLL_DefView", nullptr))
            continue;
        // If the icon-holding WorkerW has no WorkerW after it, nothing is found this pass and
        // polling goes on until one appears or time runs out.
        const HWND next = FindWindowExA(nullptr, candidate, "WorkerW", nullptr);
        if (next) {
            candidate = next;
            found = true;
        }
    }
    // Time ran out: whatever the last pass saw is the icon window itself or nothing.
    if (!found)
        return;

    // Windows 8 and later draw into the worker window itself; older systems hide that worker and
    // draw into Progman.
    if (platform.IsWindows8OrLater()) {
        m_hWallpaperHost = candidate;
    } else {
        ShowWindow(candidate, SW_HIDE);
        m_hWallpaperHost = shell;
    }
}

HRESULT CD3DApplication::SetupRenderToDesktop()
{
    const UINT width = m_d3dsdBackBuffer.Width;
    const UINT height = m_d3dsdBackBuffer.Height;
    // Drops the objects of any earlier setup first, so a repeated setup replaces the previous one.
    ReleaseWallpaperOutput();
    // The flag is set before anything is made and cleared on each early failure; objects made
    // before a failure stay in their members until the next ReleaseWallpaperOutput.
    m_bWallpaperOutput = true;

    // Both render textures are single-level X8R8G8B8 render targets in the default pool, sized
    // from the back buffer; each one made takes a reference before it is stored.
    const auto makeRenderTexture = [width, height]() {
        CManagedTexture* texture = new (std::nothrow)
            CManagedTexture(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        if (texture)
            texture->AddRef();
        else
            LogPrintf(&g_Log, "Failed to create render target texture: %s\n", GetDXErrorName(E_OUTOFMEMORY));
        return texture;
    };
    m_pWallpaperRenderTexture = makeRenderTexture();
    if (!m_pWallpaperRenderTexture) {
        m_bWallpaperOutput = false;
        return E_OUTOFMEMORY;
    }

    // The system-memory copy has the same size and format as the render targets, which
    // GetRenderTargetData in PresentToDesktop needs; it is the only texture PresentToDesktop
    // locks.
    const HRESULT result = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                       &m_pWallpaperLockableTexture, nullptr);
    if (FAILED(result)) {
        m_pWallpaperLockableTexture = nullptr;
        m_bWallpaperOutput = false;
        LogPrintf(&g_Log, "Failed to create wallpaper lockable texture: %s\n", GetDXErrorName(result));
        return result;
    }

    m_pOverlayRenderTexture = makeRenderTexture();
    if (!m_pOverlayRenderTexture) {
        m_bWallpaperOutput = false;
        return E_OUTOFMEMORY;
    }

    m_pRenderToDesktop = new RenderToDesktop;
    if (IsCompositionEnabled())
        SetCompositionEnabled(false);
    m_pRenderToDesktop->SetChangeBackgroundColor(true);
    m_pRenderToDesktop->SaveDesktop();

    const HRESULT initResult = m_pRenderToDesktop->InitOverlay(static_cast<int>(width), static_cast<int>(height));
    if (FAILED(initResult)) {
        m_bWallpaperOutput = false;
        LogPrintf(&g_Log, "Failed to initialize RenderToDesktop object: %s\n", GetDXErrorName(initResult));
        return initResult;
    }

    // The shader file beside the working directory wins over the copy in the program.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A failed file attempt's errors buffer is released before the resource attempt, so only the
    // resource's errors can be logged afterwards.
    if (FAILED(D3DXAssembleShaderFromFileA(kOverlayShaderName, nullptr, nullptr, 0, &code, &errors))) {
        ReleaseAndClear(code);
        ReleaseAndClear(errors);
        if (FAILED(D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), kOverlayShaderName, nullptr, nullptr, 0,
                                                   &code, &errors)))
            ReleaseAndClear(code);
    }
    // With no code, or when creation fails, the shader stays null; PresentToDesktop then skips its
    // conversion pass, and shader mode is not enabled below.
    if (code) {
        if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                   &m_pOverlayPixelShader))) {
            m_pOverlayPixelShader = nullptr;
            LogPrintf(&g_Log, "Failed to create pixel shader.\n");
        }
        code->Release();
    } else {
        LogPrintf(&g_Log, "Failed to assemble overlay shader.\n");
        if (errors)
            LogPrintf(&g_Log, "%s\n", D3DXBufferText(errors).c_str());
    }
    ReleaseAndClear(errors);

    if (m_pOverlayPixelShader && m_pRenderToDesktop->HasRenderer())
        m_pRenderToDesktop->EnableShaderMode();
    // result still holds the lockable texture's successful HRESULT; a missing pixel shader is
    // logged but does not fail setup.
    return result;
}

HRESULT CD3DApplication::PresentToDesktop()
{
    // Only the first failure is logged, because the flag is never cleared here; every failure
    // still returns its HRESULT to the caller.
    const auto fail = [this](const char* message, HRESULT code) {
        if (!m_bWallpaperErrorLogged) {
            m_bWallpaperErrorLogged = true;
            LogPrintf(&g_Log, "Wallpaper render error: %s\n", message);
        }
        return code;
    };

    // A lost or resetting device fails here before any surface is touched.
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(result))
        return fail("failed to test cooperative level.", result);
    if (!m_pRenderToDesktop || !m_pRenderToDesktop->IsInitialized())
        return fail("render to desktop is not initialized.", E_FAIL);

    Held<IDirect3DSurface9> systemCopy;
    result = m_pWallpaperLockableTexture ? m_pWallpaperLockableTexture->GetSurfaceLevel(0, systemCopy.Out()) : E_FAIL;
    if (FAILED(result))
        return fail("failed to lock wallpaper lockable texture.", result);

    const UINT width = m_d3dsdBackBuffer.Width;
    const UINT height = m_d3dsdBackBuffer.Height;
    // The pass needs the shader and both render textures; when shader assembly failed in setup the
    // shader is null and the pass is off.
    const bool conversionPass = m_pOverlayPixelShader && m_pOverlayRenderTexture && m_pWallpaperRenderTexture;
    Held<IDirect3DSurface9> depthStencil;
    if (conversionPass) {
        IDirect3DTexture9* overlayTexture = m_pOverlayRenderTexture->GetTexture();
        Held<IDirect3DSurface9> overlayTarget;
        result = overlayTexture ? overlayTexture->GetSurfaceLevel(0, overlayTarget.Out())
                                : m_pOverlayRenderTexture->GetLastResult();
        if (FAILED(result))
            return fail("filed to get overlay render target surface.", result);
        // A device without a depth buffer has none to keep.
        result = m_pd3dDevice->GetDepthStencilSurface(depthStencil.Out());
        // D3DERR_NOTFOUND leaves depthStencil empty, so null is set as the depth buffer both here
        // and when the scene target is restored below.
        if (FAILED(result) && result != D3DERR_NOTFOUND)
            return fail("failed to get depth stencil surface.", result);
        // From here the current render target is the overlay texture, which the readback below
        // copies.
        result = m_pd3dDevice->SetRenderTarget(0, overlayTarget.Get());
        if (SUCCEEDED(result))
            result = m_pd3dDevice->SetDepthStencilSurface(depthStencil.Get());
        if (FAILED(result))
            return fail("failed to set render target or set depth stencil surface.", result);

        DeviceStateManager& states = DeviceStateManager::Instance();
        // States are pushed before the shader draw and popped after it, so the states this draw
        // sets are undone before the next frame's scene.
        states.PushStates();
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->SetPixelShader(m_pOverlayPixelShader);
        // Draws the wallpaper render texture, holding the scene drawn since the last present, over
        // the full width by height target through the overlay shader.
        DXUtil::DrwaRect(m_pd3dDevice, width, height, m_pWallpaperRenderTexture->GetTexture());
        // The scene of the next frame is drawn without the conversion shader, into the texture
        // sampled here.
        m_pd3dDevice->SetPixelShader(nullptr);
        m_pd3dDevice->SetTexture(0, nullptr);
        m_pd3dDevice->EndScene();
        states.PopStates();
    }

    {
        // Without a conversion pass this reads whatever render target the device currently has;
        // with it, the overlay texture just drawn.
        Held<IDirect3DSurface9> renderTarget;
        result = m_pd3dDevice->GetRenderTarget(0, renderTarget.Out());
        if (FAILED(result))
            return fail("failed to get render target.", result);
        // Copies the GPU target into the system-memory surface, which needs both to have the same
        // size and format.
        result = m_pd3dDevice->GetRenderTargetData(renderTarget.Get(), systemCopy.Get());
        if (FAILED(result))
            return fail("failed to get render target data.", result);
    }
    D3DLOCKED_RECT locked = {};
    // A read-only lock, since the pixels only go out to RenderToDesktop.
    result = systemCopy.Get()->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(result))
        return fail("failed to lock rect.", result);
    // Renderer and initialization are checked again before the pixels are read; without a renderer
    // the frame is read back but not shown.
    if (m_pRenderToDesktop->HasRenderer() && m_pRenderToDesktop->IsInitialized())
        m_pRenderToDesktop->Render(ContiguousRows(locked, width, height));
    systemCopy.Get()->UnlockRect();

    // The overlay is shown and the desktop keyed only once a frame is in it.
    if (!m_bColorKeyApplied && !s_bFirstWallpaperFrame) {
        m_pRenderToDesktop->ApplyColorKey();
        m_bColorKeyApplied = true;
    }
    // Example: on the first present in the process the flag is true, so no key is applied; it is
    // cleared here, and the second present applies the key once.
    s_bFirstWallpaperFrame = false;

    // Points the device back at the scene texture, with the saved depth buffer, so the next
    // frame's scene lands where the next conversion pass samples it.
    if (conversionPass) {
        IDirect3DTexture9* sceneTexture = m_pWallpaperRenderTexture->GetTexture();
        Held<IDirect3DSurface9> sceneTarget;
        result = sceneTexture ? sceneTexture->GetSurfaceLevel(0, sceneTarget.Out())
                              : m_pWallpaperRenderTexture->GetLastResult();
        if (FAILED(result))
            return fail("failed to get wallpaper render texture surface.", result);
        result = m_pd3dDevice->SetRenderTarget(0, sceneTarget.Get());
        if (SUCCEEDED(result))
            result = m_pd3dDevice->SetDepthStencilSurface(depthStencil.Get());
        if (FAILED(result))
            return fail("failed to restore render target or depth stencil surface.", result);
    }
    // On success this is the last call's HRESULT: the depth restore when there was a conversion
    // pass, the LockRect otherwise.
    return result;
}

void CD3DApplication::ReleaseWallpaperOutput()
{
    ReleaseAndClear(m_pWallpaperRenderTexture);
    ReleaseAndClear(m_pOverlayRenderTexture);
    ReleaseAndClear(m_pWallpaperLockableTexture);
    ReleaseAndClear(m_pOverlayPixelShader);
    // The RenderToDesktop object is owned here; once it is deleted and cleared, PresentToDesktop
    // fails its initialization check until setup runs again.
    delete m_pRenderToDesktop;
    m_pRenderToDesktop = nullptr;
}
