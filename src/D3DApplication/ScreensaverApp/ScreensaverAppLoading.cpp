/*
 * Draws the loading screen while the scene is built. Each OnLoadingProgress call advances the
 * count by one, redraws, and pumps messages, and a WM_CLOSE there ends the process at once.
 * DrawLoadingScreen turns m_LoadingIndex and m_LoadingTotal into a percentage, and redraws only
 * when the percentage changes and at least 50 ms have passed. The first 100% frame goes into the
 * splash target when that target is valid, and later calls release the logo and return. The
 * colours come from tuning parameters read on the first draw, and the logo is loaded once on the
 * first frame actually drawn.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "RenderToDesktop.h"
#include "RenderToTexture/RenderToTexture.h"
#include "ScreensaverApp/TrayPlatform.h"
#include "d3dapp/FrameworkPlatform.h"

#include "DXErrorName.h"
#include "Log.h"

namespace {

constexpr int kLogoResourceId = 104;

// Clamps to 0 to 255 and rounds, so 0.549 gives 140.
BYTE ColourChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<BYTE>(static_cast<int>(value * 255.0f + 0.5f));
}

// Alpha is always opaque, and index 0 is red.
D3DCOLOR ToArgb(const float colour[3])
{
    return D3DCOLOR_ARGB(255, ColourChannel(colour[0]), ColourChannel(colour[1]), ColourChannel(colour[2]));
}

// A pre-transformed vertex whose fields follow the order of D3DFVF_XYZRHW | D3DFVF_DIFFUSE, the
// FVF set before the bars are drawn.
struct BarVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

void DrawBarQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR colour)
{
    const BarVertex vertices[4] = {{left, top, 0.0f, 1.0f, colour},
                                   {right, top, 0.0f, 1.0f, colour},
                                   {right, bottom, 0.0f, 1.0f, colour},
                                   {left, bottom, 0.0f, 1.0f, colour}};
    // Two triangles, 0-1-2 and 0-2-3, cover the rectangle.
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    const HRESULT result = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16,
                                                          vertices, sizeof(BarVertex));
    if (FAILED(result))
        LogPrintf(&g_Log, "DrawLoadingScreen: DrawIndexedPrimitiveUP FAILED: %s\n", GetDXErrorName(result));
}

} // namespace

void CScreensaverApp::OnLoadingProgress(int, int)
{
    // The step arguments are ignored; each call counts as one step.
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // EndDuringLoading never returns, so a WM_CLOSE is never dispatched.
        if (message.message == WM_CLOSE)
            EndDuringLoading();
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::EndDuringLoading()
{
    LogPrintf(&g_Log, "WM_CLOSE during loading\n");
    // When drawing onto the desktop, the desktop is restored, or the window is hidden and
    // Progman's worker is messaged, and then the tray icon is removed before the process exits.
    if (m_bWallpaperMode && m_bWallpaperOutput) {
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized()) {
            m_pRenderToDesktop->RestoreDesktop();
        } else {
            ShowWindow(m_hWnd, SW_HIDE);
            SendProgmanWorkerMessage();
        }
        GetTrayPlatform().NotifyIcon(NIM_DELETE, &m_TrayIconData);
    }
    // The log is closed explicitly, because ExitProcess runs no destructors.
    g_Log.Close();
    ExitProcess(0);
}

void CScreensaverApp::ReadLoadingColours()
{
    const auto read = [this](const char* name, float defaultValue, float colour[3]) {
        const std::string prefix = std::string("LoadingColors.") + name;
        // Each colour has three parameters, such as "LoadingColors.Help.R", and index 0 holds red.
        colour[2] = *m_Tuning.RegisterParameter(defaultValue, prefix + ".B");
        colour[1] = *m_Tuning.RegisterParameter(defaultValue, prefix + ".G");
        colour[0] = *m_Tuning.RegisterParameter(defaultValue, prefix + ".R");
    };
    read("Help", 0.549f, m_LoadingHelpColour);
    read("ProgressText", 0.431f, m_LoadingTextColour);
    read("ProgressLineBackground", 0.549f, m_LoadingBarBackColour);
    read("ProgressLineForeground", 1.0f, m_LoadingBarColour);
}

double CScreensaverApp::LoadingClockSeconds()
{
    return static_cast<double>(GetFrameworkPlatform().TickCount()) / 1000.0;
}

void CScreensaverApp::LoadLogo()
{
    // Marked first, so a logo that fails to load is not tried again on every frame.
    m_LogoTried = true;
    DeviceStateManager& manager = DeviceStateManager::Instance();
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = nullptr;
    // Tries the file first and falls back to resource 104.
    if (FAILED(manager.CreateTextureFromFile("logo.jpg", &info, &texture)) || !texture) {
        texture = nullptr;
        if (FAILED(manager.CreateTextureFromResource(MAKEINTRESOURCEA(kLogoResourceId), &info, &texture)))
            texture = nullptr;
    }
    if (!texture)
        return;
    m_pLogoTexture = texture;
    const float width = static_cast<float>(m_d3dsdBackBuffer.Width);
    const float height = static_cast<float>(m_d3dsdBackBuffer.Height);
    // Scales the logo by height on landscape screens. On 1366x768, an 800x400 logo gets a scale of
    // 0.711, becomes 568x284, and is centred at left 399, top 242.
    const float scale = m_AspectRatio > 1.0f ? height / 1080.0f : width / 1920.0f;
    const int w = static_cast<int>(static_cast<float>(info.Width) * scale);
    const int h = static_cast<int>(static_cast<float>(info.Height) * scale);
    m_LogoRect.left = static_cast<int>((width - static_cast<float>(w)) * 0.5f);
    m_LogoRect.right = m_LogoRect.left + w;
    m_LogoRect.top = static_cast<int>((height - static_cast<float>(h)) * 0.5f);
    m_LogoRect.bottom = m_LogoRect.top + h;
    // Pushes the logo up so it stays above the limit set in DrawLoadingScreen, which is three
    // quarters of the window height.
    if (static_cast<float>(m_LogoRect.bottom) > m_LogoBottomLimit) {
        m_LogoRect.bottom = static_cast<int>(m_LogoBottomLimit);
        m_LogoRect.top = m_LogoRect.bottom - h;
    }
}

void CScreensaverApp::DrawLoadingScreen(unsigned increment)
{
    if (!m_LoadingColoursRead) {
        ReadLoadingColours();
        m_LoadingColoursRead = true;
        // Set one second back so that the first call passes the 50 ms test.
        m_LoadingLastDrawTime = LoadingClockSeconds() - 1.0;
    }

    const HRESULT state = m_pd3dDevice->TestCooperativeLevel();
    if (state == D3DERR_DEVICENOTRESET) {
        LogPrintf(&g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        // Once the device has been restored, drawing carries on in this call.
        RestoreDeviceObjects();
    } else if (FAILED(state)) {
        LogPrintf(&g_Log, "DrawLoadingScreen FAILED: %s\n", GetDXErrorName(state));
        // On any other device failure the call returns before the count is advanced, so its
        // increment is not added.
        return;
    }

    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    // The layout uses 800x600 units scaled to the window size.
    const float windowHeight = static_cast<float>(window.bottom - window.top);
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;
    const float sy = windowHeight / 600.0f;
    const D3DCOLOR barColour = ToArgb(m_LoadingBarColour);

    m_LoadingIndex += increment;
    // For example, index 37 of 200 gives 18, truncated.
    unsigned percent =
        m_LoadingTotal > 0
            ? static_cast<unsigned>(static_cast<float>(m_LoadingIndex) / static_cast<float>(m_LoadingTotal) * 100.0f)
            : 0;
    // The first call past the total forces 100%. Once 100% has been drawn, later calls only
    // release the logo.
    if (m_LoadingIndex > m_LoadingTotal) {
        if (m_LoadingLastPercent >= 100) {
            if (m_pLogoTexture) {
                m_pLogoTexture->Release();
                m_pLogoTexture = nullptr;
            }
            return;
        }
        percent = 100;
    }

    const double now = LoadingClockSeconds();
    // Redraws when more than 50 ms have passed and the percentage changed, and always at 100%.
    if (!((now - m_LoadingLastDrawTime > 0.05 && percent != m_LoadingLastPercent) || percent == 100))
        return;
    m_LoadingLastDrawTime = now;
    // At 100%, with a valid splash target, the frame is rendered into the target instead of being
    // shown.
    const bool intoSplash = percent == 100 && m_pSplash && m_pSplash->IsValid();
    if (intoSplash)
        m_pSplash->Begin(false);
    m_LoadingLastPercent = percent;

    if (!m_LogoTried) {
        m_LogoBottomLimit = windowHeight / 600.0f * 450.0f;
        LoadLogo();
    }

    // Alpha writes are on for the clear, so the target's alpha is cleared too. They are turned off
    // again for drawing.
    m_pd3dDevice->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                             D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    DWORD clearFlags = D3DCLEAR_TARGET;
    IDirect3DSurface9* depth = nullptr;
    // The depth buffer is cleared only when a depth surface exists, and the reference from
    // GetDepthStencilSurface is released.
    if (SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&depth)) && depth) {
        clearFlags |= D3DCLEAR_ZBUFFER;
        depth->Release();
    }
    m_pd3dDevice->Clear(0, nullptr, clearFlags, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    m_pd3dDevice->SetRenderState(D3DRS_COLORWRITEENABLE,
                                 D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    const HRESULT scene = m_pd3dDevice->BeginScene();
    if (FAILED(scene))
        LogPrintf(&g_Log, "DrawLoadingScreen: BeginScene FAILED: %s\n", GetDXErrorName(scene));

    if (m_pLogoTexture)
        DrawTexturedRectBlended(m_pd3dDevice, m_LogoRect, m_pLogoTexture, 255, false, false, 0xFFFFFFFF);

    m_TextBatch.Clear();
    const std::string text = FormatString(Translate("Loading... %.1i%%").c_str(), static_cast<int>(percent));
    // The text is centred on (400, 470) in the 800x600 layout.
    const float textPosition[2] = {400.0f * sx, 470.0f * sy};
    const float centre[2] = {0.5f, 0.5f};
    const float textColour[4] = {m_LoadingTextColour[0], m_LoadingTextColour[1], m_LoadingTextColour[2], 1.0f};
    m_TextBatch.AddTextInBox(text.c_str(), textPosition, centre, textColour, 1.5f * m_TextScale);

    if (!m_bWallpaperMode)
        DrawKeyHelp(ToArgb(m_LoadingHelpColour), 37, 645, 15);

    DeviceStateManager& manager = DeviceStateManager::Instance();
    // The device states are saved here and restored after the present, so the bar's state changes
    // do not leak into later drawing.
    manager.PushStates();
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    manager.SetRenderState(D3DRS_ZENABLE, FALSE);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const float left = 330.0f * sx;
    const float top = 499.0f * sy;
    // The bar is 0.2% of the back-buffer height, so a 1080-line buffer gives 2.16 pixels.
    const float bottom = top + static_cast<float>(m_d3dsdBackBuffer.Height) * 0.002f;
    DrawBarQuad(m_pd3dDevice, left, top, 470.0f * sx, bottom, ToArgb(m_LoadingBarBackColour));
    // The bar spans 330 to 470 units. At 50% the fill runs from 330 to 400, scaled by sx.
    DrawBarQuad(m_pd3dDevice, left, top, left + static_cast<float>(percent) / 100.0f * 140.0f * sx, bottom, barColour);

    DrawLoadingScreenExtras();
    m_TextBatch.Draw();
    m_pd3dDevice->EndScene();

    // Finishes the frame into the splash target, onto the desktop, or through a normal Present,
    // with secondary monitors copied first in multi-head mode.
    if (intoSplash) {
        m_pSplash->End();
    } else if (m_bWallpaperMode && m_bWallpaperOutput && m_pRenderToDesktop) {
        PresentToDesktop();
    } else {
        if (m_bMultiHead)
            CopyToSecondaryMonitors();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    manager.PopStates();
}

void CScreensaverApp::DrawKeyHelp(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep)
{
    const float factor = GetTextSizeFactor();
    const float sx = static_cast<float>(m_d3dsdBackBuffer.Width) / 1024.0f;
    const float sy = static_cast<float>(m_d3dsdBackBuffer.Height) / 768.0f;
    // Positions are in 1024x768 units of the back buffer, whereas the rest of the loading screen
    // uses the window size.
    const float x0 = static_cast<float>(static_cast<int>(static_cast<float>(x) * sx));
    const float x1 = static_cast<float>(static_cast<int>(20.0f * sx + x0));
    float line = static_cast<float>(static_cast<int>(static_cast<float>(y) * sy));
    const float step = static_cast<float>(static_cast<int>(static_cast<float>(lineStep) * sy + 2.0f * factor));
    // Unpacks the D3DCOLOR's ARGB bytes into red, green, blue and alpha floats.
    const float rgba[4] = {
        static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
        static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
    // The anchor (0, 1) places each text by its bottom-left corner.
    const float bottomLeft[2] = {0.0f, 1.0f};
    for (const KeyBinding& binding : m_KeyBindings) {
        if (!binding.IsListed())
            continue;
        const float keyPosition[2] = {x0, line};
        const float textPosition[2] = {x1, line};
        m_TextBatch.AddTextInBox(binding.GetKeyLabel().c_str(), keyPosition, bottomLeft, rgba, m_TextScale);
        m_TextBatch.AddTextInBox(binding.GetDescription().c_str(), textPosition, bottomLeft, rgba, m_TextScale);
        line += step;
    }
}
