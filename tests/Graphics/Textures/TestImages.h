// Image files for the texture tests, made in memory: DDS files written here (DXT1 and DXT5
// of solid blocks with full mip chains, A8R8G8B8, an A8R8G8B8 cube) and BMP, PNG and JPG
// files saved by D3DX from a solid texture. Also the shared device the tests draw on.
#pragma once

#include "RealDevice.h"
#include "RecordingDevice.h"

#include <d3dx9.h>

#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

enum class DDSKind
{
    DXT1,
    DXT5,
    A8R8G8B8
};

// levels 0: the full chain down to 1 × 1. Level 0 is filled with colour (A8R8G8B8), every
// lower level with lowerColour.
Bytes MakeDDS(DDSKind kind, uint32_t width, uint32_t height, uint32_t levels, uint32_t colour, uint32_t lowerColour);
inline Bytes MakeDDS(DDSKind kind, uint32_t width, uint32_t height, uint32_t levels, uint32_t colour)
{
    return MakeDDS(kind, width, height, levels, colour, colour);
}
uint16_t To565(uint32_t colour);
// Six faces of one level, face i filled with colours[i].
Bytes MakeCubeDDS(uint32_t edge, const uint32_t colours[6]);
// A solid A8R8G8B8 image saved by D3DX in the file format.
Bytes MakeImage(D3DXIMAGE_FILEFORMAT format, UINT width, UINT height, uint32_t colour);

// One device for the whole program; the recording device wraps it and is bound to the
// device-state manager by the fixtures.
RealDevice& SharedRealDevice();
RecordingDevice& SharedRecordingDevice();
