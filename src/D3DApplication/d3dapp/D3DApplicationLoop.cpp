/*
 * Drives the application between messages: Run pumps the queue and, when it is empty, runs control
 * checks, monitor power polling, the analytics heartbeat, and then either a frame step with a
 * rate-limited present or an event wait while inactive. StepFrame handles device loss, advances
 * the frame clock, updates and renders, draws the splash or fade overlay, and measures the frame
 * rate. PresentFrame sends output to the desktop in wallpaper mode, or copies the back buffer to
 * the other heads before presenting in multi-head mode. Testing mode replaces the loop with fixed
 * frame counts at a fixed clock step, taking a screenshot after each count.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Timer.h"
#include "GoogleAnalytics4.h"
#include "Log.h"
#include "ManagedTexture.h"
#include "RenderToTexture/RenderToTexture.h"
#include "Screenshot.h"

#include <mmsystem.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace {

// The fade-in is over once the level reaches 254 / 255.
constexpr float kFadeComplete = 254.0f / 255.0f;
// Analytics heartbeat: an event after 5 minutes, a screen view after half an hour of silence.
constexpr float kHeartbeatSeconds = 300.0f;
// A silence longer than this sends a screen view instead of the supportSession event.
constexpr float kScreenViewSeconds = 1800.0f;
// Testing mode: the frame clock advances 1 / 25 s per frame.
constexpr float kTestingFrameStep = 1.0f / CD3DApplication::kTestingFramesPerSecond;
// The frame rate is measured once more than a second has passed.
constexpr DWORD kFpsWindowMilliseconds = 1000;

// Packs an RGBA float array in 0..1 into ARGB, clamping and rounding each channel; 0.5 becomes 128
// (0.5*255+0.5, truncated).
DWORD PackColour(const float colour[4])
{
    const auto channel = [](float c) -> DWORD {
        if (c <= 0.0f)
            return 0;
        if (c >= 1.0f)
            return 255;
        return static_cast<DWORD>(c * 255.0f + 0.5f);
    };
    return D3DCOLOR_ARGB(channel(colour[3]), channel(colour[0]), channel(colour[1]), channel(colour[2]));
}

} // namespace

// Drains and dispatches the whole queue, WM_QUIT included, and reports whether any WM_QUIT was
// seen.
bool CD3DApplication::DispatchWaitingMessages()
{
    MSG message;
    bool quit = false;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            quit = true;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return quit;
}

// Returns the WM_QUIT wParam, or RunTestingMode's result in testing mode.
int CD3DApplication::Run()
{
    if (m_bTestingMode) {
        const int result = RunTestingMode();
        // Testing mode ends without the window's close, which otherwise tells the system that
        // the screensaver ended: left set, the flag would hold back every later wallpaper frame.
        if (!m_bWallpaperMode)
            GetFrameworkPlatform().SetScreensaverRunning(false);
        return result;
    }

    MSG message = {};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    while (message.message != WM_QUIT) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            CheckControlEvents();
            PollMonitorPowerState();
            if (m_pAnalytics)
                SendHeartbeat();

            if (m_bActive && m_bReady) {
                // renderPending is set only by a present in the previous pass, so a frame is
                // rendered after each present and waits for the next slot. A failed step stops
                // rendering and closes the window.
                if (m_Loop.renderPending && FAILED(StepFrame())) {
                    m_bActive = false;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // Rendering and presenting are decoupled: a rendered frame waits for its slot.
                if (IsTimeToRender() && CanPresent()) {
                    PresentFrame();
                    m_Loop.renderPending = true;
                } else {
                    // No slot this pass: a 1 ms sleep, and no new frame is rendered until the next
                    // present.
                    SleepMs(1);
                    m_Loop.renderPending = false;
                }
                if (m_dwMonitorOffTimeout != 0)
                    RunMonitorOffStep();
            } else {
                WaitWhileInactive();
            }

            // The suspend step runs whether or not the application is active.
            if (m_dwSuspendTimeout != 0)
                RunSuspendStep();
        }
        // While the monitor is off, every pass adds a 500 ms sleep, including passes that handled
        // a message.
        if (m_bMonitorOff)
            SleepMs(500);
    }
    return static_cast<int>(message.wParam);
}

// Returns a default IdleWait; WaitWhileInactive uses its count, events and timeout.
CD3DApplication::IdleWait CD3DApplication::GetIdleWait()
{
    return IdleWait();
}

void CD3DApplication::WaitWhileInactive()
{
    const IdleWait wait = GetIdleWait();
    // The count is capped at kMaxIdleWakeEvents, so later events in the array are not waited on.
    const DWORD count = wait.count < kMaxIdleWakeEvents ? wait.count : kMaxIdleWakeEvents;
    // Raising the timer resolution around the wait makes the timeout more precise; each begin is
    // paired with an end.
    timeBeginPeriod(m_dwTimerPeriod);
    const DWORD woken = GetFrameworkPlatform().WaitForMessagesOrEvents(count, wait.events, wait.milliseconds);
    timeEndPeriod(m_dwTimerPeriod);
    // The failure is logged only once, because idleWaitFailed is never cleared here.
    if (woken == WAIT_FAILED) {
        // A wait that fails at once would turn the loop into a spin: sleep instead.
        if (!m_Loop.idleWaitFailed)
            LogPrintf(&g_Log, "MsgWaitForMultipleObjectsEx FAILED: %lu\n", GetLastError());
        m_Loop.idleWaitFailed = true;
        SleepMs(wait.milliseconds);
        return;
    }
    // The wait took the signal of an auto-reset event; the check that reacts to it comes in the
    // next pass, in its turn, and must find it.
    if (woken >= WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count)
        SetEvent(wait.events[woken - WAIT_OBJECT_0]);
}

// Measured on the application timer: a 400 s silence sends the supportSession event, and a 2000 s
// silence sends a screen view. The time is read again after sending.
void CD3DApplication::SendHeartbeat()
{
    const float now = static_cast<float>(m_pAppTimer->GetTime());
    const float silence = now - m_fLastHeartbeat;
    if (silence <= kHeartbeatSeconds)
        return;
    if (silence > kScreenViewSeconds)
        m_pAnalytics->ScreenView(m_strScreenName);
    else
        m_pAnalytics->LogEvent("supportSession");
    m_fLastHeartbeat = static_cast<float>(m_pAppTimer->GetTime());
}

// A millisecond tick read under the raised timer resolution.
DWORD CD3DApplication::ReadTick()
{
    timeBeginPeriod(m_dwTimerPeriod);
    const DWORD now = GetFrameworkPlatform().TickCount();
    timeEndPeriod(m_dwTimerPeriod);
    return now;
}

// Frame limiter: with m_fMaxFrameRate 50 the interval is 0.02 s; an elapsed 0.023 s returns true
// and carries 0.003 s into the next interval.
bool CD3DApplication::IsTimeToRender()
{
    if (!m_Loop.limiterStarted) {
        m_Loop.limiterStart = ReadTick();
        m_Loop.limiterOffset = 0.0f;
        m_Loop.limiterStarted = true;
    }
    const float elapsed =
        static_cast<float>(static_cast<int32_t>(ReadTick() - m_Loop.limiterStart)) * 0.001f + m_Loop.limiterOffset;
    const float interval = 1.0f / m_fMaxFrameRate;
    if (elapsed < interval)
        return false;
    // The remainder carries over, so the long-run rate is exactly the limit.
    m_Loop.limiterStart = ReadTick();
    m_Loop.limiterOffset = std::fmod(elapsed, interval);
    return true;
}

// In wallpaper mode, presents only while the monitor is on and no screensaver runs; if the
// screensaver state cannot be read, it presents.
bool CD3DApplication::CanPresent()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    bool screensaverRunning = false;
    if (!GetFrameworkPlatform().IsScreensaverRunning(&screensaverRunning))
        return true;
    return !screensaverRunning;
}

// Returns S_OK for a lost or not-yet-reset device, so Run keeps going; other failures are returned
// and close the window.
HRESULT CD3DApplication::StepFrame()
{
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (result == D3DERR_DEVICELOST) {
        // The application resumes the clock after its successful reset.
        m_pFrameClock->Pause();
        SleepMs(100);
        return S_OK;
    }
    // The device is restored and this frame is skipped; rendering resumes on a later pass.
    if (result == D3DERR_DEVICENOTRESET) {
        RestoreDeviceObjects();
        return S_OK;
    }
    if (FAILED(result)) {
        LogPrintf(&g_Log, "TestCooperativeLevel FAILED: %s\n", GetDXErrorName(result));
        return result;
    }

    // The clock advances before UpdateFrame, so the update sees this frame's time.
    m_pFrameClock->Update();

    if (m_bFrameMoving || m_bSingleStep) {
        result = UpdateFrame();
        if (FAILED(result))
            return result;
        // A single step is consumed only after a successful update.
        m_bSingleStep = false;
    }

    if (m_bWallpaperMode && m_bWallpaperOutput && m_pRenderToDesktop)
        SetWallpaperRenderTarget();

    result = Render();
    if (FAILED(result))
        return result;

    // The overlay alpha is the remaining fade, so a fade level of 0.25 gives 0.75.
    if (m_fFadeLevel < kFadeComplete) {
        m_FadeColor[3] = 1.0f - m_fFadeLevel;
        if (m_pSplash && m_pSplash->IsValid())
            DrawSplash();
        else
            DrawFadeQuad();
    } else if (m_pSplash) {
        LogPrintf(&g_Log, "Deleting splash screen\n");
        delete m_pSplash;
        m_pSplash = nullptr;
    }

    ++m_Loop.fpsFrames;
    ++m_dwFrameCount;
    // Each window is measured from the last measurement as an unsigned difference of ticks, so
    // the figure stays right however long the player runs and across the tick count's wrap.
    // The first frame only opens the first window: the frames counted in a window are the
    // ones that ended inside it.
    const DWORD now = ReadTick();
    if (!m_Loop.fpsStarted) {
        m_Loop.lastFpsTick = now;
        m_Loop.fpsFrames = 0;
        m_Loop.fpsStarted = true;
    }
    // For example, 61 frames over 1016 ms gives about 60.04 fps, after which the count restarts.
    const DWORD window = now - m_Loop.lastFpsTick;
    if (window > kFpsWindowMilliseconds) {
        m_FpsSample.number += 1;
        m_FpsSample.frames = m_Loop.fpsFrames;
        m_FpsSample.milliseconds = window;
        m_fFPS = FrameRate(m_Loop.fpsFrames, window);
        m_Loop.lastFpsTick = now;
        m_Loop.fpsFrames = 0;
    }

    // Device creation paused the frame clock at 0: scene time starts with the first frame.
    if (m_Loop.firstFrame) {
        m_Loop.firstFrame = false;
        m_pFrameClock->Resume();
        m_pAppTimer->SetTime(0.0f);
    }
    return S_OK;
}

// Frames per second from a millisecond span; StepFrame calls it only with spans over 1000 ms,
// never zero.
float CD3DApplication::FrameRate(uint64_t frames, uint64_t milliseconds)
{
    return static_cast<float>(frames) / (static_cast<float>(milliseconds) * 0.001f);
}

// Points rendering at level 0 of the wallpaper texture and sets the device's current depth surface
// again. With no texture it reports the texture object's last result, or E_POINTER if that object
// is absent. Any failure turns wallpaper output off, so later frames render and present normally.
// The references it obtains are released on every path.
HRESULT CD3DApplication::SetWallpaperRenderTarget()
{
    IDirect3DTexture9* texture = m_pWallpaperRenderTexture ? m_pWallpaperRenderTexture->GetTexture() : nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    HRESULT result = E_POINTER;
    if (texture)
        result = texture->GetSurfaceLevel(0, &target);
    else if (m_pWallpaperRenderTexture)
        result = m_pWallpaperRenderTexture->GetLastResult();
    if (SUCCEEDED(result))
        result = m_pd3dDevice->SetRenderTarget(0, target);
    if (SUCCEEDED(result)) {
        m_pd3dDevice->GetDepthStencilSurface(&depth);
        result = m_pd3dDevice->SetDepthStencilSurface(depth);
    }
    if (FAILED(result)) {
        m_bWallpaperOutput = false;
        LogPrintf(&g_Log, "Failed to set render target: %s\n", GetDXErrorName(result));
    }
    if (target)
        target->Release();
    if (depth)
        depth->Release();
    return result;
}

// Draws the splash over the whole viewport with alpha (1 - fade) * 255, so a fade of 0.5 gives
// 127.
void CD3DApplication::DrawSplash()
{
    D3DVIEWPORT9 viewport = {};
    m_pd3dDevice->GetViewport(&viewport);
    m_pd3dDevice->BeginScene();
    const RECT rect = {static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
                       static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)};
    const BYTE alpha = static_cast<BYTE>((1.0f - m_fFadeLevel) * 255.0f);
    DrawTexturedRectBlended(m_pd3dDevice, rect, m_pSplash->GetTexture(), alpha, false, true, 0xFFFFFFFF);
    m_pd3dDevice->EndScene();
}

// Draws a pre-transformed quad over the back buffer in the fade colour, blended by source alpha
// with untextured diffuse colour. Render states are pushed and popped around it; the viewport is
// set to the full back buffer.
void CD3DApplication::DrawFadeQuad()
{
    struct FadeVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float width = static_cast<float>(m_d3dsdBackBuffer.Width);
    const float height = static_cast<float>(m_d3dsdBackBuffer.Height);
    const D3DCOLOR colour = PackColour(m_FadeColor);
    const FadeVertex quad[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, colour},
        {width, -1.0f, 0.0f, 1.0f, colour},
        {width, height, 0.0f, 1.0f, colour},
        {-1.0f, height, 0.0f, 1.0f, colour},
    };
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};

    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DVIEWPORT9 viewport = {0, 0, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 0.0f, 1.0f};
    m_pd3dDevice->SetViewport(&viewport);
    states.SetRenderState(D3DRS_ZENABLE, FALSE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pd3dDevice->BeginScene();
    m_pd3dDevice->SetTexture(0, nullptr);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DisableStagesOneAndTwo(states);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                         sizeof(FadeVertex));
    m_pd3dDevice->EndScene();
    states.PopStates();
}

// Always returns S_OK. In wallpaper output the device's own Present is skipped.
HRESULT CD3DApplication::PresentFrame()
{
    if (m_bWallpaperMode && m_bWallpaperOutput && m_pRenderToDesktop) {
        PresentToDesktop();
        return S_OK;
    }
    if (m_bMultiHead)
        CopyToSecondaryMonitors();
    timeBeginPeriod(m_dwTimerPeriod);
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_dwTimerPeriod);
    return S_OK;
}

// Crops the source, centred, to the target's aspect ratio. For 1920x1080 onto 1280x1024, w = 1350,
// giving columns 285 to 1635. For 1280x1024 onto 1920x1080, h = 720, giving rows 152 to 872.
RECT CD3DApplication::SecondaryMonitorSourceRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth,
                                                 UINT targetHeight)
{
    const float ws = static_cast<float>(sourceWidth);
    const float hs = static_cast<float>(sourceHeight);
    const float wd = static_cast<float>(targetWidth);
    const float hd = static_cast<float>(targetHeight);
    RECT rect = {0, 0, static_cast<LONG>(sourceWidth), static_cast<LONG>(sourceHeight)};
    const float w = hs / hd * wd;
    if (ws > w) {
        rect.left = static_cast<LONG>((ws - w) * 0.5f);
        rect.right = static_cast<LONG>(static_cast<float>(rect.left) + w);
    } else {
        const float h = ws / wd * hd;
        rect.top = static_cast<LONG>((hs - h) * 0.5f);
        rect.bottom = static_cast<LONG>(static_cast<float>(rect.top) + h);
    }
    return rect;
}

// Stretches the source into the chain's back buffer. The chain is presented here only when stored
// swap chains exist; then Present's result replaces a logged StretchRect failure.
HRESULT CD3DApplication::CopyToHead(IDirect3DSwapChain9* chain, IDirect3DSurface9* source,
                                    const D3DSURFACE_DESC& sourceDesc, D3DTEXTUREFILTERTYPE filter)
{
    IDirect3DSurface9* target = nullptr;
    HRESULT result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
        return result;
    }
    D3DSURFACE_DESC targetDesc = {};
    target->GetDesc(&targetDesc);
    const RECT sourceRect =
        SecondaryMonitorSourceRect(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
    result = m_pd3dDevice->StretchRect(source, &sourceRect, target, nullptr, filter);
    if (FAILED(result))
        LogPrintf(&g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
    target->Release();
    if (m_wNumSwapChains > 0)
        result = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    return result;
}

// Returns the result of the last head handled, or of the first failing call on the main chain.
HRESULT CD3DApplication::CopyToSecondaryMonitors()
{
    IDirect3DSwapChain9* mainChain = nullptr;
    // With stored chains the main chain is index 0; otherwise it is the head of the current
    // adapter.
    HRESULT result = m_pd3dDevice->GetSwapChain(m_wNumSwapChains > 0 ? 0 : m_dwCurrentAdapter, &mainChain);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return result;
    }
    IDirect3DSurface9* source = nullptr;
    result = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        mainChain->Release();
        return result;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetDesc(&sourceDesc);
    // Linear filtering is used when StretchRect supports linear minification or magnification,
    // else point filtering.
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                      : D3DTEXF_POINT;

    if (m_wNumSwapChains > 0) {
        // The windowed fall-back: one stored chain per other adapter, in adapter order.
        WORD next = 0;
        const UINT adapters = m_pD3D->GetAdapterCount();
        for (UINT ordinal = 0; ordinal < adapters && next < m_wNumSwapChains; ++ordinal) {
            if (ordinal == m_dwCurrentAdapter)
                continue;
            result = CopyToHead(m_pSwapChains[next++], source, sourceDesc, filter);
        }
    } else {
        // Device-group heads other than the current one; a head whose chain cannot be fetched is
        // logged and skipped.
        for (UINT head = 0; head < m_d3dCaps.NumberOfAdaptersInGroup; ++head) {
            if (head == m_dwCurrentAdapter)
                continue;
            IDirect3DSwapChain9* chain = nullptr;
            result = m_pd3dDevice->GetSwapChain(head, &chain);
            if (FAILED(result)) {
                LogPrintf(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
                continue;
            }
            result = CopyToHead(chain, source, sourceDesc, filter);
            chain->Release();
        }
    }
    source->Release();
    mainChain->Release();
    return result;
}

// Returns 0 after all shots, 1 on WM_QUIT, or kTestingModeFailureExitCode when a frame or
// screenshot fails; every path releases the held frame copy.
int CD3DApplication::RunTestingMode()
{
    m_pFrameClock->SetSpeed(kTestingFrameStep);
    for (int shot = 1; shot <= m_nTestShots; ++shot) {
        // The first shot waits the lead time and later ones the interval; a 10 s lead gives 250
        // frames at 25 frames per second.
        const long long frames = (shot == 1 ? m_nTestLeadSeconds : m_nTestIntervalSeconds) * kTestingFramesPerSecond;
        // The last frame before the shot, copied before its present: the shot saves it when the
        // driver reads the front buffer back all black (Wine's on Mesa's llvmpipe does).
        IDirect3DSurface9* renderedFrame = nullptr;
        for (long long frame = 0; frame < frames; ++frame) {
            if (DispatchWaitingMessages()) {
                ReleaseAndClear(renderedFrame);
                return 1;
            }
            const HRESULT result = StepFrame();
            if (FAILED(result)) {
                LogPrintf(&g_Log, "Testing mode: frame FAILED: %s\n", GetDXErrorName(result));
                ReleaseAndClear(renderedFrame);
                ReleaseDisplayDevice();
                return kTestingModeFailureExitCode;
            }
            // The copy is made only in single-head mode, so multi-head shots pass a null rendered
            // frame.
            if (frame == frames - 1 && !m_bMultiHead) {
                const HRESULT copied = CopyBackBufferToSystemMemory(m_pd3dDevice, &renderedFrame);
                if (FAILED(copied))
                    LogPrintf(&g_Log, "Testing mode: copying the frame FAILED: %s\n", GetDXErrorName(copied));
            }
            PresentFrame();
        }
        // Some OpenGL-based drivers (Wine's on Mesa among them) read black on a device's first
        // front-buffer read and set it right at the next present; one read before the presents
        // that precede the first shot keeps that shot from coming out black. On Windows it is
        // one copy thrown away.
        if (shot == 1)
            PrimeFrontBufferReads(m_Adapters[m_dwCurrentAdapter].nOrdinal, m_bMultiHead, m_pd3dDevice);
        PresentFrame();
        PresentFrame();

        char file[MAX_PATH];
        // Named after the application with a two-digit shot number, so shot 3 becomes name03.jpg.
        std::snprintf(file, sizeof(file), "%s%.2i.jpg", GetAppName().c_str(), shot);
        try {
            Screenshot(m_Adapters[m_dwCurrentAdapter].nOrdinal, m_bMultiHead, m_pd3dDevice, nullptr, file,
                       renderedFrame);
        } catch (const std::exception& error) {
            LogPrintf(&g_Log, "Testing mode: screenshot FAILED: %s\n", error.what());
            ReleaseAndClear(renderedFrame);
            ReleaseDisplayDevice();
            return kTestingModeFailureExitCode;
        }
        ReleaseAndClear(renderedFrame);
    }
    ReleaseDisplayDevice();
    return 0;
}
