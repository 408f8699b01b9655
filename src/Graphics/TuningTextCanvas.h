// The tuning editor's canvas over a text batch: texts go into the CachedText (drawn with it
// later), rectangles are drawn at once with Font::DrawRect on the device-state manager's
// device. It owns neither the batch nor its font.
#pragma once

#include "CachedText.h"
#include "TuningControl/CTextCanvas.h"

class TuningTextCanvas final : public TuningControl::CTextCanvas
{
public:
    explicit TuningTextCanvas(CachedText& text) : m_Text(text) {}

    int AddText(const char* text, const float position[2], const float colour[4], float scale) override;
    int GetLineHeight() const override;
    void DrawRect(int left, int top, int right, int bottom, const float colour[4]) override;

private:
    CachedText& m_Text;
};
