// What the tuning editor draws into: texts placed at pixel positions, the line height of their
// font, and filled rectangles drawn at once. The text code of the graphics library implements
// it; the editor never reaches a font, a text batch or a device itself.
#pragma once

namespace TuningControl {

class CTextCanvas
{
public:
    // Adds a text whose top-left is at the position and returns its width in pixels.
    virtual int AddText(const char* text, const float position[2], const float colour[4], float scale) = 0;
    // The font's line height in pixels; 0 without a font.
    virtual int GetLineHeight() const = 0;
    // A filled, alpha-blended rectangle in screen pixels, drawn at once.
    virtual void DrawRect(int left, int top, int right, int bottom, const float colour[4]) = 0;

protected:
    ~CTextCanvas() = default;
};

} // namespace TuningControl
