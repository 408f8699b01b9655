// Outside patterns within one call's work: the largest program taken and one instruction more,
// what compiling, matching and searching cost in units with the allowance at a cost and one
// unit short of it, and the patterns that cost seconds refused or cut on a small stack.
#include "BoundedExpression.h"
#include "HostilePatterns.h"
#include "PatternAllowance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PatternAllowance, TakesProgramsUpTo2000InstructionsFromOutside)
{
    const struct
    {
        const char* text;
        int programSize; // 0: refused
    } cases[] = {
        {"[^abc]{998}", 2000},
        {"[^abc]{998}a", 0},
        {"(?:.?){665}\\x01", 2000},
        {"(?:.?){666}\\x01", 0},
        {"(?:.?){1000}\\x01", 0},
        {"Fir.*", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CPatternAllowance allowance(CPatternAllowance::kCallUnits);
        CBoundedExpression expression;
        std::string reason;
        EXPECT_EQ(allowance.Compile(c.text, &expression, &reason), c.programSize > 0);
        EXPECT_EQ(expression.ProgramSize(), c.programSize);
        EXPECT_EQ(reason, c.programSize > 0 ? "" : "larger than 2000 instructions");
        EXPECT_FALSE(allowance.Spent());
        // Our own expressions have the whole budget.
        EXPECT_TRUE(CBoundedExpression(c.text).IsValid());
    }
}

// "[^abc]{998}" is 11 characters and 2,000 instructions. Compiling it costs 128 units a
// character and 250 an instruction: 501,408. Matching a 9-character name costs 2,048 units a
// character and one more for its end: 20,480. A compile is tried only when the allowance holds
// what the largest program may cost (500,000 and the text's parse).
TEST(PatternAllowance, ChargesCompilesAndMatchesInUnits)
{
    const std::string text = "[^abc]{998}";
    const std::string name = "Fir01_Top";
    const struct
    {
        const char* rule;
        std::int64_t units;
        bool compiles;
        bool matchTried;
        std::int64_t left;
    } cases[] = {
        {"the compile and the match paid exactly", 521888, true, true, 0},
        {"a unit short of the match", 521887, true, false, 20479},
        {"the compile paid exactly", 501408, true, false, 0},
        {"a unit short of the compile", 501407, false, false, 501407},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CPatternAllowance allowance(c.units);
        CBoundedExpression expression;
        std::string reason;
        EXPECT_EQ(allowance.Compile(text, &expression, &reason), c.compiles);
        EXPECT_EQ(allowance.Spent(), !c.compiles);
        if (!c.compiles) {
            EXPECT_EQ(reason, "the work allowed for its call is spent");
        }
        EXPECT_FALSE(allowance.Matches(expression, name)) << "the class takes no 9 characters as 998";
        EXPECT_EQ(allowance.Spent(), !c.matchTried);
        EXPECT_EQ(allowance.Left(), c.left);
    }

    // A text refused for its syntax costs its parse; a program refused for its size what the
    // compiler may have done as well.
    CPatternAllowance allowance(1000000);
    CBoundedExpression expression;
    std::string reason;
    EXPECT_FALSE(allowance.Compile("(F)i\\1", &expression, &reason));
    EXPECT_EQ(allowance.Left(), 1000000 - 768);
    EXPECT_FALSE(allowance.Compile("[^abc]{998}a", &expression, &reason));
    EXPECT_EQ(allowance.Left(), 1000000 - 768 - 501536);
    EXPECT_FALSE(allowance.Spent());
}

// An outside pattern is at most as long as a name, and names no Unicode class (names are
// Latin-1 bytes; a POSIX class does the same cheaply): a longer text is refused before anything
// reads it, at no cost; a Unicode class for its parse. Escaped and quoted "\p" are letters.
TEST(PatternAllowance, RefusesLongTextsAndUnicodeClassesFromOutside)
{
    const std::string longest(255, 'F');
    const std::string unicode = "a Unicode class (\\p, \\P): names are Latin-1 bytes, which POSIX classes such as "
                                "[[:alpha:]] cover";
    const struct
    {
        const char* rule;
        std::string text;
        std::string refusal; // empty: compiled
        bool parsed;         // charged 128 units a character, and 250 an instruction when compiled
        std::string matched; // a name it matches when compiled
    } cases[] = {
        {"a text of 255 characters", longest, "", true, longest},
        {"one of 256", longest + "F", "longer than 255 characters", false, ""},
        {"a Unicode class", "\\pL", unicode, true, ""},
        {"a negated one, folded, in an alternation", "(?i)\\PL|\\PL", unicode, true, ""},
        {"a named one", "\\p{Lu}", unicode, true, ""},
        {"one in a class", "[\\pL_]", unicode, true, ""},
        {"one after a quoted stretch", "\\Qa\\E\\pN", unicode, true, ""},
        {"an escaped backslash before p", "\\\\pL", "", true, "\\pL"},
        {"p quoted", "\\Q\\pL\\E", "", true, "\\pL"},
        {"a POSIX class", "[[:alpha:]]+", "", true, "Fir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CPatternAllowance allowance(CPatternAllowance::kCallUnits);
        CBoundedExpression expression;
        std::string reason;
        EXPECT_EQ(allowance.Compile(c.text, &expression, &reason), c.refusal.empty());
        EXPECT_EQ(reason, c.refusal);
        const std::int64_t units =
            c.parsed ? 128 * std::int64_t(c.text.size()) + 250 * std::int64_t(expression.ProgramSize()) : 0;
        EXPECT_EQ(CPatternAllowance::kCallUnits - allowance.Left(), units);
        EXPECT_FALSE(allowance.Spent());
        EXPECT_EQ(expression.Matches(c.matched), c.refusal.empty());
        // Our own expressions may name Unicode classes.
        EXPECT_TRUE(CBoundedExpression(c.text).IsValid());
    }
}

TEST(PatternAllowance, MatchesOnceSpentNeverMatchAgain)
{
    // The compile is tried with 500,667 units and costs 2,890 ("Fir.*" is 5 characters and 9
    // instructions); a name of 8,730 characters then costs 57 units a character and one more:
    // 497,667.
    CPatternAllowance allowance(500667);
    CBoundedExpression expression;
    std::string reason;
    ASSERT_TRUE(allowance.Compile("Fir.*", &expression, &reason));
    ASSERT_EQ(expression.ProgramSize(), 9);
    EXPECT_FALSE(allowance.Matches(expression, std::string(8730, 'x')));
    EXPECT_EQ(allowance.Left(), 110);
    EXPECT_FALSE(allowance.Spent());
    // "Fir" costs 228, more than is left, and nothing cheaper is tried after that.
    EXPECT_FALSE(allowance.Matches(expression, "Fir"));
    EXPECT_TRUE(allowance.Spent());
    EXPECT_FALSE(allowance.Matches(expression, ""));
    EXPECT_EQ(allowance.Left(), 110);
}

// A search that finds its match costs twice the text up to the match's end; one that finds
// nothing the rest of the text. Either is tried only when the rest of the text can be paid.
TEST(PatternAllowance, SearchesPayForWhatTheyRead)
{
    const std::string text = "ab<lua>" + std::string(93, 'x'); // 100 characters
    CPatternAllowance compiler(CPatternAllowance::kCallUnits);
    CBoundedExpression open;
    std::string reason;
    ASSERT_TRUE(compiler.Compile("<lua>", &open, &reason));
    const std::int64_t perCharacter = open.ProgramSize() + 48;

    std::size_t begin = 0;
    std::size_t end = 0;
    // From offset 1: 99 characters and the text's end.
    CPatternAllowance found(perCharacter * 100);
    ASSERT_TRUE(found.Find(open, text, 1, &begin, &end));
    EXPECT_EQ(begin, 2u);
    EXPECT_EQ(end, 7u);
    EXPECT_EQ(found.Left(), perCharacter * 100 - 2 * perCharacter * 7);

    CPatternAllowance missed(perCharacter * 94);
    EXPECT_FALSE(missed.Find(open, text, 7, &begin, &end));
    EXPECT_EQ(missed.Left(), 0);
    EXPECT_FALSE(missed.Spent());

    CPatternAllowance shortOne(perCharacter * 100 - 1);
    EXPECT_FALSE(shortOne.Find(open, text, 1, &begin, &end));
    EXPECT_TRUE(shortOne.Spent());
    EXPECT_EQ(shortOne.Left(), perCharacter * 100 - 1);
}

// Every hostile and costly pattern compiled from outside and matched against the 100,000-
// character name within one call, on a small stack: refused, answered as RE2 answers, or cut
// by the allowance, never more work than the call may spend.
TEST(PatternAllowance, HostileAndCostlyPatternsStayWithinOneCall)
{
    const std::string longName = HostilePatterns::LongName();
    const std::vector<HostilePatterns::Pattern> patterns = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& hostile : patterns) {
        SCOPED_TRACE(hostile.rule);
        bool compiled = false;
        bool matches = false;
        bool spent = false;
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            CPatternAllowance allowance(CPatternAllowance::kCallUnits);
            CBoundedExpression expression;
            std::string reason;
            compiled = allowance.Compile(hostile.text, &expression, &reason);
            matches = allowance.Matches(expression, longName);
            spent = allowance.Spent();
        }));
        EXPECT_EQ(compiled, hostile.outside != HostilePatterns::Outside::Refused);
        EXPECT_EQ(spent, hostile.outside == HostilePatterns::Outside::Spent);
        EXPECT_EQ(matches, hostile.outside == HostilePatterns::Outside::Answered && hostile.matchesLongName);
    }
}

} // namespace
