/*
 * Tests CachedText against a GlyphFont built in memory with FontImage. The tests cover measuring
 * with advances and kerning pairs, pixel snapping and box anchoring of added text, drawing onto a
 * Canvas, reuse and growth of the vertex buffers, splitting draws past the 16-bit index limit,
 * clip rectangles, and restoring device states. Text is queued with AddText or AddTextInBox. Draw
 * builds the vertex and index ranges once, and later Draws reuse them until Clear. Rebuild is
 * called directly where only the quad count after clipping matters.
 */
#include "CachedText.h"
#include "DeviceStates.h"
#include "FontImage.h"
#include "GlyphFont.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;

const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float kOrigin[2] = {0.0f, 0.0f};

// A font whose texture is opaque white, so each glyph draws as a solid box of its size.
class CachedTextTest : public TextDeviceTest
{
protected:
    void SetUp() override
    {
        TextDeviceTest::SetUp();
        // As the tests use them, 'A' and 'V' are 8 x 16 with an advance of 9, 'I' is 2 wide with
        // an advance of 4, and space is 4 wide with an advance of 4. A followed by V kerns by -2,
        // and V followed by A by -1.
        const std::vector<unsigned char> bytes = FontImage()
                                                     .LineHeight(16)
                                                     .Glyph('A', 0, 0, 8, 16, 9)
                                                     .Glyph('V', 8, 0, 8, 16, 9)
                                                     .Glyph('I', 16, 0, 2, 16, 4)
                                                     .Glyph(' ', 20, 0, 4, 16, 4)
                                                     .Pair('A', 'V', -2)
                                                     .Pair('V', 'A', -1)
                                                     .Bytes();
        ASSERT_TRUE(m_Font.LoadFromMemory(bytes.data(), bytes.size()));
        m_Text.SetFont(&m_Font);
    }

    float X(std::size_t item) const { return m_Text.GetItems()[item].x; }

    GlyphFont m_Font;
    CachedText m_Text;
};

TEST_F(CachedTextTest, MeasuringAddsAdvancesAndTheKerningTowardsTheNextByte)
{
    struct Case
    {
        const char* text;
        float scale;
        float width;
    };
    // "AV" is 9 - 2 + 9 = 16, "VA" is 9 - 1 + 9 = 17, "AVA" is 16 - 1 + 9 = 24, and two spaces are
    // 4 + 4; the scale multiplies the total. In "A\x90V" the unknown byte adds nothing, and A's
    // kerning is looked up against that byte, which has no pair, giving 9 + 9 = 18.
    const Case cases[] = {
        {"", 1.0f, 0.0f},         {"A", 1.0f, 9.0f},   {"AV", 1.0f, 16.0f}, {"VA", 1.0f, 17.0f},
        {"AVA", 1.0f, 24.0f},     {"AV", 2.0f, 32.0f}, {"  ", 1.0f, 8.0f},  {"A\x90V", 1.0f, 18.0f},
        {"\x90\xBF", 1.0f, 0.0f}, {"AV", 0.5f, 8.0f},
    };
    for (const Case& test : cases)
        EXPECT_FLOAT_EQ(m_Text.MeasureText(test.text, test.scale), test.width) << '"' << test.text << '"';

    // With no font, or a font that was never loaded, every string measures 0.
    CachedText noFont;
    EXPECT_EQ(noFont.MeasureText("AV", 1.0f), 0.0f);
    GlyphFont unloaded;
    noFont.SetFont(&unloaded);
    EXPECT_EQ(noFont.MeasureText("AV", 1.0f), 0.0f);
}

TEST_F(CachedTextTest, ItemsAreSnappedToPixelCentresAndAnchoredByTheirMeasure)
{
    const float position[2] = {10.7f, 20.2f};
    // AddText returns the measured width. The position is snapped to a pixel centre: 10.7 becomes
    // 10.5 and 20.2 becomes 20.5.
    EXPECT_EQ(m_Text.AddText("AV", position, kRed, 1.0f), 16);
    EXPECT_EQ(m_Text.GetItems()[0].x, 10.5f);
    EXPECT_EQ(m_Text.GetItems()[0].y, 20.5f);

    const float centre[2] = {100.0f, 50.0f};
    const float middle[2] = {0.5f, 0.5f};
    const float right[2] = {1.0f, 0.0f};
    EXPECT_EQ(m_Text.AddTextInBox("AV", centre, middle, kRed, 2.0f), 32);
    EXPECT_EQ(X(1), 84.5f);                   // 100 - 32 / 2
    EXPECT_EQ(m_Text.GetItems()[1].y, 34.5f); // 50 - 16 x 2 / 2
    // Anchor x 1 puts the right edge at 100, so x is 100 - 24 = 76, snapped to 76.5.
    EXPECT_EQ(m_Text.AddTextInBox("AVA", centre, right, kRed, 1.0f), 24);
    EXPECT_EQ(X(2), 76.5f);
    // Counts 2 + 2 + 3 characters across the three items.
    EXPECT_EQ(m_Text.GetTotalCharacters(), 7u);
}

TEST_F(CachedTextTest, GlyphsLandWhereTheyAreMeasured)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.IsValid());
    const float position[2] = {20.0f, 30.0f};
    m_Text.AddText("AV", position, kRed, 1.0f);
    m_Text.AddText("A\x90V", std::vector<float>{60.0f, 30.0f}.data(), kRed, 1.0f);
    m_Text.Draw();
    // Four quads, two per item; the unknown byte makes none.
    EXPECT_EQ(m_Text.GetQuadCount(), 4u);

    // Quads from 20.5 cover the pixel centres 21 to 28 (A, 8 wide) and, kerned by -2 after A's
    // advance of 9, 28 to 35 (V): the measured 16 pixels less V's last pixel of advance.
    const RECT first = canvas.InkBounds({0, 0, 50, 100});
    EXPECT_EQ(first.left, 21);
    EXPECT_EQ(first.right, 21 + 16 - 1);
    EXPECT_EQ(first.top, 31);
    EXPECT_EQ(first.bottom, 31 + 16);
    // A pixel inside A's box shows the red vertex colour over the white texture.
    EXPECT_EQ(canvas.At(24, 40) & 0xFFFFFF, 0xFF0000u);
    // A byte the font lacks neither draws nor moves the pen; V then kerns against A.
    const RECT second = canvas.InkBounds({50, 0, 120, 100});
    EXPECT_EQ(second.left, 61);
    EXPECT_EQ(second.right, 61 + 16 - 1);
}

TEST_F(CachedTextTest, RealGlyphsStayInsideTheirMeasuredCell)
{
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText text;
    text.SetFont(&font);
    Canvas canvas;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float position[2] = {100.0f, 100.0f};
    const int width = text.AddText("Hello, World", position, white, 1.0f);
    // The real font's bounds are checked loosely. Ink may start up to 6 pixels in, may end up to 8
    // pixels short of the measured width or 1 past it, and must stay within 43 + 1 pixels below
    // the top.
    ASSERT_GT(width, 150);
    text.Draw();
    const RECT ink = canvas.InkBounds({0, 0, static_cast<LONG>(kScreenWidth), static_cast<LONG>(kScreenHeight)});
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.left, 106);
    EXPECT_LE(ink.right, 100 + width + 1);
    EXPECT_GE(ink.right, 100 + width - 8);
    EXPECT_GE(ink.top, 100);
    EXPECT_LE(ink.bottom, 100 + 43 + 1);
}

TEST_F(CachedTextTest, TheFirstDrawBuildsAndLaterDrawsReuseTheVertices)
{
    m_Text.AddText("AV", kOrigin, kRed, 1.0f);
    m_Text.Draw();
    EXPECT_TRUE(m_Text.IsBuilt());
    EXPECT_EQ(m_Text.GetQuadCount(), 2u);
    // 1002 is the two characters plus room for a thousand more.
    EXPECT_EQ(m_Text.GetCapacity(), 1002u);

    Device().ClearRecords();
    m_Text.AddText("AAAA", kOrigin, kRed, 1.0f); // after a draw: not shown until refilled
    m_Text.Draw();
    EXPECT_EQ(m_Text.GetQuadCount(), 2u);
    // Drawing again creates no new vertex buffer.
    EXPECT_EQ(Device().Count(Call::CreateVertexBuffer), 0u);

    // After Clear the next Draw builds again with both items: 2 + 4 quads.
    m_Text.Clear();
    m_Text.AddText("AV", kOrigin, kRed, 1.0f);
    m_Text.AddText("AAAA", kOrigin, kRed, 1.0f);
    m_Text.Draw();
    EXPECT_EQ(m_Text.GetQuadCount(), 6u);

    // Spaces have a glyph with a width: they make quads that show nothing.
    m_Text.Clear();
    m_Text.AddText("   ", kOrigin, kRed, 1.0f);
    m_Text.Draw();
    EXPECT_EQ(m_Text.GetQuadCount(), 3u);
}

TEST_F(CachedTextTest, BuffersGrowWithRoomForAThousandMoreCharacters)
{
    m_Text.AddText(std::string(1200, 'A').c_str(), kOrigin, kRed, 1.0f);
    m_Text.Draw();
    // 1200 characters get a capacity of 1200 + 1000 = 2200.
    EXPECT_EQ(m_Text.GetCapacity(), 2200u);
    const auto range = m_Text.GetVertexRange();

    m_Text.Clear();
    m_Text.AddText(std::string(1000, 'A').c_str(), kOrigin, kRed, 1.0f);
    m_Text.Draw();
    EXPECT_EQ(m_Text.GetCapacity(), 2200u);
    // 1000 characters fit within 2200, so the same vertex range is kept.
    EXPECT_EQ(m_Text.GetVertexRange(), range);

    m_Text.Clear();
    m_Text.AddText(std::string(2201, 'A').c_str(), kOrigin, kRed, 1.0f);
    m_Text.Draw();
    // 2201 exceeds 2200, so the capacity becomes 2201 + 1000 = 3201, and the range holds 112 bytes
    // per character of capacity.
    EXPECT_EQ(m_Text.GetCapacity(), 3201u);
    EXPECT_EQ(m_Text.GetVertexRange()->GetSize(), 3201u * 112u);
    EXPECT_EQ(m_Text.GetQuadCount(), 2201u);
}

TEST_F(CachedTextTest, MoreQuadsThanSixteenBitIndicesReachAreDrawnInPartsFromOneStreamOffset)
{
    // A device without stream offsets: each part starts at its first vertex through the base
    // vertex index; the stream stays where the range starts.
    Device().OverrideCaps().DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    Canvas canvas;
    const float above[2] = {0.0f, -100.0f};
    // 17000 narrow 'I' glyphs placed above the screen push the total past 16384 quads. The single
    // 'A' falls in the second part and is checked on the canvas.
    m_Text.AddText(std::string(17000, 'I').c_str(), above, kRed, 1.0f);
    const float visible[2] = {50.0f, 300.0f};
    m_Text.AddText("A", visible, kRed, 1.0f);
    Device().ClearRecords();
    m_Text.Draw();
    EXPECT_EQ(m_Text.GetQuadCount(), 17001u);
    EXPECT_EQ(canvas.At(55, 310) & 0xFFFFFF, 0xFF0000u);

    // The range offset is in bytes; dividing by sizeof(WORD) gives the first index, which both
    // parts start from.
    const UINT firstIndex = m_Text.GetIndexRange()->GetOffset() / sizeof(WORD);
    std::vector<RecordingDevice::Record> draws;
    for (const RecordingDevice::Record& record : Device().Records()) {
        if (record.call == Call::SetStreamSource) {
            EXPECT_EQ(record.type, 0u) << "stream offset";
        }
        if (record.call == Call::DrawIndexedPrimitive)
            draws.push_back(record);
    }
    EXPECT_EQ(Device().Count(Call::SetStreamSource), 1u);
    // The first part draws 16384 quads from base vertex 0, which is 65536 vertices, all that a
    // 16-bit index reaches. The second draws the remaining 617 quads from base vertex 4 x 16384
    // and reuses the same indices.
    const std::vector<RecordingDevice::Record> expected = {
        {Call::DrawIndexedPrimitive, 0, firstIndex, 2 * 16384},
        {Call::DrawIndexedPrimitive, 4 * 16384, firstIndex, 2 * (17001 - 16384)},
    };
    EXPECT_EQ(draws, expected);
}

TEST_F(CachedTextTest, ClippingKeepsQuadsInsideOrWithinTheOuterRectangle)
{
    // The inner rectangle (40, 100)-(200, 300) and the outer one (0, 50)-(right, 350) have
    // edges that all differ, so an edge read from another side moves the outcome of a case.
    // The 8 x 16 glyph starts half a pixel in.
    struct Case
    {
        const char* name;
        float x, y;
        int outerRight; // 0: no outer rectangle
        unsigned quads;
    };
    // A glyph covers x + 0.5 to x + 8.5 and y + 0.5 to y + 16.5. At x 196 it spans 196.5 to 204.5,
    // crossing the inner right edge at 200 and, when outerRight is 201, the outer edge too. A quad
    // wholly inside the inner rectangle is kept. A quad crossing an inner edge is kept only when
    // it lies inside the outer rectangle. A quad wholly outside the inner rectangle is dropped
    // even when it is inside the outer one.
    const Case cases[] = {
        {"inside", 50.0f, 150.0f, 0, 1},
        {"right of the left edge, left of the top's value", 70.0f, 150.0f, 0, 1},
        {"above the top edge, right of the left one", 150.0f, 60.0f, 400, 0},
        {"right of the right edge, above the bottom's value", 250.0f, 150.0f, 400, 0},
        {"above the bottom edge, below the right's value", 150.0f, 250.0f, 0, 1},
        {"across the right edge, no outer", 196.0f, 150.0f, 0, 0},
        {"across the right edge, inside the outer", 196.0f, 150.0f, 400, 1},
        {"across the right edge and the outer one", 196.0f, 150.0f, 201, 0},
        {"across the left edge, inside the outer", 36.0f, 150.0f, 400, 1},
        {"across the bottom edge, inside the outer", 150.0f, 290.0f, 400, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CachedText text;
        text.SetFont(&m_Font);
        text.SetClipRect(40, 100, 200, 300);
        if (test.outerRight)
            text.SetOuterClipRect(0, 50, test.outerRight, 350);
        const float position[2] = {test.x, test.y};
        text.AddText("A", position, kRed, 1.0f);
        // Rebuild alone fills the quad count the case checks.
        text.Rebuild();
        EXPECT_EQ(text.GetQuadCount(), test.quads);
    }
    CachedText unclipped;
    unclipped.SetFont(&m_Font);
    const float distant[2] = {-500.0f, 5000.0f};
    unclipped.AddText("AVA", distant, kRed, 1.0f);
    unclipped.Rebuild();
    // With no clip rectangle set, even a position far off screen keeps all three quads.
    EXPECT_EQ(unclipped.GetQuadCount(), 3u);
}

TEST_F(CachedTextTest, DrawingLeavesEveryStateAsItFoundIt)
{
    // Read from the device itself: the cache is what PopStates restores by construction.
    // Every state the draw sets starts out at another value, inside a level of the test's own
    // that gives later tests the device back.
    TeachCacheTheDeviceStates();
    Manager().PushStates();
    Manager().SetRenderState(D3DRS_LIGHTING, TRUE);
    Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Manager().SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Manager().SetRenderState(D3DRS_FOGENABLE, TRUE);
    Manager().SetRenderState(D3DRS_COLORVERTEX, FALSE);
    Manager().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Manager().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Manager().SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Manager().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    Manager().SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    Manager().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Manager().SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    Manager().SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Manager().SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Manager().SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager().SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_ADD);
    for (D3DSAMPLERSTATETYPE filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
        Manager().SetSamplerState(0, filter, D3DTEXF_POINT);
    Canvas canvas;
    const DeviceStates before = DeviceStates::Read(Device().Real());
    m_Text.AddText("AV", kOrigin, kRed, 1.0f);
    m_Text.Draw();
    // The draw set at least one render state, so the equal reads below do test something.
    EXPECT_GT(Device().Count(Call::SetRenderState), 0u);
    const DeviceStates after = DeviceStates::Read(Device().Real());
    EXPECT_EQ(after.render, before.render);
    EXPECT_EQ(after.stage, before.stage);
    EXPECT_EQ(after.sampler, before.sampler);
    // The draw leaves the save level at the test's own level 1, which PopStates then closes.
    EXPECT_EQ(Manager().GetSaveLevel(), 1);
    Manager().PopStates();
}

} // namespace
