/*
 * Exercises GlyphFont, which reads a binary font image from a resource, a file or memory into a
 * glyph table of 256 entries, a kerning list and a Direct3D texture. Test fonts are built with
 * FontImage: its calls shape the header and the glyph and pair records, and Bytes gives the image
 * the loaders read. The tests check the two generated fonts, the refusal of malformed images with
 * a FAILED log line, what a reload replaces or keeps, and how the video memory account follows the
 * texture. They also check how code kinds, repeated glyph records and repeated kerning pairs
 * resolve.
 */
#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"
#include "FontImage.h"
#include "GlyphFont.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using GlyphFontTest = TextDeviceTest;

// Holds for printable ASCII, 0x20 to 0x7E, and for every code from 0xC0 up; the generated fonts
// must hold exactly these codes, so 0x00-0x1F, 0x7F and 0x80-0xBF must all be absent.
bool IsShippedCode(unsigned code)
{
    return (code >= 0x20 && code <= 0x7E) || code >= 0xC0;
}

// A small valid font: 'A' and 'V' with a kerning pair.
FontImage SmallFont()
{
    FontImage image;
    // Glyph takes code, texture x, texture y, width, height and advance, as the later tests read
    // them back, so 'V' sits right of 'A' at x 8; 'A' has the advance of 9 that the reload test
    // expects.
    image.Glyph('A', 0, 0, 8, 16, 9).Glyph('V', 8, 0, 8, 16, 9).Pair('A', 'V', -2);
    return image;
}

TEST_F(GlyphFontTest, GeneratedFontsHoldEveryCodeOfTheirRangeInCellsOfTheLineHeight)
{
    // Both generated fonts must meet the same layout rules.
    for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"}) {
        SCOPED_TRACE(name);
        // Sampled before the load so that only the texture this font adds is measured.
        const DWORD loadedBefore = Manager().GetVideoMemoryAccount().loadedTextures;
        GlyphFont font;
        ASSERT_TRUE(font.LoadFromResource(name));
        EXPECT_EQ(font.GetLineHeight(), 43);
        for (unsigned code = 0; code < 256; ++code) {
            const GlyphEntry* entry = font.GetEntry(code);
            ASSERT_NE(entry, nullptr);
            // An ASSERT stops at the first wrong code, so one broken table does not flood the
            // output with 256 failures.
            ASSERT_EQ(entry->present, IsShippedCode(code)) << "code " << code;
            if (!entry->present)
                continue;
            EXPECT_EQ(entry->height, 43.0f);
            // Glyphs of the generated fonts are set edge to edge: advance equals width, with no
            // offsets, in cells 43 pixels high.
            EXPECT_EQ(entry->advance, entry->width);
            EXPECT_EQ(entry->xOffset, 0.0f);
            EXPECT_EQ(entry->yOffset, 0.0f);
            EXPECT_GT(entry->width, 0.0f);
            ASSERT_EQ(entry->corners.size(), 4u);
            // Corners 0 and 2 are the left and right u of the quad, so their difference times the
            // 512-texel width gives the glyph width; a glyph 20 wide spans 20/512, about 0.039.
            EXPECT_FLOAT_EQ(entry->corners[2].u - entry->corners[0].u, entry->width / 512.0f);
        }
        ASSERT_NE(font.GetTexture(), nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 512u);
        // 512 * 512 texels at 4 bytes each is 1,048,576 bytes, all of it charged to the loaded
        // textures.
        EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures - loadedBefore, 512u * 512u * 4u);
        EXPECT_FALSE(font.GetKerningPairs().empty());
    }
}

TEST_F(GlyphFontTest, KerningOfTheGeneratedFontIsStoredUnderTheFirstCharacter)
{
    GlyphFont font;
    // A lowercase name finds the same resource as "NEWFONT.FNT".
    ASSERT_TRUE(font.LoadFromResource("newfont.fnt")); // resource names match without regard to case
    int checked = 0;
    for (const GlyphFont::KerningPair& pair : font.GetKerningPairs()) {
        // Only pairs whose two codes keep their value as a signed char are looked up below.
        if (pair.first >= 0x80 || pair.second >= 0x80)
            continue;
        const auto& kerning = font.GetEntry(pair.first)->kerning;
        // The kerning map of an entry is keyed by the second character as a signed char.
        const auto found = kerning.find(static_cast<signed char>(pair.second));
        ASSERT_NE(found, kerning.end()) << pair.first << " " << pair.second;
        EXPECT_EQ(found->second, pair.amount);
        EXPECT_GE(pair.amount, -10);
        EXPECT_LE(pair.amount, 10);
        ++checked;
    }
    // More than 50 checked pairs makes sure that an empty or mostly dropped kerning list cannot
    // pass.
    EXPECT_GT(checked, 50);
    const auto& av = font.GetEntry('A')->kerning;
    ASSERT_TRUE(av.count('V'));
    // 'A' followed by 'V' is pulled closer, so its amount is negative.
    EXPECT_LT(av.at('V'), 0);
}

TEST_F(GlyphFontTest, BrokenImagesAreRefusedWithALogLineAndLeaveTheFontEmpty)
{
    const std::vector<unsigned char> valid = SmallFont().Bytes();
    // The default image minus its 32-byte header leaves the length of the pixel data, so imageSize
    // + 1 claims one byte more than the file has.
    const std::int32_t imageSize = static_cast<std::int32_t>(FontImage().Bytes().size() - 32);
    std::vector<unsigned char> badMagic = valid;
    // Byte 3 belongs to the opening signature; any other value there must refuse the image.
    badMagic[3] = '1';
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // SmallFont holds 2 glyphs and 1 pair, so the Counts cases claim more records or image bytes
    // than exist, or negative ones.
    const Case cases[] = {
        {"empty", {}},
        {"31 bytes", std::vector<unsigned char>(valid.begin(), valid.begin() + 31)},
        {"bad magic", badMagic},
        {"one byte short", std::vector<unsigned char>(valid.begin(), valid.end() - 1)},
        {"glyph count too large", SmallFont().Counts(3, 1, imageSize).Bytes()},
        {"glyph count enormous", SmallFont().Counts(INT_MAX, 1, imageSize).Bytes()},
        {"pair count too large", SmallFont().Counts(2, 1000, imageSize).Bytes()},
        {"image size too large", SmallFont().Counts(2, 1, imageSize + 1).Bytes()},
        {"negative glyph count", SmallFont().Counts(-1, 1, imageSize).Bytes()},
        {"negative image size", SmallFont().Counts(2, 1, -5).Bytes()},
        {"no texture width", SmallFont().TextureSize(0, 64).Bytes()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LogWatch log;
        GlyphFont font;
        // The empty case passes a null pointer with a size of zero.
        EXPECT_FALSE(font.LoadFromMemory(test.bytes.empty() ? nullptr : test.bytes.data(), test.bytes.size()));
        EXPECT_EQ(font.GetEntry('A'), nullptr);
        EXPECT_EQ(font.GetTexture(), nullptr);
        EXPECT_TRUE(log.Contains("GlyphFont::LoadFromMemory: FAILED")) << log.Text();

        // The same bytes through the file path must fail in the same way and leave no glyph.
        ASSERT_TRUE(WriteBytes("broken.fnt", test.bytes));
        EXPECT_FALSE(font.LoadFromFile("broken.fnt"));
        EXPECT_EQ(font.GetEntry('A'), nullptr);
    }
    std::remove("broken.fnt");
}

TEST_F(GlyphFontTest, ABrokenReloadKeepsTheLoadedFont)
{
    GlyphFont font;
    const std::vector<unsigned char> valid = SmallFont().Bytes();
    ASSERT_TRUE(font.LoadFromMemory(valid.data(), valid.size()));
    IDirect3DTexture9* texture = font.GetTexture();
    // Ten bytes short cuts into the pixel data, so the image is refused.
    const std::vector<unsigned char> shortened(valid.begin(), valid.end() - 10);
    EXPECT_FALSE(font.LoadFromMemory(shortened.data(), shortened.size()));
    // A failed reload keeps the earlier texture and glyph table rather than emptying the font.
    EXPECT_EQ(font.GetTexture(), texture);
    ASSERT_NE(font.FindGlyph('A'), nullptr);
    EXPECT_EQ(font.FindGlyph('A')->advance, 9.0f);
}

TEST_F(GlyphFontTest, AReloadReplacesTheWholeFont)
{
    GlyphFont font;
    const std::vector<unsigned char> first = SmallFont().Bytes();
    // The second font holds only 'B', 4 by 4 with an advance of 5, and no pairs.
    const std::vector<unsigned char> second = FontImage().Glyph('B', 0, 0, 4, 4, 5).Bytes();
    ASSERT_TRUE(font.LoadFromMemory(first.data(), first.size()));
    ASSERT_TRUE(font.LoadFromMemory(second.data(), second.size()));
    // 'A' and the kerning list vanish, so a reload replaces the whole state instead of merging
    // into it.
    EXPECT_EQ(font.FindGlyph('A'), nullptr);
    ASSERT_NE(font.FindGlyph('B'), nullptr);
    EXPECT_EQ(font.FindGlyph('B')->corners.size(), 4u);
    EXPECT_TRUE(font.GetKerningPairs().empty());
}

TEST_F(GlyphFontTest, ReplacedAndReleasedTexturesLeaveTheVideoMemoryAccount)
{
    const std::vector<unsigned char> first = SmallFont().Bytes();
    const std::vector<unsigned char> second = FontImage().Glyph('B', 0, 0, 4, 4, 5).Bytes();
    const DeviceStateManager::VideoMemoryAccount before = Manager().GetVideoMemoryAccount();
    {
        GlyphFont font;
        ASSERT_TRUE(font.LoadFromMemory(first.data(), first.size()));
        ASSERT_TRUE(font.LoadFromMemory(second.data(), second.size()));
        // After the reload only the second texture is counted; the first was taken off the account
        // when it was replaced.
        EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures - before.loadedTextures,
                  TextureMemorySize(font.GetTexture()))
            << "the first texture left at the reload";
    }
    // Destroying the font releases its texture from both the loaded and the total figures.
    EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures, before.loadedTextures);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().total, before.total);
}

TEST_F(GlyphFontTest, AHeaderWithoutImageFailsOnlyAtTheTexture)
{
    // Image({}) gives a header with no pixel data, 32 bytes in all.
    const std::vector<unsigned char> bytes = FontImage().Image({}).Bytes();
    ASSERT_EQ(bytes.size(), 32u);
    LogWatch log;
    GlyphFont font;
    EXPECT_FALSE(font.LoadFromMemory(bytes.data(), bytes.size()));
    // Unlike the header failures above, this image passes the header checks, so the table is built
    // before texture creation fails.
    ASSERT_NE(font.GetEntry('A'), nullptr); // the table exists: 256 absent entries
    EXPECT_FALSE(font.GetEntry('A')->present);
    EXPECT_EQ(font.GetTexture(), nullptr);
    // The line height read from the header stays after the texture failure.
    EXPECT_EQ(font.GetLineHeight(), 16);
    EXPECT_TRUE(log.Contains("FAILED to create the font texture")) << log.Text();
}

TEST_F(GlyphFontTest, CodeKindOneReadsUtf16CodesAndEveryOtherKindReadsBytes)
{
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    // The byte the ANSI code page substitutes for a UTF-16 character it cannot represent.
    const unsigned char defaultChar = info.DefaultChar[0];

    // U+0416 (Cyrillic) has no single-byte form in a Western code page.
    std::vector<unsigned char> utf16 =
        FontImage().CodeKind('1').Glyph(0x0041, 0, 0, 4, 4, 4).Glyph(0x0416, 4, 0, 6, 4, 6).Bytes();
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromMemory(utf16.data(), utf16.size()));
    ASSERT_NE(font.FindGlyph('A'), nullptr);
    // Only on the Western code page is U+0416 sure to have no byte form of its own.
    if (GetACP() == 1252) {
        ASSERT_NE(font.FindGlyph(defaultChar), nullptr);
        EXPECT_EQ(font.FindGlyph(defaultChar)->width, 6.0f);
    }

    for (const unsigned char kind : {'2', 'A', '0'}) {
        SCOPED_TRACE(kind);
        std::vector<unsigned char> bytes = utf16;
        // Byte 4 of the header holds the code kind; any value other than '1' makes codes read as
        // single bytes.
        bytes[4] = kind;
        GlyphFont narrow;
        ASSERT_TRUE(narrow.LoadFromMemory(bytes.data(), bytes.size()));
        EXPECT_NE(narrow.FindGlyph(0x41), nullptr);
        ASSERT_NE(narrow.FindGlyph(0x16), nullptr); // the low byte of U+0416
        // The width of 6 shows this is the record written as U+0416.
        EXPECT_EQ(narrow.FindGlyph(0x16)->width, 6.0f);
    }
}

TEST_F(GlyphFontTest, ALaterRecordOfTheSameCodeWinsButItsFirstQuadStays)
{
    const std::vector<unsigned char> bytes =
        FontImage().Glyph('A', 0, 0, 8, 8, 8).Glyph('A', 16, 32, 4, 6, 5, 1, 2).Bytes();
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const GlyphEntry* a = font.FindGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 4.0f);
    EXPECT_EQ(a->height, 6.0f);
    EXPECT_EQ(a->advance, 5.0f);
    EXPECT_EQ(a->xOffset, 1.0f);
    EXPECT_EQ(a->yOffset, 2.0f);
    // The later record's metrics replace the earlier ones, but its quad is appended, giving 8
    // corners with the first quad still first.
    ASSERT_EQ(a->corners.size(), 8u);
    EXPECT_EQ(a->corners[0].u, 0.0f);
    EXPECT_EQ(a->corners[2].u, 0.125f);
    EXPECT_EQ(a->corners[4].u, 0.25f);
    EXPECT_EQ(a->corners[4].v, 0.5f);
}

TEST_F(GlyphFontTest, KerningGoesToTheFirstCharacterAndALaterPairReplacesAnEarlierOne)
{
    const std::vector<unsigned char> bytes =
        FontImage().Glyph('A', 0, 0, 8, 8, 8).Glyph('V', 8, 0, 8, 8, 8).Pair('A', 'V', -3).Pair('A', 'V', -1).Bytes();
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    // Both records stay in the pair list even though they name the same pair.
    EXPECT_EQ(font.GetKerningPairs().size(), 2u);
    // The later amount, -1, overwrites the earlier -3 in the map of 'A'.
    EXPECT_EQ(font.FindGlyph('A')->kerning.at('V'), -1);
    // Kerning is stored only under the first character of the pair.
    EXPECT_TRUE(font.FindGlyph('V')->kerning.empty());
}

TEST_F(GlyphFontTest, FilesAreReadWholeAndAMissingOneIsNoError)
{
    const std::vector<unsigned char> bytes = SmallFont().Bytes();
    ASSERT_TRUE(WriteBytes("small.fnt", bytes));
    GlyphFont font;
    EXPECT_TRUE(font.LoadFromFile("small.fnt"));
    EXPECT_NE(font.FindGlyph('V'), nullptr);
    std::remove("small.fnt");

    LogWatch log;
    GlyphFont missing;
    EXPECT_FALSE(missing.LoadFromFile("no such font.fnt"));
    EXPECT_FALSE(missing.LoadFromResource("NO_SUCH_FONT.FNT"));
    // A missing file or resource fails silently, unlike a broken image, which logs a FAILED line.
    EXPECT_EQ(log.Text(), "");
}

} // namespace
