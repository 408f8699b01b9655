// The editor's keys, selection and layout. Layout is checked on the text pieces the editor
// puts into a recording canvas that measures every character 8 pixels wide and lines 16 high.
#include "EditorTestHelpers.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace TuningControl;
using EditorTest::ListedRows;
using EditorTest::LoadSmallTree;
using EditorTest::Press;
using EditorTest::Type;

namespace {

// The keypad plus key inserts an array element.
constexpr int kKeypadPlus = VK_ADD;

// Records the editor's notifications.
class EditRecorder : public CChangeHandler
{
public:
    void OnChange(const std::string& path, float value) override
    {
        // %g prints 1.01f as "1.01" and 10 as "10", which is the form the expected lists use.
        // Longer texts are cut to 63 characters.
        char text[64];
        std::snprintf(text, sizeof(text), "%s=%g", path.c_str(), value);
        edits.push_back(text);
    }
    // Swapping the list out empties the recorder, so each check sees only the notifications since
    // the previous Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(edits);
        return taken;
    }

    std::vector<std::string> edits;
};

using Edits = std::vector<std::string>;

std::vector<float> Numbers(CLeaf& leaf)
{
    std::vector<float> numbers;
    for (int i = 0; i < leaf.GetValueCount(); ++i)
        numbers.push_back(leaf.GetValue(i)->GetFloat());
    return numbers;
}

CLeaf& Leaf(::TuningControl::TuningControl& tuning, const std::string& path)
{
    return *tuning.GetPathFinder().FindLeaf(path);
}

// An index of -1 selects a branch's row or an array leaf's own row; 0 is the first element, or a
// plain leaf.
void Select(::TuningControl::TuningControl& tuning, const std::vector<std::string>& segments, int valueIndex = 0)
{
    tuning.SelectPath(segments, valueIndex);
}

// What the editor drew: every text with where its top-left lies and its colour. Every
// character is 8 pixels wide at scale 1, every line 16 high.
class RecordingCanvas : public CTextCanvas
{
public:
    struct Piece
    {
        std::string text;
        float x;
        float y;
        float colour[4];
    };

    int AddText(const char* text, const float position[2], const float colour[4], float scale) override
    {
        m_Items.push_back({text, position[0], position[1], {colour[0], colour[1], colour[2], colour[3]}});
        // Returns the drawn width, 8 pixels per character times scale. For example, "0.5000000000"
        // at 172 is 96 wide, so the next piece starts at 268.
        return static_cast<int>(8.0f * scale * static_cast<float>(std::strlen(text)));
    }
    int GetLineHeight() const override { return 16; }
    // The background rectangles are checked on real pixels with the text code's canvas.
    void DrawRect(int, int, int, int, const float*) override {}

    const std::vector<Piece>& GetItems() const { return m_Items; }
    void Clear() { m_Items.clear(); }

private:
    std::vector<Piece> m_Items;
};

// Each kind of text gets its own colour with alpha 1, so a piece's colour shows which setting it
// was drawn with, or which sums of settings.
CDrawSettings Settings(float x, float y, int tabShift, int rowsShown)
{
    CDrawSettings settings;
    const auto set = [](float* colour, float r, float g, float b) {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
        colour[3] = 1.0f;
    };
    set(settings.m_ActiveAdd, 0.5f, 0.5f, 0.5f);
    set(settings.m_Branches, 0.6f, 0.0f, 0.0f);
    set(settings.m_Leaves, 0.0f, 0.6f, 0.0f);
    set(settings.m_Values, 0.0f, 0.0f, 0.6f);
    set(settings.m_Details, 0.3f, 0.3f, 0.0f);
    set(settings.m_Filter, 0.1f, 0.1f, 0.1f);
    set(settings.m_Path, 0.2f, 0.2f, 0.2f);
    settings.m_Pos[0] = x;
    settings.m_Pos[1] = y;
    // In the layouts below, each depth level moves a row right by tabShift pixels, and rowsShown
    // rows are listed on each side of the selection.
    settings.m_nTabShift = tabShift;
    settings.m_nRowsShown = rowsShown;
    settings.m_fFontScale = 1.0f;
    return settings;
}

// Every item as "text@x,y" with the pixel the item starts at.
std::vector<std::string> Pieces(const RecordingCanvas& text)
{
    std::vector<std::string> pieces;
    for (const RecordingCanvas::Piece& item : text.GetItems())
        pieces.push_back(item.text + "@" + std::to_string(static_cast<int>(item.x)) + "," +
                         std::to_string(static_cast<int>(item.y)));
    return pieces;
}

} // namespace

TEST(EditorKeys, EnableDrawGatesEveryKeyButX)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    EditRecorder recorder;
    tuning.SetChangeHandler(&recorder);
    *tuning.GetLiveValue("Tuning.EnableDraw") = 0.0f;
    Select(tuning, {"Camera", "Rotation", "Strength", "x"});
    const int row = tuning.GetSelectedRow();

    // W, A, F6, '5' and Ctrl+W each change nothing while drawing is off: not the value, the
    // selection or the filter, and nothing is notified.
    for (int code : {int{'W'}, int{'A'}, VK_F6, int{'5'}})
        Press(tuning, code);
    Press(tuning, 'W', true);
    EXPECT_EQ(Leaf(tuning, "Camera.Rotation.Strength.x").GetValue(0)->GetFloat(), 1.0f);
    EXPECT_EQ(tuning.GetSelectedRow(), row);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "");
    EXPECT_EQ(recorder.Take(), Edits{});

    // X works even with drawing off; it toggles EnableDraw and notifies like any edit.
    Press(tuning, 'X');
    EXPECT_EQ(*tuning.GetLiveValue("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(recorder.Take(), Edits{"Tuning.EnableDraw=1"});
    Press(tuning, 'W');
    // 1.0 plus the leaf's step of 0.01.
    EXPECT_FLOAT_EQ(Leaf(tuning, "Camera.Rotation.Strength.x").GetValue(0)->GetFloat(), 1.01f);
    EXPECT_EQ(recorder.Take(), Edits{"Camera.Rotation.Strength.x=1.01"});
    Press(tuning, 'X');
    EXPECT_EQ(*tuning.GetLiveValue("Tuning.EnableDraw"), 0.0f);

    // Z toggles EnableBackground only while drawing is on, and never notifies.
    Press(tuning, 'Z');
    EXPECT_EQ(*tuning.GetLiveValue("Tuning.EnableBackground"), 0.0f) << "ignored while drawing is off";
    Press(tuning, 'X');
    Press(tuning, 'Z');
    EXPECT_EQ(*tuning.GetLiveValue("Tuning.EnableBackground"), 1.0f);
    Press(tuning, 'Z');
    EXPECT_EQ(*tuning.GetLiveValue("Tuning.EnableBackground"), 0.0f);
    EXPECT_EQ(recorder.Take(), (Edits{"Tuning.EnableDraw=0", "Tuning.EnableDraw=1"})) << "Z tells nobody";
}

TEST(EditorKeys, MovingOpeningAndClosing)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    // 23 rows with everything opened, so last is 22.
    const int last = static_cast<int>(ListedRows(tuning).size()) - 1;

    Press(tuning, 'Q');
    EXPECT_EQ(tuning.GetSelectedRow(), 0) << "Q on row 0 keeps row 0";
    EXPECT_TRUE(tuning.GetRoot().IsActive());
    // Three steps down from row 0 pass Camera and Camera.Rotation and land on row 3.
    Type(tuning, "AAA");
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Camera.Rotation.Strength");
    EXPECT_TRUE(tuning.GetSelection().m_pNode->IsActive());
    EXPECT_FALSE(tuning.GetRoot().IsActive()) << "only the selected node is active";
    // Moves far past the end are clamped to the last row.
    tuning.MoveSelection(1000);
    EXPECT_EQ(tuning.GetSelectedRow(), last);
    Press(tuning, 'A');
    EXPECT_EQ(tuning.GetSelectedRow(), last) << "A on the last row keeps the last row";

    // Tab: a branch, an array leaf's own row, not a plain leaf nor an element.
    Select(tuning, {"Camera", "Rotation"}, -1);
    // Closing Camera.Rotation hides its five rows, so Camera.Translation moves up to row 3.
    Press(tuning, VK_TAB);
    EXPECT_FALSE(tuning.GetRoot().FindBranch("Camera")->FindBranch("Rotation")->IsOpened());
    EXPECT_EQ(ListedRows(tuning)[3], "Camera.Translation");
    Press(tuning, VK_TAB);
    EXPECT_EQ(ListedRows(tuning)[3], "Camera.Rotation.Strength");
    Select(tuning, {"Light", "Colour"}, -1);
    Press(tuning, VK_TAB);
    EXPECT_FALSE(Leaf(tuning, "Light.Colour").IsOpened());
    Select(tuning, {"Light", "On"});
    const std::vector<std::string> before = ListedRows(tuning);
    Press(tuning, VK_TAB);
    EXPECT_TRUE(Leaf(tuning, "Light.On").IsOpened()) << "Tab on a plain leaf changes nothing";
    EXPECT_EQ(ListedRows(tuning), before);
    // Reopens Light.Colour before selecting element 1, and the leaf's active index follows the
    // selection.
    Select(tuning, {"Light", "Colour"}, -1);
    Press(tuning, VK_TAB);
    Select(tuning, {"Light", "Colour"}, 1);
    EXPECT_EQ(tuning.GetSelection().m_nValueIndex, 1);
    EXPECT_EQ(Leaf(tuning, "Light.Colour").GetActiveIndex(), 1);
    Press(tuning, VK_TAB);
    EXPECT_TRUE(Leaf(tuning, "Light.Colour").IsOpened()) << "Tab on an element row does nothing";

    // F6 closes everything, leaving only the top-level rows, and selects row 0; F5 then opens all
    // 23 rows and keeps row 0.
    Press(tuning, VK_F6);
    EXPECT_EQ(ListedRows(tuning), (std::vector<std::string>{"", "Camera", "Light", "Tuning", "EnableControl"}));
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
    Press(tuning, VK_F5);
    EXPECT_EQ(ListedRows(tuning).size(), static_cast<size_t>(last + 1));
    EXPECT_EQ(tuning.GetSelectedRow(), 0);

    // Selecting a path opens the branches on the way; a hidden or missing node falls back.
    Press(tuning, VK_F6);
    // Selection works on the closed tree because the branches on the path are opened.
    Select(tuning, {"Camera", "Translation", "Strength", "z"});
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Camera.Translation.Strength.z");
    EXPECT_TRUE(tuning.GetSelection().m_pNode->IsActive());
    Select(tuning, {"No", "Such"});
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
    Select(tuning, {"Light", "Missing"});
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Light") << "the containing branch";
}

TEST(EditorKeys, FilterTypedWithControl)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    Select(tuning, {"Camera", "FOV"});

    // The period is kept in the text but splits the words, so "CAM." has the single word "CAM".
    for (int code : {int{'C'}, int{'A'}, int{'M'}, VK_OEM_PERIOD})
        Press(tuning, code, true);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "CAM.");
    EXPECT_EQ(tuning.GetVisibleFilter().GetWords(), std::vector<std::string>{"CAM"});
    Press(tuning, VK_BACK);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "CAM");
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Camera.FOV") << "the selected node stays selected";

    for (int code : {VK_OEM_PERIOD, int{'F'}, int{'O'}, int{'V'}})
        Press(tuning, code, true);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "CAM.FOV");
    // Camera.FOV was row 11; only three rows are now listed, and it is selected at row 2.
    EXPECT_EQ(ListedRows(tuning), (std::vector<std::string>{"", "Camera", "Camera.FOV"}));
    EXPECT_EQ(tuning.GetSelectedRow(), 2) << "the row number is limited to the rows listed";

    Press(tuning, VK_DELETE);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "");
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Camera.FOV") << "Delete clears the filter, the selection stays";
    EXPECT_EQ(ListedRows(tuning).size(), 23u);

    // Ctrl+VK_OEM_MINUS types '_'. The codes 0x61 and VK_F1 (0x70) are the ASCII codes of 'a' and
    // 'p', which is how "_ap" arises.
    Press(tuning, VK_OEM_MINUS, true);
    Press(tuning, 0x61, true); // keypad 1: the lower-case letter a
    Press(tuning, VK_F1, true);
    Press(tuning, VK_TAB, true);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "_ap") << "keypad 1 and F1 count as letters; Tab is ignored";
    EXPECT_EQ(ListedRows(tuning), std::vector<std::string>{""}) << "lower-case words never match";
    Press(tuning, VK_DELETE);
    // Backspace on an empty filter leaves it empty.
    Press(tuning, VK_BACK);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "") << "Backspace on an empty filter";
}

TEST(EditorKeys, EditingValues)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    EditRecorder recorder;
    tuning.SetChangeHandler(&recorder);
    CLeaf& strength = Leaf(tuning, "Camera.Rotation.Strength.x"); // step 0.01, range 0 to 10
    Select(tuning, {"Camera", "Rotation", "Strength", "x"});

    Press(tuning, 'W');
    EXPECT_FLOAT_EQ(strength.GetValue(0)->GetFloat(), 1.01f);
    // D makes the step 0.001, so S gives 1.01 - 0.001 = 1.009.
    Press(tuning, 'D');
    Press(tuning, 'S');
    EXPECT_FLOAT_EQ(strength.GetValue(0)->GetFloat(), 1.009f) << "D makes the step ten times finer";
    // Two E presses make the step coarser, 0.001 then 0.01 then 0.1, so W gives 1.009 + 0.1 =
    // 1.109.
    Press(tuning, 'E');
    Press(tuning, 'E');
    Press(tuning, 'W');
    EXPECT_FLOAT_EQ(strength.GetValue(0)->GetFloat(), 1.109f);
    EXPECT_EQ(recorder.Take(), (Edits{"Camera.Rotation.Strength.x=1.01", "Camera.Rotation.Strength.x=1.009",
                                      "Camera.Rotation.Strength.x=1.109"}))
        << "steps notify, step changes do not";

    Type(tuning, "12");
    EXPECT_EQ(strength.GetValue(0)->ToString(), "12") << "typed text shows until Enter";
    EXPECT_FLOAT_EQ(strength.GetValue(0)->GetFloat(), 1.109f);
    Press(tuning, VK_RETURN);
    EXPECT_EQ(strength.GetValue(0)->GetFloat(), 10.0f) << "12, clamped to the maximum";
    // Keypad minus alone reads no number, yet Enter still notifies with the unchanged 10, as the
    // second "=10" shows.
    Press(tuning, VK_SUBTRACT);
    Press(tuning, VK_RETURN);
    EXPECT_EQ(strength.GetValue(0)->GetFloat(), 10.0f) << "a lone minus reads no number";
    EXPECT_EQ(strength.GetValue(0)->ToString(), "10.0000000000") << "and the typed text is gone";
    // Typing "-0.5" gives a value below the range of 0 to 10, which is clamped to 0.
    Press(tuning, VK_OEM_MINUS);
    Press(tuning, '0');
    Press(tuning, VK_OEM_PERIOD);
    Type(tuning, "5");
    Press(tuning, VK_RETURN);
    EXPECT_EQ(strength.GetValue(0)->GetFloat(), 0.0f) << "-0.5, clamped to the minimum";
    EXPECT_EQ(recorder.Take(), (Edits{"Camera.Rotation.Strength.x=10", "Camera.Rotation.Strength.x=10",
                                      "Camera.Rotation.Strength.x=0"}));

    // Candidates: N switches between name and number, W and S go round the names.
    CLeaf& mode = Leaf(tuning, "Light.Mode");
    Select(tuning, {"Light", "Mode"});
    EXPECT_EQ(mode.GetValue(0)->ToString(), "Mid");
    // N switches the display from the name "Mid" to the number 2, and notifies with the current
    // value.
    Press(tuning, 'N');
    EXPECT_EQ(mode.GetValue(0)->ToString(), "2.0000000000");
    Press(tuning, 'W');
    EXPECT_EQ(mode.GetValue(0)->GetFloat(), 3.0f);
    // N switches back to names. W past High wraps round to Low, 1, which the notifications show as
    // 3, 3, then 1.
    Press(tuning, 'N');
    Press(tuning, 'W');
    EXPECT_EQ(mode.GetValue(0)->ToString(), "Low");
    EXPECT_EQ(recorder.Take(), (Edits{"Light.Mode=2", "Light.Mode=3", "Light.Mode=3", "Light.Mode=1"}));

    // Keys for values do nothing on a branch row.
    Select(tuning, {"Light"}, -1);
    Type(tuning, "WSN1");
    Press(tuning, VK_RETURN);
    EXPECT_EQ(recorder.Take(), Edits{});

    // The details flag.
    EXPECT_TRUE(tuning.GetDetails());
    Press(tuning, 'I');
    EXPECT_FALSE(tuning.GetDetails());
}

TEST(EditorKeys, ArrayElementsAndDisabling)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(
        tuning.LoadFromText("Tuning.EnableDraw 1 (bool)\nA.L[] 1;2\nA.One[] 7\nA.B.C 1\nA.B.D 2\n", KeepDisabled));
    tuning.SetAllOpened(true);
    EditRecorder recorder;
    tuning.SetChangeHandler(&recorder);
    CLeaf& list = Leaf(tuning, "A.L");
    // Pointers to the current elements, checked again after the element before them changes.
    const std::vector<float*> live = tuning.GetLivePointers("A.L");
    EXPECT_FALSE(tuning.HasChanges());

    Select(tuning, {"A", "L"}, -1);
    const int ownRow = tuning.GetSelectedRow();
    // Inserts a 0 in front of element 1, and the selection moves from the leaf's own row to
    // element 0 one row down.
    Press(tuning, kKeypadPlus);
    EXPECT_EQ(Numbers(list), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(tuning.GetSelectedRow(), ownRow + 1) << "the selection moves down one row";
    EXPECT_EQ(tuning.GetSelection().m_nValueIndex, 0);
    EXPECT_TRUE(tuning.HasChanges()) << "an inserted 0 is not a changed number, but the list changed";
    // Shift+Delete removes the selected element 0.
    Press(tuning, VK_DELETE, false, true);
    EXPECT_EQ(Numbers(list), (std::vector<float>{1, 2}));
    EXPECT_EQ(*live[0], 1.0f) << "live numbers keep their values";
    Press(tuning, kKeypadPlus);
    EXPECT_EQ(Numbers(list), (std::vector<float>{1, 0, 2})) << "inserted after the selected element";
    // Each notification carries the value of element 0 after the change: 0, then 1, then 1.
    EXPECT_EQ(recorder.Take(), (Edits{"A.L=0", "A.L=1", "A.L=1"}));

    Select(tuning, {"A", "One"}, 0);
    Press(tuning, VK_DELETE, false, true);
    // Shift+Delete leaves a one-element array as it was.
    EXPECT_EQ(Numbers(Leaf(tuning, "A.One")), std::vector<float>{7}) << "the only element stays";

    Select(tuning, {"A", "L"}, -1);
    Press(tuning, VK_TAB);
    // Tab closed A.L, so the keypad plus inserts nothing.
    Press(tuning, kKeypadPlus);
    EXPECT_EQ(list.GetValueCount(), 3) << "no insert into a closed array leaf";
    Press(tuning, VK_DELETE);
    EXPECT_FALSE(list.IsDisabled()) << "Delete without Shift only clears the filter";

    ::TuningControl::TuningControl plain;
    ASSERT_TRUE(plain.LoadFromText("Tuning.EnableDraw 1 (bool)\nA.B.C 1\nA.B.D 2\nA.E 3\n", KeepDisabled));
    // Only A.B.C is requested, so A.B.D and A.E count as never requested when written.
    plain.GetLiveValue("A.B.C");
    plain.SetAllOpened(true);
    Select(plain, {"A", "B"}, -1);
    EXPECT_FALSE(plain.HasChanges());
    // Shift+Delete on branch A.B hides it together with A.B.C and A.B.D.
    Press(plain, VK_DELETE, false, true);
    EXPECT_EQ(ListedRows(plain), (std::vector<std::string>{"", "Tuning", "Tuning.EnableDraw", "A", "A.E"}))
        << "the branch and everything below it are hidden";
    EXPECT_EQ(plain.GetSelection().m_strPath, "A.E") << "the same row number, now the next row";
    EXPECT_TRUE(plain.HasChanges()) << "disabling is an edit to save";
    // Every A line is written behind #: A.B.C and A.B.D as disabled, and A.E as never requested.
    EXPECT_EQ(TuningTest::Written(plain.GetRoot()), "Tuning.EnableDraw 1.0000000000 (bool)\n#A.B.C 1.0000000000\n"
                                                    "#A.B.D 2.0000000000\n#A.E 3.0000000000\n");
    Press(plain, VK_DELETE, false, true);
    EXPECT_TRUE(Leaf(plain, "A.E").IsDisabled()) << "Shift+Delete on a plain leaf disables it";
}

TEST(EditorKeys, HasChangesCountsLeavesTheFilterHides)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    Select(tuning, {"Light", "On"});
    Press(tuning, 'S');
    for (int code : {'C', 'A', 'M'})
        Press(tuning, code, true);
    EXPECT_FALSE(Leaf(tuning, "Light.On").IsVisible());
    EXPECT_TRUE(tuning.HasChanges()) << "the edit of a hidden leaf is still to be saved";
}

TEST(EditorSelection, LoadingRestoresTheSelectedPath)
{
    const struct
    {
        const char* line;
        const char* selected;
        bool lightOpened;
    } cases[] = {
        {"(Light.Mode) \n", "Light.Mode", true},
        {"(Light.Missing)\n", "Light", true},
        {"(No.Such)\n", "", false},
        {"", "", false},
    };
    // The selection line's leaf is restored. A missing leaf under Light falls back to Light, and a
    // missing path or no line falls back to the root with Light left closed.
    for (const auto& c : cases) {
        ::TuningControl::TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromText(std::string(EditorTest::SmallTree()) + c.line, KeepDisabled));
        EXPECT_EQ(tuning.GetSelection().m_strPath, c.selected) << c.line;
        EXPECT_TRUE(tuning.GetSelection().m_pNode->IsActive()) << c.line;
        EXPECT_EQ(tuning.GetRoot().FindBranch("Light")->IsOpened(), c.lightOpened) << c.line;
    }

    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(
        tuning.LoadFromText(std::string(EditorTest::SmallTree()) + "%Light.Colour[]\n(Light.Colour)\n", KeepDisabled));
    EXPECT_EQ(tuning.GetSelection().m_nValueIndex, -1) << "an array leaf's own row";
    std::FILE* file = std::tmpfile();
    // The array leaf's own row is written as its path in parentheses, with no element index.
    tuning.WriteSelectedPath(file);
    EXPECT_EQ(TuningTest::ReadAll(file), "(Light.Colour) \n");
    std::fclose(file);
}

TEST(EditorLayout, RowsAroundTheSelectionAndTheHeader)
{
    std::string values;
    // %02d gives R.L00 to R.L27; with the root and R this makes 30 rows.
    for (int i = 0; i < 28; ++i) {
        char line[32];
        std::snprintf(line, sizeof(line), "R.L%02d %d\n", i, i);
        values += line;
    }
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(values, KeepDisabled));
    tuning.SetAllOpened(true);
    ASSERT_EQ(tuning.GetRoot().GetRowCount(), 30);
    // From row 0, twenty steps down reach row 20, which is R.L18 because the root and R come
    // first.
    tuning.MoveSelection(20);
    ASSERT_EQ(tuning.GetSelection().m_strPath, "R.L18");

    RecordingCanvas text;
    const CDrawSettings settings = Settings(10.0f, 240.0f, 15, 7);
    tuning.Draw(text, settings);
    const std::vector<RecordingCanvas::Piece>& items = text.GetItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text, "R.L18");
    EXPECT_EQ(items[0].x, 10.0f);
    // 240 - 9 * 16 = 96, where the first item, the selected path, is drawn.
    EXPECT_EQ(items[0].y, 240.0f - 9 * 16) << "the header 9 lines above Pos.y";

    std::vector<int> rows;
    for (size_t i = 1; i < items.size(); ++i) {
        // The selected row is drawn at y = 240, so each 16 pixels of offset from it is one row
        // from row 20. A row drawn as several pieces counts once.
        const int row = static_cast<int>(items[i].y - 240.0f) / 16 + 20;
        if (rows.empty() || rows.back() != row)
            rows.push_back(row);
        if (items[i].text == "L18") {
            EXPECT_EQ(items[i].y, 240.0f) << "the selected row at Pos.y";
        }
    }
    std::vector<int> expected;
    for (int row = 13; row <= 27; ++row)
        expected.push_back(row);
    // 20 - 7 = 13 and 20 + 7 = 27: seven rows on each side of the selection.
    EXPECT_EQ(rows, expected) << "rows 13 to 27 around row 20";
}

TEST(EditorLayout, RowPiecesPlacesAndColours)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("A.V 0.5 0.01 <0, 1>\nA.B 1 (bool)\nA.L[] 1;2\nA.N 3 <1, > (int)\n", KeepDisabled));
    tuning.SetAllOpened(true);
    // The filter leaves the root, A and the four leaves, so A.V is row 2.
    tuning.GetVisibleFilter().SetText("A.");
    tuning.SelectPath({"A", "V"}, 0);
    ASSERT_EQ(tuning.GetSelectedRow(), 2);

    RecordingCanvas text;
    const CDrawSettings settings = Settings(100.0f, 200.0f, 20, 7);
    tuning.Draw(text, settings);
    // With tab 20, depth 1 starts at x 120 and depth 2 at 140, and elements sit one tab further at
    // 160. The stored step 0.01f prints with ten decimals as 0.0099999998.
    const std::vector<std::string> expected = {
        // header: the selected path, then the filter
        "A.V@100,56", " (A.)@124,56",
        // root row, depth 0
        "- @100,168", " --------@116,168",
        // A, depth 1
        "- @120,184", "A@136,184",
        // A.V, selected: step and range shown
        "@140,200", "V@140,200", " = @148,200", "0.5000000000@172,200", " @268,200", "(@276,200",
        "0.0099999998@284,200", " [@380,200", "0.0000000000@396,200", " - @492,200", "1.0000000000@516,200",
        "]@612,200", ")@620,200",
        // A.B, a bool: no details
        "@140,216", "B@140,216", " = @148,216", "true@172,216", " @204,216",
        // A.L, an opened array leaf, then its elements one tab further
        "- @140,232", "L@156,232", " @164,232", "(@172,232", "..@180,232", ")@196,232", "[0] = @160,248",
        "1.0000000000@208,248", "[1] = @160,264", "2.0000000000@208,264",
        // A.N, an int
        "@140,280", "N@140,280", " = @148,280", "3@172,280", " @180,280", "(@188,280", "..@196,280", ")@212,280"};
    EXPECT_EQ(Pieces(text), expected);

    const std::vector<RecordingCanvas::Piece>& items = text.GetItems();
    const auto colourOf = [&items](const std::string& piece) {
        for (const RecordingCanvas::Piece& item : items)
            if (item.text == piece)
                return std::vector<float>(item.colour, item.colour + 4);
        return std::vector<float>();
    };
    EXPECT_EQ(colourOf("A.V"), (std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f})) << "path colour";
    EXPECT_EQ(colourOf(" (A.)"), (std::vector<float>{0.1f, 0.1f, 0.1f, 1.0f})) << "filter colour";
    EXPECT_EQ(colourOf("A"), (std::vector<float>{0.6f, 0.0f, 0.0f, 1.0f})) << "branch colour";
    // The leaf colour plus the active add gives 0.0 + 0.5 and 0.6 + 0.5, and the second sum is
    // capped at 1, giving 0.5, 1.0, 0.5.
    EXPECT_EQ(colourOf("V"), (std::vector<float>{0.5f, 1.0f, 0.5f, 1.0f})) << "selected: leaf colour + active add";
    EXPECT_EQ(colourOf("0.5000000000"), (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f})) << "selected value";
    // Details 0.3, 0.3, 0.0 plus 0.5 each give 0.8, 0.8, 0.5.
    EXPECT_EQ(colourOf("0.0099999998"), (std::vector<float>{0.8f, 0.8f, 0.5f, 1.0f})) << "selected details";
    EXPECT_EQ(colourOf("B"), (std::vector<float>{0.0f, 0.6f, 0.0f, 1.0f})) << "leaf colour";
    EXPECT_EQ(colourOf("true"), (std::vector<float>{0.0f, 0.0f, 0.6f, 1.0f})) << "value colour";
    EXPECT_EQ(colourOf(".."), (std::vector<float>{0.3f, 0.3f, 0.0f, 1.0f})) << "details colour";

    // Without the details flag the selected row shows the short form too.
    *tuning.GetLiveValue("Tuning.EnableDraw") = 1.0f;
    // I, like every key but X, is ignored unless EnableDraw is on, hence the line before.
    Press(tuning, 'I');
    text.Clear();
    tuning.Draw(text, settings);
    const std::vector<std::string> pieces = Pieces(text);
    // Skips the header, root and A pieces, two each. Takes the selected row's pieces up to the
    // next row's first piece, which shows that the row ends at the short "(..)".
    const std::vector<std::string> selectedRow(pieces.begin() + 6, pieces.begin() + 15);
    EXPECT_EQ(selectedRow, (std::vector<std::string>{"@140,200", "V@140,200", " = @148,200", "0.5000000000@172,200",
                                                     " @268,200", "(@276,200", "..@284,200", ")@300,200", "@140,216"}));
}

TEST(EditorLayout, DrawSettingsFromTuningValues)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("Tuning.Colors.Leaves.r 0.16\nTuning.Colors.Leaves.g 0.6\n"
                                    "Tuning.Colors.Leaves.b 0.05\nTuning.EnableBackground 1 (bool)\n"
                                    "Tuning.BackgroundDispl.x 3 (int)\nTuning.BackgroundDispl.y 5 (int)\n"
                                    "Tuning.TabShift 15.7\nTuning.Pos.x 10\nTuning.Pos.y 240\n"
                                    "Tuning.ShowedParametersDispl 7 (int)\n",
                                    KeepDisabled));
    // Reads the colours, background, tab, position and row count from values under the "Tuning."
    // prefix.
    const CDrawSettings settings = tuning.BuildDrawSettings("Tuning.");
    // r, g and b come from the three values, and alpha is always 1.
    EXPECT_EQ(std::vector<float>(settings.m_Leaves, settings.m_Leaves + 4),
              (std::vector<float>{0.16f, 0.6f, 0.05f, 1.0f}));
    EXPECT_EQ(std::vector<float>(settings.m_Branches, settings.m_Branches + 4),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}))
        << "a missing colour is created black";
    EXPECT_TRUE(tuning.HasParameter("Tuning.Colors.Branches.g"));
    EXPECT_TRUE(settings.m_bBackground);
    EXPECT_EQ(settings.m_BackgroundMargin[0], 3.0f);
    EXPECT_EQ(settings.m_BackgroundMargin[1], 5.0f);
    // 15.7 becomes 15, not 16.
    EXPECT_EQ(settings.m_nTabShift, 15) << "truncated";
    EXPECT_EQ(settings.m_fFontScale, 1.0f) << "a missing font scale is registered with 1";
    EXPECT_EQ(settings.m_Pos[0], 10.0f);
    EXPECT_EQ(settings.m_Pos[1], 240.0f);
    EXPECT_EQ(settings.m_nRowsShown, 7);
}
