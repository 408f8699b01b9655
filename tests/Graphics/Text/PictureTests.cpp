/*
 * Draws one complete frame of every overlay kind into an off-screen Canvas, saves it as
 * TextOverlays.png for a person to inspect, and then checks the pixels loosely. The order matters.
 * The camera transforms go to the manager before the debug geometry draws, and every draw happens
 * before Save or the first pixel read, because those end the scene and the pixels are read back
 * only once. The Canvas is created after the fonts, so it is bound as render target 0 for all the
 * drawing below it.
 */
#include "CachedText.h"
#include "DebugInfo.h"
#include "Font.h"
#include "GlyphFont.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int kDescriptionId = 201;
constexpr int kPageId = 202;

// Converts a wide string to the bytes of a Windows code page, without the terminating null. With
// -1 as the source length, the first call counts the null too, so "abc" gives 4 and the buffer is
// shrunk back to 3. If the conversion fails the length is 0, the buffer gets one byte so &bytes[0]
// stays valid, and the result is empty.
std::string InCodePage(const wchar_t* text, UINT codePage)
{
    const int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, &bytes[0], length, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// Counts the pixels in area whose low 24 bits equal colour, so the top byte of each pixel is
// ignored. Right and bottom are exclusive.
int CountPixels(Canvas& canvas, const RECT& area, std::uint32_t colour)
{
    int count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            count += (canvas.At(x, y) & 0xFFFFFF) == colour;
    return count;
}

using PictureTest = TextDeviceTest;

// One frame with every kind of overlay: Latin and Cyrillic glyph-font text, a BMFont line over
// its box, and debug geometry (lines, a wire box, a wire sphere, an arrow, a screen graph and
// a label, a console line), written to TextOverlays.png for a person to look at.
TEST_F(PictureTest, OneFrameOfTextAndDebugDrawingIsSavedAsAPicture)
{
    GlyphFont western;
    GlyphFont cyrillic;
    ASSERT_TRUE(western.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));
    Font textFont;
    ASSERT_EQ(textFont.InitFromResource(&Device(), kDescriptionId, kPageId), 0);

    // Constructing the canvas binds it as render target 0, clears it to this colour and begins the
    // scene. Every draw below lands on it.
    Canvas canvas(D3DCOLOR_XRGB(24, 32, 48));
    ASSERT_TRUE(canvas.IsValid());

    // A camera above the ground looking at the origin; z is up.
    D3DXMATRIX view;
    D3DXMATRIX projection;
    // The eye is at (4, -7, 4), looking at a point half a unit above the origin. The field of view
    // is π/4, the aspect is 640/400 = 1.6, and the depth range is 0.5 to 100.
    const D3DXVECTOR3 eye(4, -7, 4), at(0, 0, 0.5f), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, float(kScreenWidth) / float(kScreenHeight), 0.5f, 100.0f);
    Manager().SetTransform(D3DTS_VIEW, &view);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);

    const float yellow[4] = {1.0f, 0.9f, 0.2f, 1.0f};
    const float cyan[4] = {0.3f, 0.9f, 1.0f, 1.0f};
    const float green[4] = {0.3f, 1.0f, 0.4f, 1.0f};
    const float grey[4] = {0.5f, 0.5f, 0.55f, 1.0f};
    const float orange[4] = {1.0f, 0.55f, 0.1f, 0.9f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CDebugInfo& debug = CDebugInfo::GetInstance();
    debug.ClearFrame();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.4f);
    debug.AddGrid(6, D3DXVECTOR3(0, 0, 0), 6, 6, grey);
    debug.AddBox(D3DXVECTOR3(-1, 0.5f, 0.75f), D3DXVECTOR3(1.5f, 1.5f, 1.5f), turn, yellow);
    debug.AddAxes(0.8f, D3DXVECTOR3(1.6f, -0.4f, 0.8f), cyan);
    debug.AddLine(D3DXVECTOR3(-3, -3, 0), D3DXVECTOR3(3, 3, 2.5f), green);
    debug.AddArrow(0.15f, D3DXVECTOR3(0.5f, -2.5f, 0.2f), D3DXVECTOR3(0.5f, -1.2f, 1.5f), 0.04f, orange);
    debug.AddScreenText(D3DXVECTOR3(-1, 0.5f, 1.6f), "wire box", white, 0.5f);
    // 120 samples of 10 + 8·sin(0.2·i), so the "fps" graph swings between 2 and 18 and runs
    // through about three and a half periods.
    for (int i = 0; i < 120; ++i)
        debug.AddGraphValue("fps", 10.0f + 8.0f * std::sin(static_cast<float>(i) * 0.2f));
    debug.AddGraph(470, 290, 150, 60, "fps", 1.5f, green, grey);
    debug.SetConsole(480, 110, 40);
    debug.ConsolePrint("Console");

    // Draws the debug geometry collected since ClearFrame, before the text, so the text lines are
    // drawn over it.
    debug.Draw();

    CachedText latin;
    latin.SetFont(&western);
    const float latinAt[2] = {12.0f, 8.0f};
    latin.AddText("Latin: Hello, W\xF6rld! \xC0\xC9\xCE\xD5\xDC \xE7\xE9\xF1", latinAt, white, 0.75f);
    latin.Draw();

    CachedText russian;
    russian.SetFont(&cyrillic);
    const float russianAt[2] = {12.0f, 44.0f};
    // The Cyrillic glyph font is indexed by code-page 1251 bytes, so the literal is converted
    // first. The string must outlive the AddText call below.
    const std::string cyrillicText = InCodePage(L"Кириллица: Привет, мир! АБВГД эюя", 1251);
    const float russianColour[4] = {1.0f, 0.85f, 0.6f, 1.0f};
    russian.AddText(cyrillicText.c_str(), russianAt, russianColour, 0.75f);
    russian.Draw();

    textFont.SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    // A translucent blue box, with red 0x30 and blue 0xA0 against the clear colour's 24 and 48.
    // The box-fill check below selects pixels by those two channels.
    textFont.SetBackgroundColour(D3DCOLOR_ARGB(0xB0, 0x30, 0x50, 0xA0));
    textFont.DrawText(14, 356, "BMFont line over its background box");

    ASSERT_TRUE(canvas.Save("TextOverlays.png"));

    // Something of each: white glyphs in both text lines, the box's fill behind the BMFont line,
    // yellow wire-box edges.
    EXPECT_GT(CountPixels(canvas, {0, 0, 400, 40}, 0xFFFFFF), 50);
    // The Cyrillic line sits in the band from 44 to 80. Its ink must reach past x = 300, which
    // shows the whole line was drawn and not just its first glyphs.
    EXPECT_GT(canvas.InkBounds({0, 44, 640, 80}).right, 300);
    int boxFill = 0;
    // Scans rows 340 to 399 around the BMFont line at y = 356. It counts pixels that are strongly
    // blue (above 0x70) and weak in red (below 0x40), which neither the text nor the clear colour
    // gives.
    for (LONG y = 340; y < 400; ++y)
        for (LONG x = 0; x < 640; ++x) {
            const std::uint32_t p = canvas.At(x, y);
            boxFill += (p & 0xFF) > 0x70 && ((p >> 16) & 0xFF) < 0x40;
        }
    EXPECT_GT(boxFill, 1000);
    int yellowish = 0;
    // Rows 80 to 339 lie between the text lines and the BMFont box. The yellow debug colour (1.0,
    // 0.9, 0.2) is about 255, 230, 51, so the thresholds keep it and reject grey, white, cyan and
    // the background.
    for (LONG y = 80; y < 340; ++y)
        for (LONG x = 0; x < 640; ++x) {
            const std::uint32_t p = canvas.At(x, y);
            yellowish += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) < 100;
        }
    EXPECT_GT(yellowish, 100);
}

} // namespace
