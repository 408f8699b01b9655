/*
 * Clamps each float channel to 0..255 with rounding and shifts the four into ARGB order.
 */
#include "PackColour.h"

namespace {

DWORD Channel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    // 0.5 gives 127.5 + 0.5, stored as 128.
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

} // namespace

D3DCOLOR PackColour(float r, float g, float b, float a)
{
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

D3DCOLOR PackColour(const float colour[4])
{
    return PackColour(colour[0], colour[1], colour[2], colour[3]);
}
