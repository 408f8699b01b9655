/*
 * Tests Font: parsing a text font description into base, sizes and per-glyph texture coordinates,
 * scaling and measuring, drawing text over a background box onto a Canvas, drawing text longer
 * than one batch, loading from files by base name or from resources by number, video memory
 * accounting for the page texture, and DrawRect when vertex buffers cannot be created. Drawing
 * tests read pixels back from a Canvas, and failure tests script device results and watch the log.
 */
#include "Engine/BufferManager.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"
#include "Font.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The generated text font, embedded by number (see CMakeLists.txt).
constexpr int kDescriptionId = 201;
constexpr int kPageId = 202;

// Besides the good glyphs, this has entries the parser must skip: code 300, code -1, and a char
// line for 67 with only x and y.
const char kDescription[] = "info face=\"Test\" size=24\n"
                            "common lineHeight=40 base=32 scaleW=128 scaleH=64 pages=1 packed=0\n"
                            "page id=0 file=\"test.tga\"\n"
                            "chars count=5\n"
                            "char id=65 x=16 y=8 width=10 height=20 xoffset=1 yoffset=10 xadvance=7 page=0 chnl=15\n"
                            "char id=66 x=32 y=8 width=10 height=20 xoffset=0 yoffset=10 xadvance=8 page=0 chnl=15\n"
                            "char id=200 x=48 y=8 width=6 height=20 xoffset=0 yoffset=10 xadvance=6 page=0 chnl=15\n"
                            "char id=300 x=0 y=0 width=5 height=5 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15\n"
                            "char id=-1 x=0 y=0 width=5 height=5 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15\n"
                            "char id=67 x=1 y=2\n"
                            "kernings count=1\n"
                            "kerning first=65 second=66 amount=-1\n";

using FontTest = TextDeviceTest;

TEST_F(FontTest, TheDescriptionGivesTheBaseHeightAndGlyphsOfTheFont)
{
    Font font;
    std::istringstream stream(kDescription);
    font.Parse(stream);
    // The base and height are pinned at 26, not the raw base=32 of the description.
    EXPECT_EQ(font.GetBase(), 26u);
    EXPECT_EQ(font.GetHeight(), 26.0f);
    EXPECT_EQ(font.GetLineHeight(), 40u);
    EXPECT_EQ(font.GetPageWidth(), 128u);
    EXPECT_EQ(font.GetPageHeight(), 64u);

    const BMFontGlyph& a = font.GetGlyph('A');
    // Texture coordinates are pixel positions over the page size: 16 / 128 and 8 / 64 both give
    // 0.125.
    EXPECT_FLOAT_EQ(a.u, 0.125f);
    EXPECT_FLOAT_EQ(a.v, 0.125f);
    EXPECT_FLOAT_EQ(a.du, 10.0f / 128.0f);
    EXPECT_FLOAT_EQ(a.dv, 20.0f / 64.0f);
    EXPECT_EQ(a.xOffset, 1.0f);
    EXPECT_EQ(a.yOffset, 3.0f); // drawn 3 font pixels below the text's top
    EXPECT_EQ(a.xAdvance, 7.0f);
    EXPECT_EQ(font.GetGlyph(200).width, 6.0f); // codes above 0x7F use entries 128-255
    EXPECT_EQ(font.GetGlyph('C').width, 0.0f); // a line that does not convert whole
    EXPECT_EQ(font.GetGlyph(255).width, 0.0f); // -1 is no code
}

TEST_F(FontTest, LinesBeforeThePageSizeAndAfterAnOverlongLineAreNotUsed)
{
    Font early;
    std::istringstream first("char id=65 x=16 y=8 width=10 height=20 xoffset=1 yoffset=10 xadvance=7 page=0\n"
                             "common lineHeight=40 base=32 scaleW=128 scaleH=64 pages=1\n");
    early.Parse(first);
    // A glyph line read before the common line is skipped, though the common line after it still
    // sets the base.
    EXPECT_EQ(early.GetGlyph('A').xAdvance, 0.0f);
    EXPECT_EQ(early.GetBase(), 26u);

    Font cut;
    // An 1100-character line stops the parse, so the glyph after it is never read.
    std::istringstream second("common lineHeight=40 base=32 scaleW=128 scaleH=64 pages=1\n" + std::string(1100, 'x') +
                              "\nchar id=65 x=16 y=8 width=10 height=20 xoffset=1 yoffset=10 xadvance=7 page=0\n");
    cut.Parse(second);
    EXPECT_EQ(cut.GetGlyph('A').xAdvance, 0.0f);
}

TEST_F(FontTest, HeightSetsTheScaleAndMeasuringTruncatesTheScaledSum)
{
    Font font;
    std::istringstream stream(kDescription);
    font.Parse(stream);
    // Advances 7 for A and 8 for B sum to 15.
    EXPECT_EQ(font.MeasureText("AB"), 15u);
    EXPECT_EQ(font.MeasureText(""), 0u);
    EXPECT_EQ(font.MeasureText("AxB"), 15u); // a character the font lacks adds nothing
    font.SetHeight(13.0f);
    // Height 13 over the font's 26 gives scale 0.5, so 15 * 0.5 = 7.5 is truncated to 7; at height
    // 39 the scale is 1.5 and 22.5 becomes 22.
    EXPECT_EQ(font.GetScale(), 0.5f);
    EXPECT_EQ(font.GetHeight(), 13.0f);
    EXPECT_EQ(font.MeasureText("AB"), 7u);
    font.SetHeight(39.0f);
    EXPECT_EQ(font.GetScale(), 1.5f);
    EXPECT_EQ(font.MeasureText("AB"), 22u);
}

TEST_F(FontTest, TextIsDrawnOverItsBackgroundBox)
{
    Font font;
    ASSERT_EQ(font.InitFromResource(&Device(), kDescriptionId, kPageId), 0);
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetPageWidth(), 512u);
    const int height = static_cast<int>(font.GetHeight());
    ASSERT_GT(height, 20);

    const char text[] = "Box";
    const int width = static_cast<int>(font.MeasureText(text));
    const int x = 50;
    const int y = 60;
    {
        Canvas canvas;
        font.SetColour(1.0f, 1.0f, 1.0f, 1.0f);
        font.SetBackgroundColour(0x800000FF); // half-transparent blue
        font.DrawText(x, y, text);
        const int right = x + width + 2;
        // The box reaches from x - 2 up to, but not including, right, and from y - 1 up to, but
        // not including, bottom.
        const int bottom = y + height + 1;
        // Box pixels: from 2 left of the text to 2 right of its measure, 1 above and 1 below.
        for (const POINT inside :
             {POINT{x - 2, y - 1}, POINT{right - 1, y - 1}, POINT{x - 2, bottom - 1}, POINT{right - 1, bottom - 1}})
            EXPECT_EQ(canvas.At(inside.x, inside.y) & 0xFFFFFF, 0x000080u) << inside.x << "," << inside.y;
        for (const POINT outside : {POINT{x - 3, y}, POINT{right, y + 5}, POINT{x + 5, y - 2}, POINT{x + 5, bottom}})
            EXPECT_EQ(canvas.At(outside.x, outside.y) & 0xFFFFFF, 0u) << outside.x << "," << outside.y;
        // The text itself is white inside the box.
        const RECT white = [&canvas] {
            RECT bounds = {1000, 1000, -1, -1};
            for (int py = 0; py < 200; ++py)
                for (int px = 0; px < 300; ++px)
                    if ((canvas.At(px, py) & 0xFF0000) > 0x800000) {
                        bounds.left = std::min<LONG>(bounds.left, px);
                        bounds.top = std::min<LONG>(bounds.top, py);
                        bounds.right = std::max<LONG>(bounds.right, px + 1);
                        bounds.bottom = std::max<LONG>(bounds.bottom, py + 1);
                    }
            return bounds;
        }();
        EXPECT_GE(white.left, x - 2);
        EXPECT_LE(white.right, right);
        EXPECT_GE(white.top, y - 1);
        EXPECT_LE(white.bottom, bottom);
        EXPECT_GT(white.right - white.left, width / 2);
    }
    {
        Canvas canvas;
        // With alpha 0 no box is drawn, so the pixel left of the text stays black.
        font.SetBackgroundColour(0x000000FF); // alpha 0: no box
        font.DrawText(x, y, text);
        EXPECT_EQ(canvas.At(x - 2, y - 1) & 0xFFFFFF, 0u);
    }
}

TEST_F(FontTest, TextLongerThanOneBatchIsDrawnWhole)
{
    Font font;
    ASSERT_EQ(font.InitFromResource(&Device(), kDescriptionId, kPageId), 0);
    Canvas canvas;
    // 240 characters the font lacks (empty quads, no advance), then five it has.
    font.DrawText(20, 20, (std::string(240, '\x01') + "IIIII").c_str());
    const RECT ink = canvas.InkBounds({0, 0, 200, 100});
    EXPECT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, 20);
}

TEST_F(FontTest, FilesAreLoadedByBaseNameAndAMissingDescriptionFails)
{
    // InitFromFile is given the base name "TestText" and finds the .fnt and .tga files with the
    // resource bytes written under it.
    ASSERT_TRUE(WriteBytes("TestText.tga", ResourceBytes(MAKEINTRESOURCEA(kPageId))));
    ASSERT_TRUE(WriteBytes("TestText.fnt", ResourceBytes(MAKEINTRESOURCEA(kDescriptionId))));
    Font fromFile;
    EXPECT_EQ(fromFile.InitFromFile(&Device(), "TestText"), 0);
    Font fromResource;
    ASSERT_EQ(fromResource.InitFromResource(&Device(), kDescriptionId, kPageId), 0);
    EXPECT_EQ(fromFile.GetBase(), fromResource.GetBase());
    EXPECT_EQ(fromFile.GetGlyph('g').yOffset, fromResource.GetGlyph('g').yOffset);
    EXPECT_EQ(fromFile.MeasureText("Kerning"), fromResource.MeasureText("Kerning"));

    std::remove("TestText.fnt");
    Font noDescription;
    // Without a description the call returns E_FAIL, yet the page texture has already been loaded.
    EXPECT_EQ(noDescription.InitFromFile(&Device(), "TestText"), E_FAIL);
    EXPECT_NE(noDescription.GetTexture(), nullptr);
    std::remove("TestText.tga");
    Font nothing;
    // With neither file present, loading fails and no texture is kept.
    EXPECT_TRUE(FAILED(nothing.InitFromFile(&Device(), "TestText")));
    EXPECT_EQ(nothing.GetTexture(), nullptr);
    Font noResource;
    EXPECT_TRUE(FAILED(noResource.InitFromResource(&Device(), 9999, 9998)));
}

TEST_F(FontTest, TheLoadedTextureLeavesTheVideoMemoryAccountWhenReleased)
{
    ASSERT_TRUE(WriteBytes("Counted.tga", ResourceBytes(MAKEINTRESOURCEA(kPageId))));
    ASSERT_TRUE(WriteBytes("Counted.fnt", ResourceBytes(MAKEINTRESOURCEA(kDescriptionId))));
    // Texture memory is tracked by the manager; the test measures the change from this starting
    // value.
    const DWORD before = Manager().GetVideoMemoryAccount().loadedTextures;
    {
        Font font;
        ASSERT_EQ(font.InitFromResource(&Device(), kDescriptionId, kPageId), 0);
        // LoadFromFile replaces the page loaded from the resource, so only one page should stay
        // counted, and none once the font is destroyed.
        ASSERT_EQ(font.LoadFromFile("Counted"), 0);
        const DWORD page = TextureMemorySize(font.GetTexture());
        EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures - before, page) << "the replaced page left";
    }
    EXPECT_EQ(Manager().GetVideoMemoryAccount().loadedTextures, before);
    std::remove("Counted.tga");
    std::remove("Counted.fnt");
}

TEST_F(FontTest, RectanglesAreDrawnOnTheManagersDeviceWithoutOne)
{
    Canvas canvas;
    // A null device draws on the manager's device; the rectangle covers x 10 to 29 and y 20 to 24,
    // with right and bottom excluded.
    Font::DrawRect(nullptr, 10, 20, 30, 25, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(canvas.At(10, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.At(29, 24) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.At(30, 24) & 0xFFFFFF, 0u);
    EXPECT_EQ(canvas.At(29, 25) & 0xFFFFFF, 0u);
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(FontTest, ARectangleWhoseBufferCannotBeMadeWaitsForItWithoutMakingMoreRanges)
{
    Canvas canvas;
    // This first call creates the shared buffers.
    Font::DrawRect(&Device(), 10, 20, 30, 25, 0.0f, 1.0f, 0.0f, 1.0f);
    // As after a device reset, the pools must make their buffers again; for a while there is
    // no video memory: each call tries once and logs once, with the same ranges.
    CVertexBufferManager::Instance()->ReleaseDeviceResources();
    const CVertexBufferManager& pool = *CVertexBufferManager::Instance();
    std::vector<UINT> neededSizes;
    for (std::size_t i = 0; i < pool.GetSharedBufferCount(); ++i)
        neededSizes.push_back(pool.GetSharedBuffer(i).GetNeededSize());
    constexpr unsigned kFailures = 30;
    Device().ClearRecords();
    // The next 30 CreateVertexBuffer calls return out of video memory.
    Device().ScriptResult(RecordingDevice::Call::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY, kFailures);
    LogWatch log;
    for (unsigned i = 0; i < kFailures; ++i)
        Font::DrawRect(&Device(), 40, 20, 60, 25, 1.0f, 0.0f, 0.0f, 1.0f);
    // Each failed DrawRect tries to create a buffer exactly once and logs exactly once.
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexBuffer), kFailures);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const std::string& m) { return m.find("FAILED to create buffer") != std::string::npos; }),
        static_cast<std::ptrdiff_t>(kFailures));
    ASSERT_EQ(pool.GetSharedBufferCount(), neededSizes.size());
    for (std::size_t i = 0; i < neededSizes.size(); ++i)
        EXPECT_EQ(pool.GetSharedBuffer(i).GetNeededSize(), neededSizes[i]) << "shared buffer " << i;

    Device().ClearRecords();
    Font::DrawRect(&Device(), 40, 20, 60, 25, 1.0f, 0.0f, 0.0f, 1.0f);
    // Once the scripted failures are used up, one creation succeeds and the red rectangle is
    // drawn.
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexBuffer), 1u);
    EXPECT_EQ(canvas.At(45, 22) & 0xFFFFFF, 0xFF0000u);
}

} // namespace
