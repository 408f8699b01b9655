/*
 * Builds test font files byte by byte. Each setter stores a header field or appends an encoded
 * record and returns *this, so calls can be chained. Glyph and Pair add little-endian records to
 * their own buffers, and Bytes joins the header, glyph records, pairs and image in that order.
 */
#include "FontImage.h"

namespace {

// Writes little-endian, lowest byte first; a negative value keeps its two's complement bits, so -1
// gives four 0xFF bytes.
void Put32(std::vector<unsigned char>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

void Put16(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

} // namespace

FontImage::FontImage() : m_Image(SolidTga(64, 64, 0xFFFFFFFF)) {}

FontImage& FontImage::CodeKind(char kind)
{
    m_Kind = kind;
    return *this;
}

FontImage& FontImage::LineHeight(std::int32_t height)
{
    m_LineHeight = height;
    return *this;
}

FontImage& FontImage::TextureSize(std::int32_t width, std::int32_t height)
{
    m_TextureWidth = width;
    m_TextureHeight = height;
    return *this;
}

FontImage& FontImage::Glyph(std::uint16_t code, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::int32_t advance, std::int32_t xOffset, std::int32_t yOffset)
{
    // The code field is 4 bytes either way: a 16-bit code and 2 zero bytes for kind '1', otherwise
    // one byte and 3 zero bytes. With seven 32-bit values after it, each record is 32 bytes, which
    // Bytes divides by.
    if (m_Kind == '1') {
        Put16(m_Glyphs, code);
        Put16(m_Glyphs, 0);
    } else {
        m_Glyphs.push_back(static_cast<unsigned char>(code));
        m_Glyphs.insert(m_Glyphs.end(), 3, 0);
    }
    for (std::int32_t value : {xOffset, yOffset, x, y, width, height, advance})
        Put32(m_Glyphs, value);
    return *this;
}

// Each pair record is 8 bytes: two 16-bit codes and a 32-bit amount.
FontImage& FontImage::Pair(std::uint16_t first, std::uint16_t second, std::int32_t amount)
{
    Put16(m_Pairs, first);
    Put16(m_Pairs, second);
    Put32(m_Pairs, amount);
    return *this;
}

FontImage& FontImage::Image(std::vector<unsigned char> image)
{
    m_Image = std::move(image);
    return *this;
}

FontImage& FontImage::Counts(std::int32_t glyphs, std::int32_t pairs, std::int32_t imageSize)
{
    m_bCountsSet = true;
    m_GlyphCount = glyphs;
    m_PairCount = pairs;
    m_ImageSize = imageSize;
    return *this;
}

std::vector<unsigned char> FontImage::Bytes() const
{
    // Four magic bytes, the kind character and three 0xCC filler bytes, then six 32-bit header
    // fields.
    std::vector<unsigned char> bytes = {'f', 'n', 't', '0', static_cast<unsigned char>(m_Kind), 0xCC, 0xCC, 0xCC};
    Put32(bytes, m_LineHeight);
    Put32(bytes, m_TextureWidth);
    Put32(bytes, m_TextureHeight);
    // Without Counts the fields come from the content, e.g. 64 glyph bytes give 2 glyphs and 16
    // pair bytes give 2 pairs.
    Put32(bytes, m_bCountsSet ? m_ImageSize : static_cast<std::int32_t>(m_Image.size()));
    Put32(bytes, m_bCountsSet ? m_GlyphCount : static_cast<std::int32_t>(m_Glyphs.size() / 32));
    Put32(bytes, m_bCountsSet ? m_PairCount : static_cast<std::int32_t>(m_Pairs.size() / 8));
    bytes.insert(bytes.end(), m_Glyphs.begin(), m_Glyphs.end());
    bytes.insert(bytes.end(), m_Pairs.begin(), m_Pairs.end());
    bytes.insert(bytes.end(), m_Image.begin(), m_Image.end());
    return bytes;
}

std::vector<unsigned char> FontImage::SolidTga(int width, int height, std::uint32_t argb)
{
    // 18-byte TGA header: image type 2 (uncompressed true colour), width and height little-endian
    // at 12 to 15, 32 bits per pixel, and descriptor 0x28, meaning 8 alpha bits and a top-left
    // origin.
    std::vector<unsigned char> tga(18, 0);
    tga[2] = 2;
    tga[12] = static_cast<unsigned char>(width & 0xFF);
    tga[13] = static_cast<unsigned char>(width >> 8);
    tga[14] = static_cast<unsigned char>(height & 0xFF);
    tga[15] = static_cast<unsigned char>(height >> 8);
    tga[16] = 32;
    tga[17] = 0x28;
    // ARGB written lowest byte first gives the B, G, R, A order of TGA pixels; the default 64x64
    // image is 18 + 16384 bytes.
    for (int i = 0; i < width * height; ++i)
        for (int shift : {0, 8, 16, 24})
            tga.push_back(static_cast<unsigned char>(argb >> shift));
    return tga;
}
