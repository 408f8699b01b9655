// The tree operations behind the editor: rows and the rows of paths, the word filter, opening,
// stepping values and array edits.
#include "EditorTestHelpers.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

using namespace TuningControl;
using EditorTest::ListedRows;
using EditorTest::LoadSmallTree;

namespace {

// Every row ListedRows gives once each branch and array leaf is opened. The empty path is the
// root's own row. Within a branch, its sub-branches come before its leaves. An array leaf is
// followed by one row per element, written with the index in brackets.
const std::vector<std::string> kAllRows = {"",
                                           "Camera",
                                           "Camera.Rotation",
                                           "Camera.Rotation.Strength",
                                           "Camera.Rotation.Strength.x",
                                           "Camera.Rotation.Strength.y",
                                           "Camera.Rotation.Frequency",
                                           "Camera.Rotation.Frequency.x",
                                           "Camera.Translation",
                                           "Camera.Translation.Strength",
                                           "Camera.Translation.Strength.z",
                                           "Camera.FOV",
                                           "Camera.Near",
                                           "Light",
                                           "Light.Colour",
                                           "Light.Colour[0]",
                                           "Light.Colour[1]",
                                           "Light.Colour[2]",
                                           "Light.On",
                                           "Light.Mode",
                                           "Tuning",
                                           "Tuning.EnableDraw",
                                           "EnableControl"};

// Splits a path at each dot, so "" gives no segments and "A.B" gives {"A", "B"}. A final dot adds
// no empty segment. A doubled or leading dot does add one, but none of the paths used here contain
// one.
std::vector<std::string> Segments(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start < path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        segments.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return segments;
}

// The leaves the filter lets through, by path.
void CollectShownLeaves(const CBranch& branch, const std::string& path, std::set<std::string>& shown)
{
    // Recurses into sub-branches before reading leaves, and joins names with a dot except directly
    // below the root, whose path is empty. An array leaf counts once, by its own path, not once
    // per element.
    for (const auto& child : branch.GetBranches())
        CollectShownLeaves(child.second, path.empty() ? child.first : path + "." + child.first, shown);
    for (const auto& child : branch.GetLeaves())
        if (child.second.IsVisible())
            shown.insert(path.empty() ? child.first : path + "." + child.first);
}

// The walk starts at the root with an empty path, so top-level names appear without a leading dot.
std::set<std::string> ShownLeaves(CBranch& root)
{
    std::set<std::string> shown;
    CollectShownLeaves(root, "", shown);
    return shown;
}

// Gives one float per value of the leaf, in index order, so a plain leaf gives a single number.
std::vector<float> Numbers(CLeaf& leaf)
{
    std::vector<float> numbers;
    for (int i = 0; i < leaf.GetValueCount(); ++i)
        numbers.push_back(leaf.GetValue(i)->GetFloat());
    return numbers;
}

} // namespace

TEST(EditorTree, RowsListTheVisibleTreeInOrder)
{
    ::TuningControl::TuningControl tuning;
    LoadSmallTree(tuning);
    CBranch& root = tuning.GetRoot();
    // The small tree is expected to list all 23 rows of kAllRows straight after LoadSmallTree.
    EXPECT_EQ(ListedRows(tuning), kAllRows);
    // Row numbers run from 0, so asking for row 23, one past the last, finds no node.
    EXPECT_EQ(root.GetRow(static_cast<int>(kAllRows.size()), "").m_pNode, nullptr) << "past the last row";

    // Shows which value a row stands for. A branch row (0, 1) and an array leaf's own row (14)
    // give -1. A plain leaf such as Strength.x (4) or On (18) gives 0. An element row gives the
    // element's index, so Colour[2] at row 17 gives 2.
    const struct
    {
        int row;
        int valueIndex;
    } indices[] = {{0, -1}, {1, -1}, {4, 0}, {14, -1}, {15, 0}, {17, 2}, {18, 0}};
    for (const auto& expected : indices)
        EXPECT_EQ(root.GetRow(expected.row, "").m_nValueIndex, expected.valueIndex) << "row " << expected.row;

    // Closing a branch or an array leaf folds its rows into one.
    root.FindBranch("Camera")->FindBranch("Rotation")->SetOpened(false);
    root.FindBranch("Light")->FindLeaf("Colour")->SetOpened(false);
    // Closing Rotation folds its 6 rows (itself, Strength, x, y, Frequency, Frequency.x) into 1,
    // removing 5. Closing Colour folds its 4 rows into 1, removing 3. So 23 rows become 15.
    EXPECT_EQ(root.GetRowCount(), static_cast<int>(kAllRows.size()) - 5 - 3);
    EXPECT_EQ(root.FindBranch("Camera")->FindBranch("Rotation")->GetRowCount(), 1);

    // Expected rows are counted after the two closings above. A path hidden in a closed branch or
    // array leaf gets the row it would have if opened. So Strength.y and Translation.Strength.z
    // both come out as 5, and Colour[2] as 9 + 1 + 2 = 12.
    const struct
    {
        const char* path;
        int valueIndex;
        int row;
        const char* rule;
    } paths[] = {
        {"", -1, 0, "no segments: the searched branch"},
        {"Camera", -1, 1, "a branch"},
        {"Camera.Rotation.Strength.y", 0, 5, "inside a closed branch, counted as if opened"},
        {"Camera.Translation.Strength.z", 0, 5, "after the closed branch's one row"},
        {"Light.Colour", -1, 9, "an array leaf's own row"},
        {"Light.Colour", 2, 12, "an element row, counted as if opened"},
        {"Light.Mode", 0, 11, "after a closed array leaf"},
        {"Light.Missing", 0, 8, "a last segment naming nothing: the containing branch"},
        {"Camera.Missing.x", 0, INT_MIN, "a missing branch on the way"},
    };
    // GetRowOfPath takes the split segments, so the empty path passes no segments at all and names
    // the searched branch itself.
    for (const auto& c : paths)
        EXPECT_EQ(root.GetRowOfPath(Segments(c.path), c.valueIndex), c.row) << c.rule << ": " << c.path;

    // After Disable, a path to the leaf, or to anything under a disabled branch, gives INT_MIN,
    // the same answer as a missing branch on the way.
    root.FindBranch("Camera")->FindLeaf("Near")->Disable();
    EXPECT_EQ(root.GetRowOfPath(Segments("Camera.Near"), 0), INT_MIN) << "a hidden leaf";
    root.FindBranch("Light")->Disable();
    EXPECT_EQ(root.GetRowOfPath(Segments("Light.Mode"), 0), INT_MIN) << "inside a hidden branch";
}

TEST(EditorTree, FilterWordsMatchUpperCaseNamesAlongThePath)
{
    // Lists every leaf of the small tree by path. The array leaf Light.Colour appears once,
    // because the walk above lists leaves, not element rows.
    const std::set<std::string> kAllLeaves = {"Camera.Rotation.Strength.x",
                                              "Camera.Rotation.Strength.y",
                                              "Camera.Rotation.Frequency.x",
                                              "Camera.Translation.Strength.z",
                                              "Camera.FOV",
                                              "Camera.Near",
                                              "Light.Colour",
                                              "Light.On",
                                              "Light.Mode",
                                              "Tuning.EnableDraw",
                                              "EnableControl"};
    // Each case gives the typed text, the text the filter keeps, and the leaves and branch states
    // it must produce. Words are split at dots and matched anywhere inside a name taken in upper
    // case: "O" is found in Rotation, FOV, On and EnableControl but not in Camera, Light or Near.
    // A branch that matches the last word shows all its leaves but stays closed. Branches passed
    // on the way to a match count as opened.
    const struct
    {
        const char* text;
        const char* normalised;
        std::set<std::string> shown;
        std::vector<std::string> opened; // branches that count as opened while filtering
        std::vector<std::string> closed;
        const char* rule;
    } cases[] = {
        {"", "", kAllLeaves, {}, {"Camera", "Light"}, "no words show everything"},
        {"CAM.STRENGTH",
         "CAM.STRENGTH",
         {"Camera.Rotation.Strength.x", "Camera.Rotation.Strength.y", "Camera.Translation.Strength.z"},
         {"Camera", "Camera.Rotation", "Camera.Translation"},
         {"Camera.Rotation.Strength", "Camera.Rotation.Frequency"},
         "a branch consuming the last word shows its whole subtree"},
        {"CAM.FOV", "CAM.FOV", {"Camera.FOV"}, {"Camera"}, {"Light"}, "a leaf takes the last word"},
        {"CAM..FOV", "CAM.FOV", {"Camera.FOV"}, {"Camera"}, {}, "empty words are dropped"},
        {"CAM.ROT.X",
         "CAM.ROT.X",
         {"Camera.Rotation.Strength.x", "Camera.Rotation.Frequency.x"},
         {"Camera", "Camera.Rotation", "Camera.Rotation.Strength", "Camera.Rotation.Frequency"},
         {"Camera.Translation"},
         "branches not containing the next word pass it through"},
        {"O",
         "O",
         {"Camera.Rotation.Strength.x", "Camera.Rotation.Strength.y", "Camera.Rotation.Frequency.x",
          "Camera.Translation.Strength.z", "Camera.FOV", "Light.Colour", "Light.On", "Light.Mode", "EnableControl"},
         {"Camera", "Light"},
         {"Camera.Rotation"},
         "a branch consumes the word even where deeper names contain it"},
        {"LIGHT.", "LIGHT.", {"Light.Colour", "Light.On", "Light.Mode"}, {}, {"Light"}, "a final dot is kept"},
        {"LIGHT.COLOUR-X", "LIGHT.COLOUR", {"Light.Colour"}, {"Light"}, {}, "reading stops at another character"},
        {"cam.fov", "cam.fov", {}, {}, {"Camera"}, "lower-case letters never match"},
        {"..", ".", kAllLeaves, {}, {}, "no words but a final dot"},
    };
    // Each case loads a fresh tree where only the root is opened, so filter marks from one case
    // cannot reach the next.
    for (const auto& c : cases) {
        ::TuningControl::TuningControl tuning;
        tuning.LoadFromText(EditorTest::SmallTree(), KeepDisabled);
        CBranch& root = tuning.GetRoot();
        // SetText keeps only the text up to the first character that is neither a letter nor a
        // dot, and drops empty words, as "CAM..FOV" and ".." show. It also decides which nodes are
        // shown and opened before the checks below read them.
        tuning.GetVisibleFilter().SetText(c.text);
        EXPECT_EQ(tuning.GetVisibleFilter().GetText(), c.normalised) << c.rule;
        EXPECT_EQ(ShownLeaves(root), c.shown) << c.rule << ": " << c.text;
        for (const std::string& path : c.opened)
            EXPECT_TRUE(FindBranchByPath(root, Segments(path))->IsOpened()) << c.rule << ": " << path;
        for (const std::string& path : c.closed)
            EXPECT_FALSE(FindBranchByPath(root, Segments(path))->IsOpened()) << c.rule << ": " << path;
    }
}

TEST(EditorTree, OpeningAndClosing)
{
    ::TuningControl::TuningControl tuning;
    tuning.LoadFromText(EditorTest::SmallTree(), KeepDisabled);
    CBranch& root = tuning.GetRoot();
    // After LoadFromText only the root is opened, so the rows are the root and its four direct
    // children.
    EXPECT_TRUE(root.IsOpened()) << "loading opens the root";
    EXPECT_EQ(ListedRows(tuning), (std::vector<std::string>{"", "Camera", "Light", "Tuning", "EnableControl"}));

    // OpenPath opens Camera and Rotation, then stops at Missing. Strength, named after Missing, is
    // left closed even though Rotation has a branch of that name.
    root.OpenPath({"Camera", "Rotation", "Missing", "Strength"});
    EXPECT_TRUE(root.FindBranch("Camera")->IsOpened());
    EXPECT_TRUE(root.FindBranch("Camera")->FindBranch("Rotation")->IsOpened());
    EXPECT_FALSE(root.FindBranch("Camera")->FindBranch("Rotation")->FindBranch("Strength")->IsOpened())
        << "opening stops at the first missing branch";

    // SetOpenedAll works on the nodes below the branch it is called on. True opens every branch
    // and array leaf there, giving all 23 rows. False closes them while the root keeps its own
    // flag, leaving 5 rows.
    root.SetOpenedAll(true);
    EXPECT_EQ(ListedRows(tuning), kAllRows) << "array leaves open too";
    root.SetOpenedAll(false);
    EXPECT_TRUE(root.IsOpened()) << "the root keeps its own flag";
    EXPECT_EQ(root.GetRowCount(), 5);
    // With the root itself closed, SetOpenedAll(true) still leaves it closed, and the count is
    // only the root's row. It is reopened afterwards so the next part starts from a listed root.
    root.SetOpened(false);
    root.SetOpenedAll(true);
    EXPECT_FALSE(root.IsOpened());
    EXPECT_EQ(root.GetRowCount(), 1);
    root.SetOpened(true);

    // A branch's own opened flag clears the filter's marks below it.
    root.SetOpenedAll(false);
    // The filter marks Camera, Rotation and Rotation's Strength as opened, because X is found only
    // deeper, in the x leaves.
    tuning.GetVisibleFilter().SetText("CAM.ROT.X");
    CBranch* rotation = root.FindBranch("Camera")->FindBranch("Rotation");
    EXPECT_TRUE(rotation->IsOpened());
    EXPECT_TRUE(rotation->FindBranch("Strength")->IsOpened());
    // Closing Rotation by hand also clears the filter's mark on Strength below it, though the
    // filter text is unchanged.
    rotation->SetOpened(false);
    EXPECT_FALSE(rotation->IsOpened());
    EXPECT_FALSE(rotation->FindBranch("Strength")->IsOpened());

    // Active flags: ClearActive reaches every node.
    root.FindBranch("Light")->SetActive(true);
    root.FindBranch("Light")->FindLeaf("Mode")->SetActive(true);
    root.ClearActive();
    EXPECT_FALSE(root.FindBranch("Light")->IsActive());
    EXPECT_FALSE(root.FindBranch("Light")->FindLeaf("Mode")->IsActive());
}

TEST(EditorTree, SteppingValues)
{
    // Each case loads a one-parameter tree V from a line of text, may switch it into candidate
    // mode, changes the step exponent, steps by delta and compares the float. A step number such
    // as 0.01 gives exponent -2, so one step adds 10^-2: 1 + 0.01 = 1.01. After an exponent change
    // of -1, a step adds 0.001 instead.
    const struct
    {
        const char* line;
        bool candidates; // the value shows its candidate name
        int exponentChange;
        int delta;
        float expected;
        const char* rule;
    } cases[] = {
        {"V 1 0.01 <0, 10>", false, 0, 1, 1.01f, "one step of 10^exponent"},
        {"V 0 0.01 <0, 10>", false, 0, -1, 0.0f, "clamped to the minimum"},
        {"V 9.5 <, 10>", false, 0, 1, 10.0f, "clamped to the maximum"},
        {"V 1 0.01", false, -1, 1, 1.001f, "a finer step: exponent -2 becomes -3"},
        {"V 1 0.01", false, 2, -3, -2.0f, "a coarser step: exponent -2 becomes 0"},
        {"V 5 (int)", false, -1, 1, 6.0f, "an int step never goes below 1"},
        {"V 0 (bool)", false, 0, 1, 1.0f, "bool up"},
        {"V 1 (bool)", false, 0, 1, 1.0f, "bool stays 1"},
        {"V 1 (bool)", false, 0, -1, 0.0f, "bool down"},
        {"V 1 {A = 1} {B = 2} {C = 3}", true, 0, -1, 3.0f, "back from the first candidate gives the last"},
        {"V 3 {A = 1} {B = 2} {C = 3}", true, 0, 1, 1.0f, "forward from the last gives the first"},
        {"V 2 {A = 1} {B = 2} {C = 3}", true, 0, 4, 3.0f, "several candidates at once"},
        {"V 1.5 {A = 1} {B = 2} {C = 3}", false, 0, 1, 2.5f, "a number matching no candidate steps by 1"},
        {"V 1 <0, 2> {A = 1} {B = 5}", true, 0, 1, 2.0f, "a candidate is clamped too"},
    };
    for (const auto& c : cases) {
        ::TuningControl::TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromText(c.line, KeepDisabled)) << c.line;
        CLeaf* leaf = tuning.GetRoot().FindLeaf("V");
        // A number that matches a candidate may already load in candidate mode; otherwise
        // candidate mode is switched on here, and that must succeed. The 1.5 case leaves candidate
        // mode off, so it steps like a plain number: 1.5 + 1 = 2.5.
        if (c.candidates && !leaf->IsCandidateMode(0)) {
            EXPECT_TRUE(leaf->SetCandidateMode(0, true)) << c.rule;
        }
        // ChangeStepExponent is called before stepping, so it applies to this step. For an int
        // value the step is kept at 1 or more, so 5 steps to 6 even after lowering the exponent.
        leaf->ChangeStepExponent(c.exponentChange);
        // In candidate mode StepValue moves through the list and wraps at both ends. From B (index
        // 1), delta 4 lands on (1 + 4) mod 3 = 2, which is C = 3. Otherwise it adds delta times
        // the step and clamps to the range: 1 - 3 * 10^0 = -2, and the bool case from 1 stays at
        // 1.
        leaf->StepValue(0, c.delta);
        EXPECT_FLOAT_EQ(leaf->GetValue(0)->GetFloat(), c.expected) << c.rule << ": " << c.line;
    }

    ::TuningControl::TuningControl tuning;
    // 1.5 matches none of the three candidates, so forcing candidate mode leaves no candidate
    // selected, shown as the text below.
    ASSERT_TRUE(tuning.LoadFromText("V 1.5 {A = 1} {B = 2} {C = 3}", KeepDisabled));
    CLeaf* leaf = tuning.GetRoot().FindLeaf("V");
    ASSERT_TRUE(leaf->SetCandidateMode(0, true));
    EXPECT_EQ(leaf->GetValue(0)->ToString(), "--Undefined--");
    // Stepping forward from no selection lands on the first candidate, A, and sets the number to
    // A's 1.
    leaf->StepValue(0, 1);
    EXPECT_EQ(leaf->GetValue(0)->GetFloat(), 1.0f) << "forward from no candidate selects the first";
    EXPECT_EQ(leaf->GetValue(0)->ToString(), "A");
    // Switching candidate mode off returns false here and leaves the mode off. The number stays 1.
    EXPECT_FALSE(leaf->SetCandidateMode(0, false));
    EXPECT_FALSE(leaf->IsCandidateMode(0));
    // Value index 5 is beyond the leaf's single value, so the step changes nothing.
    leaf->StepValue(5, 1);
    EXPECT_EQ(Numbers(*leaf), std::vector<float>{1.0f}) << "an index outside the values does nothing";
}

TEST(EditorTree, ArrayEditsKeepLiveNumbers)
{
    ::TuningControl::TuningControl tuning;
    // L is an array of three numbers and One an array of one. The live pointers to L, one per
    // value, are taken before any edit.
    ASSERT_TRUE(tuning.LoadFromText("L[] 5;6;7\nOne[] 4\n", KeepDisabled));
    const std::vector<float*> live = tuning.GetLivePointers("L");
    CLeaf* leaf = tuning.GetRoot().FindLeaf("L");

    // An insert step puts a 0 after the given index: -1 puts it first, and the last index appends.
    // A remove step takes out the value at the index. Removing index 9 of four values leaves them
    // as they are.
    const struct
    {
        bool insert;
        int index;
        std::vector<float> expected;
    } steps[] = {
        {true, 1, {5, 6, 0, 7}},    {false, 0, {6, 0, 7}},    {true, -1, {0, 6, 0, 7}},
        {true, 3, {0, 6, 0, 7, 0}}, {false, 4, {0, 6, 0, 7}}, {false, 9, {0, 6, 0, 7}},
    };
    for (const auto& step : steps) {
        if (step.insert)
            leaf->InsertValue(step.index);
        else
            leaf->RemoveValue(step.index);
        EXPECT_EQ(Numbers(*leaf), step.expected) << (step.insert ? "insert after " : "remove ") << step.index;
    }
    *live[1] = 60.0f;
    *live[2] = 70.0f;
    // The pointers follow values, not positions. live[1] and live[2] were taken on 6 and 7, which
    // now sit at positions 1 and 3, so those two change while the inserted zeros stay 0.
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{0, 60, 0, 70})) << "live pointers still reach their values";

    CLeaf* one = tuning.GetRoot().FindLeaf("One");
    // Removing the only value of an array is refused, so the leaf keeps its 4.
    one->RemoveValue(0);
    EXPECT_EQ(Numbers(*one), std::vector<float>{4}) << "the last value stays";
}
