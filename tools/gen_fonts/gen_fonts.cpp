// gen_fonts: renders the programs' bitmap fonts from a TrueType font with FreeType.
//   NEWFONT.FNT  "fnt0" glyph font, Western: codes 0x20-0x7E and 0xC0-0xFF of code page 1252
//   RUSFONT.FNT  "fnt0" glyph font, the same layout with the Cyrillic letters of code page 1251
//                at 0xC0-0xFF
//   TextFont.fnt BMFont text description with its page TextFont.tga (codes 0x20-0x7E and
//                0xA0-0xFF of code page 1252)
// Usage: gen_fonts FONT.ttf OUTPUT_DIR
// Every glyph is white with its coverage in alpha, on 32-bit TGA pages with the origin at the
// top left. Kerning pairs come from the font's kerning table at the rendered size.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Glyph
{
    unsigned code = 0; // 8-bit code in the target code page
    std::uint32_t unicode = 0;
    FT_UInt index = 0; // glyph index in the face
    int left = 0;      // ink left edge relative to the pen
    int top = 0;       // ink top edge above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<std::uint8_t> coverage; // width x rows
};

struct KerningPair
{
    const Glyph* first;
    const Glyph* second;
    int amount;
};

class Page
{
public:
    Page(int width, int height) : m_nWidth(width), m_nHeight(height), m_Alpha(std::size_t(width) * height, 0) {}

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    // Copies a glyph's coverage with its top-left at (x, y); pixels outside the box are dropped.
    void Blit(const Glyph& glyph, int x, int y, int boxLeft, int boxTop, int boxRight, int boxBottom)
    {
        for (int row = 0; row < glyph.rows; ++row)
            for (int column = 0; column < glyph.width; ++column) {
                const int px = x + column;
                const int py = y + row;
                if (px < boxLeft || px >= boxRight || py < boxTop || py >= boxBottom)
                    continue;
                m_Alpha[std::size_t(py) * m_nWidth + px] = glyph.coverage[std::size_t(row) * glyph.width + column];
            }
    }

    // Uncompressed 32-bit TGA, origin top-left, BGRA: white with the coverage in alpha.
    std::vector<std::uint8_t> ToTga() const
    {
        std::vector<std::uint8_t> bytes(18, 0);
        bytes[2] = 2; // uncompressed true colour
        bytes[12] = std::uint8_t(m_nWidth & 0xFF);
        bytes[13] = std::uint8_t(m_nWidth >> 8);
        bytes[14] = std::uint8_t(m_nHeight & 0xFF);
        bytes[15] = std::uint8_t(m_nHeight >> 8);
        bytes[16] = 32;
        bytes[17] = 0x28; // 8 alpha bits, top-left origin
        bytes.reserve(18 + m_Alpha.size() * 4);
        for (std::uint8_t alpha : m_Alpha) {
            bytes.push_back(255);
            bytes.push_back(255);
            bytes.push_back(255);
            bytes.push_back(alpha);
        }
        return bytes;
    }

private:
    int m_nWidth;
    int m_nHeight;
    std::vector<std::uint8_t> m_Alpha;
};

// Places rectangles row by row with one free pixel around each.
class Packer
{
public:
    explicit Packer(const Page& page) : m_nWidth(page.Width()), m_nHeight(page.Height()) {}

    bool Place(int width, int height, int* x, int* y)
    {
        if (m_nX + width + 1 > m_nWidth) {
            m_nX = 1;
            m_nY += m_nRowHeight + 1;
            m_nRowHeight = 0;
        }
        if (m_nX + width + 1 > m_nWidth || m_nY + height + 1 > m_nHeight)
            return false;
        *x = m_nX;
        *y = m_nY;
        m_nX += width + 1;
        m_nRowHeight = std::max(m_nRowHeight, height);
        return true;
    }

private:
    int m_nWidth;
    int m_nHeight;
    int m_nX = 1;
    int m_nY = 1;
    int m_nRowHeight = 0;
};

void PutInt32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(bits >> (8 * i)));
}

void PutUint16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value & 0xFF));
    out.push_back(std::uint8_t((value >> 8) & 0xFF));
}

bool WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "gen_fonts: writing %s failed\n", path.c_str());
        return false;
    }
    return true;
}

// Code page 1252: 0x80-0x9F are the only codes that differ from Latin-1.
std::uint32_t Western(unsigned code)
{
    static const std::uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    return code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : code;
}

// Code page 1251 for the codes the Cyrillic font holds: ASCII, and А-я at 0xC0-0xFF.
std::uint32_t Cyrillic(unsigned code)
{
    return code >= 0xC0 ? 0x0410 + (code - 0xC0) : code;
}

bool Render(FT_Face face, unsigned code, std::uint32_t unicode, Glyph* glyph)
{
    glyph->code = code;
    glyph->unicode = unicode;
    glyph->index = FT_Get_Char_Index(face, unicode);
    if (glyph->index == 0 || FT_Load_Glyph(face, glyph->index, FT_LOAD_RENDER) != 0) {
        std::fprintf(stderr, "gen_fonts: the font has no glyph for U+%04X\n", unsigned(unicode));
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0) {
        std::fprintf(stderr, "gen_fonts: U+%04X did not render to grey levels\n", unsigned(unicode));
        return false;
    }
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = int(bitmap.width);
    glyph->rows = int(bitmap.rows);
    glyph->advance = int((slot->advance.x + 32) >> 6);
    glyph->coverage.assign(std::size_t(glyph->width) * glyph->rows, 0);
    for (int row = 0; row < glyph->rows; ++row)
        for (int column = 0; column < glyph->width; ++column)
            glyph->coverage[std::size_t(row) * glyph->width + column] = bitmap.buffer[row * bitmap.pitch + column];
    return true;
}

bool RenderSet(FT_Face face, const std::vector<unsigned>& codes, std::uint32_t (*toUnicode)(unsigned),
               std::vector<Glyph>* glyphs)
{
    glyphs->clear();
    for (unsigned code : codes) {
        Glyph glyph;
        if (!Render(face, code, toUnicode(code), &glyph))
            return false;
        glyphs->push_back(std::move(glyph));
    }
    return true;
}

std::vector<KerningPair> Kerning(FT_Face face, const std::vector<Glyph>& glyphs)
{
    std::vector<KerningPair> pairs;
    if (!FT_HAS_KERNING(face))
        return pairs;
    for (const Glyph& first : glyphs)
        for (const Glyph& second : glyphs) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, first.index, second.index, FT_KERNING_DEFAULT, &delta) != 0)
                continue;
            const int amount = int((delta.x + 32) >> 6);
            if (amount != 0)
                pairs.push_back({&first, &second, amount});
        }
    return pairs;
}

std::vector<unsigned> CodeRange(unsigned first, unsigned last, std::vector<unsigned> codes = {})
{
    for (unsigned code = first; code <= last; ++code)
        codes.push_back(code);
    return codes;
}

// The largest pixel size whose ascender and descender fit the line height.
bool SizeForLine(FT_Face face, int lineHeight, int* ascender, int* descender)
{
    for (int size = lineHeight; size > 4; --size) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0)
            return false;
        const int up = int((face->size->metrics.ascender + 63) >> 6);
        const int down = int((-face->size->metrics.descender + 63) >> 6);
        if (up + down <= lineHeight) {
            *ascender = up;
            *descender = down;
            return true;
        }
    }
    return false;
}

// "fnt0": 32-byte header, 32-byte glyph records, 8-byte kerning pairs, then the TGA page.
// Every glyph is a cell of the full line height with its pen at the cell's left edge; cells
// are widened to hold ink that overhangs the advance, and the advance is the cell width.
bool WriteGlyphFont(FT_Face face, std::uint32_t (*toUnicode)(unsigned), const std::string& path)
{
    constexpr int kLineHeight = 43;
    constexpr int kPageSize = 512;
    int ascender = 0;
    int descender = 0;
    if (!SizeForLine(face, kLineHeight, &ascender, &descender)) {
        std::fprintf(stderr, "gen_fonts: no size fits a line of %d pixels\n", kLineHeight);
        return false;
    }
    const int baseline = ascender + (kLineHeight - ascender - descender) / 2;

    std::vector<Glyph> glyphs;
    if (!RenderSet(face, CodeRange(0xC0, 0xFF, CodeRange(0x20, 0x7E)), toUnicode, &glyphs))
        return false;

    Page page(kPageSize, kPageSize);
    Packer packer(page);
    std::vector<std::uint8_t> records;
    for (const Glyph& glyph : glyphs) {
        const int cellLeft = std::min(0, glyph.left);
        const int cellRight = std::max(glyph.advance, glyph.left + glyph.width);
        const int cellWidth = cellRight - cellLeft;
        int x = 0;
        int y = 0;
        if (!packer.Place(cellWidth, kLineHeight, &x, &y)) {
            std::fprintf(stderr, "gen_fonts: %s: the glyphs do not fit the page\n", path.c_str());
            return false;
        }
        page.Blit(glyph, x + glyph.left - cellLeft, y + baseline - glyph.top, x, y, x + cellWidth, y + kLineHeight);
        records.push_back(std::uint8_t(glyph.code));
        records.insert(records.end(), 3, 0);
        PutInt32(records, 0); // x offset
        PutInt32(records, 0); // y offset
        PutInt32(records, x);
        PutInt32(records, y);
        PutInt32(records, cellWidth);
        PutInt32(records, kLineHeight);
        PutInt32(records, cellWidth); // advance
    }

    // Pair codes are UTF-16 code units.
    const std::vector<KerningPair> pairs = Kerning(face, glyphs);
    std::vector<std::uint8_t> kerning;
    for (const KerningPair& pair : pairs) {
        PutUint16(kerning, pair.first->unicode);
        PutUint16(kerning, pair.second->unicode);
        PutInt32(kerning, pair.amount);
    }

    const std::vector<std::uint8_t> image = page.ToTga();
    std::vector<std::uint8_t> file = {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC};
    PutInt32(file, kLineHeight);
    PutInt32(file, kPageSize);
    PutInt32(file, kPageSize);
    PutInt32(file, std::int32_t(image.size()));
    PutInt32(file, std::int32_t(glyphs.size()));
    PutInt32(file, std::int32_t(pairs.size()));
    file.insert(file.end(), records.begin(), records.end());
    file.insert(file.end(), kerning.begin(), kerning.end());
    file.insert(file.end(), image.begin(), image.end());
    return WriteFile(path, file.data(), file.size());
}

// BMFont text description. The drawing code places a glyph at (yoffset - 7) below the text's
// top and takes (base - 6) as the text's height, so yoffset is written from 7 pixels above the
// ascender line and base as the full ascender-to-descender height plus 6: the text's top is
// then its ascender line and a background box of that height holds the descenders as well.
bool WriteTextFont(FT_Face face, const std::string& directory, const std::string& baseName)
{
    constexpr int kPixelSize = 24;
    constexpr int kPageWidth = 512;
    constexpr int kPageHeight = 256;
    if (FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0)
        return false;
    const int ascender = int((face->size->metrics.ascender + 63) >> 6);
    const int descender = int((-face->size->metrics.descender + 63) >> 6);
    const int textHeight = ascender + descender;

    std::vector<Glyph> glyphs;
    if (!RenderSet(face, CodeRange(0xA0, 0xFF, CodeRange(0x20, 0x7E)), Western, &glyphs))
        return false;

    Page page(kPageWidth, kPageHeight);
    Packer packer(page);
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line,
                  "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=0 stretchH=100 smooth=1 aa=1 "
                  "padding=0,0,0,0 spacing=1,1\n",
                  face->family_name ? face->family_name : "", kPixelSize);
    text += line;
    std::snprintf(line, sizeof line, "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n", textHeight,
                  textHeight + 6, kPageWidth, kPageHeight);
    text += line;
    std::snprintf(line, sizeof line, "page id=0 file=\"%s.tga\"\n", baseName.c_str());
    text += line;
    std::snprintf(line, sizeof line, "chars count=%zu\n", glyphs.size());
    text += line;
    for (const Glyph& glyph : glyphs) {
        int x = 0;
        int y = 0;
        if (!packer.Place(glyph.width, glyph.rows, &x, &y)) {
            std::fprintf(stderr, "gen_fonts: %s: the glyphs do not fit the page\n", baseName.c_str());
            return false;
        }
        page.Blit(glyph, x, y, x, y, x + glyph.width, y + glyph.rows);
        std::snprintf(line, sizeof line,
                      "char id=%u x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15\n",
                      glyph.code, x, y, glyph.width, glyph.rows, glyph.left, 7 + ascender - glyph.top, glyph.advance);
        text += line;
    }
    const std::vector<KerningPair> pairs = Kerning(face, glyphs);
    std::snprintf(line, sizeof line, "kernings count=%zu\n", pairs.size());
    text += line;
    for (const KerningPair& pair : pairs) {
        std::snprintf(line, sizeof line, "kerning first=%u second=%u amount=%d\n", pair.first->code, pair.second->code,
                      pair.amount);
        text += line;
    }

    const std::vector<std::uint8_t> image = page.ToTga();
    return WriteFile(directory + "/" + baseName + ".fnt", text.data(), text.size()) &&
           WriteFile(directory + "/" + baseName + ".tga", image.data(), image.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_fonts FONT.ttf OUTPUT_DIR\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "gen_fonts: FreeType did not start\n");
        return 1;
    }
    FT_Face face;
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "gen_fonts: cannot open the font %s\n", argv[1]);
        FT_Done_FreeType(library);
        return 1;
    }
    const std::string directory = argv[2];
    const bool ok = WriteGlyphFont(face, Western, directory + "/NEWFONT.FNT") &&
                    WriteGlyphFont(face, Cyrillic, directory + "/RUSFONT.FNT") &&
                    WriteTextFont(face, directory, "TextFont");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
