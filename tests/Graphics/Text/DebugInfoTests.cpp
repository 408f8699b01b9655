/*
 * Checks the debug overlay singleton CDebugInfo against the recording test device: console and
 * immediate text layout, timed messages counted down by the global timer, bounded message and
 * graph queues, the line and triangle vertices each shape adds, projected screen labels, log
 * lines, and SimpleMesh buffer sizing. CDebugInfo is one instance shared by every test, so the
 * fixture clears its frame before each test, and tests that leave timed messages behind drain them
 * themselves. Vertex data is checked by casting raw mesh vertex pointers to the local vertex
 * structs.
 */
#include "DebugInfo.h"
#include "Engine/GlobalTimer.h"
#include "GlyphFont.h"
#include "SimpleMesh.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Call = RecordingDevice::Call;

// RGBA colours as floats; kYellow reaches a line vertex as the packed D3DCOLOR 0xFFFFFF00 checked
// in the box test.
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};

// Read by casting GetVertex pointers, so its fields must keep the order and size of the D3DFVF_XYZ
// | D3DFVF_DIFFUSE vertex format.
struct LineVertex
{
    float x, y, z;
    D3DCOLOR colour;
};

// Pre-transformed screen vertex with rhw, matching the vertices the graph writes into the
// screen-line mesh.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

class DebugInfoTest : public TextDeviceTest
{
protected:
    void SetUp() override
    {
        TextDeviceTest::SetUp();
        // The singleton keeps text, shapes and log lines between tests, so each test starts from
        // an empty frame.
        Debug().ClearFrame();
    }

    static CDebugInfo& Debug() { return CDebugInfo::GetInstance(); }

    static std::vector<std::string> FrameTexts()
    {
        std::vector<std::string> texts;
        for (const TextItem& item : Debug().GetFrameText().GetItems())
            texts.push_back(item.text);
        return texts;
    }

    // A camera at (0, 0, -10) looking along +z.
    void LookAlongZ()
    {
        D3DXMATRIX view;
        D3DXMATRIX projection;
        const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // A 45-degree field of view with the screen's aspect ratio: the origin projects to the
        // screen centre, and points with z below -10 lie behind the eye.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, float(kScreenWidth) / float(kScreenHeight), 1.0f, 100.0f);
        Manager().SetTransform(D3DTS_VIEW, &view);
        Manager().SetTransform(D3DTS_PROJECTION, &projection);
    }
};

TEST_F(DebugInfoTest, WithoutFontFilesTheProgramsOwnFontIsUsed)
{
    ASSERT_TRUE(Debug().HasFont());
    GlyphFont shipped;
    ASSERT_TRUE(shipped.LoadFromResource("NEWFONT.FNT"));
    // One code below 0x80 and one above, each compared by glyph width with the font loaded
    // straight from the resource.
    for (const unsigned char code : {0x57, 0xC0})
        EXPECT_EQ(Debug().GetFont().FindGlyph(code)->width, shipped.FindGlyph(code)->width);
    EXPECT_GT(Debug().MeasureText("debug"), 0);
}

TEST_F(DebugInfoTest, ConsoleLinesGoDownOneLineHeightAndStartOverEachFrame)
{
    // The widest line is kept for the whole run.
    const int widest = std::max({Debug().GetConsoleWidth(), Debug().MeasureText("one"), Debug().MeasureText("two"),
                                 Debug().MeasureText("three")});
    // Console at x 10, y 20 with a 15-pixel line step: the lines land at 20.5, 35.5 and 50.5, half
    // a pixel in from the integer position.
    Debug().SetConsole(10, 20, 15);
    for (const char* line : {"one", "two", "three"})
        Debug().ConsolePrint(line);
    const auto& items = Debug().GetFrameText().GetItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].y, 20.5f);
    EXPECT_EQ(items[1].y, 35.5f);
    EXPECT_EQ(items[2].y, 50.5f);
    EXPECT_EQ(items[2].x, 10.5f);
    // The console width grows to the widest measured line and stays there.
    EXPECT_EQ(Debug().GetConsoleWidth(), widest);
    Debug().ClearFrame();
    Debug().ConsolePrint("again");
    // After ClearFrame the console starts again at its top line.
    EXPECT_EQ(Debug().GetFrameText().GetItems().at(0).y, 20.5f);
}

TEST_F(DebugInfoTest, ImmediateTextDrawsOnlyItself)
{
    Canvas canvas;
    // With the last argument true, each call replaces the previous immediate text instead of
    // adding to the frame text, so only "second" is left and it is drawn in the band around y 100.
    Debug().AddText(20, 20, "first", kWhite, true);
    Debug().AddText(20, 100, "second", kWhite, true);
    const auto& items = Debug().GetImmediateText().GetItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "second");
    EXPECT_TRUE(Debug().GetFrameText().GetItems().empty());
    const RECT ink = canvas.InkBounds({0, 90, static_cast<LONG>(kScreenWidth), 160});
    EXPECT_LT(ink.left, ink.right);
}

TEST_F(DebugInfoTest, TimedMessagesArePrintedUntilTheirTimeRunsOut)
{
    Canvas canvas;
    Debug().SetConsole(5, 5, 20);
    GetGlobalTimer()->SetSpeed(0.5f); // half a second a frame
    Debug().AddTimedMessage(2.0f, "message %d", 7);
    int shown = 0;
    for (int frame = 0; frame < 6; ++frame) {
        Debug().ClearFrame();
        GetGlobalTimer()->Update();
        // Draw is what copies the timed messages into the frame text, so ClearFrame comes first in
        // each frame.
        Debug().Draw();
        const std::vector<std::string> texts = FrameTexts();
        if (std::find(texts.begin(), texts.end(), "message 7") != texts.end())
            ++shown;
    }
    EXPECT_EQ(shown, 3); // 1.5, 1.0 and 0.5 seconds left
    EXPECT_TRUE(Debug().GetTimedMessages().empty());
}

TEST_F(DebugInfoTest, TimedMessagesAndGraphSamplesAreBounded)
{
    for (int i = 0; i < 100; ++i)
        Debug().AddTimedMessage(10.0f, "m%d", i);
    // With 100 messages added and the oldest dropped, the front is m36, so the cap is 100 - 36 =
    // 64.
    ASSERT_EQ(Debug().GetTimedMessages().size(), CDebugInfo::kMaxTimedMessages);
    EXPECT_EQ(Debug().GetTimedMessages().back().text, "m99");
    EXPECT_EQ(Debug().GetTimedMessages().front().text, "m36");

    for (int i = 0; i < 5000; ++i)
        Debug().AddGraphValue("bounded", static_cast<float>(i));
    const auto* samples = Debug().GetGraph("bounded");
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(samples->size(), CDebugInfo::kMaxGraphSamples);
    EXPECT_EQ(samples->back(), 4999.0f);
    // The oldest kept sample is 5000 - kMaxGraphSamples, since every older one has been pushed
    // out.
    EXPECT_EQ(samples->front(), 5000.0f - CDebugInfo::kMaxGraphSamples);

    // Leave no messages for the other tests.
    Canvas canvas;
    GetGlobalTimer()->SetSpeed(20.0f);
    Debug().Draw();
    Debug().ClearFrame();
    EXPECT_TRUE(Debug().GetTimedMessages().empty());
}

TEST_F(DebugInfoTest, AGraphShowsItsNewestSamplesFromTheRight)
{
    for (int i = 0; i < 500; ++i)
        Debug().AddGraphValue("graph test", static_cast<float>(i));
    Debug().AddGraph(10, 10, 100, 50, "graph test", 0.1f, kYellow, kWhite);
    const SimpleMesh& lines = Debug().GetScreenLines();
    // A graph 100 pixels wide has 98 sample columns inside a 1-pixel border, at x 11 to 108, plus
    // 4 border edges, each line taking two vertices: (98 + 4) * 2 = 204.
    ASSERT_EQ(lines.GetVertexCount(), (98u + 4u) * 2u);
    const auto* top = static_cast<const ScreenVertex*>(lines.GetVertex(1));
    const auto* bottom = static_cast<const ScreenVertex*>(lines.GetVertex(0));
    // The newest sample is in the rightmost column: 10 + 100 - 2 = 108.
    EXPECT_EQ(bottom->x, 108.0f);
    EXPECT_EQ(bottom->y, 35.0f); // (50 - 2) / 2 + 10 + 1
    // The newest value, 499, times the scale 0.1 gives a bar 49.9 pixels above the midline.
    EXPECT_FLOAT_EQ(top->y, 35.0f - 49.9f);
    // The 98th column back, vertex pair 97, is the leftmost column at x 11.
    const auto* oldest = static_cast<const ScreenVertex*>(lines.GetVertex(2 * 97));
    EXPECT_EQ(oldest->x, 11.0f);
    EXPECT_EQ(Debug().GetFrameText().GetItems().at(0).text, "graph test");
    EXPECT_EQ(Debug().GetFrameText().GetItems().at(0).x, 11.5f);
}

TEST_F(DebugInfoTest, ShapesAddTheirEdgesAndTriangles)
{
    struct Case
    {
        const char* name;
        void (*add)(CDebugInfo&);
        UINT lineVertices;
        UINT triangleVertices;
    };
    static const D3DXVECTOR3 o(0, 0, 0), x(1, 0, 0), z(0, 0, 1);
    const Case cases[] = {
        {"line", [](CDebugInfo& d) { d.AddLine(o, x, kWhite); }, 2, 0},
        {"oriented box", [](CDebugInfo& d) { d.AddOrientedBox(1, 2, o, 3, kWhite); }, 24, 0},
        {"point marker", [](CDebugInfo& d) { d.AddPointMarker(0.5f, x, kWhite); }, 24, 0},
        {"circle in plane", [](CDebugInfo& d) { d.AddCircleInPlane(1, o, z, kWhite); }, 80, 0},
        {"axes", [](CDebugInfo& d) { d.AddAxes(1, o, kWhite); }, 240, 0},
        {"pin", [](CDebugInfo& d) { d.AddCircle(o, kWhite); }, 82, 0},
        {"triangle", [](CDebugInfo& d) { d.AddTriangle(o, x, z, kWhite); }, 0, 3},
        {"arrow", [](CDebugInfo& d) { d.AddArrow(0.2f, o, x, 0.05f, kWhite); }, 0, 18},
        {"cone", [](CDebugInfo& d) { d.AddCone(o, z, 1, false, false, kWhite, 0); }, 160, 0},
        {"cone with sides", [](CDebugInfo& d) { d.AddCone(o, z, 1, true, false, kWhite, 0); }, 168, 0},
        {"cone with all sides", [](CDebugInfo& d) { d.AddCone(o, z, 1, false, true, kWhite, 0); }, 320, 0},
        {"grid", [](CDebugInfo& d) { d.AddGrid(2, o, 4, 2, kWhite); }, 16, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Debug().ClearFrame();
        test.add(Debug());
        EXPECT_EQ(Debug().GetLines().GetVertexCount(), test.lineVertices);
        // Line meshes get one index per vertex, so the index count matches the vertex count.
        EXPECT_EQ(Debug().GetLines().GetIndexCount(), test.lineVertices);
        EXPECT_EQ(Debug().GetTriangles().GetVertexCount(), test.triangleVertices);
    }

    // A circle around a unit axis has the radius everywhere.
    Debug().ClearFrame();
    Debug().AddCircleInPlane(2, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 1, 0), kWhite);
    for (UINT i = 0; i < Debug().GetLines().GetVertexCount(); ++i) {
        const auto* v = static_cast<const LineVertex*>(Debug().GetLines().GetVertex(i));
        // Each point lies at distance 2 from the centre in the xz plane and keeps the centre's y.
        EXPECT_NEAR(std::hypot(v->x - 1, v->z - 1), 2.0f, 1e-4f);
        EXPECT_FLOAT_EQ(v->y, 1.0f);
    }
}

TEST_F(DebugInfoTest, ABoxIsTurnedByItsOrientationAndMovedToItsCentre)
{
    D3DXMATRIX quarterTurn;
    D3DXMatrixRotationZ(&quarterTurn, D3DX_PI / 2);
    Debug().AddBox(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(2, 4, 6), quarterTurn, kYellow);
    ASSERT_EQ(Debug().GetLines().GetVertexCount(), 24u);
    // Edge 0-1 starts at corner 0, (-1, -2, -3) turned a quarter about z: (2, -1, -3).
    const auto* corner = static_cast<const LineVertex*>(Debug().GetLines().GetVertex(0));
    // Corner x 2 moved by the centre's x 10 gives 12.
    EXPECT_NEAR(corner->x, 12.0f, 1e-5f);
    EXPECT_NEAR(corner->y, -1.0f, 1e-5f);
    EXPECT_NEAR(corner->z, -3.0f, 1e-5f);
    // kYellow's floats packed as ARGB.
    EXPECT_EQ(corner->colour, 0xFFFFFF00u);
}

TEST_F(DebugInfoTest, LabelsInFrontOfTheCameraAreDrawnLineByLine)
{
    Canvas canvas;
    LookAlongZ();
    Debug().SetConsole(0, 0, 30);
    Debug().AddScreenText(D3DXVECTOR3(0, 0, 0), "upper\nlower", kWhite, 0.5f);
    // This point at z -20 is behind the camera, so only the two lines of the first label are
    // drawn.
    Debug().AddScreenText(D3DXVECTOR3(0, 0, -20), "behind", kWhite, 1.0f);
    Debug().Draw();
    const auto& items = Debug().GetLabelText().GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "upper");
    EXPECT_EQ(items[1].text, "lower");
    EXPECT_EQ(items[0].x, kScreenWidth / 2 + 0.5f);
    EXPECT_EQ(items[0].y, kScreenHeight / 2 + 0.5f);
    // The second line is one console line height (30) lower, even though the label's scale is 0.5.
    EXPECT_EQ(items[1].y - items[0].y, 30.0f);
    EXPECT_EQ(items[0].scale, 0.5f);
    // Draw restores every device state it saved.
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(DebugInfoTest, LogLinesAreCutAndLastOneFrame)
{
    Debug().AddLogLine("%s", std::string(3000, 'x').c_str());
    Debug().AddLogLine("line %d", 2);
    ASSERT_EQ(Debug().GetLogLines().size(), 2u);
    // The 3000-character line is cut to kMaxFormattedLength.
    EXPECT_EQ(Debug().GetLogLines().front().size(), CDebugInfo::kMaxFormattedLength);
    EXPECT_EQ(Debug().GetLogLines().back(), "line 2");
    Debug().ClearFrame();
    EXPECT_TRUE(Debug().GetLogLines().empty());
}

TEST_F(DebugInfoTest, ABatchWithoutIndicesDrawsNothingAndMakesNoBuffer)
{
    SimpleMesh mesh(D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, D3DPT_LINELIST);
    const LineVertex vertex = {0, 0, 0, 0};
    EXPECT_EQ(mesh.AddVertex(&vertex), 0u);
    mesh.Draw();
    // A vertex without indices draws nothing, so no buffer is created and both capacities stay 0.
    EXPECT_EQ(mesh.GetVertexCapacity(), 0u);
    EXPECT_EQ(mesh.GetIndexCapacity(), 0u);
    EXPECT_EQ(Device().Count(Call::CreateVertexBuffer), 0u);

    mesh.AddIndex(0);
    mesh.AddIndex(mesh.AddVertex(&vertex));
    mesh.Reserve(10, 10);
    // With two vertices and two indices already added, Reserve(10, 10) gives room for 10 more of
    // each: 2 + 10 = 12.
    EXPECT_EQ(mesh.GetVertexCapacity(), 12u);
    EXPECT_EQ(mesh.GetIndexCapacity(), 12u);
}

} // namespace
