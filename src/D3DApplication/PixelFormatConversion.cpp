/*
 * Converts single pixels of a fixed table of uncompressed Direct3D 9 formats to and from D3DXCOLOR
 * floats, each format described by its byte size and a shift and bit count per channel. Surface
 * helpers lock the whole surface, walk rows by the locked pitch and decode, encode or rewrite each
 * pixel; texture helpers repeat that for every mip level. A format outside the table makes each
 * helper do nothing, except that CopySurfaceConverted still writes a known destination from an
 * unknown source as zero channels. Writers that take an image or a callback set alpha to the
 * average of red, green and blue.
 */
#include "PixelFormatConversion.h"

#include "DXErrorName.h"
#include "Log.h"

#include <cstdint>

namespace {

// One field of a pixel; bits 0 means the format has no such field.
struct Field
{
    // shift is the field's lowest bit in the little-endian pixel value; bits is its width, at most
    // 8 in this table.
    unsigned shift;
    unsigned bits;
};

// Alpha also names the bits that carry no meaning in the X formats: they are read and
// written as alpha.
struct FormatLayout
{
    D3DFORMAT format;
    // Bytes per pixel, from 2 to 4; this is also how many bytes are read and written as one value.
    unsigned bytes;
    Field red;
    Field green;
    Field blue;
    Field alpha;
};

// V8U8 maps its low byte to red and its high byte to green, and L6V5U5 maps its fields to red,
// green and blue from the low bits up; all of them are read as unsigned fractions.
const FormatLayout kLayouts[] = {
    {D3DFMT_R8G8B8, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}},
    {D3DFMT_A8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    {D3DFMT_X8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    {D3DFMT_R5G6B5, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}},
    {D3DFMT_X1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_X4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_A8R3G3B2, 2, {5, 3}, {2, 3}, {0, 2}, {8, 8}},
    {D3DFMT_V8U8, 2, {0, 8}, {8, 8}, {0, 0}, {0, 0}},
    {D3DFMT_L6V5U5, 2, {0, 5}, {5, 5}, {10, 6}, {0, 0}},
};

const FormatLayout* FindLayout(D3DFORMAT format)
{
    for (const FormatLayout& layout : kLayouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

uint32_t FieldMax(const Field& field)
{
    // 5 bits give 31 and 8 give 255; 0 bits give 0, but callers return before using it.
    return (1u << field.bits) - 1u;
}

uint32_t ReadBits(const unsigned char* pixel, unsigned bytes)
{
    uint32_t value = 0;
    // Byte i lands at bit 8 × i, so a 3-byte R8G8B8 pixel fills bits 0-23.
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(pixel[i]) << (8 * i);
    return value;
}

void WriteBits(unsigned char* pixel, unsigned bytes, uint32_t value)
{
    // Inverse of ReadBits; bytes beyond the format's size are never touched.
    for (unsigned i = 0; i < bytes; ++i)
        pixel[i] = static_cast<unsigned char>(value >> (8 * i));
}

float ReadField(uint32_t value, const Field& field)
{
    if (field.bits == 0)
        return 0.0f;
    const uint32_t max = FieldMax(field);
    // For R5G6B5 0xF800, red is (0xF800 >> 11) & 31 = 31, so 1.0; green and blue are 0.
    return static_cast<float>((value >> field.shift) & max) / static_cast<float>(max);
}

// component × max truncated, kept within 0 to max (NaN counts as 0).
uint32_t EncodeComponent(float component, uint32_t max)
{
    if (!(component > 0.0f))
        return 0;
    if (component >= 1.0f)
        return max;
    // Truncates rather than rounds: 0.5 with max 31 is 15.5, stored as 15.
    const uint32_t value = static_cast<uint32_t>(component * static_cast<float>(max));
    return value > max ? max : value;
}

void WriteField(uint32_t* value, const Field& field, float component)
{
    if (field.bits == 0)
        return;
    // Clears only the field's bits, so the other channels already in value survive.
    const uint32_t max = FieldMax(field);
    *value = (*value & ~(max << field.shift)) | (EncodeComponent(component, max) << field.shift);
}

unsigned char* PixelAt(void* row, const FormatLayout& layout, unsigned x)
{
    return static_cast<unsigned char*>(row) + static_cast<size_t>(x) * layout.bytes;
}

void DecodeWith(const FormatLayout& layout, const void* row, unsigned x, D3DXCOLOR* colour)
{
    const uint32_t value =
        ReadBits(static_cast<const unsigned char*>(row) + static_cast<size_t>(x) * layout.bytes, layout.bytes);
    colour->r = ReadField(value, layout.red);
    colour->g = ReadField(value, layout.green);
    colour->b = ReadField(value, layout.blue);
    // A missing field decodes as 0, so formats such as R5G6B5 decode with alpha 0.
    colour->a = ReadField(value, layout.alpha);
}

// Red, green and blue always; alpha only when writeAlpha.
void EncodeWith(const FormatLayout& layout, void* row, unsigned x, const D3DXCOLOR& colour, bool writeAlpha)
{
    unsigned char* pixel = PixelAt(row, layout, x);
    // Starts from the stored pixel, so fields that are not written (alpha when writeAlpha is
    // false) keep their bits.
    uint32_t value = ReadBits(pixel, layout.bytes);
    WriteField(&value, layout.red, colour.r);
    WriteField(&value, layout.green, colour.g);
    WriteField(&value, layout.blue, colour.b);
    if (writeAlpha)
        WriteField(&value, layout.alpha, colour.a);
    WriteBits(pixel, layout.bytes, value);
}

float Average(float red, float green, float blue)
{
    // Multiplies by a float near one third; results of 1 or more encode as the field's maximum.
    return (red + green + blue) * 0.33333334f;
}

// Locks the whole surface, runs visit(row, y) for each row below height, unlocks. False when
// the lock fails.
template <class TVisit>
bool ForEachRow(IDirect3DSurface9* surface, UINT height, TVisit visit)
{
    D3DLOCKED_RECT locked;
    // A null rectangle and flags 0 lock the whole surface for reading and writing; UnlockRect's
    // result is ignored.
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return false;
    for (UINT y = 0; y < height; ++y)
        visit(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, y);
    surface->UnlockRect();
    return true;
}

template <class TVisit>
void ForEachTextureLevel(IDirect3DTexture9* texture, TVisit visit)
{
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* surface = nullptr;
        // Levels whose surface cannot be fetched are skipped; each fetched surface is released
        // after its visit.
        if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
            continue;
        visit(surface, static_cast<UINT>(level));
        surface->Release();
    }
}

// Writes colour(x, y, &colour) into every pixel with alpha = the colour's average; pixels
// for which colour returns false keep their value.
template <class TColour>
void WriteAveragedImage(IDirect3DSurface9* surface, TColour colour)
{
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return;
    const FormatLayout* layout = FindLayout(desc.Format);
    if (!layout)
        return;
    ForEachRow(surface, desc.Height, [&](unsigned char* row, UINT y) {
        for (UINT x = 0; x < desc.Width; ++x) {
            // Reset for each pixel, so a colour function that returns true without setting
            // anything writes black with alpha 0.
            D3DXCOLOR value(0.0f, 0.0f, 0.0f, 0.0f);
            if (!colour(x, y, &value))
                continue;
            // The colour's own alpha is discarded here.
            value.a = Average(value.r, value.g, value.b);
            EncodeWith(*layout, row, x, value, true);
        }
    });
}

bool ImageValue(const ColumnImage& image, UINT x, UINT y, D3DXCOLOR* colour)
{
    // Indexed column first, as image[x][y]; columns may differ in length, and out-of-range pixels
    // return false.
    if (x >= image.size() || y >= image[x].size())
        return false;
    const D3DXVECTOR3& value = image[x][y];
    colour->r = value.x;
    colour->g = value.y;
    colour->b = value.z;
    return true;
}

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

} // namespace

bool IsConvertibleFormat(D3DFORMAT format)
{
    return FindLayout(format) != nullptr;
}

void DecodePixel(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR* colour)
{
    // An unknown format leaves colour unchanged, so callers start from a value they have set.
    if (const FormatLayout* layout = FindLayout(format))
        DecodeWith(*layout, row, x, colour);
}

void EncodePixel(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& colour)
{
    // With writeAlpha false, the destination's alpha and X bits keep their old values.
    if (const FormatLayout* layout = FindLayout(format))
        EncodeWith(*layout, row, x, colour, false);
}

bool CopySurfaceConverted(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    D3DSURFACE_DESC destinationDesc;
    D3DSURFACE_DESC sourceDesc;
    if (FAILED(destination->GetDesc(&destinationDesc)) || FAILED(source->GetDesc(&sourceDesc)))
        return false;
    // Only the overlap is copied: a 256 × 256 destination and a 128 × 128 source convert the
    // top-left 128 × 128 region.
    const UINT width = destinationDesc.Width < sourceDesc.Width ? destinationDesc.Width : sourceDesc.Width;
    const UINT height = destinationDesc.Height < sourceDesc.Height ? destinationDesc.Height : sourceDesc.Height;

    D3DLOCKED_RECT destinationLock;
    // The destination is locked first; if the source lock then fails, the destination is unlocked
    // before returning.
    if (FAILED(destination->LockRect(&destinationLock, nullptr, 0))) {
        LogPrintf(&g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    D3DLOCKED_RECT sourceLock;
    if (FAILED(source->LockRect(&sourceLock, nullptr, 0))) {
        LogPrintf(&g_Log, "FAILED to lock source texture!\n");
        destination->UnlockRect();
        return false;
    }

    for (UINT y = 0; y < height; ++y) {
        const unsigned char* sourceRow = static_cast<const unsigned char*>(sourceLock.pBits) +
                                         static_cast<size_t>(y) * sourceLock.Pitch;
        unsigned char* destinationRow =
            static_cast<unsigned char*>(destinationLock.pBits) + static_cast<size_t>(y) * destinationLock.Pitch;
        for (UINT x = 0; x < width; ++x) {
            D3DXCOLOR colour(0.0f, 0.0f, 0.0f, 0.0f);
            DecodePixel(sourceRow, sourceDesc.Format, x, &colour);
            EncodePixel(destinationRow, destinationDesc.Format, x, colour);
        }
    }

    source->UnlockRect();
    destination->UnlockRect();
    // True only when the sizes match, even though the overlap is converted either way.
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

bool CopyTextureConverted(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    D3DSURFACE_DESC sourceDesc;
    const HRESULT described = source->GetLevelDesc(0, &sourceDesc);
    if (FAILED(described)) {
        LogPrintf(&g_Log, "FAILED to read the source texture's description: GetLevelDesc (%s)\n",
                  GetDXErrorName(described));
        return false;
    }
    // Only the level-0 format is checked; DXT sources are refused with a log line instead of being
    // copied as zeros.
    if (IsDxtFormat(sourceDesc.Format)) {
        LogPrintf(&g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // Differing level counts make the result false, but the common levels are still converted.
    bool result = destinationLevels == sourceLevels;
    const DWORD levels = destinationLevels < sourceLevels ? destinationLevels : sourceLevels;
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* destinationSurface = nullptr;
        IDirect3DSurface9* sourceSurface = nullptr;
        // The copy comes before && result so it still runs after an earlier failure; any surfaces
        // that were obtained are released either way.
        if (SUCCEEDED(destination->GetSurfaceLevel(level, &destinationSurface)) &&
            SUCCEEDED(source->GetSurfaceLevel(level, &sourceSurface)))
            result = CopySurfaceConverted(destinationSurface, sourceSurface) && result;
        else
            result = false;
        if (sourceSurface)
            sourceSurface->Release();
        if (destinationSurface)
            destinationSurface->Release();
    }
    return result;
}

void WriteTextureImage(IDirect3DTexture9* texture, const ColumnImage& image)
{
    // A texture with no levels, or whose level-0 format is not in the table, is left untouched.
    if (texture->GetLevelCount() == 0)
        return;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || !FindLayout(desc.Format))
        return;
    // Every level gets the same image addressed by its own x and y, so a smaller level takes the
    // image's top-left part.
    ForEachTextureLevel(texture, [&](IDirect3DSurface9* surface, UINT) { WriteSurfaceImage(surface, image); });
}

void WriteTextureFromCallback(IDirect3DTexture9* texture, const PixelCallback& callback)
{
    // An empty callback or a texture without levels writes nothing.
    if (!callback || texture->GetLevelCount() == 0)
        return;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || !FindLayout(desc.Format))
        return;
    ForEachTextureLevel(texture, [&](IDirect3DSurface9* surface, UINT level) {
        WriteAveragedImage(surface, [&](UINT x, UINT y, D3DXCOLOR* colour) {
            // The callback sees a zeroed colour along with the level, x and y; its alpha is
            // replaced by the average afterwards.
            callback(colour, level, x, y);
            return true;
        });
    });
}

void WriteSurfaceImage(IDirect3DSurface9* surface, const ColumnImage& image)
{
    // Pixels outside the image keep their stored values.
    WriteAveragedImage(surface, [&](UINT x, UINT y, D3DXCOLOR* colour) { return ImageValue(image, x, y, colour); });
}

void FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour)
{
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return;
    const FormatLayout* layout = FindLayout(desc.Format);
    if (!layout)
        return;
    // Every pixel gets the same colour, alpha included.
    ForEachRow(surface, desc.Height, [&](unsigned char* row, UINT) {
        for (UINT x = 0; x < desc.Width; ++x)
            EncodeWith(*layout, row, x, colour, true);
    });
}

void SetSurfaceAlphaFromColour(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return;
    const FormatLayout* layout = FindLayout(desc.Format);
    // Formats without an alpha field, such as R8G8B8 or R5G6B5, are skipped; in X formats the
    // unused bits take the value.
    if (!layout || layout->alpha.bits == 0)
        return;
    ForEachRow(surface, desc.Height, [&](unsigned char* row, UINT) {
        for (UINT x = 0; x < desc.Width; ++x) {
            unsigned char* pixel = PixelAt(row, *layout, x);
            uint32_t value = ReadBits(pixel, layout->bytes);
            // For A8R8G8B8 pure red at 255, the average is about 0.333, and × 255 truncated gives
            // alpha 85.
            const float average = Average(ReadField(value, layout->red), ReadField(value, layout->green),
                                          ReadField(value, layout->blue));
            WriteField(&value, layout->alpha, average);
            WriteBits(pixel, layout->bytes, value);
        }
    });
}

void SetTextureAlphaFromColour(IDirect3DTexture9* texture)
{
    ForEachTextureLevel(texture, [](IDirect3DSurface9* surface, UINT) { SetSurfaceAlphaFromColour(surface); });
}
