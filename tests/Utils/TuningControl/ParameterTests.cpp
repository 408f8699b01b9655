// Parameters, links, notification and path rules: what the program's code sees of the tree,
// and the disk-file loaders.
#include "HostilePatterns.h"
#include "TuningTestHelpers.h"

#include <boost/bind/bind.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace TuningControl;
using TuningTest::Written;

namespace {

// Formats a call as name(a,b,...) with %g and no spaces, so 0.25 prints as 0.25 and whole numbers
// print without a decimal point: Call("xy", {3, 2}) gives "xy(3,2)". These strings are what the
// tests compare.
std::string Call(const char* name, std::vector<float> values)
{
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof(number), "%g", values[i]);
        text += (i ? "," : "") + std::string(number);
    }
    return text + ")";
}

// Records every call it receives, in order.
class Recorder : public CChangeHandler
{
public:
    // The handler's call is recorded with an "edit" prefix so it can be told apart from a link of
    // the same name.
    void OnChange(const std::string& path, float value) override
    {
        calls.push_back("edit " + Call(path.c_str(), {value}));
    }
    // Taken by boost::bind in the links test, to check that a bound member function works as a
    // one-number link.
    void One(const char* name, float a) { calls.push_back(Call(name, {a})); }
    // Each factory returns a link that records its name and arguments. The lambda keeps this and
    // the name pointer, so the recorder and the name string must outlive every call of the link.
    Function1 One(const char* name)
    {
        return [this, name](float a) { calls.push_back(Call(name, {a})); };
    }
    Function2 Two(const char* name)
    {
        return [this, name](float a, float b) { calls.push_back(Call(name, {a, b})); };
    }
    Function3 Three(const char* name)
    {
        return [this, name](float a, float b, float c) { calls.push_back(Call(name, {a, b, c})); };
    }
    Function4 Four(const char* name)
    {
        return [this, name](float a, float b, float c, float d) { calls.push_back(Call(name, {a, b, c, d})); };
    }
    Function5 Five(const char* name)
    {
        return [this, name](float a, float b, float c, float d, float e) {
            calls.push_back(Call(name, {a, b, c, d, e}));
        };
    }
    // Hands back the calls so far and empties the record, so each check sees only the calls made
    // since the previous Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Builds the log line the text parser gives for extra text after a parameter, at the given
// one-based line and column.
std::string TrailingTextAt(unsigned line, unsigned column)
{
    return "Get : Error: Expected command or object tag [Line: " + std::to_string(line) +
           "; Column: " + std::to_string(column) + "]";
}

} // namespace

TEST(TuningParameters, RegistrationCreatesWithTheDefaultAndKeepsLoadedNumbers)
{
    ::TuningControl::TuningControl tuning;
    EXPECT_FALSE(tuning.HasParameter("A.B"));
    // A new path is created with the given default, and the returned pointer addresses its live
    // number.
    float* live = tuning.RegisterParameter(5.0f, "A.B");
    EXPECT_EQ(*live, 5.0f);
    EXPECT_TRUE(tuning.HasParameter("A.B"));
    // The new parameter's loaded number is 0 while its live number is 5, and that difference
    // counts as a change.
    EXPECT_TRUE(tuning.HasChanges()) << "the loaded number of a new parameter is 0";
    // A second call with another default finds the existing value and leaves its number alone.
    CValue& value = tuning.GetParameterValue(9.0f, "A.B");
    EXPECT_EQ(value.GetFloat(), 5.0f) << "an existing parameter keeps its number";
    EXPECT_EQ(value.GetLoaded(), 0.0f);
    *live = 6.0f;
    EXPECT_EQ(value.GetFloat(), 6.0f) << "the pointer addresses the value's live number";
    *live = 5.0f;
    // Paths are normalised before lookup, so doubled, leading and trailing dots all name the same
    // A.B.
    EXPECT_EQ(tuning.GetLiveValue("A..B"), live) << "runs of dots are one separator";
    EXPECT_EQ(tuning.GetLiveValue(".A.B."), live);
    EXPECT_EQ(Written(tuning.GetRoot()), "A.B 5.0000000000\n");

    ::TuningControl::TuningControl loaded;
    // The '#' lines load disabled because KeepDisabled is passed. Registering A.B enables it and
    // returns the loaded 2 instead of the default 5.
    ASSERT_TRUE(loaded.LoadFromText("#A.B 2\n#A.C 3\n", KeepDisabled));
    EXPECT_EQ(*loaded.RegisterParameter(5.0f, "A.B"), 2.0f);
    // GetParameterValue on the disabled A.C enables it and keeps its 3 without marking it used. In
    // the written text A.C still carries its '#', while the registered A.B does not.
    CValue& c = loaded.GetParameterValue(5.0f, "A.C");
    EXPECT_EQ(c.GetFloat(), 3.0f);
    EXPECT_FALSE(c.IsUsed()) << "an existing parameter is enabled but not marked used";
    EXPECT_FALSE(loaded.GetRoot().FindBranch("A")->FindLeaf("C")->IsDisabled());
    // Both live numbers equal the loaded ones, so nothing counts as changed.
    EXPECT_FALSE(loaded.HasChanges());
    EXPECT_EQ(Written(loaded.GetRoot()), "A.B 2.0000000000\n#A.C 3.0000000000\n");

    // Asking for live pointers of a missing path creates an array leaf with one value. Asking for
    // a single live value creates a plain leaf holding 0.
    const std::vector<float*> pointers = loaded.GetLivePointers("New.Array");
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_TRUE(loaded.GetRoot().FindBranch("New")->FindLeaf("Array")->IsArray());
    EXPECT_EQ(*loaded.GetLiveValue("New.Plain"), 0.0f);
    EXPECT_FALSE(loaded.GetRoot().FindBranch("New")->FindLeaf("Plain")->IsArray());
}

TEST(TuningParameters, LinksAreCalledAtOnceAndOncePerEntryUnderTheChangedPath)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("X 1\nY 2\n", KeepDisabled));
    Recorder r;

    // Adding a link calls it at once with the current numbers: bound gets Y's 2, and xy gets X's 1
    // and Y's 2.
    tuning.AddParameterLink("Y", boost::bind(static_cast<void (Recorder::*)(const char*, float)>(&Recorder::One), &r,
                                             "bound", boost::placeholders::_1));
    tuning.AddParameterLink2("X", "Y", r.Two("xy"));
    EXPECT_EQ(r.Take(), (Calls{"bound(2)", "xy(1,2)"}));

    *tuning.GetLiveValue("X") = 3.0f;
    // NotifyChanged calls each link with an entry under the path, reading live numbers. So xy sees
    // the new 3 for X although only Y was named.
    tuning.NotifyChanged("Y");
    EXPECT_EQ(r.Take(), (Calls{"bound(2)", "xy(3,2)"}));
    tuning.NotifyChanged("X");
    EXPECT_EQ(r.Take(), (Calls{"xy(3,2)"}));
    // A path with no links calls nothing.
    tuning.NotifyChanged("Z");
    EXPECT_EQ(r.Take(), Calls{});

    // NotifyAll calls every entry. The two-path link has one entry under X and one under Y, so it
    // runs twice.
    tuning.NotifyAll();
    EXPECT_EQ(r.Take(), (Calls{"bound(2)", "xy(3,2)", "xy(3,2)"})) << "a two-path link has two entries";

    // Naming X twice stores two entries under X. When added, the link runs once, but a change to X
    // runs it twice, after the older xy entry.
    tuning.AddParameterLink2("X", "X", r.Two("xx"));
    EXPECT_EQ(r.Take(), (Calls{"xx(3,3)"}));
    tuning.NotifyChanged("X");
    EXPECT_EQ(r.Take(), (Calls{"xy(3,2)", "xx(3,3)", "xx(3,3)"})) << "a link naming a path twice is called twice";
}

TEST(TuningParameters, FivePathLinksCreateMissingParametersFromTheLast)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("P.c 3\n", KeepDisabled));
    Recorder r;
    // P.c exists with 3, and the four missing paths are created with 0. The written order shows
    // they are created from the last path back to the first.
    tuning.AddParameterLink5("P.a", "P.b", "P.c", "P.d", "P.e", r.Five("five"));
    EXPECT_EQ(r.Take(), (Calls{"five(0,0,3,0,0)"}));
    EXPECT_EQ(Written(tuning.GetRoot()),
              "P.c 3.0000000000\nP.e 0.0000000000\nP.d 0.0000000000\nP.b 0.0000000000\nP.a 0.0000000000\n");

    *tuning.GetLiveValue("P.e") = 5.0f;
    tuning.NotifyChanged("P.e");
    EXPECT_EQ(r.Take(), (Calls{"five(0,0,3,0,5)"}));
    tuning.NotifyAll();
    // The link has five entries, one per path, so NotifyAll runs it five times.
    EXPECT_EQ(r.Take(), Calls(5, "five(0,0,3,0,5)"));

    tuning.AddParameterLink3("P.a", "P.b", "P.c", r.Three("three"));
    tuning.AddParameterLink4("P.a", "P.b", "P.c", "P.d", r.Four("four"));
    EXPECT_EQ(r.Take(), (Calls{"three(0,0,3)", "four(0,0,3,0)"}));
    // Links are called by table, in order of their number of paths: three, then four, then five,
    // although five was added first.
    tuning.NotifyChanged("P.c");
    EXPECT_EQ(r.Take(), (Calls{"three(0,0,3)", "four(0,0,3,0)", "five(0,0,3,0,5)"}));
}

TEST(TuningParameters, NotifyAllWalksTheTablesInPathOrder)
{
    ::TuningControl::TuningControl tuning;
    Recorder r;
    // No tree is loaded, so each link creates its parameters with 0. The calls made on adding are
    // dropped by the Take below.
    tuning.AddParameterLink("b", r.One("b1"));
    tuning.AddParameterLink("a", r.One("a1"));
    tuning.AddParameterLink("b", r.One("b2"));
    tuning.AddParameterLink("B", r.One("B"));
    tuning.AddParameterLink2("b", "a", r.Two("ba"));
    tuning.AddParameterLink3("a", "b", "a", r.Three("aba"));
    r.Take();
    tuning.NotifyAll();
    // Within each table, entries go by path in byte order, so upper-case B comes before a and b.
    // Entries under the same path keep the order they were added in (b1, b2). ba has entries under
    // a and b, and aba has two under a and one under b, hence the repeats.
    EXPECT_EQ(r.Take(), (Calls{"B(0)", "a1(0)", "b1(0)", "b2(0)", "ba(0,0)", "ba(0,0)", "aba(0,0,0)", "aba(0,0,0)",
                               "aba(0,0,0)"}));
}

TEST(TuningParameters, EditsReachTheHandlerFirstThenTheLinks)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("P 1\nQ 2\n", KeepDisabled));
    Recorder r;
    tuning.AddParameterLink("P", r.One("p"));
    tuning.AddParameterLink2("Q", "P", r.Two("qp"));
    r.Take();

    // NotifyEdited passes the edited 0.25 to the one-path link on P. The two-path link reads the
    // live numbers, where P is still 1.
    tuning.NotifyEdited(0.25f, "P");
    EXPECT_EQ(r.Take(), (Calls{"p(0.25)", "qp(2,1)"})) << "no handler yet";
    // Once a handler is set, an edit reaches it before any link.
    tuning.SetChangeHandler(&r);
    tuning.NotifyEdited(0.25f, "P");
    EXPECT_EQ(r.Take(), (Calls{"edit P(0.25)", "p(0.25)", "qp(2,1)"}));
    // NotifyChanged never calls the handler, and the one-path link now gets P's live 1.
    tuning.NotifyChanged("P");
    EXPECT_EQ(r.Take(), (Calls{"p(1)", "qp(2,1)"})) << "no handler; the live number";
}

// Every table, the five-path one too, loses the entries stored under the selected paths; the
// entries of the same links under other paths stay.
TEST(TuningParameters, RemoveLinksTakesTheSelectedPathsOfEveryTable)
{
    ::TuningControl::TuningControl tuning;
    Recorder r;
    tuning.AddParameterLink("A.x", r.One("1"));
    tuning.AddParameterLink2("A.x", "B", r.Two("2"));
    tuning.AddParameterLink3("A.x", "B", "C", r.Three("3"));
    tuning.AddParameterLink4("A.x", "B", "C", "D", r.Four("4"));
    tuning.AddParameterLink5("A.x", "B", "C", "D", "E", r.Five("5"));
    r.Take();
    // The expression matches A.x, so every entry stored under A.x goes from all five tables. Each
    // multi-path link keeps its entries under B and the other paths.
    tuning.RemoveLinks("A\\..*");
    tuning.NotifyChanged("A.x");
    EXPECT_EQ(r.Take(), Calls{});
    tuning.NotifyChanged("B");
    // Each surviving link has one entry under B, and table order gives 2, 3, 4, 5.
    EXPECT_EQ(r.Take(), (Calls{"2(0,0)", "3(0,0,0)", "4(0,0,0,0)", "5(0,0,0,0,0)"}));

    const LogWatch log;
    // An expression that does not compile is logged and removes nothing.
    tuning.RemoveLinks("(");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"TuningControl::RemoveLinks: invalid expression '('"});
}

// An owner's links go under all of their paths and in every table; another owner's links and
// the ownerless ones on the same paths stay, and a null owner removes nothing.
TEST(TuningParameters, RemoveLinksOfTakesExactlyTheOwnersLinks)
{
    ::TuningControl::TuningControl tuning;
    Recorder r;
    int gone = 0;
    int kept = 0;
    tuning.AddParameterLink("A", r.One("free"));
    tuning.AddParameterLink("A", r.One("1"), &gone);
    tuning.AddParameterLink2("A", "B", r.Two("2"), &gone);
    tuning.AddParameterLink3("A", "B", "C", r.Three("3"), &gone);
    tuning.AddParameterLink4("A", "B", "C", "D", r.Four("4"), &gone);
    tuning.AddParameterLink5("A", "B", "C", "D", "E", r.Five("5"), &gone);
    tuning.AddParameterLink2("B", "A", r.Two("kept"), &kept);
    r.Take();
    // The count is 1 entry for free, then 1, 2, 3, 4 and 5 for gone's links, and 2 for kept: 18 in
    // all.
    ASSERT_EQ(tuning.GetLinkCount(), 18u);

    tuning.RemoveLinksOf(nullptr);
    EXPECT_EQ(tuning.GetLinkCount(), 18u) << "the ownerless links are nobody's to remove";
    tuning.RemoveLinksOf(&gone);
    // The 15 entries of gone's five links leave, and free's one and kept's two remain.
    EXPECT_EQ(tuning.GetLinkCount(), 3u);
    tuning.NotifyAll();
    Calls left = r.Take();
    // The calls are sorted because this check is about which calls remain, not their order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Calls{"free(0)", "kept(0,0)", "kept(0,0)"}));
    for (const char* path : {"C", "D", "E"})
        tuning.NotifyChanged(path);
    EXPECT_EQ(r.Take(), Calls{}) << "no entry of the owner's links is left under its other paths";
}

// Expressions that crashed or stalled a matcher, given to RemoveLinks on a small stack over a
// path of 100,000 characters: a refused one is an invalid expression that removes nothing; the
// others remove what RE2 matches. (Path rules come from our own code alone.)
TEST(TuningParameters, HostileExpressionsAreRefusedOrMatchedOnASmallStack)
{
    const std::string longPath = HostilePatterns::LongName();
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All()) {
        SCOPED_TRACE(hostile.rule);
        ::TuningControl::TuningControl tuning;
        Recorder r;
        // Each pattern is tried in a fresh tuning object that holds one link on the long path.
        tuning.AddParameterLink(longPath, r.One("long"));
        const LogWatch log;
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { tuning.RemoveLinks(hostile.text); }));
        // A pattern that matches the long path removes its only link. One that doesn't match, or
        // doesn't compile, leaves it.
        EXPECT_EQ(tuning.GetLinkCount(), hostile.matchesLongName ? 0u : 1u);
        // Only a pattern that fails to compile is logged. The message is searched for using at
        // most the first 1000 characters of the pattern.
        EXPECT_EQ(log.Contains("TuningControl::RemoveLinks: invalid expression '" + hostile.text.substr(0, 1000)),
                  !hostile.compiles);
    }
}

TEST(TuningParameters, MapPathRules)
{
    ::TuningControl::TuningControl tuning;
    // With no rules, every path maps to the empty string.
    EXPECT_EQ(tuning.MapPath("Scene.Lamp.glass_01.FresnelPow"), "") << "no rules";
    tuning.AddPathRule("Scene\\..+glass_\\d+\\.(.+)", "LampGlass.\\1");
    tuning.AddPathRule("(\\w+)\\.(\\w+)", "[&|\\2\\1|\\9|\\&\\\\|\\x]\\");
    struct Case
    {
        const char* path;
        const char* mapped;
    };
    // Rules are tried in the order added, and a rule must match the whole path.
    // Lamp.glass_01.FresnelPow lacks the Scene prefix and has three parts, and ab.cd.ef also has
    // three parts, so both map to nothing.
    const Case cases[] = {
        {"Scene.Lamp.glass_01.FresnelPow", "LampGlass.FresnelPow"},
        {"Lamp.glass_01.FresnelPow", ""},
        {"Scene.x.glass_1.A", "LampGlass.A"},
        {"ab.cd", "[ab.cd|cdab||&\\|x]"},
        {"ab.cd.ef", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tuning.MapPath(c.path), c.mapped) << c.path;

    const LogWatch log;
    // A rule that fails to compile is logged and not added, so mapping still uses the two earlier
    // rules.
    tuning.AddPathRule("[", "X");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"TuningControl::AddPathRule: invalid expression '['"});
    EXPECT_EQ(tuning.MapPath("ab.cd"), "[ab.cd|cdab||&\\|x]");
}

TEST(TuningParameters, PathRulesMoveExistingOnePathLinksToTheSharedParameter)
{
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("BumpMaterials.Stone.Shininess 8\n"
                                    "X.Materials.bump_Stone_01.Shininess 1\n"
                                    "X.Materials.bump_Stone_02.Shininess 2\n",
                                    KeepDisabled));
    Recorder r;
    tuning.AddParameterLink("X.Materials.bump_Stone_01.Shininess", r.One("s1"));
    tuning.AddParameterLink("X.Materials.bump_Stone_02.Shininess", r.One("s2"));
    tuning.AddParameterLink("X.Materials.bump_Stone_02.Shininess", r.One("s2b"));
    tuning.AddParameterLink("X.Materials.bump_Wood_01.Grain", r.One("wood"));
    tuning.AddParameterLink2("X.Materials.bump_Stone_01.Shininess", "P", r.Two("pair"));
    r.Take();

    // The lazy first group stops at the first underscore after bump_, so both stone paths map to
    // BumpMaterials.Stone.Shininess. Adding the rule moves each existing one-path link to its
    // mapped path and calls it with that parameter's number. That is 8 for the stone links, and 0
    // for wood, whose BumpMaterials.Wood.Grain is created.
    tuning.AddPathRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(r.Take(), (Calls{"s1(8)", "s2(8)", "s2b(8)", "wood(0)"}));
    CBranch* materials = tuning.GetRoot().FindBranch("X")->FindBranch("Materials");
    // The parameters the moved links left behind are disabled.
    EXPECT_TRUE(materials->FindBranch("bump_Stone_01")->FindLeaf("Shininess")->IsDisabled());
    EXPECT_TRUE(materials->FindBranch("bump_Wood_01")->FindLeaf("Grain")->IsDisabled());
    EXPECT_TRUE(tuning.HasParameter("BumpMaterials.Wood.Grain"));

    *tuning.GetLiveValue("BumpMaterials.Stone.Shininess") = 9.0f;
    // All three moved links now follow the shared parameter.
    tuning.NotifyChanged("BumpMaterials.Stone.Shininess");
    EXPECT_EQ(r.Take(), (Calls{"s1(9)", "s2(9)", "s2b(9)"}));
    // The two-path link still sits on its old path, where Shininess is 1 and P was created with 0.
    tuning.NotifyChanged("X.Materials.bump_Stone_01.Shininess");
    EXPECT_EQ(r.Take(), (Calls{"pair(1,0)"})) << "two-path links keep their paths";

    // This link is added after the rule, so it keeps its own path and reads that parameter's 1.
    tuning.AddParameterLink("X.Materials.bump_Stone_01.Shininess", r.One("late"));
    EXPECT_EQ(r.Take(), (Calls{"late(1)"})) << "links added after the rule are not redirected";
}

TEST(TuningParameters, LoadFromFileReportsBadLinesAndGoesOn)
{
    ::TuningControl::TuningControl tuning;
    {
        const LogWatch log;
        // A missing file is logged and returns false, and the root is still opened.
        EXPECT_FALSE(tuning.LoadFromFile("no such values file.txt", KeepDisabled));
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"ERROR: File 'no such values file.txt' not found"});
        EXPECT_TRUE(tuning.GetRoot().IsOpened());
    }

    const std::string path = TuningTest::TempPath("tuning_bad_lines.txt");
    // The line is 1507 characters long: "L.M 1 ", 1500 spaces and a final x.
    const std::string longLine = "L.M 1 " + std::string(1500, ' ') + "x";
    TuningTest::WriteFile(path, "A.B 1\r\nnot a line\r\n\r\n" + longLine + "\r\nA.C 2 extra\r\nA.D 3\r\n");
    const LogWatch log;
    EXPECT_FALSE(tuning.LoadFromFile(path.c_str(), IgnoreDisabledMark));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ошибка описания параметра в строке 2 'not a line'",
                                  "ошибка описания параметра в строке 4 '" + std::string(6 + 1500 - 1023, ' ') + "x'",
                                  TrailingTextAt(5, 7),
                              }));
    EXPECT_EQ(Written(tuning.GetRoot()),
              "#A.B 1.0000000000\n#A.C 2.0000000000\n#A.D 3.0000000000\n#L.M 1.0000000000\n");
    std::remove(path.c_str());
}

TEST(TuningParameters, LoadValuesFallsBackToTheResource)
{
    ::TuningControl::TuningControl fromFile;
    const std::string path = TuningTest::TempPath("tuning_values.txt");
    TuningTest::WriteFile(path, "A.B 1\nwrong\nA.C 2\n");
    // The file exists, so its text is used and the resource is not tried. Unlike LoadFromFile,
    // parsing stops at the bad second line, leaving only A.B.
    EXPECT_FALSE(fromFile.LoadValues(path.c_str(), 108, KeepDisabled));
    EXPECT_EQ(Written(fromFile.GetRoot()), "#A.B 1.0000000000\n") << "parsing stops at the first bad line";
    std::remove(path.c_str());

    ::TuningControl::TuningControl fromResource;
    // With the file missing, LoadValues reads resource 108 instead, and the parameters come from
    // it.
    EXPECT_TRUE(fromResource.LoadValues("no such values file.txt", 108, KeepDisabled));
    EXPECT_TRUE(fromResource.HasParameter("Tuning.Colors.ActiveAdd.r"));

    ::TuningControl::TuningControl fromNothing;
    // When neither the file nor resource 999 loads, the result is false and the root is still
    // opened.
    EXPECT_FALSE(fromNothing.LoadValues("no such values file.txt", 999, KeepDisabled));
    EXPECT_TRUE(fromNothing.GetRoot().IsOpened());
}
