// The value model and the tree: clamping, kinds, candidates, text forms, visibility and rows,
// changes, and live numbers that keep their addresses while a leaf's values change.
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TuningControl;

namespace {

// Copies each value of the leaf as a float, in order, so that a test can compare a leaf's whole
// contents with a single vector.
std::vector<float> Numbers(CLeaf& leaf)
{
    std::vector<float> numbers;
    for (const auto& value : leaf.RequestValues())
        numbers.push_back(value->GetFloat());
    return numbers;
}

} // namespace

TEST(TuningValue, ClampingAndKinds)
{
    CValueInfo boolean;
    boolean.m_nType = TypeBool;
    // The third argument says whether the value may show candidates; false keeps this test to
    // plain numbers.
    CValue flag(1.0f, &boolean, false);
    // A bool turns any non-tiny number into 1: 0.3 reads as 1 and prints "true", while 1e-11 below
    // reads as 0 and prints "false".
    flag.Set(0.3f);
    EXPECT_EQ(flag.GetFloat(), 1.0f);
    EXPECT_EQ(flag.ToString(), "true");
    flag.Set(1e-11f);
    EXPECT_EQ(flag.GetFloat(), 0.0f);
    EXPECT_EQ(flag.ToString(), "false");

    CValueInfo crossed;
    crossed.m_bHasMin = true;
    crossed.m_fMin = 2.0f;
    crossed.m_bHasMax = true;
    crossed.m_fMax = 1.0f;
    // With min 2 and max 1, the three inputs -5, 1.5 and 9 all come out as 1, so the maximum is
    // applied after the minimum.
    CValue bounded(0.0f, &crossed, false);
    for (float number : {-5.0f, 1.5f, 9.0f}) {
        bounded.Set(number);
        EXPECT_EQ(bounded.GetFloat(), 1.0f) << "a maximum below the minimum wins, for " << number;
    }

    CValueInfo integer;
    integer.m_nType = TypeInt;
    integer.m_nStepExponent = -3;
    // Normalize forces an int's step exponent and precision to 0, whatever they were set to.
    integer.Normalize();
    EXPECT_EQ(integer.m_nStepExponent, 0);
    EXPECT_EQ(integer.m_nPrecision, 0);
    CValue count(15.7f, &integer, false);
    // The text form cuts off the fraction toward zero: 15.7 prints "15" and -2.9 prints "-2",
    // while GetFloat still returns the number as it was set.
    EXPECT_EQ(count.ToString(), "15");
    count.Set(-2.9f);
    EXPECT_EQ(count.ToString(), "-2");
    EXPECT_EQ(count.GetFloat(), -2.9f) << "int values are not rounded";
    count.Set(3e20f);
    // GetInt saturates: 3e20 is far beyond the int range, so it gives 2147483647.
    EXPECT_EQ(count.GetInt(), 2147483647) << "beyond the int range, the nearest end";

    boolean.m_nStepExponent = 4;
    boolean.m_nPrecision = -7;
    // A bool is normalized like an int: a step exponent of 4 and a precision of -7 both become 0.
    boolean.Normalize();
    EXPECT_EQ(boolean.m_nStepExponent, 0);
    EXPECT_EQ(boolean.m_nPrecision, 0);

    CValueInfo real;
    // With default info a float prints ten decimals of its stored value, so 0.79 shows the float's
    // own digits, "0.7900000215".
    EXPECT_EQ(CValue(0.79f, &real, false).ToString(), "0.7900000215");
}

TEST(TuningValue, CandidatesMatchWithinHalfThePrecisionStep)
{
    CValueInfo info;
    info.m_nPrecision = -2;
    info.m_Candidates = {{"A", 1.33f}, {"B", 1.25f}};
    CValue value(1.334f, &info, true);
    EXPECT_TRUE(value.IsCandidateMode());
    EXPECT_EQ(value.CandidateIndex(), 0);
    EXPECT_EQ(value.ToString(), "A");
    value.Set(1.3f);
    EXPECT_EQ(value.CandidateIndex(), -1);
    EXPECT_EQ(value.ToString(), "--Undefined--");

    // Without a precision only an exact match counts: 1.334 no longer matches A, and 1.33 does.
    info.m_nPrecision = CValueInfo::kNoPrecision;
    value.Set(1.334f);
    EXPECT_EQ(value.CandidateIndex(), -1);
    value.Set(1.33f);
    EXPECT_EQ(value.ToString(), "A");

    EXPECT_FALSE(CValue(1.25f, &info, false).IsCandidateMode()) << "may not show candidates";
    CValueInfo none;
    CValue plain(1.0f, &none, true);
    EXPECT_FALSE(plain.SetCandidateMode(true)) << "no candidates to show";
}

// Edit text is parsed as a number that may have leading spaces and trailing text: "  25.5 kg" sets
// 25.5, which the max of 10 then clamps. "abc" fails and leaves the value unchanged, and the text
// is emptied in both cases, so ToString goes back to the number.
TEST(TuningValue, EditTextAndUnknownKinds)
{
    CValueInfo info;
    info.m_bHasMax = true;
    info.m_fMax = 10.0f;
    CValue value(1.0f, &info, false);
    EXPECT_FALSE(value.ApplyEditText()) << "no text";
    for (char c : std::string("  25.5 kg"))
        value.AppendEditChar(c);
    EXPECT_EQ(value.ToString(), "  25.5 kg");
    EXPECT_TRUE(value.ApplyEditText());
    EXPECT_EQ(value.GetFloat(), 10.0f) << "set, then clamped";
    for (char c : std::string("abc"))
        value.AppendEditChar(c);
    EXPECT_FALSE(value.ApplyEditText());
    EXPECT_EQ(value.GetFloat(), 10.0f);
    EXPECT_EQ(value.ToString(), "10.0000000000") << "the text is cleared either way";

    // Type 7 is no known kind: ToString returns an empty string and writes exactly one log
    // message, which starts with "Error in " and names its location.
    info.m_nType = 7;
    const LogWatch log;
    EXPECT_EQ(value.ToString(), "");
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error in ", 0), 0u);
    EXPECT_NE(messages[0].find("TuningControl/CValue, line 501"), std::string::npos) << messages[0];
}

TEST(TuningTree, DisablingVisibilityAndRows)
{
    ::TuningControl::TuningControl tuning;
    // The '#' line loads as a disabled leaf X under KeepDisabled, and L is an array of three
    // values.
    ASSERT_TRUE(tuning.LoadFromText("#A.X 1\nA.L[] 5;6;7\nB.C.D 1\n", KeepDisabled));
    CBranch& root = tuning.GetRoot();
    CBranch* a = root.FindBranch("A");
    CLeaf* array = a->FindLeaf("L");

    EXPECT_FALSE(root.IsDisabled());
    EXPECT_FALSE(a->IsDisabled());
    // A closed branch gives one row, its own; once opened, it adds the rows of its visible
    // children.
    EXPECT_EQ(a->GetRowCount(), 1) << "closed and visible";
    a->SetOpened(true);
    EXPECT_EQ(a->GetRowCount(), 2) << "the disabled leaf is hidden";
    array->SetOpened(true);
    // An opened array gives one row for itself plus one for each value, 1 + 3 = 4, so A has 1 + 4
    // = 5 rows.
    EXPECT_EQ(array->GetRowCount(), 4);
    EXPECT_EQ(a->GetRowCount(), 5);
    for (int row = 0; row < 4; ++row) {
        // Rows 1 to 4 of A all point to L: value index -1 is the array's own row and 0 to 2 are
        // its values, each given with the full path "A.L".
        const CRowRef ref = a->GetRow(row + 1, "A");
        EXPECT_EQ(ref.m_pNode, array);
        EXPECT_EQ(ref.m_nValueIndex, row - 1);
        EXPECT_EQ(ref.m_strPath, "A.L");
    }
    // Row 5 is past A's last row, so no node is returned.
    EXPECT_EQ(a->GetRow(5, "A").m_pNode, nullptr);

    // Disable reaches down through C to the leaf D, which hides B; the root then has 1 + 5 rows,
    // its own plus A's.
    root.FindBranch("B")->Disable();
    EXPECT_TRUE(root.FindBranch("B")->IsDisabled());
    EXPECT_TRUE(root.FindBranch("B")->FindBranch("C")->FindLeaf("D")->IsDisabled());
    EXPECT_EQ(root.FindBranch("B")->GetRowCount(), 0) << "a hidden branch has no rows";
    EXPECT_EQ(root.GetRowCount(), 1 + 5);

    // A branch with no leaves counts as disabled and is not visible.
    root.AddBranch("Empty");
    EXPECT_TRUE(root.FindBranch("Empty")->IsDisabled());
    EXPECT_FALSE(root.FindBranch("Empty")->IsVisible());

    // Disable still reaches the root's children, so only the root's own row is left, but the root
    // itself never reports disabled and stays visible.
    root.Disable();
    EXPECT_FALSE(root.IsDisabled()) << "the root never counts as disabled";
    EXPECT_TRUE(root.IsVisible());
    EXPECT_EQ(root.GetRowCount(), 1);
}

TEST(TuningTree, ChangesAndRequests)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("#A.B 1\nA.C 2\n", KeepDisabled));
    EXPECT_FALSE(tuning.HasChanges());
    CLeaf* b = tuning.GetRoot().FindBranch("A")->FindLeaf("B");
    EXPECT_TRUE(b->IsDisabled());
    // Requesting a live number enables the disabled leaf and marks its first value as used.
    float* live = b->RequestLiveValue();
    EXPECT_FALSE(b->IsDisabled()) << "the first request enables the leaf";
    EXPECT_TRUE(b->RequestFirstValue().IsUsed());

    *live = 1.0f + 1e-7f;
    EXPECT_FALSE(tuning.HasChanges()) << "within the change tolerance";
    *live = 1.5f;
    EXPECT_TRUE(tuning.HasChanges());
    // The filter only hides the row; HasChanges still finds the edited leaf.
    b->SetFilterMatch(false);
    EXPECT_TRUE(tuning.HasChanges()) << "a leaf hidden by the filter still counts: its edit must be saved";
    b->SetFilterMatch(true);

    // A reload resets the loaded number and the used marks.
    ASSERT_TRUE(tuning.LoadFromText("A.B 7\n", KeepDisabled));
    EXPECT_FALSE(tuning.HasChanges());
    EXPECT_FALSE(b->RequestFirstValue().IsUsed());
}

TEST(TuningTree, LiveNumbersKeepTheirAddressesThroughArrayEditsAndReloads)
{
    ::TuningControl::TuningControl tuning;
    // The addresses taken here are checked through inserts, removals and three reloads.
    ASSERT_TRUE(tuning.LoadFromText("A.L[] 5;6;7\n", KeepDisabled));
    const std::vector<float*> live = tuning.GetLivePointers("A.L");
    CLeaf* leaf = tuning.GetRoot().FindBranch("A")->FindLeaf("L");

    // InsertValue(1) puts a 0 after index 1, so 200 inserts give [5, 6, 0 x 200, 7] and 200
    // removals at index 2 take out every 0; live[2] still points at the 7.
    for (int i = 0; i < 200; ++i) // enough to outgrow any contiguous storage several times
        leaf->InsertValue(1);
    for (int i = 0; i < 200; ++i)
        leaf->RemoveValue(2);
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{5, 6, 7}));
    *live[2] = 70.0f;
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{5, 6, 70}));

    // The new 0 goes in after index 1, between 6 and 70.
    leaf->InsertValue(1);
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{5, 6, 0, 70}));
    // Removing index 0 drops the 5; live[0] still points at that value, which no longer belongs to
    // the leaf, so writing to it leaves the leaf's numbers as they are.
    leaf->RemoveValue(0);
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{6, 0, 70}));
    *live[1] = 60.0f;
    *live[0] = 50.0f; // removed from the leaf: still writable, no longer part of it
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{60, 0, 70}));

    // A reload puts the new numbers behind the addresses of the values still needed.
    ASSERT_TRUE(tuning.LoadFromText("A.L[] 1;2\n", KeepDisabled));
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{1, 2}));
    EXPECT_EQ(*live[1], 1.0f) << "the value now first keeps its address";
    ASSERT_TRUE(tuning.LoadFromText("A.L[] 3\n", KeepDisabled));
    EXPECT_EQ(*live[1], 3.0f);
    *live[2] = 9.0f;
    EXPECT_EQ(Numbers(*leaf), (std::vector<float>{3}));

    // The address RegisterParameter returns is updated by a later load: the default 2 becomes the
    // loaded 4.
    float* registered = tuning.RegisterParameter(2.0f, "B.C");
    ASSERT_TRUE(tuning.LoadFromText("B.C 4\n", KeepDisabled));
    EXPECT_EQ(*registered, 4.0f);

    CLeaf single;
    // A default leaf holds one value, and removing its only value leaves it in place.
    single.RemoveValue(0);
    EXPECT_EQ(single.RequestValues().size(), 1u) << "the last value stays";
}
