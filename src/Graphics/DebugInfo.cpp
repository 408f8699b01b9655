/*
 * Collects debug drawing in one process-wide instance and renders it in a single pass. As they are
 * added, 3D lines and triangles, screen lines, labels and console text go into separate batches.
 * Draw renders the lines without blending, then the triangles blended with culling off, then timed
 * messages, projected labels, the console backdrop and last the frame text, all between one
 * PushStates and PopStates. ClearFrame empties the per-frame batches and rewinds the console
 * cursor, while timed messages and graph samples outlive it. Immediate text bypasses the batches
 * and is drawn inside the call that adds it.
 */
#include "DebugInfo.h"

#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "PackColour.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// World-space vertex matching kLineFvf: position, then packed colour.
struct LineVertex
{
    float x, y, z;
    D3DCOLOR colour;
};
static_assert(sizeof(LineVertex) == 16, "3D debug vertices are 16 bytes");

// Screen-space vertex matching kScreenFvf: a pixel position with rhw, so it skips the world and
// view transforms.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(ScreenVertex) == 20, "screen debug vertices are 20 bytes");

constexpr DWORD kLineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr float kCircleStep = 0.15707964f; // 40 segments
constexpr float kPinStep = 0.31415927f;    // 20 segments
constexpr float kConeStep = 0.07853982f;   // 80 segments
// Radius, in world units, of the ring that AddCircle draws around its point.
constexpr float kPinRadius = 0.1f;
// Colour of console lines and timed messages.
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Unlit, untextured drawing in the vertex colour with no fog and no pixel shader, stage 0 alone,
// blending on or off.
void SetVertexColourStates(DeviceStateManager& manager, IDirect3DDevice9* device, BOOL alphaBlend)
{
    device->SetPixelShader(nullptr);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    manager.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    manager.SetRenderState(D3DRS_LIGHTING, FALSE);
    manager.SetRenderState(D3DRS_LASTPIXEL, TRUE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // With no texture on stage 0, and stage 1 disabled, the output is the vertex colour alone.
    device->SetTexture(0, nullptr);
}

// Corner pairs of the twelve box edges, corners 0-3 on one face and 4-7 on the other.
const int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

// Value-returning wrappers over the D3DX calls, so results can be used inside expressions.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &a, &b);
    return result;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

// Box corners around the origin: the face at -z/2 as (-x, -y), (-x, +y), (+x, +y), (+x, -y),
// then the same at +z/2.
void BoxCorners(const D3DXVECTOR3& half, D3DXVECTOR3 corners[8])
{
    // With this order, corners 0-3 and 4-7 each form a ring, and kBoxEdges joins i to i + 4 across
    // the faces.
    const float xs[4] = {-half.x, -half.x, half.x, half.x};
    const float ys[4] = {-half.y, half.y, half.y, -half.y};
    for (int i = 0; i < 4; ++i) {
        corners[i] = D3DXVECTOR3(xs[i], ys[i], -half.z);
        corners[i + 4] = D3DXVECTOR3(xs[i], ys[i], half.z);
    }
}

} // namespace

CDebugInfo& CDebugInfo::GetInstance()
{
    // Never destroyed: other singletons may still report to it while the process ends.
    static CDebugInfo* instance = new CDebugInfo;
    return *instance;
}

// Lines and triangles share the world vertex format; screen lines use the pretransformed one.
CDebugInfo::CDebugInfo()
    : m_Lines(kLineFvf, sizeof(LineVertex), D3DPT_LINELIST),
      m_ScreenLines(kScreenFvf, sizeof(ScreenVertex), D3DPT_LINELIST),
      m_Triangles(kLineFvf, sizeof(LineVertex), D3DPT_TRIANGLELIST), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // The || chain stops at the first source that loads: two font files, then a built-in resource.
    m_bFontLoaded = m_Font.LoadFromFile("SmallFont.fnt") || m_Font.LoadFromFile("NewFont.fnt") ||
                    m_Font.LoadFromResource("NEWFONT.FNT");
    if (!m_bFontLoaded)
        LogPrintf(&g_Log, "CDebugInfo: FAILED to find any fonts\n");
    // All three text batches share one font, so a width measured on any of them is valid for all;
    // point filtering keeps the small font sharp.
    for (CachedText* text : {&m_FrameText, &m_ImmediateText, &m_LabelText}) {
        text->SetFont(&m_Font);
        text->DisableSmoothing();
    }
}

void CDebugInfo::AddText(unsigned x, unsigned y, const char* text, const float colour[4], bool immediate)
{
    const float position[2] = {static_cast<float>(x), static_cast<float>(y)};
    // Batched text waits for Draw and goes away at ClearFrame.
    if (!immediate) {
        m_FrameText.AddText(text, position, colour, 1.0f);
        return;
    }
    // Immediate text replaces whatever the immediate batch held and is drawn now; each call
    // rebuilds because Clear resets the built flag.
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(text, position, colour, 1.0f);
    m_ImmediateText.Draw();
}

void CDebugInfo::AddTextInBox(unsigned x, unsigned y, float alignX, float alignY, const char* text,
                              const float colour[4], bool immediate)
{
    const float position[2] = {static_cast<float>(x), static_cast<float>(y)};
    const float align[2] = {alignX, alignY};
    if (!immediate) {
        m_FrameText.AddTextInBox(text, position, align, colour, 1.0f);
        return;
    }
    m_ImmediateText.Clear();
    m_ImmediateText.AddTextInBox(text, position, align, colour, 1.0f);
    m_ImmediateText.Draw();
}

int CDebugInfo::MeasureText(const char* text) const
{
    // Measured at scale 1 with the shared font; the width is truncated to whole pixels.
    return static_cast<int>(m_FrameText.MeasureText(text, 1.0f));
}

void CDebugInfo::SetConsole(int x, int y, int lineHeight)
{
    m_nConsoleX = x;
    m_nConsoleStartY = y;
    // The cursor starts at the first line and returns there at every ClearFrame.
    m_nConsoleY = y;
    m_nConsoleLineHeight = lineHeight;
}

void CDebugInfo::ConsolePrint(const char* text)
{
    AddText(static_cast<unsigned>(m_nConsoleX), static_cast<unsigned>(m_nConsoleY), text, kWhite, false);
    // With a start of 100 and 12-pixel lines, the third print of a frame lands at y 124.
    m_nConsoleY += m_nConsoleLineHeight;
    // The backdrop width follows the widest line printed; it only grows.
    m_nConsoleWidth = std::max(m_nConsoleWidth, MeasureText(text));
}

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Output longer than kMaxFormattedLength characters is cut off, and the terminator always fits
    // in the count passed.
    std::vsnprintf(m_FormatBuffer, kMaxFormattedLength + 1, format, arguments);
    va_end(arguments);
    // At the limit the oldest message is dropped, so new ones always get in.
    if (m_TimedMessages.size() >= kMaxTimedMessages)
        m_TimedMessages.erase(m_TimedMessages.begin());
    m_TimedMessages.push_back({seconds, m_FormatBuffer});
}

void CDebugInfo::AddLogLine(const char* format, ...)
{
    // Zeroed first, so no text from an earlier message remains after the terminator.
    std::memset(m_FormatBuffer, 0, sizeof m_FormatBuffer);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_FormatBuffer, kMaxFormattedLength + 1, format, arguments);
    va_end(arguments);
    // Log lines last until ClearFrame; Draw does not show them.
    m_LogLines.push_back(m_FormatBuffer);
}

void CDebugInfo::AddScreenText(const D3DXVECTOR3& position, const char* text, const float colour[4], float scale)
{
    // The text and colour are copied; the position is projected afresh at each Draw.
    DebugLabel label{position, text ? text : "", {colour[0], colour[1], colour[2], colour[3]}, scale};
    m_ScreenTexts.push_back(std::move(label));
}

void CDebugInfo::AddGraphValue(const char* name, float value)
{
    // A null name uses the empty key; operator[] creates a series on its first sample.
    std::deque<float>& samples = m_Graphs[name ? name : ""];
    // Only the newest kMaxGraphSamples values are kept, and the oldest is dropped first.
    if (samples.size() >= kMaxGraphSamples)
        samples.pop_front();
    samples.push_back(value);
}

const std::deque<float>* CDebugInfo::GetGraph(const char* name) const
{
    const auto found = m_Graphs.find(name ? name : "");
    // Null when no sample has been added under that name.
    return found == m_Graphs.end() ? nullptr : &found->second;
}

void CDebugInfo::AddGraph(int x, int y, int width, int height, const char* name, float scale, const float colour[4],
                          const float frameColour[4])
{
    AddText(static_cast<unsigned>(x + 1), static_cast<unsigned>(y + 1), name, colour, false);
    // Baseline at the middle of the inner area: for y 20 and height 50 it is 48 / 2 + 21 = 45.
    const float mid = static_cast<float>((height - 2) / 2 + y + 1);
    if (const std::deque<float>* samples = GetGraph(name)) {
        const int count = static_cast<int>(samples->size());
        // The newest sample is drawn at the right inner edge and older ones move left one column
        // each, at most width - 2 of them: with x 10 and width 100, from column 108 down to 11.
        for (int i = 0; i < count && i < width - 2; ++i) {
            const float sample = (*samples)[static_cast<std::size_t>(count - 1 - i)];
            const float column = static_cast<float>(x + width - 2 - i);
            // Screen y grows downward, so positive samples rise above the baseline by scale times
            // their value.
            AddScreenLine(D3DXVECTOR2(column, mid), D3DXVECTOR2(column, mid - scale * sample), colour);
        }
    }
    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    const float right = static_cast<float>(x + width);
    const float bottom = static_cast<float>(y + height);
    // The frame lies on the outer edges, one pixel outside the sample columns.
    AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(right, top), frameColour);
    AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(left, bottom), frameColour);
    AddScreenLine(D3DXVECTOR2(right, top), D3DXVECTOR2(right, bottom), frameColour);
    AddScreenLine(D3DXVECTOR2(left, bottom), D3DXVECTOR2(right, bottom), frameColour);
}

void CDebugInfo::AddLineVertices(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour)
{
    const LineVertex a = {from.x, from.y, from.z, colour};
    const LineVertex b = {to.x, to.y, to.z, colour};
    // Every vertex gets its own index; line endpoints are never shared.
    m_Lines.AddIndex(m_Lines.AddVertex(&a));
    m_Lines.AddIndex(m_Lines.AddVertex(&b));
}

void CDebugInfo::AddTriangleVertices(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DCOLOR colour)
{
    // Each corner becomes a separate vertex, as for lines.
    for (const D3DXVECTOR3* point : {&a, &b, &c}) {
        const LineVertex vertex = {point->x, point->y, point->z, colour};
        m_Triangles.AddIndex(m_Triangles.AddVertex(&vertex));
    }
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4])
{
    AddLineVertices(from, to, PackColour(colour));
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const float colour[4])
{
    const D3DCOLOR packed = PackColour(colour);
    const ScreenVertex a = {from.x, from.y, 0.0f, 1.0f, packed};
    const ScreenVertex b = {to.x, to.y, 0.0f, 1.0f, packed};
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex(&a));
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex(&b));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float colour[4])
{
    AddTriangleVertices(a, b, c, PackColour(colour));
}

void CDebugInfo::AddOrientedBox(float sizeX, float sizeY, const D3DXVECTOR3& centre, float sizeZ, const float colour[4])
{
    D3DXVECTOR3 corners[8];
    // Sizes are full extents, halved into half-sizes; the box stays aligned with the world axes.
    BoxCorners(D3DXVECTOR3(sizeX / 2, sizeY / 2, sizeZ / 2), corners);
    for (D3DXVECTOR3& corner : corners)
        corner += centre;
    AddBoxFromCorners(corners, colour);
}

void CDebugInfo::AddPointMarker(float size, const D3DXVECTOR3& point, const float colour[4])
{
    // A cube with edge length size centred on the point.
    AddOrientedBox(size, size, point, size, colour);
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                        const float colour[4])
{
    D3DXVECTOR3 corners[8];
    BoxCorners(size / 2, corners);
    for (D3DXVECTOR3& corner : corners) {
        D3DXVECTOR3 turned;
        // TransformNormal applies only the rotation and scale part of orientation, so the corners
        // turn about the box centre before centre is added.
        D3DXVec3TransformNormal(&turned, &corner, &orientation);
        corner = turned + centre;
    }
    AddBoxFromCorners(corners, colour);
}

void CDebugInfo::AddBoxFromCorners(const D3DXVECTOR3 corners[8], const float colour[4])
{
    const D3DCOLOR packed = PackColour(colour);
    // The twelve edges become twelve separate lines.
    for (const auto& edge : kBoxEdges)
        AddLineVertices(corners[edge[0]], corners[edge[1]], packed);
}

void CDebugInfo::AddCircleInPlane(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal,
                                  const float colour[4])
{
    // The helper axis switches to y when the normal points mostly along z, so the cross product
    // does not vanish. u and v are not normalised: they have unit length only when the normal is a
    // unit vector perpendicular to the helper, as with the three axes AddAxes passes.
    const D3DXVECTOR3 u = Cross(normal, normal.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1));
    const D3DXVECTOR3 v = Cross(normal, u);
    const D3DCOLOR packed = PackColour(colour);
    D3DXVECTOR3 previous = centre + radius * u;
    // Forty steps from angle step to 40 * step end back at the start point, which closes the ring.
    for (int i = 1; i <= 40; ++i) {
        const float angle = static_cast<float>(i) * kCircleStep;
        const D3DXVECTOR3 point = centre + radius * (std::cos(angle) * u + std::sin(angle) * v);
        AddLineVertices(previous, point, packed);
        previous = point;
    }
}

void CDebugInfo::AddAxes(float radius, const D3DXVECTOR3& centre, const float colour[4])
{
    // One ring in each of the planes normal to x, y and z, all with the same radius and centre.
    AddCircleInPlane(radius, centre, D3DXVECTOR3(1, 0, 0), colour);
    AddCircleInPlane(radius, centre, D3DXVECTOR3(0, 1, 0), colour);
    AddCircleInPlane(radius, centre, D3DXVECTOR3(0, 0, 1), colour);
}

void CDebugInfo::AddCircle(const D3DXVECTOR3& point, const float colour[4])
{
    const D3DCOLOR packed = PackColour(colour);
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 ring[21];
    // Twenty-one points, the last at a full turn and so equal to the first, which lets the next
    // loop draw twenty segments without wrapping.
    for (int i = 0; i <= 20; ++i) {
        const float angle = static_cast<float>(i) * kPinStep;
        ring[i] = point + kPinRadius * D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f);
    }
    for (int i = 0; i < 20; ++i)
        AddLineVertices(ring[i], ring[i + 1], packed);
    // Spokes run from one unit above the point to every ring point, a pin marker; the first and
    // last spokes coincide.
    for (const D3DXVECTOR3& ringPoint : ring)
        AddLineVertices(top, ringPoint, packed);
}

void CDebugInfo::AddArrow(float headSize, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float shaftWidth,
                          const float colour[4])
{
    const D3DXVECTOR3 d = Normalized(to - from);
    // As in AddCircleInPlane the helper switches near +z, but here u and v are normalised, so
    // headSize and shaftWidth are world lengths.
    const D3DXVECTOR3 u = Normalized(Cross(d, d.z >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1)));
    const D3DXVECTOR3 v = Normalized(Cross(d, u));
    const D3DCOLOR packed = PackColour(colour);
    // The tip lies 2 * headSize beyond to along the shaft direction.
    const D3DXVECTOR3 tip = to + 2 * headSize * d;
    // Two crossed triangles form the head, so it shows from any side; Draw turns culling off for
    // them.
    AddTriangleVertices(to + headSize * u, to - headSize * u, tip, packed);
    AddTriangleVertices(to + headSize * v, to - headSize * v, tip, packed);
    // Two crossed quads, each from two triangles, give the shaft a half-width of shaftWidth in
    // both directions across it.
    for (const D3DXVECTOR3& across : {u, v}) {
        const D3DXVECTOR3 w = shaftWidth * across;
        AddTriangleVertices(from - w, from + w, to + w, packed);
        AddTriangleVertices(from - w, to + w, to - w, packed);
    }
}

void CDebugInfo::AddCone(const D3DXVECTOR3& apex, const D3DXVECTOR3& axis, float radius, bool sideLines,
                         bool allSideLines, const float colour[4], float startAngle)
{
    const D3DXVECTOR3 d = Normalized(axis);
    const D3DXVECTOR3 u = Normalized(Cross(d, d.z >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1)));
    const D3DXVECTOR3 v = Normalized(Cross(d, u));
    // The base circle is centred at the end of axis, so the cone's height is the axis length.
    const D3DXVECTOR3 centre = apex + axis;
    const D3DCOLOR packed = PackColour(colour);
    // The circle starts at startAngle, which turns where the side lines fall.
    D3DXVECTOR3 previous = centre + radius * (std::cos(startAngle) * u + std::sin(startAngle) * v);
    for (int i = 1; i <= 80; ++i) {
        const float angle = startAngle + static_cast<float>(i) * kConeStep;
        const D3DXVECTOR3 point = centre + radius * (std::cos(angle) * u + std::sin(angle) * v);
        AddLineVertices(previous, point, packed);
        // With sideLines alone, points 20, 40, 60 and 80 get a side line, one every quarter turn;
        // allSideLines draws all 80.
        if (allSideLines || (sideLines && i % 20 == 0))
            AddLineVertices(apex, point, packed);
        previous = point;
    }
}

void CDebugInfo::AddGrid(float size, const D3DXVECTOR3& centre, unsigned columns, unsigned rows, const float colour[4])
{
    const D3DCOLOR packed = PackColour(colour);
    const float half = size / 2;
    // Zero columns or rows give a step of 0, which draws one line at the low edge: columns + 1
    // lines in all.
    const float columnStep = columns ? size / static_cast<float>(columns) : 0.0f;
    const float rowStep = rows ? size / static_cast<float>(rows) : 0.0f;
    for (unsigned i = 0; i <= columns; ++i) {
        // For size 10 and 5 columns the step is 2, giving lines at -5, -3, -1, 1, 3 and 5 from the
        // centre.
        const float x = centre.x - half + static_cast<float>(i) * columnStep;
        AddLineVertices(D3DXVECTOR3(x, centre.y - half, centre.z), D3DXVECTOR3(x, centre.y + half, centre.z), packed);
    }
    for (unsigned i = 0; i <= rows; ++i) {
        const float y = centre.y - half + static_cast<float>(i) * rowStep;
        AddLineVertices(D3DXVECTOR3(centre.x - half, y, centre.z), D3DXVECTOR3(centre.x + half, y, centre.z), packed);
    }
}

// Timed messages, graph samples and the immediate and label text batches are not touched here.
void CDebugInfo::ClearFrame()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_FrameText.Clear();
    m_ScreenTexts.clear();
    m_LogLines.clear();
    m_nConsoleY = m_nConsoleStartY;
}

void CDebugInfo::DrawTimedMessages()
{
    const float frameTime = static_cast<float>(m_Timer.GetFrameTime());
    for (auto message = m_TimedMessages.begin(); message != m_TimedMessages.end();) {
        // Each message loses this frame's time before it is tested, so 2 seconds at 0.016 seconds
        // a frame lasts about 125 frames.
        message->remaining -= frameTime;
        if (message->remaining > 0.0f) {
            // Printed through the console, so the message goes into the frame text and moves the
            // cursor down a line.
            ConsolePrint(message->text.c_str());
            ++message;
        } else {
            // erase returns the next message, so none is skipped.
            message = m_TimedMessages.erase(message);
        }
    }
}

void CDebugInfo::DrawLabels()
{
    // Labels are rebuilt every Draw, because their screen positions follow the camera.
    m_LabelText.Clear();
    for (const DebugLabel& label : m_ScreenTexts) {
        D3DXVECTOR3 screen;
        ProjectToScreen(&screen, &label.position);
        // Labels whose projected z is not positive are skipped.
        if (screen.z <= 0.0f)
            continue;
        // Floored to whole pixels; AddText then adds 0.5 to reach the pixel centre.
        const float x = std::floor(screen.x);
        float y = std::floor(screen.y);
        std::size_t start = 0;
        while (true) {
            const std::size_t end = label.text.find('\n', start);
            // With no further newline, npos makes substr take the rest of the text.
            const std::string line = label.text.substr(start, end == std::string::npos ? end : end - start);
            const float position[2] = {x, y};
            m_LabelText.AddText(line.c_str(), position, label.colour, label.scale);
            if (end == std::string::npos)
                break;
            start = end + 1;
            // Each further line moves down by the console line height, whatever the label's scale.
            y += static_cast<float>(m_nConsoleLineHeight);
        }
    }
    m_LabelText.Draw();
}

void CDebugInfo::Draw()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // The device is taken lazily from the state manager; with none yet, nothing is drawn.
    if (!m_pDevice)
        m_pDevice = manager.GetDevice();
    if (!m_pDevice)
        return;
    manager.PushStates();

    // Lines are drawn opaque and depth-tested, with an identity world transform because their
    // vertices are already in world space.
    SetVertexColourStates(manager, m_pDevice, FALSE);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    manager.SetTransform(D3DTS_WORLD, &identity);
    manager.SetRenderState(D3DRS_ZENABLE, TRUE);
    m_Lines.Draw();
    m_ScreenLines.Draw();

    // Triangles are blended by vertex alpha, with culling off so both faces of the crossed arrow
    // parts show.
    SetVertexColourStates(manager, m_pDevice, TRUE);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDevice->SetTexture(1, nullptr);
    m_Triangles.Draw();

    // Timed messages must print before the backdrop is sized and the frame text is drawn, because
    // they add console lines.
    DrawTimedMessages();
    DrawLabels();
    // A backdrop appears only if something was printed this frame.
    if (m_nConsoleY != m_nConsoleStartY) {
        // A 5-pixel margin around the lines: with the console at (10, 100), width 200 and three
        // 12-pixel lines, the box spans (5, 95) to (215, 139).
        const RECT box = {m_nConsoleX - 5, m_nConsoleStartY - 5, m_nConsoleX + m_nConsoleWidth + 5, m_nConsoleY + 3};
        // Drawn after the labels and before the frame text, so it covers labels beneath it but
        // lies under the console text.
        DrawTexturedRect(m_pDevice, box, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                         D3DCOLOR_ARGB(255, 0, 0, 0));
    }
    m_FrameText.Draw();

    manager.PopStates();
}
