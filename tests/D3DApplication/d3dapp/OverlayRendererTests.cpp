// The overlay renderer: its frame conversion and packing over memory, byte by byte, for even
// and odd widths and both overlay formats, and its DirectDraw start on Wine, which has no
// overlay support.
#include "OverlayRenderer.h"
#include "ScriptedSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kUYVY = OverlayRenderer::kFourCCUYVY;
constexpr DWORD kYUY2 = OverlayRenderer::kFourCCYUY2;
// Fill byte for a fresh surface, so any byte a writer leaves alone, such as pitch padding or a
// dropped pixel, shows up in the expected vectors.
constexpr BYTE kUntouched = 0xCD;

using Writer = void (*)(const DWORD*, int, int, BYTE*, LONG, DWORD);

// The surface is pitch × height bytes of kUntouched, and the whole buffer is returned, padding
// included, so every byte is compared. For example, width 4, pitch 12 and height 2 give 24 bytes,
// of which 8 per row are written and 4 stay untouched.
std::vector<BYTE> Write(Writer writer, const std::vector<DWORD>& pixels, int width, int height, LONG pitch,
                        DWORD fourCC)
{
    std::vector<BYTE> surface(static_cast<size_t>(pitch) * height, kUntouched);
    writer(pixels.data(), width, height, surface.data(), pitch, fourCC);
    return surface;
}

TEST(OverlayFrames, RgbPixelPairsBecomeStudioRangeYuvInEachFormatsByteOrder)
{
    struct Case
    {
        const char* rule;
        DWORD p0;
        DWORD p1;
        DWORD fourCC;
        std::vector<BYTE> group;
    };
    // UYVY groups are U, Y0, V, Y1. In the YUY2 case, U 110 is (91 + 129) / 2 and V 184 is (239 +
    // 129) / 2, red's and white's chroma averaged, while each Y stays its own pixel's 79 and 233.
    const Case cases[] = {
        {"black: U 128, Y 16, V 128, Y 16", 0x000000, 0x000000, kUYVY, {128, 16, 128, 16}},
        {"white: each term rounds down first", 0xFFFFFF, 0xFFFFFF, kUYVY, {129, 233, 129, 233}},
        {"red", 0xFF0000, 0xFF0000, kUYVY, {91, 79, 239, 79}},
        {"the top byte is ignored", 0xABFF0000, 0x12FF0000, kUYVY, {91, 79, 239, 79}},
        {"chroma is the pair's average, luma each pixel's own", 0x000000, 0xFFFFFF, kUYVY, {128, 16, 128, 233}},
        {"YUY2 is Y0, U, Y1, V", 0xFF0000, 0xFFFFFF, kYUY2, {79, 110, 233, 184}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Width 2, height 1 and pitch 4 make one pixel pair fill the surface exactly, so no
        // kUntouched bytes are expected.
        EXPECT_EQ(Write(&OverlayRenderer::WriteConvertedRows, {c.p0, c.p1}, 2, 1, 4, c.fourCC), c.group);
    }
}

TEST(OverlayFrames, ShaderOutputIsPackedWithAveragedChromaInEachFormatsByteOrder)
{
    // Y in red, V in green, U in blue.
    const std::vector<DWORD> pair = {0x00501020, 0x00613041};
    // U averages 0x20 and 0x41 to 0x30, since 97 / 2 rounds down to 48, and V averages 0x10 and
    // 0x30 to 0x20. The Y bytes 0x50 and 0x61 pass through unaveraged.
    EXPECT_EQ(Write(&OverlayRenderer::WritePackedRows, pair, 2, 1, 4, kUYVY),
              (std::vector<BYTE>{0x30, 0x50, 0x20, 0x61}));
    EXPECT_EQ(Write(&OverlayRenderer::WritePackedRows, pair, 2, 1, 4, kYUY2),
              (std::vector<BYTE>{0x50, 0x30, 0x61, 0x20}));
}

TEST(OverlayFrames, EveryRowStartsAtItsOwnInputRowWhateverTheWidthAndPitch)
{
    // Row r of the input is Y = 0x10 × (r + 1) in every pixel, with U and V telling the column.
    const auto frame = [](int width, int height) {
        std::vector<DWORD> pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<DWORD>((0x10 * (row + 1)) << 16 | column << 8 | column));
        return pixels;
    };
    struct Case
    {
        const char* rule;
        int width;
        LONG pitch;
        std::vector<BYTE> surface;
    };
    // Pairs (0, 1) and (2, 3) average their column chroma to 0 and 2, since 5 / 2 rounds down.
    // With width 3 and pitch 8, pixel 2 pairs with itself and gives 2. With pitch 4 only the first
    // pair fits, yet row 1 still reads from input pixel 3 and shows Y 0x20.
    const Case cases[] = {
        {"even width, pitch with padding", 4, 12, {0, 0x10, 0,          0x10,       2,          0x10,
                                                   2, 0x10, kUntouched, kUntouched, kUntouched, kUntouched,
                                                   0, 0x20, 0,          0x20,       2,          0x20,
                                                   2, 0x20, kUntouched, kUntouched, kUntouched, kUntouched}},
        {"odd width: the last pixel pairs with itself where the row has room",
         3,
         8,
         {0, 0x10, 0, 0x10, 2, 0x10, 2, 0x10, 0, 0x20, 0, 0x20, 2, 0x20, 2, 0x20}},
        {"odd width without room: the last pixel is left out, the next row still starts right",
         3,
         4,
         {0, 0x10, 0, 0x10, 0, 0x20, 0, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Write(&OverlayRenderer::WritePackedRows, frame(c.width, 2), c.width, 2, c.pitch, kUYVY), c.surface);
    }
    // The same rows through the RGB conversion: the second row begins with input pixel 3.
    const std::vector<DWORD> rgb = {0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    // Row 0 is three black pixels and row 1 three white ones. White bytes in the second row show
    // the input advanced by the width, 3 pixels, and not by the pixels written.
    EXPECT_EQ(Write(&OverlayRenderer::WriteConvertedRows, rgb, 3, 2, 8, kUYVY),
              (std::vector<BYTE>{128, 16, 128, 16, 128, 16, 128, 16, 129, 233, 129, 233, 129, 233, 129, 233}));
}

// Under the scripted Wine DirectDraw, Init stops at the caps check and logs each missing overlay
// capability. Afterwards Render and SetColorKey report E_FAIL and no FourCC is chosen, while
// ReleaseSurfaces still returns S_OK.
TEST(OverlayRendererOnWine, WithoutOverlayCapsTheStartFailsAndSaysWhy)
{
    const size_t mark = LogMark();
    OverlayRenderer renderer;
    EXPECT_EQ(renderer.Init(64, 48), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(LogLinesSince(mark),
              (std::vector<std::string>{"Initializing overlay desktop renderer.", "Direct draw initialized correctly.",
                                        "Bad overlay caps.", "Overlay.Enabled (false).", "Overlay.Stretch(false).",
                                        "Overlay.DestCKey(false)."}));
    // Sized to the 64 × 48 that Init was asked for.
    const std::vector<DWORD> frame(64 * 48);
    EXPECT_EQ(renderer.Render(frame.data()), E_FAIL);
    EXPECT_EQ(renderer.SetColorKey(0x00100010), E_FAIL);
    EXPECT_EQ(renderer.GetOverlayFourCC(), 0u);
    EXPECT_EQ(renderer.ReleaseSurfaces(), S_OK);
}

} // namespace
