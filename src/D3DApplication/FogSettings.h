// Fixed-function fog settings and their transfer to the device through the device-state
// manager. A plain value: it holds no device and opens no save level.
#pragma once

#include <d3d9.h>

struct FogSettings
{
    D3DCOLOR colour = 0;
    D3DFOGMODE mode = D3DFOG_NONE;
    BOOL rangeFog = FALSE;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;

    // Vertex fog: on unless the mode is none; start and end in linear mode, else the density.
    // Range fog is switched on when set and never switched off here.
    void Apply() const;
    // Table (pixel) fog, always on, with the same start, end and density rule; no range fog.
    void ApplyTable() const;
};
