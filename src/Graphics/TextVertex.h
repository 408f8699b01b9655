// The vertex of the screen-space text quads that CachedText and Font draw: a transformed
// position, a colour and one texture coordinate pair. Only the layout; the text classes own
// their buffers.
#pragma once

#include <d3d9.h>

struct TextVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

constexpr DWORD kTextVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(TextVertex) == 28, "text vertices are 28 bytes");
