// The built-in values text: loaded from the program's own resource, its raw-data copy, and a
// round trip through the writer. Also: a malformed values file never harms the tree.
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace TuningControl;
using TuningTest::Written;

namespace {

std::string ResourceBytes(LPCSTR name, LPCSTR type)
{
    // A null module name gives the running executable, so the resources come from this test
    // program.
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC info = FindResourceA(module, name, type);
    // A missing resource yields an empty string, which the caller asserts against.
    if (!info)
        return std::string();
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
    // Copied with the size from SizeofResource, because resource data is not null-terminated.
    return std::string(data, SizeofResource(module, info));
}

CLeaf* Leaf(::TuningControl::TuningControl& tuning, const char* path)
{
    return tuning.GetPathFinder().FindLeaf(path);
}

// Compares two trees node by node. `reloaded` was read back from what `original` wrote, so its
// leaves are disabled exactly where the original was disabled or never requested.
void ExpectSameTree(CBranch& original, CBranch& reloaded, const std::string& path)
{
    // Sizes are asserted first so the paired iterators below cannot run past the reloaded tree's
    // end.
    ASSERT_EQ(original.GetBranches().size(), reloaded.GetBranches().size()) << path;
    ASSERT_EQ(original.GetLeaves().size(), reloaded.GetLeaves().size()) << path;
    EXPECT_EQ(original.IsOpened(), reloaded.IsOpened()) << path;
    // Walks both trees in step, so the entries must come out in the same order; the names are
    // compared at each step.
    auto theirs = reloaded.GetBranches().begin();
    for (const auto& mine : original.GetBranches()) {
        ASSERT_EQ(mine.first, theirs->first) << path;
        // const_cast lets the non-const accessors, such as RequestValues, be called on the
        // entries.
        ExpectSameTree(const_cast<CBranch&>(mine.second), const_cast<CBranch&>(theirs->second),
                       path + "." + mine.first);
        ++theirs;
    }
    auto theirLeaf = reloaded.GetLeaves().begin();
    for (const auto& mine : original.GetLeaves()) {
        const std::string at = path + "." + mine.first;
        CLeaf& a = const_cast<CLeaf&>(mine.second);
        CLeaf& b = const_cast<CLeaf&>(theirLeaf->second);
        ASSERT_EQ(mine.first, theirLeaf->first) << at;
        const CValueInfo& x = a.GetInfo();
        const CValueInfo& y = b.GetInfo();
        EXPECT_EQ(x.m_nStepExponent, y.m_nStepExponent) << at;
        EXPECT_EQ(x.m_nPrecision, y.m_nPrecision) << at;
        EXPECT_EQ(x.m_bHasMin, y.m_bHasMin) << at;
        EXPECT_EQ(x.m_fMin, y.m_fMin) << at;
        EXPECT_EQ(x.m_bHasMax, y.m_bHasMax) << at;
        EXPECT_EQ(x.m_fMax, y.m_fMax) << at;
        EXPECT_EQ(x.m_Candidates, y.m_Candidates) << at;
        EXPECT_EQ(x.m_nType, y.m_nType) << at;
        EXPECT_EQ(x.m_bArray, y.m_bArray) << at;
        EXPECT_EQ(y.m_bDisabled, x.m_bDisabled || !a.RequestFirstValue().IsUsed()) << at;
        EXPECT_EQ(a.IsOpened(), b.IsOpened()) << at;
        const auto& mineValues = a.RequestValues();
        const auto& theirValues = b.RequestValues();
        ASSERT_EQ(mineValues.size(), theirValues.size()) << at;
        for (size_t i = 0; i < mineValues.size(); ++i) {
            EXPECT_EQ(mineValues[i]->GetFloat(), theirValues[i]->GetFloat()) << at << "[" << i << "]";
            // Nothing edits the reloaded tree, so each value's loaded copy must equal its current
            // value.
            EXPECT_EQ(theirValues[i]->GetLoaded(), theirValues[i]->GetFloat()) << at << "[" << i << "]";
        }
        ++theirLeaf;
    }
}

} // namespace

TEST(BuiltInValues, LoadFromTheControlFileResource)
{
    ::TuningControl::TuningControl tuning;
    // Created before loading so that any message the parser logs is caught.
    const LogWatch log;
    ASSERT_TRUE(tuning.LoadFromResource());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{}) << "the built-in text is clean";
    EXPECT_TRUE(tuning.GetRoot().IsOpened());

    CLeaf* active = Leaf(tuning, "Tuning.Colors.ActiveAdd.r");
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->RequestFirstValue().GetFloat(), 0.79f);
    EXPECT_EQ(active->GetInfo().m_nStepExponent, -2);
    EXPECT_EQ(active->GetInfo().m_nPrecision, -3);
    EXPECT_TRUE(active->GetInfo().m_bHasMin && active->GetInfo().m_bHasMax);

    CLeaf* displacement = Leaf(tuning, "Tuning.BackgroundDispl.x");
    EXPECT_EQ(displacement->GetInfo().m_nType, TypeInt);
    EXPECT_TRUE(displacement->GetInfo().m_bHasMin);
    EXPECT_FALSE(displacement->GetInfo().m_bHasMax);
    EXPECT_EQ(Leaf(tuning, "Tuning.EnableBackground")->GetInfo().m_nType, TypeBool);
    EXPECT_EQ(Leaf(tuning, "Tuning.EnableBackground")->GetInfo().m_nStepExponent, 0);
    EXPECT_EQ(*tuning.GetLiveValue("EnableControl"), 0.0f);
    // The editor's settings are read from the leaves under the Tuning branch of the built-in text.
    const ::TuningControl::CDrawSettings editor = tuning.BuildDrawSettings("Tuning");
    EXPECT_EQ(editor.m_ActiveAdd[0], 0.79f);
    EXPECT_EQ(editor.m_Leaves[1], 0.6f);
    EXPECT_EQ(editor.m_Path[0], 0.7f);
    EXPECT_EQ(editor.m_Filter[2], 0.5f);
    EXPECT_TRUE(editor.m_bBackground);
    EXPECT_EQ(editor.m_nTabShift, 15);
    EXPECT_EQ(editor.m_nRowsShown, 7);
    EXPECT_EQ(editor.m_Pos[1], 240.0f);
    EXPECT_EQ(Leaf(tuning, "EnableControl")->GetInfo().m_nType, TypeBool);

    CLeaf* aspect = Leaf(tuning, "ControlledCamera.AspectRatio");
    ASSERT_NE(aspect, nullptr);
    EXPECT_EQ(aspect->GetInfo().m_Candidates.size(), 4u);
    // A leaf with candidates prints its value as the candidate's name, not as a number.
    EXPECT_EQ(aspect->RequestFirstValue().ToString(), "AR_16_9") << "shown by its candidate's name";
    CLeaf* fog = Leaf(tuning, "Fog.Color1.r");
    ASSERT_NE(fog, nullptr);
    EXPECT_TRUE(fog->IsDisabled());
    EXPECT_EQ(fog->GetInfo().m_nStepExponent, -1);

    EXPECT_TRUE(tuning.GetRoot().FindBranch("ControlledCamera")->IsOpened());
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Camera")->FindBranch("Rotation")->FindBranch("Strength")->IsOpened());
    EXPECT_FALSE(tuning.GetRoot().FindBranch("Water")->IsOpened());
    EXPECT_EQ(tuning.GetLoader().GetSelectedPath(), (std::vector<std::string>{"ControlledCamera", "Enable"}));
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "");
}

TEST(BuiltInValues, RawDataCopyIsTheSameText)
{
    // The same text is stored under a custom resource type and as raw data; the two must match
    // byte for byte.
    const std::string control = ResourceBytes(MAKEINTRESOURCEA(108), "CONTROLFILE");
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(ResourceBytes("values.txt", RT_RCDATA), control);
    EXPECT_NE(control.find("\r\n"), std::string::npos) << "the built-in text has CR LF line ends";
}

TEST(BuiltInValues, WrittenTreeReadsBackToTheSameLeaves)
{
    ::TuningControl::TuningControl original;
    ASSERT_TRUE(original.LoadFromResource());
    *original.RegisterParameter(0.5f, "Flames.FPS_To") = 3.25f;
    // Requesting the leaf marks it as used, so the rule in ExpectSameTree expects it written
    // without the disabled mark.
    original.GetLivePointers("LogoColorR");
    original.RegisterParameter(4.0f, "Added.ByTheProgram");
    // Both opened flags are flipped from the built-in text, so the opened paths written below must
    // carry the change.
    original.GetRoot().FindBranch("Water")->SetOpened(true);
    original.GetRoot().FindBranch("ControlledCamera")->SetOpened(false);

    const std::string path = TuningTest::TempPath("tuning_round_trip.txt");
    std::FILE* file = std::fopen(path.c_str(), "w"); // text mode, as the editor saves
    ASSERT_NE(file, nullptr);
    // Values come first, then opened paths, in one file.
    original.GetRoot().WriteValues(file, "");
    original.GetRoot().WriteOpenedPaths(file, "");
    std::fclose(file);

    ::TuningControl::TuningControl reloaded;
    const LogWatch log;
    EXPECT_TRUE(reloaded.LoadFromFile(path.c_str(), KeepDisabled));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    ExpectSameTree(original.GetRoot(), reloaded.GetRoot(), "");
    std::remove(path.c_str());
}

TEST(BuiltInValues, MalformedValuesFilesNeverHarmTheTree)
{
    std::string garbage;
    // A fixed seed gives the same garbage on every run; characters come from the high bits and may
    // be any byte, including NUL, and about one in seven becomes a newline.
    unsigned seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const char c = static_cast<char>(seed >> 16);
        garbage += (seed >> 8) % 7 == 0 ? '\n' : c;
    }
    const std::string tricky[] = {
        garbage,
        std::string(100000, '.'),
        std::string(5000, 'A') + " 1\n" + std::string(3000, ';') + "\n",
        "A.B[] " + std::string(20000, '1') + "\n(" + std::string(2000, '.') + ")\n%\n%%\n",
        std::string("A.B 1\0\0\0 2\n", 11),
        std::string("\0A.B 1\n\0\n", 9),
        "A.B 1 (int) (bool) {x=} {=1} <1,2,3> 1 2 3\n#\n#A\n#A.\n#A.B[][] 1\n",
    };
    const std::string path = TuningTest::TempPath("tuning_malformed.txt");
    for (const std::string& text : tricky) {
        ::TuningControl::TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromResource());
        TuningTest::WriteFile(path, text);
        // The same text goes through three loading paths with different disabled-mark handling;
        // results are ignored, since only the tree's health afterwards is checked.
        tuning.LoadFromFile(path.c_str(), KeepDisabled);
        tuning.LoadValues(path.c_str(), 108, IgnoreDisabledMark);
        tuning.LoadFromText(text, SkipDisabled);

        // Still a working tree.
        float* live = tuning.RegisterParameter(3.0f, "After.Loading");
        EXPECT_EQ(*live, 3.0f);
        // The built-in leaf still holds its value after all three loads.
        EXPECT_EQ(*tuning.GetLiveValue("Tuning.Colors.Leaves.b"), 0.05f);
        EXPECT_FALSE(Written(tuning.GetRoot(), true).empty());
        tuning.NotifyAll();
    }
    std::remove(path.c_str());
}
