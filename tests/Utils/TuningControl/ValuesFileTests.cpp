// The values file: the line grammar with its actions and messages, the load modes, and the
// exact form the writer gives every construct.
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TuningControl;
using TuningTest::Written;

namespace {

// The message logged each time a leaf written without [] gets one value more than it can hold:
// "A.B 1; 2; 3" logs it twice and keeps 3.
const std::string kNonArray = "Ошибка файла настроек: невекторный параметр содержит более одного значения.";

// The message for a type word that is not recognised; the word comes in as written, so "(Int)"
// gives "Int", and the message ends in a blank after it.
std::string UnknownType(const std::string& word)
{
    return "Ошибка файла настроек: неизвестный тип параметра: " + word + " ";
}

// The message for text left over after a line's constructs. Columns count from 1, so for "A.B 1
// junk" the word starts at column 7 and TrailingText(1, 7) gives "...[Line: 1; Column: 7]".
std::string TrailingText(unsigned line, unsigned column)
{
    return "Get : Error: Expected command or object tag [Line: " + std::to_string(line) +
           "; Column: " + std::to_string(column) + "]";
}

} // namespace

TEST(ValuesFile, LeafLinesAreReadIntoTheTreeAndWrittenBack)
{
    struct Case
    {
        // Streamed into each failing expectation, so a failure names the case it belongs to.
        const char* rule;
        std::string line;
        std::string written; // every leaf is unrequested, so each line starts with "#"
        // The messages in the order they are logged; empty when the line must log nothing.
        std::vector<std::string> log;
    };
    // Going by the cases, a step is kept as a power of ten: 0.05 becomes exponent -1 and prints as
    // 0.1000000015, the float nearest 0.1, while 5 truncates to exponent 0 and is then not
    // written, like a negative step or one beyond the float range.
    const Case cases[] = {
        {"a plain value", "A.B 1.5", "#A.B 1.5000000000\n", {}},
        {"two values without [] keep the last", "A.B 1;2", "#A.B 2.0000000000\n", {kNonArray}},
        {"three values without [] report twice", "A.B 1; 2; 3", "#A.B 3.0000000000\n", {kNonArray, kNonArray}},
        {"an array keeps all values", "A.B[] 1;2", "#A.B[] 1.0000000000; 2.0000000000\n", {}},
        {"leading and trailing points, signs",
         "A.B[] -.5; 5.; +2",
         "#A.B[] -0.5000000000; 5.0000000000; 2.0000000000\n",
         {}},
        {"an exponent", "A.B 2.5E-1", "#A.B 0.2500000000\n", {}},
        {"the word inf is the value 0", "A.B inf", "#A.B 0.0000000000\n", {}},
        {"blanks around the dots of a path", "A . B 2", "#A.B 2.0000000000\n", {}},
        {"digits and _ in names", "_1.x_2 3", "#_1.x_2 3.0000000000\n", {}},
        {"step 5 truncates to exponent 0", "A.B 1 5", "#A.B 1.0000000000\n", {}},
        {"step 0.001", "A.B 1 0.001", "#A.B 1.0000000000 0.0010000000\n", {}},
        {"step as the writer prints 0.1", "A.B 1 0.1000000015", "#A.B 1.0000000000 0.1000000015\n", {}},
        {"step as the writer prints 0.01", "A.B 1 0.0099999998", "#A.B 1.0000000000 0.0099999998\n", {}},
        {"step 0.05 gives exponent -1", "A.B 1 0.05", "#A.B 1.0000000000 0.1000000015\n", {}},
        {"step 10", "A.B 10.0000000000 10.0000000000", "#A.B 10.0000000000 10.0000000000\n", {}},
        {"a negative step", "A.B 1 -1", "#A.B 1.0000000000\n", {}},
        {"both bounds, blanks inside", "A.B 3 < 1 , 7 >", "#A.B 3.0000000000 <1.0000000000, 7.0000000000>\n", {}},
        {"a minimum only; loading does not clamp", "A.B 3 <5,>", "#A.B 3.0000000000 <5.0000000000, >\n", {}},
        {"a maximum only", "A.B 3 <, 7>", "#A.B 3.0000000000 <, 7.0000000000>\n", {}},
        {"an empty range stores no bounds", "A.B 3 <,>", "#A.B 3.0000000000\n", {}},
        {"int drops a fractional step", "A.B 3 0.001 (int)", "#A.B 3.0000000000 (int)\n", {}},
        {"bool", "A.B 1 (bool)", "#A.B 1.0000000000 (bool)\n", {}},
        {"float is never written", "A.B 1 (float)", "#A.B 1.0000000000\n", {}},
        {"an unknown type is float", "A.B 1 (double)", "#A.B 1.0000000000\n", {UnknownType("double")}},
        {"types are case-sensitive", "A.B 1 (Int)", "#A.B 1.0000000000\n", {UnknownType("Int")}},
        {"a precision", "A.B 1 (-3)", "#A.B 1.0000000000 (-3)\n", {}},
        {"precision -5 is not written", "A.B 1 (-5)", "#A.B 1.0000000000\n", {}},
        {"candidates, with six decimals",
         "A.B 1 {X = 1.33} {Y_2=2}",
         "#A.B 1.0000000000 {X = 1.330000} {Y_2 = 2.000000}\n",
         {}},
        {"a repeated candidate name", "A.B 1 {X = 1} {X = 2}", "#A.B 1.0000000000 {X = 1.000000} {X = 2.000000}\n", {}},
        {"everything at once",
         "A.B[] 1;2 0.01 <0, 9> (-2) {One = 1}",
         "#A.B[] 1.0000000000; 2.0000000000 0.0099999998 <0.0000000000, 9.0000000000> (-2) {One = 1.000000}\n",
         {}},
        {"an unclosed type still sets it", "A.B 1 (int", "#A.B 1.0000000000 (int)\n", {TrailingText(1, 7)}},
        {"precision 3.5 keeps 3", "A.B 1 (3.5)", "#A.B 1.0000000000 (3)\n", {TrailingText(1, 7)}},
        {"an unclosed candidate is kept", "A.B 1 {X = 4", "#A.B 1.0000000000 {X = 4.000000}\n", {TrailingText(1, 7)}},
        {"trailing words", "A.B 1 junk", "#A.B 1.0000000000\n", {TrailingText(1, 7)}},
        {"a tab moves to the next column 4n+1", "\tA.B 1 x", "#A.B 1.0000000000\n", {TrailingText(1, 11)}},
        {"a dangling ;", "A.B 1;", "#A.B 1.0000000000\n", {TrailingText(1, 6)}},
        {"a precision beyond 32 bits", "A.B 1 (2147483648)", "#A.B 1.0000000000\n", {TrailingText(1, 7)}},
        {"bytes above 127 after a leaf", "A.B 1 \xff\xfe", "#A.B 1.0000000000\n", {TrailingText(1, 7)}},
        {"a number beyond the float range", "A.B 1e39", "#A.B inf\n", {}},
        {"a step beyond the float range", "A.B 1 1e39", "#A.B 1.0000000000\n", {}},
        {"a step that is not a number", "A.B 1 0e400", "#A.B 1.0000000000\n", {}},
    };
    // Each case gets its own tree and its own log watch, so neither leaves nor messages from one
    // case carry into the next.
    for (const Case& c : cases) {
        ::TuningControl::TuningControl tuning;
        const LogWatch log;
        // KeepDisabled only matters for "#" lines; none of these lines has one, and a leaf that is
        // only loaded is still unrequested, which is why every expected line starts with "#".
        EXPECT_TRUE(tuning.ParseLine(c.line, KeepDisabled)) << c.rule;
        // Only leaf lines are written here; opened lines are left out.
        EXPECT_EQ(Written(tuning.GetRoot()), c.written) << c.rule;
        EXPECT_EQ(log.Messages(), c.log) << c.rule;
    }
}

// Both kinds of line leave the tree empty; they differ only in what ParseLine returns: comments,
// blank line ends, and opened or selected lines naming nothing are read, while anything the
// grammar does not take is not.
TEST(ValuesFile, LinesOfOtherKindsAndLinesThatAreNotRead)
{
    struct Case
    {
        const char* rule;
        std::string line;
        bool read;
    };
    const Case cases[] = {
        {"an empty line", "", true},
        {"a line starting with CR", "\r\n", true},
        {"a line starting with LF", "\n", true},
        {"a comment with /", "// anything at all", true},
        {"a comment with \\", "\\ anything", true},
        {"a comment with ;", "; 1 2 3", true},
        {"an opened branch that does not exist", "%Nowhere ", true},
        {"an opened array leaf that does not exist", "%Nowhere.Leaf[] ", true},
        {"a selected path", "(Any.Path) ", true},
        {"spaces only", "   ", false},
        {"a tab only", "\t", false},
        {"a path without values", "A.B", false},
        {"a value that is not a number", "A.B x", false},
        {"nan is not a number", "A.B nan", false},
        {"an exponent without digits", "A.B 1e", false},
        {"# is not a comment", "# just a remark", false},
        {"# before a comment", "#// remark", false},
        {"[] in a selected path", "(A.B[])", false},
        {"an opened line without a path", "%", false},
        {"bytes above 127", "\xff\xfe\xfd", false},
        {"a NUL byte", std::string("\0A.B 1", 6), false},
    };
    for (const Case& c : cases) {
        ::TuningControl::TuningControl tuning;
        EXPECT_EQ(tuning.ParseLine(c.line, KeepDisabled), c.read) << c.rule;
        EXPECT_EQ(Written(tuning.GetRoot()), "") << c.rule;
    }
}

TEST(ValuesFile, DisabledMarkFollowsTheLoadMode)
{
    // One "#" line and one plain line in each mode: SkipDisabled drops the "#" leaf,
    // IgnoreDisabledMark keeps it enabled, and KeepDisabled keeps it disabled, while the plain
    // leaf is enabled in every mode.
    for (LoadMode mode : {SkipDisabled, IgnoreDisabledMark, KeepDisabled}) {
        ::TuningControl::TuningControl tuning;
        EXPECT_TRUE(tuning.ParseLine("#A.B 4", mode));
        EXPECT_TRUE(tuning.ParseLine("A.C 5", mode));
        CLeaf* disabled = tuning.GetRoot().FindBranch("A")->FindLeaf("B");
        if (mode == SkipDisabled) {
            EXPECT_EQ(disabled, nullptr);
            continue;
        }
        ASSERT_NE(disabled, nullptr) << mode;
        EXPECT_EQ(disabled->IsDisabled(), mode == KeepDisabled);
        EXPECT_FALSE(tuning.GetRoot().FindBranch("A")->FindLeaf("C")->IsDisabled());
    }

    // A kept "#" leaf is written with "#" until the program asks for it.
    ::TuningControl::TuningControl tuning;
    tuning.ParseLine("#A.B 4", KeepDisabled);
    EXPECT_EQ(Written(tuning.GetRoot()), "#A.B 4.0000000000\n");
    // GetLiveValue counts as the program asking for the leaf, so the next write drops the "#".
    EXPECT_EQ(*tuning.GetLiveValue("A.B"), 4.0f);
    EXPECT_EQ(Written(tuning.GetRoot()), "A.B 4.0000000000\n");
}

// The second A.B line replaces everything of the first, its type included, so "(int)" is gone, yet
// A.B stays ahead of A.C; the duplicate is logged once with the full path.
TEST(ValuesFile, SecondLineForAPathReplacesTheFirstInItsPlace)
{
    ::TuningControl::TuningControl tuning;
    const LogWatch log;
    EXPECT_TRUE(tuning.LoadFromText("A.B 1 (int)\nA.C 2\nA.B 3 <0, 5>\n", KeepDisabled));
    EXPECT_EQ(Written(tuning.GetRoot()), "#A.B 3.0000000000 <0.0000000000, 5.0000000000>\n#A.C 2.0000000000\n");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"ошибка файла настроек: неуникальное имя параметра ...A.B"});
}

TEST(ValuesFile, OpenedAndSelectedLines)
{
    ::TuningControl::TuningControl tuning;
    // Opened lines and the selected line follow the leaf lines they name; the lines that name no
    // node (A.Q[] opened as an array, A.P without []) test how [] is matched against branches and
    // leaves.
    EXPECT_TRUE(tuning.LoadFromText("A.B.C 1\nA.L[] 1;2\nA.P[] 3\nA.Q 4\n"
                                    "%A.B \n%A.L[] \n%A.Q[] \n%A.P \n(A.B.C) \n",
                                    KeepDisabled));
    CBranch* a = tuning.GetRoot().FindBranch("A");
    EXPECT_TRUE(a->IsOpened()) << "restoring the selection opens the branches on its way";
    EXPECT_EQ(tuning.GetSelection().m_strPath, "A.B.C");
    EXPECT_TRUE(a->FindBranch("B")->IsOpened());
    EXPECT_TRUE(a->FindLeaf("L")->IsOpened());
    EXPECT_TRUE(a->FindLeaf("Q")->IsOpened()) << "a [] line opens any leaf of the name; only arrays write it back";
    EXPECT_FALSE(a->FindLeaf("P")->IsOpened()) << "a line without [] names only branches";
    EXPECT_TRUE(tuning.GetRoot().IsOpened()) << "loading opens the root";
    EXPECT_EQ(tuning.GetLoader().GetSelectedPath(), (std::vector<std::string>{"A", "B", "C"}));

    // Only the nodes' own opened flags are written; the root writes nothing for itself.
    const std::string text = Written(tuning.GetRoot(), true);
    // Cutting at the first "%" skips the leaf lines. A is written because restoring the selection
    // opened it; Q is opened but is not an array, so it is not written.
    EXPECT_EQ(text.substr(text.find('%')), "%A \n%A.B \n%A.L[] \n");
}

TEST(ValuesFile, ActionsOfAFailedLineDoNotLeakIntoTheNext)
{
    ::TuningControl::TuningControl tuning;
    // A line with a "#" and [] but no values fails; the checks below show that neither the
    // disabled mark nor the array flag reaches the next line's leaf, and no branch A is made.
    EXPECT_FALSE(tuning.ParseLine("#A.B[]", KeepDisabled));
    EXPECT_TRUE(tuning.ParseLine("C.D 1", KeepDisabled));
    CLeaf* leaf = tuning.GetRoot().FindBranch("C")->FindLeaf("D");
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(leaf->IsDisabled());
    EXPECT_FALSE(leaf->IsArray());
    EXPECT_EQ(tuning.GetRoot().FindBranch("A"), nullptr);
}

TEST(ValuesFile, TrailingTextIsReportedAtItsLineInTheText)
{
    ::TuningControl::TuningControl tuning;
    const LogWatch log;
    EXPECT_TRUE(tuning.LoadFromText("A.B 1\n// note\n  A.C 2 )\n", KeepDisabled));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{TrailingText(3, 9)});
    EXPECT_EQ(Written(tuning.GetRoot()), "#A.B 1.0000000000\n#A.C 2.0000000000\n");
}

TEST(ValuesFile, LoadFromTextStopsSilentlyAtTheFirstLineNotRead)
{
    ::TuningControl::TuningControl tuning;
    const LogWatch log;
    EXPECT_FALSE(tuning.LoadFromText("A.B 1\nnot a line\nA.C 2\n", KeepDisabled));
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(Written(tuning.GetRoot()), "#A.B 1.0000000000\n");
    EXPECT_TRUE(tuning.GetRoot().IsOpened());
}

TEST(ValuesFile, PathsOfMoreThanThirtyTwoNamesAreIgnoredWithTheirLine)
{
    // path(3) gives "N.N.N"; a path of n names has n - 1 dots.
    const auto path = [](std::size_t names) {
        std::string text = "N";
        for (std::size_t i = 1; i < names; ++i)
            text += ".N";
        return text;
    };
    ::TuningControl::TuningControl tuning;
    const LogWatch log;
    EXPECT_TRUE(tuning.LoadFromText(path(100000) + " 1\n(" + path(2000) + ")\n%" + path(33) + " \n" + path(33) +
                                        " 2\n" + path(32) + " 3\n(" + path(32) + ")\n",
                                    KeepDisabled));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Values file line 1: a path of 100000 names, more than 32; the line is ignored",
                                  "Values file line 2: a path of 2000 names, more than 32; the line is ignored",
                                  "Values file line 3: a path of 33 names, more than 32; the line is ignored",
                                  "Values file line 4: a path of 33 names, more than 32; the line is ignored",
                              }));
    // Of the two leaf lines only the 32-name one survives; the 33-name value 2 never reaches the
    // tree.
    EXPECT_EQ(Written(tuning.GetRoot()), "#" + path(32) + " 3.0000000000\n") << "only the path at the bound is kept";
    EXPECT_EQ(tuning.GetLoader().GetSelectedPath().size(), 32u);
    EXPECT_EQ(tuning.GetSelection().m_strPath, path(32));
    // The selected leaf's row counts from the root's row 0: branches N.1 to N.31 take rows 1 to
    // 31, so the leaf is row 32 and the tree shows 33 rows.
    EXPECT_EQ(tuning.GetSelectedRow(), 32) << "the root's row, 31 branches, then the leaf";
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), 33);
}
