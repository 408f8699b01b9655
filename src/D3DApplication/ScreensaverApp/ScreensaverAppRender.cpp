/*
 * Renders one frame per call and keeps run statistics. The first call captures tuning values and
 * the start tick, and logs video memory use after drawing. DrawFrame clears the target
 * (letterboxed when widescreen or ultrawide), updates the scene and sounds, and draws the tuning
 * editor, the FPS text and faded text through one text batch. Each drawn frame updates the frame
 * count, the last tick and the FPS extremes that LogRunStatistics reads at shutdown. A changed
 * desktop wallpaper stops wallpaper mode.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/DeviceStateManager.h"
#include "TuningTextCanvas.h"

#include "Log.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMebibyte = 1048576.0;

// Only these depth formats have a stencil part, so only they get D3DCLEAR_STENCIL in DrawFrame.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D15S1 || format == D3DFMT_D24FS8;
}

} // namespace

HRESULT CScreensaverApp::Render()
{
    // m_FirstFrameLogged is set at the end of the first call, even when BeginScene failed, so this
    // capture runs exactly once.
    const bool firstFrame = !m_FirstFrameLogged;
    const DWORD frameStart = ReadTick();
    if (firstFrame) {
        m_StatsStartTick = frameStart;
        // The editor shows only when both values exceed 0.5. They are read once, so later changes
        // to them do not toggle it.
        m_EditorVisible =
            *m_Tuning.GetLiveValue("Tuning.EnableDraw") > 0.5f && *m_Tuning.GetLiveValue("EnableControl") > 0.5f;
        m_ShadowShift[0] = *m_Tuning.GetLiveValue("NamesTextShadowShiftX");
        m_ShadowShift[1] = *m_Tuning.GetLiveValue("NamesTextShadowShiftY");
    }

    // When BeginScene fails nothing is drawn or counted, but the first-frame log and the wallpaper
    // check still run.
    const HRESULT scene = m_pd3dDevice->BeginScene();
    if (SUCCEEDED(scene)) {
        DrawFrame();
        m_pd3dDevice->EndScene();
        ++m_FrameCount;
        // Statistics span from the first drawn frame's start to the last one's. For example,
        // frames starting at ticks 1000, 1050 and 1100 give 3 frames, that is 2 intervals over 100
        // ticks.
        m_StatsLastTick = frameStart;
        // Samples of 1 or below are ignored. The first higher sample seeds both the lowest and
        // highest values.
        if (m_fFPS > 1.0f) {
            if (!m_FpsSampled) {
                m_FpsSampled = true;
                m_LowestFps = m_fFPS;
                m_HighestFps = m_fFPS;
            }
            m_LowestFps = std::min(m_LowestFps, m_fFPS);
            m_HighestFps = std::max(m_HighestFps, m_fFPS);
        }
    }

    if (firstFrame) {
        const DeviceStateManager::VideoMemoryAccount& account = DeviceStateManager::Instance().GetVideoMemoryAccount();
        LogPrintf(&g_Log, "Total video memory used: %.1f\n", account.total / kMebibyte);
        LogPrintf(&g_Log, " vertex buffers: %.1f\n", account.vertexBuffers / kMebibyte);
        LogPrintf(&g_Log, " index buffers: %.1f\n", account.indexBuffers / kMebibyte);
        LogPrintf(&g_Log, " created textures: %.1f\n", account.createdTextures / kMebibyte);
        LogPrintf(&g_Log, " loaded textures: %.1f\n", account.loadedTextures / kMebibyte);
        m_FirstFrameLogged = true;
    }

    if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bActive) {
        StopWallpaper();
        ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
    }
    // Returns 0 even when the scene could not begin.
    return 0;
}

void CScreensaverApp::DrawFrame()
{
    const bool letterboxed = m_WidescreenOn || m_UltraWide;
    DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    if (HasStencil(m_d3dpp.AutoDepthStencilFormat))
        clearFlags |= D3DCLEAR_STENCIL;
    m_pd3dDevice->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                             D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    // With letterboxing and a nonzero colour, the whole target is first cleared to 0 and then only
    // the letterbox viewport gets the colour, so the bars stay black.
    if (letterboxed && m_ClearColour != 0) {
        m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColour, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_FullViewport);
    } else {
        m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColour, 1.0f, 0);
    }
    // Alpha is written only by the clears; the rest of the frame leaves destination alpha
    // untouched.
    m_pd3dDevice->SetRenderState(D3DRS_COLORWRITEENABLE,
                                 D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    // This enables the input handlers, which ignore input until it is set.
    m_FirstFrameRendered = true;

    // The scene updates inside the letterbox. Only widescreen restores the full viewport
    // afterwards, so in ultrawide the text below is also confined to the letterbox.
    if (letterboxed)
        m_pd3dDevice->SetViewport(&m_LetterboxViewport);
    Update();
    if (m_WidescreenOn)
        m_pd3dDevice->SetViewport(&m_FullViewport);
    if (m_SoundReady)
        UpdateSounds();

    if (m_EditorVisible && m_TuningEditorAllowed) {
        // The editor text is drawn with no pixel shader bound.
        m_pd3dDevice->SetPixelShader(nullptr);
        TuningTextCanvas canvas(m_TextBatch);
        DrawTuningEditor(canvas);
    }

    // Positions are laid out for 1024x768 and scaled; for example, 1920x1080 gives sx 1.875 and sy
    // 1.40625.
    const float sx = static_cast<float>(m_d3dsdBackBuffer.Width) / 1024.0f;
    const float sy = static_cast<float>(m_d3dsdBackBuffer.Height) / 768.0f;
    if (m_ShowFps) {
        // Each channel is read once, truncated, masked to 0–255 and divided by 255, so 128 gives
        // about 0.502.
        if (!m_LogoColourRead) {
            m_LogoColour[0] =
                static_cast<float>(static_cast<int>(*m_Tuning.GetLiveValue("LogoColorR")) & 0xFF) / 255.0f;
            m_LogoColour[1] =
                static_cast<float>(static_cast<int>(*m_Tuning.GetLiveValue("LogoColorG")) & 0xFF) / 255.0f;
            m_LogoColour[2] =
                static_cast<float>(static_cast<int>(*m_Tuning.GetLiveValue("LogoColorB")) & 0xFF) / 255.0f;
            m_LogoColourRead = true;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "FPS: %4.1f", static_cast<double>(m_fFPS));
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The black shadow sits at (8,8) scaled and the text is moved back by the shadow shift.
        // For example, a shift of (2,2) at 1024x768 puts the text at (6,6) and the shadow at
        // (8,8).
        const float shadowPosition[2] = {8.0f * sx, 8.0f * sy};
        m_TextBatch.AddText(text, shadowPosition, black, m_TextScale);
        const float position[2] = {8.0f * sx - m_ShadowShift[0] * sx, 8.0f * sy - m_ShadowShift[1] * sy};
        m_TextBatch.AddText(text, position, m_LogoColour, m_TextScale);
    }

    TextFader& fader = GetTextFader();
    fader.SetShadowOffset(m_ShadowShift[0] * sx, m_ShadowShift[1] * sy);
    fader.Draw(m_TextBatch);
    // The batch is drawn and then cleared every frame, so texts never pile up across frames.
    m_TextBatch.Draw();
    m_TextBatch.Clear();
}

void CScreensaverApp::DrawTuningEditor(TuningControl::CTextCanvas& canvas)
{
    // Draw settings come from the parameters under the Tuning. prefix; the header is drawn before
    // the parameter tree.
    const TuningControl::CDrawSettings settings = m_Tuning.BuildDrawSettings("Tuning.");
    m_Tuning.DrawHeader(canvas, settings);
    m_Tuning.GetRoot().Draw(canvas, settings, 0, 0, " --------", m_Tuning.GetSelectedRow(), m_Tuning.GetDetails());
}
