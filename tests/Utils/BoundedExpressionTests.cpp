// Regular expressions through RE2: every pattern our code and shipped files hold still matches
// what it matched, a refused text says why and matches nothing, and the patterns that crashed or
// stalled the engine are refused or answered on a small stack.
#include "BoundedExpression.h"
#include "HostilePatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Case = CBoundedExpression::Case;

// Each pattern against names that match and names that do not; `groups` lists the captured
// texts of a match that the code reads (empty: not read). Patterns the storages use ignore case.
struct Shipped
{
    // Where the pattern is used, shown in the trace of a failing case.
    const char* where;
    std::string pattern;
    Case letterCase;
    std::string name;
    // Whether the whole name matches: .*\.xml refuses a.xml.bak and Glass2\.0 refuses Glass2.00,
    // so a pattern must cover the name from its first character to its last.
    bool matches;
    std::vector<std::string> groups;
};

// Groups start with the whole name, then each capture in order, and greedy parts take all they
// can: \w+ also takes underscores, so bb_Smoke_a_b gives _a_b; the leading .* of the shader
// pattern leaves only the last pair, (3,4); (.+) in clone endings keeps _Dummy01 and captures only
// the final _Bip01; the lazy .+? in bump tuning stops at the first underscore, giving Metal.
const Shipped kShipped[] = {
    // The storages' FindFiles (effects, folders, modules).
    {"effect descriptions", ".*\\.xml", Case::Ignored, "MATDIFFMIX.DIFFUSE.XML", true, {}},
    {"effect descriptions", ".*\\.xml", Case::Ignored, "MatDiffMix.lua", false, {}},
    {"effect descriptions", ".*\\.xml", Case::Ignored, "a.xml.bak", false, {}},
    {"a folder's files", ".*", Case::Ignored, "", true, {}},
    {"a module", "MatDiffMix.lua", Case::Ignored, "matdiffmix.LUA", true, {}},
    {"a module", "MatDiffMix.lua", Case::Ignored, "MatDiffMix.lua.txt", false, {}},
    // Effect name templates.
    {"bump materials", "Basic.*2\\.0", Case::Sensitive, "BasicDiffuseBumpEnv2.0", true, {}},
    {"bump materials", "Basic.*2\\.0", Case::Sensitive, "BasicDiffuseBump", false, {}},
    {"bump materials", "Basic.*2\\.0", Case::Sensitive, "BasicDiffuseBump2x0", false, {}},
    {"glowing bump", "Basic.*Glow2\\.0", Case::Sensitive, "BasicDiffuseBumpEnvGlow2.0", true, {}},
    {"glowing bump", "Basic.*Glow2\\.0", Case::Sensitive, "BasicDiffuseBumpEnv2.0", false, {}},
    {"ambient glow", "Ambient.*Glow2\\.0", Case::Sensitive, "AmbientDiffuseGlow2.0", true, {}},
    {"ambient", "Ambient.*2\\.0", Case::Sensitive, "AmbientDiffuseBumpEnv2.0", true, {}},
    {"ambient", "Ambient.*2\\.0", Case::Sensitive, "BasicDiffuse", false, {}},
    {"plain materials", "Basic.*", Case::Sensitive, "BasicEmpty", true, {}},
    {"plain materials", "Basic.*", Case::Sensitive, "OmniDiffuse", false, {}},
    {"mixed maps", "MatDiffMix.*", Case::Sensitive, "MatDiffMix.Diffuse", true, {}},
    {"skins", ".*Skin", Case::Sensitive, "DiffuseSkin", true, {}},
    {"skins", ".*Skin", Case::Sensitive, "DiffuseSkinShadow", false, {}},
    {"lamp glass", "Glass2\\.0", Case::Sensitive, "Glass2.0", true, {}},
    {"lamp glass", "Glass2\\.0", Case::Sensitive, "Glass2.00", false, {}},
    {"stars", "StarsEffect", Case::Sensitive, "StarsEffect", true, {}},
    // Object and material names of the scene build.
    {"bump kinds", ".*Metalenv_lm_.*", Case::Sensitive, "Door_Metalenv_lm_01", true, {}},
    {"bump kinds", ".*Metal_.*", Case::Sensitive, "Door_Metalenv_lm_01", false, {}},
    {"glow materials", ".*glow.*", Case::Sensitive, "Lamp_glow_Metal_01", true, {}},
    {"glow materials", ".*glow.*", Case::Sensitive, "Lamp_Glow_Metal_01", false, {}},
    {"environment materials", ".*env.*", Case::Sensitive, "Metalenv_01", true, {}},
    {"mirrors", ".*mirror", Case::Sensitive, "House01_mirror", true, {}},
    {"mirrors", ".*mirror", Case::Sensitive, "House01_mirror01", false, {}},
    {"halos", "bb2?_Halo.*", Case::Sensitive, "bb2_Halo_Lamp01", true, {}},
    {"halos", "bb2?_Halo.*", Case::Sensitive, "bb_Halo01", true, {}},
    {"halos", "bb2?_Halo.*", Case::Sensitive, "bb3_Halo01", false, {}},
    {"smoke", "bb_Smoke.*", Case::Sensitive, "bb_Smoke2_3", true, {}},
    {"smoke suffix", "bb_Smoke(\\w+_\\w+)", Case::Sensitive, "bb_Smoke2_3", true, {"bb_Smoke2_3", "2_3"}},
    {"smoke suffix", "bb_Smoke(\\w+_\\w+)", Case::Sensitive, "bb_Smoke_a_b", true, {"bb_Smoke_a_b", "_a_b"}},
    {"smoke suffix", "bb_Smoke(\\w+_\\w+)", Case::Sensitive, "bb_Smoke01", false, {}},
    {"flames", "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*", Case::Sensitive, "bb_Torch_flame02", true, {}},
    {"flames", "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*", Case::Sensitive, "Bonfire_fire", true, {}},
    {"flames", "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*", Case::Sensitive, "bb_Lamp_flame", false, {}},
    {"boats", "Boat\\d+", Case::Sensitive, "Boat01", true, {}},
    {"boats", "Boat\\d+", Case::Sensitive, "Boat", false, {}},
    {"water clips", ".*_waterclip.*", Case::Sensitive, "Bridge_waterclip01", true, {}},
    {"shadow boxes", "Shadow_[bB]ox\\d+", Case::Sensitive, "Shadow_Box03", true, {}},
    {"shadow boxes", "Shadow_[bB]ox\\d+", Case::Sensitive, "Shadow_box12", true, {}},
    {"shadow boxes", "Shadow_[bB]ox\\d+", Case::Sensitive, "Shadow_BOX1", false, {}},
    {"webs", "Web01_Elements.*", Case::Sensitive, "Web01_Elements02", true, {}},
    {"skeleton heads", "Unit_skeleton0\\d_ ?Head", Case::Sensitive, "Unit_skeleton02_ Head", true, {}},
    {"skeleton heads", "Unit_skeleton0\\d_ ?Head", Case::Sensitive, "Unit_skeleton02_Head", true, {}},
    {"skeleton heads", "Unit_skeleton0\\d_ ?Head", Case::Sensitive, "Unit_skeleton12_Head", false, {}},
    {"director's animated cameras", "Camera_t03_(.*)_02", Case::Sensitive, "Camera_t03_40_02", true, {}},
    {"director's animated cameras", "Camera_t03_(.*)_02", Case::Sensitive, "Camera_t03_40_01", false, {}},
    {"play time", "Camera_t\\d+_(\\d+)_\\d+", Case::Sensitive, "Camera_t03_45_02", true, {"Camera_t03_45_02", "45"}},
    {"play time", "Camera_t\\d+_(\\d+)_\\d+", Case::Sensitive, "Camera_t03_4x_02", false, {}},
    {"clone endings", "(.+)(_Dummy01|_Bip01)", Case::Sensitive, "Man_Bip01", true, {"Man_Bip01", "Man", "_Bip01"}},
    {"clone endings", "(.+)(_Dummy01|_Bip01)", Case::Sensitive, "Man_Dummy01_Bip01", true,
     {"Man_Dummy01_Bip01", "Man_Dummy01", "_Bip01"}},
    {"clone endings", "(.+)(_Dummy01|_Bip01)", Case::Sensitive, "_Bip01", false, {}},
    {"shader errors", ".*\\((\\d+),(\\d+)\\):.*", Case::Sensitive, "x.fx(12,7): error X3004: bad", true,
     {"x.fx(12,7): error X3004: bad", "12", "7"}},
    {"shader errors", ".*\\((\\d+),(\\d+)\\):.*", Case::Sensitive, "(1,2)(3,4): two", true, {"(1,2)(3,4): two", "3", "4"}},
    {"shader errors", ".*\\((\\d+),(\\d+)\\):.*", Case::Sensitive, "x.fx(12): error", false, {}},
    // Tuning path rules and link removals.
    {"bump tuning", ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", Case::Sensitive, "Scene.Materials.Bump_Metal_lm_01.Level",
     true, {"Scene.Materials.Bump_Metal_lm_01.Level", "Metal", "Level"}},
    {"bump tuning", ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", Case::Sensitive, "Scene.Materials.Glass_01.Level", false, {}},
    {"lamp glass tuning", "Scene\\..+glass_\\d+\\.(.+)", Case::Sensitive, "Scene.Lantern02_glass_01.Opacity", true,
     {"Scene.Lantern02_glass_01.Opacity", "Opacity"}},
    {"grass links", "^(?:Grass|Ambient\\.Grass)\\..*", Case::Sensitive, "Ambient.Grass.R", true, {}},
    {"grass links", "^(?:Grass|Ambient\\.Grass)\\..*", Case::Sensitive, "Ambient.GrassR", false, {}},
    {"leaves links", "^Leaves\\..*", Case::Sensitive, "Leaves.Fir.WaveFrequency", true, {}},
    {"people links", "Units\\.People\\..*", Case::Sensitive, "Units.People.Son.Scale", true, {}},
    {"exact paths", "^(?:A\\.x|B\\+)$", Case::Sensitive, "B+", true, {}},
    {"exact paths", "^(?:A\\.x|B\\+)$", Case::Sensitive, "Ax", false, {}},
    // The shipped lists and the characters' script.
    {"object lists", "Fir.*", Case::Sensitive, "Fir07", true, {}},
    {"object lists", "Birch_leaves.*", Case::Sensitive, "Birch_leaves003", true, {}},
    {"object lists", "Panorama.*", Case::Sensitive, "Plane_far01", false, {}},
    {"object lists", "Stone010", Case::Sensitive, "Stone0100", false, {}},
    {"leaves list", "Ribbon.*", Case::Sensitive, "Ribbon03", true, {}},
    {"runs", "Dummy_run.*", Case::Sensitive, "Dummy_run01", true, {}},
    {"walks", "Dummy_walk01_.*", Case::Sensitive, "Dummy_walk01_03", true, {}},
    {"walks", "Dummy_walk01_.*", Case::Sensitive, "Dummy_walk02_03", false, {}},
    // The meta text's tags are searched, not matched whole: see below.
};

TEST(BoundedExpression, ThePatternsOurCodeAndShippedFilesHoldMatchAsBefore)
{
    // Each case is compiled afresh, then matched twice, with and without the groups vector; both
    // calls must agree.
    for (const Shipped& c : kShipped) {
        SCOPED_TRACE(std::string(c.where) + ": " + c.pattern + " / " + c.name);
        CBoundedExpression expression;
        std::string reason;
        // A pattern that fails to compile stops the loop, and RE2's reason goes into the message.
        ASSERT_TRUE(expression.Assign(c.pattern, &reason, c.letterCase)) << reason;
        EXPECT_EQ(expression.Matches(c.name), c.matches);
        std::vector<std::string> groups;
        EXPECT_EQ(expression.Matches(c.name, &groups), c.matches);
        // Cases that list no groups are not checked for captures.
        if (!c.groups.empty()) {
            EXPECT_EQ(groups, c.groups);
        }
    }
}

// Names from packs and error lines from the shader compiler are as long as a file makes them: every
// pattern of our own is matched against 100,000 characters on a small stack.
TEST(BoundedExpression, ThePatternsOurCodeAndShippedFilesHoldTakeLongSubjectsOnASmallStack)
{
    const std::string longName = HostilePatterns::LongName();
    // Three subjects: the long name alone; a shader-error-like line with the long name on both
    // sides of (1,2):; and a smoke name with an underscore set in at 50,000, so bb_Smoke(\w+_\w+)
    // has something to match.
    const std::string subjects[] = {longName, "x.fx(" + longName + "(1,2): " + longName,
                                    "bb_Smoke" + longName.substr(0, 50000) + "_" + longName.substr(50000)};
    for (const Shipped& c : kShipped) {
        SCOPED_TRACE(c.pattern);
        // Only finishing counts here: match results are ignored, and OnSmallStack must return true
        // for each pattern's run.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            const CBoundedExpression expression(c.pattern, c.letterCase);
            for (const std::string& subject : subjects) {
                std::vector<std::string> groups;
                expression.Matches(subject, &groups);
                expression.Matches(subject);
            }
        }));
    }
    std::vector<std::string> groups;
    // (1,2): is the only number pair followed by a colon, so the groups are the whole line, 1 and
    // 2.
    EXPECT_TRUE(CBoundedExpression(".*\\((\\d+),(\\d+)\\):.*").Matches(subjects[1], &groups));
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1], "1");
    // (.+) takes all but the ending, so the first group is the long name less its last 8
    // characters, the length of _Dummy01.
    EXPECT_TRUE(CBoundedExpression("(.+)(_Dummy01|_Bip01)").Matches(longName, &groups));
    EXPECT_EQ(groups[1], longName.substr(0, longName.size() - 8));
}

TEST(BoundedExpression, StoragePatternsIgnoreCaseAndOthersDoNot)
{
    // Without a Case argument the expression is case-sensitive.
    const CBoundedExpression folded("fir\\d+\\.LUA", Case::Ignored);
    const CBoundedExpression exact("fir\\d+\\.LUA");
    EXPECT_TRUE(folded.Matches("FIR01.lua"));
    EXPECT_FALSE(exact.Matches("FIR01.lua"));
    EXPECT_TRUE(exact.Matches("fir01.LUA"));
    // Subjects are bytes: a Latin-1 letter folds to its own capital, and a byte that is no
    // UTF-8 is still one character.
    EXPECT_TRUE(CBoundedExpression("\xE9t\xE9", Case::Ignored).Matches("\xC9T\xC9"));
    EXPECT_TRUE(CBoundedExpression("a.b").Matches("a\xFF" "b"));
}

TEST(BoundedExpression, FindSearchesFromAPositionAsIfTheTextBeganThere)
{
    const std::string text = "x<lua>a</lua><lua>b</lua>";
    const CBoundedExpression open("<lua>");
    const CBoundedExpression anchored("^<lua>");
    std::size_t begin = 0;
    std::size_t end = 0;
    // Begin and end are byte offsets, with end one past the match: the first <lua> sits at 1, so
    // it ends at 6.
    ASSERT_TRUE(open.Find(text, 0, &begin, &end));
    EXPECT_EQ(begin, 1u);
    EXPECT_EQ(end, 6u);
    // From 2 the first tag is passed over and the second one, at 13, is found.
    ASSERT_TRUE(open.Find(text, 2, &begin, &end));
    EXPECT_EQ(begin, 13u);
    EXPECT_EQ(end, 18u);
    // ^ anchors at the start position and not at the text's start: from 0 the text begins with x,
    // from 13 it begins with <lua>.
    EXPECT_FALSE(anchored.Find(text, 0, &begin, &end));
    ASSERT_TRUE(anchored.Find(text, 13, &begin, &end));
    EXPECT_EQ(begin, 13u);
    // From 19 no <lua> remains, and a start past the end of the text returns false.
    EXPECT_FALSE(open.Find(text, 19, &begin, &end));
    EXPECT_FALSE(open.Find(text, text.size() + 1, &begin, &end));
}

TEST(BoundedExpression, RefusedTextsSayWhyAndMatchNothing)
{
    // Lookarounds and back-references are not RE2 syntax, so they are refused; RE2 also caps a
    // counted repeat at 1,000.
    const struct
    {
        const char* rule;
        std::string text;
        std::string subject;
        bool valid;
        std::string reason; // empty: RE2's own words
    } cases[] = {
        {"a lookahead", "(?=F)Fir", "Fir", false, ""},
        {"a negative lookbehind", "(?<!x)Fir", "Fir", false, ""},
        {"a back-reference", "(F)i\\1", "FiF", false, ""},
        {"a repeat of 1,000", "F{1000}", std::string(1000, 'F'), true, ""},
        {"a repeat of 1,001", "F{1001}", std::string(1001, 'F'), false, ""},
        {"bad syntax", "Fir(", "Fir(", false, ""},
        // A program takes 8 bytes an instruction, a letter one instruction, within two thirds
        // of the budget: 1 MiB holds 65,536 letters and not 131,072.
        {"within the budget", std::string(65536, 'F'), std::string(65536, 'F'), true, ""},
        {"past the budget", std::string(131072, 'F'), std::string(131072, 'F'), false,
         "larger than an expression may be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CBoundedExpression expression;
        std::string reason;
        // Assign's result, IsValid and Matches agree: a refused text matches nothing, not even a
        // subject equal to the pattern.
        EXPECT_EQ(expression.Assign(c.text, &reason), c.valid);
        EXPECT_EQ(expression.IsValid(), c.valid);
        EXPECT_EQ(expression.Matches(c.subject), c.valid);
        // A valid text leaves the reason empty; a refusal fills it, with RE2's words or with the
        // budget message.
        if (c.valid) {
            EXPECT_EQ(reason, "");
        } else if (c.reason.empty()) {
            EXPECT_FALSE(reason.empty());
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST(BoundedExpression, ARefusalReplacesAnEarlierExpression)
{
    CBoundedExpression expression;
    std::string reason;
    ASSERT_TRUE(expression.Assign("Fir.*", &reason));
    // The copy is taken while the expression is still valid.
    const CBoundedExpression copy = expression;
    // A repeat of 12,000 is past RE2's cap, so Assign refuses it.
    EXPECT_FALSE(expression.Assign("(.*){12000}", &reason));
    // The refusal drops Fir.* and keeps nothing in its place, so nothing matches afterwards.
    EXPECT_FALSE(expression.Matches("Fir01"));
    EXPECT_TRUE(copy.Matches("Fir01")) << "a copy keeps its own expression";
}

TEST(BoundedExpression, HostilePatternsAreRefusedOrMatchedOnASmallStack)
{
    const std::string longName = HostilePatterns::LongName();
    // Each pattern from HostilePatterns says whether it compiles and whether it matches the long
    // name.
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All()) {
        SCOPED_TRACE(hostile.rule);
        bool valid = false;
        bool matches = false;
        bool found = false;
        std::string reason;
        // Assigning, matching and finding all run on the small stack; the lambda writes its
        // results to the locals above so they can be checked after it returns.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            CBoundedExpression expression;
            valid = expression.Assign(hostile.text, &reason);
            matches = expression.Matches(longName);
            std::size_t begin = 0;
            std::size_t end = 0;
            found = expression.Find(longName, 0, &begin, &end);
        }));
        EXPECT_EQ(valid, hostile.compiles) << reason;
        // A reason is given exactly when the pattern is refused.
        EXPECT_EQ(reason.empty(), hostile.compiles);
        EXPECT_EQ(matches, hostile.matchesLongName);
        // A refused pattern also finds nothing.
        if (!hostile.compiles) {
            EXPECT_FALSE(found);
        }
    }
}

} // namespace
