/*
 * Forwards text to the shared CachedText batch and reports its font's line height, which is 0
 * while the batch has no font. Rectangles go straight to Font::DrawRect.
 */
#include "TuningTextCanvas.h"

#include "Font.h"

int TuningTextCanvas::AddText(const char* text, const float position[2], const float colour[4], float scale)
{
    return m_Text.AddText(text, position, colour, scale);
}

int TuningTextCanvas::GetLineHeight() const
{
    const GlyphFont* font = m_Text.GetFont();
    return font ? font->GetLineHeight() : 0;
}

void TuningTextCanvas::DrawRect(int left, int top, int right, int bottom, const float colour[4])
{
    Font::DrawRect(nullptr, left, top, right, bottom, colour[0], colour[1], colour[2], colour[3]);
}
