// The process-wide debug overlay: anything in the player hands it lines, shapes, triangles and
// text for the current frame, and Draw shows them at the frame's end; text can also be drawn
// at once. It keeps per-frame content until ClearFrame and never draws on its own; timed
// messages and graph samples are bounded. Render thread only.
#pragma once

#include "CachedText.h"
#include "Engine/LocalTimer.h"
#include "GlyphFont.h"
#include "SimpleMesh.h"

#include <d3dx9.h>

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

class CDebugInfo
{
public:
    // A text shown at the screen position of a world point.
    struct DebugLabel
    {
        D3DXVECTOR3 position;
        std::string text;
        float colour[4];
        float scale;
    };

    // A console line shown at every draw until its time has run out.
    struct TimedMessage
    {
        float remaining; // seconds
        std::string text;
    };

    // Formatted texts are cut at this many characters.
    static constexpr std::size_t kMaxFormattedLength = 2046;
    // When more are added, the oldest message or sample goes.
    static constexpr std::size_t kMaxTimedMessages = 64;
    static constexpr std::size_t kMaxGraphSamples = 4096;

    // Created on first use, with its font: "SmallFont.fnt", else "NewFont.fnt" from the working
    // directory, else the program's own "NEWFONT.FNT".
    static CDebugInfo& GetInstance();

    // Text at screen pixels in the frame text, or, immediately, drawn now on its own.
    void AddText(unsigned x, unsigned y, const char* text, const float colour[4], bool immediate);
    void AddTextInBox(unsigned x, unsigned y, float alignX, float alignY, const char* text, const float colour[4],
                      bool immediate);
    int MeasureText(const char* text) const;

    void SetConsole(int x, int y, int lineHeight);
    // A white line at the console's current line, which then moves down one line height.
    void ConsolePrint(const char* text);
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A line of the frame's text log, which is emptied every frame and not drawn.
    void AddLogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddScreenText(const D3DXVECTOR3& position, const char* text, const float colour[4], float scale);

    void AddGraphValue(const char* name, float value);
    // The graph's name, its newest samples as vertical screen lines from the middle, the newest
    // at the right, and its frame.
    void AddGraph(int x, int y, int width, int height, const char* name, float scale, const float colour[4],
                  const float frameColour[4]);

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]);
    void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const float colour[4]);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float colour[4]);
    // The edges of the box centre ± half the sizes, aligned with the world axes.
    void AddOrientedBox(float sizeX, float sizeY, const D3DXVECTOR3& centre, float sizeZ, const float colour[4]);
    void AddPointMarker(float size, const D3DXVECTOR3& point, const float colour[4]);
    // The edges of the box of the given size turned by the orientation (no translation) and
    // moved to the centre.
    void AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                const float colour[4]);
    // Corners 0-3 one face, 4-7 the opposite face in the same order.
    void AddBoxFromCorners(const D3DXVECTOR3 corners[8], const float colour[4]);
    void AddCircleInPlane(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const float colour[4]);
    // Three circles around the world axes: a wire sphere.
    void AddAxes(float radius, const D3DXVECTOR3& centre, const float colour[4]);
    // A pin: a small ring around the point and lines to it from one unit above.
    void AddCircle(const D3DXVECTOR3& point, const float colour[4]);
    void AddArrow(float headSize, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float shaftWidth,
                  const float colour[4]);
    // A ring of the radius around the end of the axis from the apex, starting at startAngle;
    // sideLines adds four lines from the apex to the ring, allSideLines one at every step.
    void AddCone(const D3DXVECTOR3& apex, const D3DXVECTOR3& axis, float radius, bool sideLines, bool allSideLines,
                 const float colour[4], float startAngle);
    // columns + 1 and rows + 1 lines across a square of the size around the centre, in the
    // ground plane (z constant).
    void AddGrid(float size, const D3DXVECTOR3& centre, unsigned columns, unsigned rows, const float colour[4]);

    // Forgets the frame's geometry, text, labels and log lines and moves the console back up.
    void ClearFrame();
    // Geometry, timed messages, labels, the console box and the frame text, inside one save
    // level of the device-state manager.
    void Draw();

    const GlyphFont& GetFont() const { return m_Font; }
    bool HasFont() const { return m_bFontLoaded; }
    const CachedText& GetFrameText() const { return m_FrameText; }
    const CachedText& GetImmediateText() const { return m_ImmediateText; }
    const CachedText& GetLabelText() const { return m_LabelText; }
    const SimpleMesh& GetLines() const { return m_Lines; }
    const SimpleMesh& GetScreenLines() const { return m_ScreenLines; }
    const SimpleMesh& GetTriangles() const { return m_Triangles; }
    const std::list<std::string>& GetLogLines() const { return m_LogLines; }
    const std::vector<TimedMessage>& GetTimedMessages() const { return m_TimedMessages; }
    const std::vector<DebugLabel>& GetScreenTexts() const { return m_ScreenTexts; }
    // The samples of a graph, oldest first; null when it has none.
    const std::deque<float>* GetGraph(const char* name) const;
    int GetConsoleY() const { return m_nConsoleY; }
    int GetConsoleWidth() const { return m_nConsoleWidth; }

private:
    CDebugInfo();
    ~CDebugInfo() = default;

    void AddLineVertices(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour);
    void AddTriangleVertices(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DCOLOR colour);
    void DrawTimedMessages();
    void DrawLabels();

    IDirect3DDevice9* m_pDevice = nullptr;
    SimpleMesh m_Lines;
    SimpleMesh m_ScreenLines;
    SimpleMesh m_Triangles;
    GlyphFont m_Font;
    bool m_bFontLoaded = false;
    CachedText m_FrameText;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<DebugLabel> m_ScreenTexts;
    std::map<std::string, std::deque<float>> m_Graphs;
    std::list<std::string> m_LogLines;
    std::vector<TimedMessage> m_TimedMessages;
    char m_FormatBuffer[kMaxFormattedLength + 2] = {};
    int m_nConsoleX = 0;
    int m_nConsoleStartY = 0;
    int m_nConsoleWidth = 0;
    int m_nConsoleLineHeight = 0;
    int m_nConsoleY = 0;
    CLocalTimer m_Timer;
};
