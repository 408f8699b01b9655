// The colour rule of all the engine's drawing (fades, render-target clears, text, debug
// overlays): four floats r, g, b, a in 0..1 packed into a D3DCOLOR. Each channel is 255 at 1
// or more, 0 at 0 or less, else the integer part of c x 255 + 0.5; alpha goes to the top byte,
// then red, green and blue.
#pragma once

#include <d3d9.h>

D3DCOLOR PackColour(const float colour[4]);
D3DCOLOR PackColour(float r, float g, float b, float a);
