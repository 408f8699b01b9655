/*
 * Tests for the per-pixel encode and decode of the packed formats in kFormats, and for the texture
 * helpers built on them. The local helpers Shift, Max, Field and ReadPixel read fields out of
 * little-endian byte rows by mask alone. Because of that, each expected value is worked out from
 * the table rather than from the code under test. PixelTextures makes scratch-pool textures on the
 * real device and fills or reads their levels as raw values. This lets copies, image writes,
 * fills, alpha from colour and callback writes be checked bit for bit. UndescribedTexture makes
 * GetLevelDesc fail so the refusal path can be reached.
 */
#include "ForwardingResource.h"
#include "PixelFormatConversion.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every handled format as the tests see it: pixel size and the masks of red, green, blue and
// alpha (the meaningless bits of the X formats count as alpha).
struct FormatCase
{
    const char* name;
    D3DFORMAT format;
    // Size of one pixel in bytes, from 2 to 4; ReadPixel assembles that many bytes.
    unsigned bytes;
    // Masks over the little-endian pixel value; a zero mask means the format has no such field,
    // and the tests skip that channel.
    std::uint32_t red, green, blue, alpha;
};

// For V8U8 and L6V5U5 the red, green and blue masks stand for the U, V and L fields, so channel r
// maps to U, g to V and b to L.
const FormatCase kFormats[] = {
    {"R8G8B8", D3DFMT_R8G8B8, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {"A8R8G8B8", D3DFMT_A8R8G8B8, 4, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
    {"X8R8G8B8", D3DFMT_X8R8G8B8, 4, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
    {"R5G6B5", D3DFMT_R5G6B5, 2, 0xF800, 0x07E0, 0x001F, 0},
    {"X1R5G5B5", D3DFMT_X1R5G5B5, 2, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, 2, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {"A4R4G4B4", D3DFMT_A4R4G4B4, 2, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {"X4R4G4B4", D3DFMT_X4R4G4B4, 2, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {"A8R3G3B2", D3DFMT_A8R3G3B2, 2, 0x00E0, 0x001C, 0x0003, 0xFF00},
    {"V8U8", D3DFMT_V8U8, 2, 0x00FF, 0xFF00, 0, 0},
    {"L6V5U5", D3DFMT_L6V5U5, 2, 0x001F, 0x03E0, 0xFC00, 0},
};

// Counts the zero bits below the mask's lowest set bit, for example 0x07E0 gives 5. A zero mask
// gives 0 instead of looping forever.
unsigned Shift(std::uint32_t mask)
{
    unsigned shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Largest value the field can hold, for example 0x07E0 >> 5 = 63; a zero mask gives 0.
std::uint32_t Max(std::uint32_t mask)
{
    return mask >> Shift(mask);
}

std::uint32_t Field(std::uint32_t value, std::uint32_t mask)
{
    return (value & mask) >> Shift(mask);
}

// Pixel x starts at byte x × bytes, and its bytes are joined low byte first, as the formats are
// stored.
std::uint32_t ReadPixel(const Bytes& row, unsigned bytes, unsigned x)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= std::uint32_t(row[x * bytes + i]) << (8 * i);
    return value;
}

TEST(PixelFormat, EveryFieldValueSurvivesEncodeAndDecode)
{
    for (const FormatCase& f : kFormats) {
        ASSERT_TRUE(IsConvertibleFormat(f.format)) << f.name;
        const std::uint32_t masks[3] = {f.red, f.green, f.blue};
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint32_t mask = masks[channel];
            if (!mask)
                continue;
            // Every value of the field is tried. Pixel 1 of a three-pixel row is written, so the x
            // × bytes offset is checked as well.
            for (std::uint32_t k = 0; k <= Max(mask); ++k) {
                D3DXCOLOR colour(0.0f, 0.0f, 0.0f, 0.0f);
                (&colour.r)[channel] = float(k) / float(Max(mask));
                Bytes row(3 * f.bytes, 0);
                EncodePixel(row.data(), f.format, 1, colour);
                ASSERT_EQ(Field(ReadPixel(row, f.bytes, 1), mask), k) << f.name << " channel " << channel;
                // The decoded colour starts at -1, so a channel the decoder skipped would fail.
                // The exact float equality needs k / max to come back unchanged.
                D3DXCOLOR decoded(-1.0f, -1.0f, -1.0f, -1.0f);
                DecodePixel(row.data(), f.format, 1, &decoded);
                ASSERT_EQ((&decoded.r)[channel], (&colour.r)[channel]) << f.name << " channel " << channel;
            }
        }
    }
}

TEST(PixelFormat, EncodingTruncatesAndClampsToTheField)
{
    for (const FormatCase& f : kFormats) {
        // 1.2 is the field's largest value, anything below 0 (or not a number) is 0, and a
        // value just below 1 truncates.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const D3DXCOLOR colours[] = {{1.2f, -0.5f, nan, 1.0f}, {-3.0f, 7.0f, 0.5f, 1.0f}, {0.999f, 1.0f, 0.0f, 0.0f}};
        for (const D3DXCOLOR& colour : colours) {
            Bytes row(f.bytes, 0);
            EncodePixel(row.data(), f.format, 0, colour);
            const std::uint32_t pixel = ReadPixel(row, f.bytes, 0);
            const std::uint32_t masks[3] = {f.red, f.green, f.blue};
            for (int channel = 0; channel < 3; ++channel) {
                if (!masks[channel])
                    continue;
                const float c = (&colour.r)[channel];
                const std::uint32_t max = Max(masks[channel]);
                const std::uint32_t expected =
                    !(c > 0.0f) ? 0 : c >= 1.0f ? max : std::uint32_t(double(c) * max);
                EXPECT_EQ(Field(pixel, masks[channel]), expected) << f.name << " channel " << channel << " " << c;
            }
        }
    }
    Bytes row(2, 0);
    EncodePixel(row.data(), D3DFMT_R5G6B5, 0, D3DXCOLOR(0.5f, 0.0f, 1.0f, 0.0f));
    // 0.5 × 31 = 15.5, which truncates to 15; blue at 1.0 gives the field's full 31.
    EXPECT_EQ(Field(ReadPixel(row, 2, 0), 0xF800), 15u); // 15.5 truncated
    EXPECT_EQ(Field(ReadPixel(row, 2, 0), 0x001F), 31u);
    Bytes wide(4, 0);
    EncodePixel(wide.data(), D3DFMT_A8R8G8B8, 0, D3DXCOLOR(0.999f, 0.0f, 0.0f, 0.0f));
    // Byte 2 of a little-endian A8R8G8B8 pixel is red: 0.999 × 255 = 254.7, which truncates to
    // 254.
    EXPECT_EQ(wide[2], 254);
}

TEST(PixelFormat, EncodingKeepsAlphaAndNeighbours)
{
    for (const FormatCase& f : kFormats) {
        // A row of three pixels and a guard byte, every bit set; pixel 1 becomes black.
        Bytes row(3 * f.bytes + 1, 0xFF);
        EncodePixel(row.data(), f.format, 1, D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f));
        // The 4-byte case is written out because shifting 1u by 32 is undefined.
        const std::uint32_t all = f.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * f.bytes)) - 1u;
        // Only the colour fields are cleared; alpha and X bits keep their old value.
        EXPECT_EQ(ReadPixel(row, f.bytes, 1), all & ~(f.red | f.green | f.blue)) << f.name;
        EXPECT_EQ(ReadPixel(row, f.bytes, 0), all) << f.name;
        EXPECT_EQ(ReadPixel(row, f.bytes, 2), all) << f.name;
        EXPECT_EQ(row.back(), 0xFF) << f.name;

        // Reading every bit set: 1 where a field exists, alpha 0 where none does.
        D3DXCOLOR colour;
        // Pixel 0 is still all ones. Every format has red and green fields, so those decode to 1.
        // Alpha decodes to 1 wherever the table gives an alpha mask, X formats included.
        DecodePixel(row.data(), f.format, 0, &colour);
        EXPECT_EQ(colour.r, 1.0f) << f.name;
        EXPECT_EQ(colour.g, 1.0f) << f.name;
        EXPECT_EQ(colour.b, f.blue ? 1.0f : 0.0f) << f.name;
        EXPECT_EQ(colour.a, f.alpha ? 1.0f : 0.0f) << f.name;
    }
    // Little-endian 0x8000 is the A1R5G5B5 alpha bit alone.
    const Bytes alphaOnly = {0x00, 0x80};
    D3DXCOLOR colour;
    DecodePixel(alphaOnly.data(), D3DFMT_A1R5G5B5, 0, &colour);
    EXPECT_EQ(colour, D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(PixelFormat, OtherFormatsAreLeftAlone)
{
    Bytes row = {1, 2, 3, 4};
    // Formats outside the table are neither written nor read: the bytes and the colour stay as
    // they were.
    EncodePixel(row.data(), D3DFMT_A2R10G10B10, 0, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4}));
    D3DXCOLOR colour(0.25f, 0.5f, 0.75f, 1.0f);
    DecodePixel(row.data(), D3DFMT_DXT1, 0, &colour);
    EXPECT_EQ(colour, D3DXCOLOR(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_FALSE(IsConvertibleFormat(D3DFMT_A8));
}

// A texture whose description cannot be read: every other call reaches the real texture.
class UndescribedTexture : public ForwardingResource<IDirect3DTexture9>
{
public:
    explicit UndescribedTexture(IDirect3DTexture9* real) : ForwardingResource(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return m_pReal->QueryInterface(riid, object);
    }
    // The counts are not forwarded, so the stack-held wrapper never changes the real texture's
    // count; the test releases the real texture itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override { return m_pReal->SetLOD(lod); }
    DWORD STDMETHODCALLTYPE GetLOD() override { return m_pReal->GetLOD(); }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return m_pReal->GetLevelCount(); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override
    {
        return m_pReal->SetAutoGenFilterType(filter);
    }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return m_pReal->GetAutoGenFilterType(); }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { m_pReal->GenerateMipSubLevels(); }
    // Always fails, so CopyTextureConverted cannot read the source's description.
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        return m_pReal->GetSurfaceLevel(level, surface);
    }
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        return m_pReal->LockRect(level, locked, rect, flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override { return m_pReal->UnlockRect(level); }
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override { return m_pReal->AddDirtyRect(rect); }
};

class PixelTextures : public DeviceTest
{
protected:
    // EXPECT is used because ASSERT cannot return a value here. On failure the result is null, and
    // callers check it.
    IDirect3DTexture9* Scratch(UINT width, UINT height, UINT levels, D3DFORMAT format)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Real()->CreateTexture(width, height, levels, 0, format, D3DPOOL_SCRATCH, &texture, nullptr), D3D_OK)
            << format;
        return texture;
    }

    // Level's pixels as raw values, row by row.
    std::vector<std::uint32_t> Raw(IDirect3DTexture9* texture, UINT level, unsigned bytes)
    {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        std::vector<std::uint32_t> values;
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return values;
        for (UINT y = 0; y < desc.Height; ++y) {
            const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                std::uint32_t value = 0;
                for (unsigned i = 0; i < bytes; ++i)
                    value |= std::uint32_t(row[x * bytes + i]) << (8 * i);
                values.push_back(value);
            }
        }
        texture->UnlockRect(level);
        return values;
    }

    // values must hold Width × Height entries of the level, row by row. The ASSERT ends only this
    // helper.
    void Fill(IDirect3DTexture9* texture, UINT level, unsigned bytes, const std::vector<std::uint32_t>& values)
    {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            BYTE* row = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x)
                for (unsigned i = 0; i < bytes; ++i)
                    row[x * bytes + i] = BYTE(values[y * desc.Width + x] >> (8 * i));
        }
        texture->UnlockRect(level);
    }
};

// Through every format and back: A8R8G8B8 → format → A8R8G8B8 keeps each colour to the
// format's bits and the final destination's alpha bytes.
TEST_F(PixelTextures, CopyThroughEveryFormatKeepsItsBits)
{
    const std::vector<std::uint32_t> source = {0xFF000000, 0xFFFFFFFF, 0x80C08040, 0x00123456,
                                               0xFF7F7F7F, 0xFF808080, 0xFF11AAEE, 0xFFFE0103};
    for (const FormatCase& f : kFormats) {
        IDirect3DTexture9* original = Scratch(4, 2, 1, D3DFMT_A8R8G8B8);
        IDirect3DTexture9* converted = Scratch(4, 2, 1, f.format);
        IDirect3DTexture9* back = Scratch(4, 2, 1, D3DFMT_A8R8G8B8);
        ASSERT_TRUE(original && converted && back) << f.name;
        Fill(original, 0, 4, source);
        // The alpha bytes of the final destination are set to 0x5A beforehand; each expected pixel
        // carries 0x5A whatever the source alpha was.
        Fill(back, 0, 4, std::vector<std::uint32_t>(8, 0x5A000000));

        EXPECT_TRUE(CopyTextureConverted(converted, original)) << f.name;
        EXPECT_TRUE(CopyTextureConverted(back, converted)) << f.name;

        const std::vector<std::uint32_t> result = Raw(back, 0, 4);
        ASSERT_EQ(result.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            // Blue, green and red are in byte order for A8R8G8B8, so channel n is byte n.
            const std::uint32_t masks[3] = {f.blue, f.green, f.red};
            std::uint32_t expected = 0x5A000000;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t mask = masks[channel];
                const std::uint32_t v = (source[i] >> (8 * channel)) & 0xFF;
                // Each 8-bit value is truncated into the field and scaled back. For example,
                // R5G6B5 red 0x80 gives 128 × 31 / 255 = 15, then 15 × 255 / 31 = 123 (0x7B). A
                // format without the field yields 0.
                const std::uint32_t field = mask ? v * Max(mask) / 255 : 0;
                const std::uint32_t restored = mask ? field * 255 / Max(mask) : 0;
                expected |= restored << (8 * channel);
            }
            EXPECT_EQ(result[i], expected) << f.name << " pixel " << i << " from " << std::hex << source[i];
        }
        original->Release();
        converted->Release();
        back->Release();
    }
}

TEST_F(PixelTextures, CopyOfDifferentShapesCopiesTheOverlap)
{
    IDirect3DTexture9* source = Scratch(4, 4, 3, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* smaller = Scratch(2, 2, 2, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* fewerLevels = Scratch(4, 4, 1, D3DFMT_A8R8G8B8);
    Fill(source, 0, 4, std::vector<std::uint32_t>(16, 0xFF336699));
    Fill(source, 1, 4, std::vector<std::uint32_t>(4, 0xFF112233));
    Fill(smaller, 0, 4, std::vector<std::uint32_t>(4, 0));
    Fill(smaller, 1, 4, std::vector<std::uint32_t>(1, 0));
    Fill(fewerLevels, 0, 4, std::vector<std::uint32_t>(16, 0xFF000000));

    // The copy reports false for a size mismatch yet still copies the overlap. Level 0 gets the
    // top-left 2 × 2, and level 1 the top-left 1 × 1. The X8R8G8B8 byte 3 keeps the 0 it was
    // filled with.
    EXPECT_FALSE(CopyTextureConverted(smaller, source));
    EXPECT_EQ(Raw(smaller, 0, 4), std::vector<std::uint32_t>(4, 0x00336699));
    EXPECT_EQ(Raw(smaller, 1, 4), std::vector<std::uint32_t>(1, 0x00112233));

    // Only the single shared level is copied, and false is returned because the source has more
    // levels.
    EXPECT_FALSE(CopyTextureConverted(fewerLevels, source));
    EXPECT_EQ(Raw(fewerLevels, 0, 4), std::vector<std::uint32_t>(16, 0xFF336699));
    source->Release();
    smaller->Release();
    fewerLevels->Release();
}

TEST_F(PixelTextures, CompressedSourceAndUnlockableTargetAreRefused)
{
    IDirect3DTexture9* compressed = Scratch(4, 4, 1, D3DFMT_DXT1);
    IDirect3DTexture9* destination = Scratch(4, 4, 1, D3DFMT_A8R8G8B8);
    Fill(destination, 0, 4, std::vector<std::uint32_t>(16, 0x12345678));
    LogWatch log;
    // Each refused copy leaves the destination's pixels unchanged.
    EXPECT_FALSE(CopyTextureConverted(destination, compressed));
    EXPECT_TRUE(log.Contains("FAILED to read info from DXT texture!\n"));
    EXPECT_EQ(Raw(destination, 0, 4), std::vector<std::uint32_t>(16, 0x12345678));

    // A source whose description cannot be read is refused with the failing call named.
    IDirect3DTexture9* plain = Scratch(4, 4, 1, D3DFMT_A8R8G8B8);
    UndescribedTexture undescribed(plain);
    LogWatch refusal;
    EXPECT_FALSE(CopyTextureConverted(destination, &undescribed));
    // Exactly one message is logged, naming the failing call and its error.
    EXPECT_EQ(refusal.Messages(),
              (std::vector<std::string>{"FAILED to read the source texture's description: GetLevelDesc "
                                        "(D3DERR_INVALIDCALL)"}));
    EXPECT_EQ(Raw(destination, 0, 4), std::vector<std::uint32_t>(16, 0x12345678));
    plain->Release();

    IDirect3DTexture9* renderTarget = nullptr;
    ASSERT_EQ(Real()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &renderTarget,
                                    nullptr),
              D3D_OK);
    // A default-pool render target cannot be locked, so it is refused both as destination and as
    // source.
    EXPECT_FALSE(CopyTextureConverted(renderTarget, destination));
    EXPECT_TRUE(log.Contains("FAILED to lock destination texture!\n"));
    EXPECT_FALSE(CopyTextureConverted(destination, renderTarget));
    EXPECT_TRUE(log.Contains("FAILED to lock source texture!\n"));
    renderTarget->Release();
    compressed->Release();
    destination->Release();
}

TEST_F(PixelTextures, ImageIsWrittenWithAlphaFromItsColour)
{
    // A4R4G4B4: white gives 0xFFFF, grey 7 in every field; level 1 gets the image's top-left
    // 2 × 2 part; a column the image lacks is left as it was.
    IDirect3DTexture9* texture = Scratch(4, 4, 2, D3DFMT_A4R4G4B4);
    Fill(texture, 0, 2, std::vector<std::uint32_t>(16, 0x1234));
    // A ColumnImage is indexed [column][row]: here 3 columns of 4 rows each.
    ColumnImage image(3, std::vector<D3DXVECTOR3>(4, D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
    image[1][1] = D3DXVECTOR3(0.5f, 0.5f, 0.5f);
    image[2][3] = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    WriteTextureImage(texture, image);
    const std::vector<std::uint32_t> level0 = Raw(texture, 0, 2);
    EXPECT_EQ(level0[0], 0xFFFFu);
    EXPECT_EQ(level0[1 * 4 + 1], 0x7777u);
    // Alpha comes from the colour: (1 + 0 + 0) / 3 × 15 = 5, and red 15 gives 0x5F00. Grey 0.5
    // gives 7 in every field, alpha included.
    EXPECT_EQ(level0[3 * 4 + 2], 0x5F00u); // red alone: alpha 0.33333334 × 15, truncated
    EXPECT_EQ(level0[3], 0x1234u);         // column 3 is not in the image
    // Level 1 is 2 × 2 and takes image pixels (0,0), (1,0), (0,1) and (1,1), row by row; the last
    // of these is grey.
    EXPECT_EQ(Raw(texture, 1, 2), (std::vector<std::uint32_t>{0xFFFF, 0xFFFF, 0xFFFF, 0x7777}));

    // A column shorter than the texture: the rows it lacks are left as they were.
    Fill(texture, 0, 2, std::vector<std::uint32_t>(16, 0x1234));
    // 4 columns of 3 rows; column 1 is then cut to a single row.
    ColumnImage shortColumns(4, std::vector<D3DXVECTOR3>(3, D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
    shortColumns[1].resize(1);
    WriteTextureImage(texture, shortColumns);
    const std::vector<std::uint32_t> rows = Raw(texture, 0, 2);
    EXPECT_EQ(rows[2 * 4 + 0], 0xFFFFu);
    EXPECT_EQ(rows[0 * 4 + 1], 0xFFFFu);
    EXPECT_EQ(rows[1 * 4 + 1], 0x1234u); // column 1 holds one row only
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(rows[3 * 4 + x], 0x1234u) << "row 3 is not in the image, column " << x;
    texture->Release();

    // Three-byte pixels are written as three bytes.
    IDirect3DTexture9* packed = Scratch(4, 1, 1, D3DFMT_R8G8B8);
    Fill(packed, 0, 3, std::vector<std::uint32_t>(4, 0xABCDEF));
    ColumnImage row(3, std::vector<D3DXVECTOR3>(1, D3DXVECTOR3(1.0f, 0.5f, 0.0f)));
    WriteTextureImage(packed, row);
    // 1.0 gives 0xFF, 0.5 × 255 = 127.5 gives 0x7F, and 0 gives 0. The fourth pixel is left alone
    // because the image has 3 columns.
    EXPECT_EQ(Raw(packed, 0, 3), (std::vector<std::uint32_t>{0xFF7F00, 0xFF7F00, 0xFF7F00, 0xABCDEF}));
    packed->Release();

    IDirect3DTexture9* other = Scratch(2, 2, 1, D3DFMT_A8);
    Fill(other, 0, 1, std::vector<std::uint32_t>(4, 0x33));
    // A8 cannot be converted, so the texture is left unchanged.
    WriteTextureImage(other, image);
    EXPECT_EQ(Raw(other, 0, 1), std::vector<std::uint32_t>(4, 0x33));
    other->Release();
}

TEST_F(PixelTextures, FillsAndAlphaFromColour)
{
    IDirect3DTexture9* texture = Scratch(2, 2, 2, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* level0 = nullptr;
    texture->GetSurfaceLevel(0, &level0);
    FillSurface(level0, D3DXCOLOR(1.0f, 0.5f, 0.0f, 0.25f));
    // The alpha of 0.25 × 255 = 63.75 gives 0x3F, green 0.5 gives 0x7F, and red is 0xFF.
    EXPECT_EQ(Raw(texture, 0, 4), std::vector<std::uint32_t>(4, 0x3FFF7F00));

    Fill(texture, 0, 4, std::vector<std::uint32_t>(4, 0x00FF8000));
    Fill(texture, 1, 4, std::vector<std::uint32_t>(1, 0x12FFFFFF));
    SetTextureAlphaFromColour(texture);
    // (1 + 128/255 + 0) / 3 × 255 = 127.67, truncated; the colour stays.
    EXPECT_EQ(Raw(texture, 0, 4), std::vector<std::uint32_t>(4, 0x7FFF8000));
    // Every level is done: level 1's white pixel gets alpha 0xFF.
    EXPECT_EQ(Raw(texture, 1, 4), std::vector<std::uint32_t>(1, 0xFFFFFFFF));

    WriteTextureFromCallback(texture, [](D3DXCOLOR* colour, UINT level, UINT x, UINT y) {
        *colour = D3DXCOLOR(level ? 1.0f : 0.0f, x * 0.5f, y * 0.5f, 0.0f);
    });
    // Alpha is derived from the written colour, not from the callback's 0. Green 0.5 alone gives
    // (0.5 / 3) × 255 = 42.5, that is 0x2A. Green and blue together give 85, that is 0x55.
    EXPECT_EQ(Raw(texture, 0, 4), (std::vector<std::uint32_t>{0x00000000, 0x2A007F00, 0x2A00007F, 0x55007F7F}));
    EXPECT_EQ(Raw(texture, 1, 4), (std::vector<std::uint32_t>{0x55FF0000}));
    // An empty callback is passed; the test requires only that the call returns.
    WriteTextureFromCallback(texture, PixelCallback());

    IDirect3DTexture9* xrgb = Scratch(1, 1, 1, D3DFMT_X1R5G5B5);
    IDirect3DSurface9* surface = nullptr;
    xrgb->GetSurfaceLevel(0, &surface);
    FillSurface(surface, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
    // Alpha 1 sets the X bit, so full red is written as 0xFC00.
    EXPECT_EQ(Raw(xrgb, 0, 2), std::vector<std::uint32_t>(1, 0xFC00));
    ColumnImage image(1, std::vector<D3DXVECTOR3>(1, D3DXVECTOR3(0.0f, 0.0f, 1.0f)));
    WriteSurfaceImage(surface, image);
    // Blue 1 gives 0x1F; the 1-bit alpha field gets 1/3, which truncates to 0 and clears the X
    // bit.
    EXPECT_EQ(Raw(xrgb, 0, 2), std::vector<std::uint32_t>(1, 0x001F)); // alpha 1/3 truncates to 0
    surface->Release();
    xrgb->Release();
    level0->Release();
    texture->Release();
}

} // namespace
