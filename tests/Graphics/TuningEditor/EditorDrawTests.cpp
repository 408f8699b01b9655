// The editor drawn over a real device with the shipped glyph font: the picture is written to
// "tuning_editor.png" in the working folder, and its pixels show the rows' texts, their
// background rectangles and the selected, edited value in its own colour.
#include "EditorTestHelpers.h"

#include "CachedText.h"
#include "Engine/DeviceStateManager.h"
#include "GlyphFont.h"
#include "RealDevice.h"
#include "TuningTextCanvas.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace TuningControl;

namespace {

// The device and the render target are created at this size, and Picture indexes its rows by
// kWidth.
constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 640;
// A clear colour distinct from the black backgrounds, so Ink and the edge checks can tell
// rectangle pixels from undrawn ones.
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(40, 60, 90);

// The editor's layout and colours as the built-in values give them, placed for this picture.
const char kEditorValues[] = "Tuning.Colors.ActiveAdd.r 0.79\nTuning.Colors.ActiveAdd.g 0.65\n"
                             "Tuning.Colors.ActiveAdd.b 0.65\nTuning.Colors.BackgroundColor.r 0\n"
                             "Tuning.Colors.BackgroundColor.g 0\nTuning.Colors.BackgroundColor.b 0\n"
                             "Tuning.Colors.Branches.r 0.64\nTuning.Colors.Branches.g 0.4\n"
                             "Tuning.Colors.Branches.b 0\nTuning.Colors.Details.r 0.18\n"
                             "Tuning.Colors.Details.g 0.22\nTuning.Colors.Details.b 0.51\n"
                             "Tuning.Colors.Leaves.r 0.16\nTuning.Colors.Leaves.g 0.6\n"
                             "Tuning.Colors.Leaves.b 0.05\nTuning.Colors.Values.r 0.4\n"
                             "Tuning.Colors.Values.g 0.22\nTuning.Colors.Values.b 0.5\n"
                             "Tuning.Colors.Path.r 0.7\nTuning.Colors.Path.g 0.2\nTuning.Colors.Path.b 0\n"
                             "Tuning.Colors.Filter.r 0.8\nTuning.Colors.Filter.g 0.7\nTuning.Colors.Filter.b 0.5\n"
                             "Tuning.EnableBackground 1 (bool)\nTuning.BackgroundDispl.x 3 (int)\n"
                             "Tuning.BackgroundDispl.y 5 (int)\nTuning.Pos.x 10\nTuning.Pos.y 320\n"
                             "Tuning.TabShift 15 (int)\nTuning.ShowedParametersDispl 5 (int)\n"
                             "Tuning.FontScale 1\n";

// In a D3DCOLOR, shift 0 gives blue, 8 green and 16 red.
int Channel(std::uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Only the three colour channels are compared, so alpha never affects the result.
bool Near(std::uint32_t pixel, D3DCOLOR colour, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(pixel, shift) - Channel(colour, shift)) > tolerance)
            return false;
    return true;
}

// Each channel is clamped at 1 and rounded to the nearest step: 0.4 gives 102 and 1.19 gives 255;
// a negative channel is not clamped.
D3DCOLOR Packed(float r, float g, float b)
{
    const auto channel = [](float c) { return static_cast<int>(std::min(1.0f, c) * 255.0f + 0.5f); };
    return D3DCOLOR_XRGB(channel(r), channel(g), channel(b));
}

class Picture
{
public:
    // Takes the read-back pixels row by row, kWidth pixels per row, top row first.
    explicit Picture(std::vector<std::uint32_t> pixels) : m_Pixels(std::move(pixels)) {}

    // Alpha is masked off, so every colour compared with At must be masked the same way; x and y
    // are not range-checked.
    std::uint32_t At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }

    // The pixels of a rectangle (right and bottom exclusive) that are neither the clear
    // colour nor the given background.
    int Ink(int left, int top, int right, int bottom, D3DCOLOR background) const
    {
        int count = 0;
        // The rectangle is clipped to the picture, so boxes of text near an edge stay in range.
        for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(kHeight)); ++y)
            for (int x = std::max(left, 0); x < std::min(right, static_cast<int>(kWidth)); ++x) {
                const std::uint32_t pixel = At(x, y);
                if (pixel != (kClear & 0xFFFFFF) && pixel != (background & 0xFFFFFF))
                    ++count;
            }
        return count;
    }

    // The brightest pixel of a rectangle.
    std::uint32_t Brightest(int left, int top, int right, int bottom) const
    {
        std::uint32_t best = 0;
        // Starting below any possible sum makes the first pixel win even if it is black; on ties
        // the earliest pixel is kept, and an empty rectangle gives 0.
        int bestSum = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const std::uint32_t pixel = At(x, y);
                const int sum = Channel(pixel, 0) + Channel(pixel, 8) + Channel(pixel, 16);
                if (sum > bestSum) {
                    bestSum = sum;
                    best = pixel;
                }
            }
        return best;
    }

private:
    std::vector<std::uint32_t> m_Pixels;
};

} // namespace

TEST(EditorDrawing, TreeWithAnEditedValueOverARealDevice)
{
    // Kept for the whole process, like the buffer pools that hold ranges on its device.
    static RealDevice* device = new RealDevice(kWidth, kHeight);
    ASSERT_TRUE(device->IsValid()) << "CreateDevice returned 0x" << std::hex << device->Result();
    IDirect3DDevice9* d3d = device->Device();
    // The state manager drives the real device here, not the recording one.
    DeviceStateManager::Instance().SetDevice(d3d);
    GlyphFont font;
    // Without the font resource nothing can be measured or drawn, so the test stops at this point.
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));

    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(std::string(EditorTest::SmallTree()) + kEditorValues, KeepDisabled));
    tuning.GetRoot().FindBranch("Tuning")->FindBranch("Colors")->Disable();
    tuning.SetAllOpened(true);
    tuning.SelectPath({"Camera", "FOV"}, 0); // row 11
    EditorTest::Press(tuning, 'W');          // 60 becomes 61
    EditorTest::Press(tuning, 'W');          // and 62
    // The checks below expect black rectangles behind the lines, so the background must be on in
    // the settings built from the "Tuning." values.
    const CDrawSettings settings = tuning.BuildDrawSettings("Tuning.");
    ASSERT_TRUE(settings.m_bBackground);

    IDirect3DSurface9* target = device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* previous = nullptr;
    d3d->GetRenderTarget(0, &previous);
    d3d->SetRenderTarget(0, target);
    // Anything the editor does not draw keeps kClear, which is what the edge and corner checks
    // look for.
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    // The canvas hands the editor's texts to CachedText, which keeps them as items and renders
    // them in text.Draw(); the items are read back below for positions and strings.
    CachedText text;
    text.SetFont(&font);
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    TuningTextCanvas canvas(text);
    tuning.Draw(canvas, settings);
    text.Draw();
    d3d->EndScene();
    // The pixels are read while the target still exists and before the previous target is
    // restored.
    const Picture picture(device->ReadPixels(target));

    // A default-pool render target cannot be saved directly, so its contents go through a
    // system-memory surface of the same size and format.
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(d3d->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(d3d->GetRenderTargetData(target, copy), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("tuning_editor.png", D3DXIFF_PNG, copy, nullptr, nullptr), D3D_OK);
    copy->Release();
    d3d->SetRenderTarget(0, previous);
    // GetRenderTarget added a reference to the previous target, released once it is restored.
    previous->Release();
    target->Release();

    // Every text piece with visible characters has ink, and every line (the header and each
    // row) lies on a black rectangle reaching 3 pixels beyond its texts.
    const float lineHeight = static_cast<float>(font.GetLineHeight());
    const D3DCOLOR black = D3DCOLOR_XRGB(0, 0, 0);
    // The text of the FOV value after the two presses, matched against the drawn items to find the
    // edited piece.
    const std::string editedText = tuning.GetPathFinder().FindLeaf("Camera.FOV")->GetValue(0)->ToString();
    // Pieces on one line share the same top, so each line's entry grows to the union of its
    // pieces' horizontal spans.
    std::map<int, std::pair<int, int>> lines; // top -> left and right of its texts
    int pieces = 0;
    const TextItem* edited = nullptr;
    const TextItem* unselected = nullptr;
    for (const TextItem& item : text.GetItems()) {
        const int left = static_cast<int>(item.x);
        const int top = static_cast<int>(item.y);
        const int right = left + static_cast<int>(text.MeasureText(item.text.c_str(), item.scale));
        const auto found = lines.find(top);
        if (found == lines.end())
            lines[top] = {left, right};
        else
            found->second = {std::min(found->second.first, left), std::max(found->second.second, right)};
        // Blank pieces still widen their line's span but have no ink to check, so they are not
        // counted as pieces.
        if (item.text.find_first_not_of(' ') == std::string::npos)
            continue;
        ++pieces;
        // More than 10 pixels in the piece's box must be neither clear nor black.
        EXPECT_GT(picture.Ink(left, top, right, top + static_cast<int>(lineHeight), black), 10)
            << "no text drawn for \"" << item.text << "\"";
        if (item.text == editedText)
            edited = &item;
        // A value that is not selected, drawn in the plain Values colour and used as the contrast
        // to the edited one.
        if (item.text == "3.0000000000")
            unselected = &item;
    }
    EXPECT_GE(pieces, 40) << "the header and the rows around the selection";
    EXPECT_EQ(lines.size(), 1u + 11u) << "the header and rows 6 to 16, 5 either side of the selected row";
    // With the 3-pixel background margin, the points 2 pixels left and 1 pixel right of the span
    // are inside the black rectangle and the points 5 pixels out on either side are outside it.
    for (const auto& line : lines) {
        const int middle = line.first + static_cast<int>(lineHeight) / 2;
        const int left = line.second.first;
        const int right = line.second.second;
        EXPECT_EQ(picture.At(left - 2, middle), black & 0xFFFFFF) << "background left of the line at " << line.first;
        EXPECT_EQ(picture.At(right + 1, middle), black & 0xFFFFFF) << "background right of the line at " << line.first;
        EXPECT_EQ(picture.At(left - 5, middle), kClear & 0xFFFFFF) << "left edge of the line at " << line.first;
        EXPECT_EQ(picture.At(right + 5, middle), kClear & 0xFFFFFF) << "right edge of the line at " << line.first;
    }
    EXPECT_EQ(picture.At(kWidth - 5, kHeight - 5), kClear & 0xFFFFFF) << "nothing drawn far from the rows";

    // The edited value is drawn in the selected row's colour: value plus active add.
    ASSERT_NE(edited, nullptr) << "the edited value is listed";
    ASSERT_NE(unselected, nullptr);
    // Measured at scale 1, which matches the FontScale of 1 in the values above.
    const auto brightest = [&](const TextItem* item) {
        const int left = static_cast<int>(item->x);
        const int top = static_cast<int>(item->y);
        return picture.Brightest(left, top, left + static_cast<int>(text.MeasureText(item->text.c_str(), 1.0f)),
                                 top + static_cast<int>(lineHeight));
    };
    // Values plus ActiveAdd per channel, (1.19, 0.87, 1.15), which Packed turns into (255, 222,
    // 255).
    const D3DCOLOR selectedValue = Packed(0.4f + 0.79f, 0.22f + 0.65f, 0.5f + 0.65f);
    // The plain Values colour packs to (102, 56, 128).
    const D3DCOLOR plainValue = Packed(0.4f, 0.22f, 0.5f);
    EXPECT_TRUE(Near(brightest(edited), selectedValue, 3))
        << std::hex << "edited value drawn as 0x" << brightest(edited) << ", expected 0x" << selectedValue;
    EXPECT_TRUE(Near(brightest(unselected), plainValue, 3))
        << std::hex << "other value drawn as 0x" << brightest(unselected) << ", expected 0x" << plainValue;
    // An exact float comparison: the edited row's top must be Pos.y plus half a pixel.
    EXPECT_EQ(edited->y, settings.m_Pos[1] + 0.5f) << "the selected row sits at Pos.y";
}
