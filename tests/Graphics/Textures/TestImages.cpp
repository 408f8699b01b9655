/*
 * Builds image files in memory for the texture tests. DDS files are written byte by byte: a
 * 128-byte header, then the levels of solid 4 × 4 blocks or plain texels, largest first. BMP, PNG
 * and JPG files come from a solid texture that D3DX saves. The shared real device is created on
 * first use and is needed by MakeImage. The recording device that wraps it is created with it the
 * first time it is asked for.
 */
#include "TestImages.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes a 32-bit value in the machine's byte order at a fixed offset, for the header fields.
void Put(Bytes& bytes, std::size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

Bytes Header(uint32_t width, uint32_t height, uint32_t levels, bool compressed, const char* fourCC, bool cube)
{
    // The 4-byte magic plus the 124-byte DDS header. Width and height go at 16 and 12, the mip
    // count at 28 and the pixel-format block at 76. Compressed files carry a FourCC at 84,
    // uncompressed ones a 32-bit count and four channel masks from 88.
    Bytes header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    Put(header, 4, 124);
    Put(header, 8, 0x1007 | 0x20000);
    Put(header, 12, height);
    Put(header, 16, width);
    Put(header, 28, levels);
    Put(header, 76, 32);
    if (compressed) {
        Put(header, 80, 0x4);
        std::memcpy(header.data() + 84, fourCC, 4);
    } else {
        Put(header, 80, 0x41);
        Put(header, 88, 32);
        Put(header, 92, 0xFF0000);
        Put(header, 96, 0xFF00);
        Put(header, 100, 0xFF);
        Put(header, 104, 0xFF000000);
    }
    // The capability word gets extra bits when there is more than one level or the file is a cube.
    // A cube also sets the face bits in the second capability word.
    Put(header, 108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    if (cube)
        Put(header, 112, 0xFE00);
    return header;
}

void AppendLevel(Bytes& bytes, DDSKind kind, uint32_t width, uint32_t height, uint32_t colour)
{
    // Uncompressed texels are written low byte first, so 0xFFFF0000 is stored as 00 00 FF FF.
    if (kind == DDSKind::A8R8G8B8) {
        for (uint32_t i = 0; i < width * height; ++i)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<unsigned char>(colour >> (8 * b)));
        return;
    }
    // The block count rounds up to whole 4 × 4 blocks and is at least 1. A 16 × 16 level has 16
    // blocks, and each of the 2 × 2 and 1 × 1 tail levels has one.
    const uint32_t blocks = std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4);
    const uint16_t c = To565(colour);
    for (uint32_t i = 0; i < blocks; ++i) {
        // DXT5 places an 8-byte alpha block before each colour block. Both alpha endpoints are the
        // colour's alpha and all indices are 0, so the whole block has that alpha.
        if (kind == DDSKind::DXT5) {
            const unsigned char alpha = static_cast<unsigned char>(colour >> 24);
            const unsigned char block[8] = {alpha, alpha, 0, 0, 0, 0, 0, 0};
            bytes.insert(bytes.end(), block, block + 8);
        }
        // Both colour endpoints are the same 565 value and every index is 0, so each texel decodes
        // to that colour. A DXT1 block is 8 bytes (half a byte per texel), a DXT5 block 16 (one
        // byte per texel).
        const unsigned char block[8] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8), 0, 0, 0, 0};
        bytes.insert(bytes.end(), block, block + 8);
    }
}

} // namespace

uint16_t To565(uint32_t colour)
{
    const uint32_t r = (colour >> 16) & 0xFF;
    const uint32_t g = (colour >> 8) & 0xFF;
    const uint32_t b = colour & 0xFF;
    // Keeps the top 5, 6 and 5 bits of red, green and blue. For example 0xFF00FF00 gives (255 >>
    // 2) << 5 = 0x07E0.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

Bytes MakeDDS(DDSKind kind, uint32_t width, uint32_t height, uint32_t levels, uint32_t colour, uint32_t lowerColour)
{
    // Level count 0 asks for the full chain. The loop counts halvings of the larger side, so 1024
    // gives 11 levels and 16 × 4 gives 5.
    if (levels == 0) {
        levels = 1;
        for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
            ++levels;
    }
    // The FourCC is only written for compressed kinds. For A8R8G8B8 the header ignores it.
    const char* fourCC = kind == DDSKind::DXT1 ? "DXT1" : "DXT5";
    Bytes bytes = Header(width, height, levels, kind != DDSKind::A8R8G8B8, fourCC, false);
    for (uint32_t level = 0; level < levels; ++level)
        AppendLevel(bytes, kind, std::max(1u, width >> level), std::max(1u, height >> level),
                    level == 0 ? colour : lowerColour);
    return bytes;
}

Bytes MakeCubeDDS(uint32_t edge, const uint32_t colours[6])
{
    Bytes bytes = Header(edge, edge, 1, false, nullptr, true);
    for (int face = 0; face < 6; ++face)
        AppendLevel(bytes, DDSKind::A8R8G8B8, edge, edge, colours[face]);
    return bytes;
}

Bytes MakeImage(D3DXIMAGE_FILEFORMAT format, UINT width, UINT height, uint32_t colour)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTexture(SharedRealDevice().Device(), width, height, 1, 0, D3DFMT_A8R8G8B8,
                                 D3DPOOL_SYSTEMMEM, &texture)))
        return {};
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Each row is filled on its own, through Pitch, because a locked row may be longer than width
    // × 4 bytes.
    for (UINT y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch);
        std::fill(row, row + width, colour);
    }
    texture->UnlockRect(0);
    ID3DXBuffer* buffer = nullptr;
    Bytes bytes;
    // If the save fails, the result is an empty vector, the same as when the texture cannot be
    // created.
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&buffer, format, texture, nullptr))) {
        const auto* data = static_cast<const unsigned char*>(buffer->GetBufferPointer());
        bytes.assign(data, data + buffer->GetBufferSize());
        buffer->Release();
    }
    texture->Release();
    return bytes;
}

RealDevice& SharedRealDevice()
{
    // Created on first use at 128 × 128 and never deleted, so it stays usable until the process
    // ends.
    static RealDevice* device = new RealDevice(128, 128);
    return *device;
}

RecordingDevice& SharedRecordingDevice()
{
    // Wraps the shared real device. The first call to either function creates the real device.
    static RecordingDevice* device = new RecordingDevice(SharedRealDevice().Device());
    return *device;
}
