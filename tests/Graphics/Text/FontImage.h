// Builds "fnt0" font images for tests: header, glyph records, kerning pairs and a texture
// image (by default a small opaque white TGA, so every glyph draws as a solid box). The
// header's counts follow what was added unless a test overrides them to make a broken file.
#pragma once

#include <cstdint>
#include <vector>

class FontImage
{
public:
    FontImage();

    FontImage& CodeKind(char kind);
    FontImage& LineHeight(std::int32_t height);
    FontImage& TextureSize(std::int32_t width, std::int32_t height);
    // code: one byte, or a UTF-16 code unit with code kind '1'.
    FontImage& Glyph(std::uint16_t code, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::int32_t advance, std::int32_t xOffset = 0, std::int32_t yOffset = 0);
    FontImage& Pair(std::uint16_t first, std::uint16_t second, std::int32_t amount);
    FontImage& Image(std::vector<unsigned char> image);
    // Header fields written instead of the real counts.
    FontImage& Counts(std::int32_t glyphs, std::int32_t pairs, std::int32_t imageSize);

    std::vector<unsigned char> Bytes() const;

    // An uncompressed 32-bit TGA of one colour (ARGB), origin top-left.
    static std::vector<unsigned char> SolidTga(int width, int height, std::uint32_t argb);

private:
    char m_Kind = '0';
    std::int32_t m_LineHeight = 16;
    std::int32_t m_TextureWidth = 64;
    std::int32_t m_TextureHeight = 64;
    std::vector<unsigned char> m_Glyphs;
    std::vector<unsigned char> m_Pairs;
    std::vector<unsigned char> m_Image;
    bool m_bCountsSet = false;
    std::int32_t m_GlyphCount = 0;
    std::int32_t m_PairCount = 0;
    std::int32_t m_ImageSize = 0;
};
