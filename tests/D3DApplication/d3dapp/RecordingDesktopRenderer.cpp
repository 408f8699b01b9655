/*
 * Records what a desktop renderer is handed instead of drawing it. Every instance is tallied in
 * one record for the whole file, which UseRecordingRenderers resets and hands back, so tests read
 * the counts, the last instance and the scripted Init answer from it.
 */
#include "RecordingDesktopRenderer.h"

#include "ScriptedSystem.h"

namespace {

RecordingRenderers g_Renderers;

DesktopRenderer* MakeRecordingRenderer()
{
    return new RecordingDesktopRenderer;
}

} // namespace

RecordingRenderers& UseRecordingRenderers()
{
    // The reset comes before the maker is installed, so the counts start at zero and initResult is
    // back to S_OK.
    g_Renderers = RecordingRenderers();
    UseDesktopRendererMaker(&MakeRecordingRenderer);
    return g_Renderers;
}

RecordingDesktopRenderer::RecordingDesktopRenderer()
{
    ++g_Renderers.made;
    ++g_Renderers.alive;
    g_Renderers.last = this;
}

RecordingDesktopRenderer::~RecordingDesktopRenderer()
{
    --g_Renderers.alive;
    // Only the newest renderer clears last, so deleting an older one keeps the pointer to the
    // newer one.
    if (g_Renderers.last == this)
        g_Renderers.last = nullptr;
}

HRESULT RecordingDesktopRenderer::Init(int frameWidth, int frameHeight)
{
    width = frameWidth;
    height = frameHeight;
    // The size is kept even when the scripted answer fails; only a succeeding answer marks the
    // renderer initialised.
    m_bInitialized = SUCCEEDED(g_Renderers.initResult);
    return g_Renderers.initResult;
}

HRESULT RecordingDesktopRenderer::Render(const DWORD* pixels)
{
    // Copies width times height pixels, so Render must follow an Init with the frame's true size.
    frames.emplace_back(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    framesInShaderMode.push_back(IsShaderMode());
    return S_OK;
}

HRESULT RecordingDesktopRenderer::SetColorKey(DWORD key)
{
    colorKeys.push_back(key);
    return S_OK;
}
