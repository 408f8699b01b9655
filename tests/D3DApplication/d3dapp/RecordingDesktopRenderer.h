// A desktop renderer that puts nothing on the screen: it records what the wallpaper output
// hands it (its size, every frame's pixels, the colour keys) and answers Init as scripted. It
// stands in for the overlay renderer, which Wine's DirectDraw cannot provide (no overlay caps).
#pragma once

#include "DesktopRenderer.h"

#include <vector>

class RecordingDesktopRenderer : public DesktopRenderer
{
public:
    RecordingDesktopRenderer();
    ~RecordingDesktopRenderer() override;

    HRESULT Init(int width, int height) override;
    HRESULT Render(const DWORD* pixels) override;
    HRESULT SetColorKey(DWORD key) override;

    int width = 0;
    int height = 0;
    std::vector<std::vector<DWORD>> frames;
    // Whether each frame was handed over in shader mode.
    std::vector<bool> framesInShaderMode;
    std::vector<DWORD> colorKeys;
};

// The recording renderers made since UseRecordingRenderers, and the Init answer of the next.
struct RecordingRenderers
{
    HRESULT initResult = S_OK;
    int made = 0;
    int alive = 0;
    // The last one made; null once it has been deleted.
    RecordingDesktopRenderer* last = nullptr;
};

// Makes the render-to-desktop objects create recording renderers from now on (until
// UseSystemCalls); returns the record, reset.
RecordingRenderers& UseRecordingRenderers();
