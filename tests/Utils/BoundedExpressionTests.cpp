// Expressions that a file or a script chooses: compiled up to a name pattern's states and no
// further, without back-references, matched against whole subjects; a refused one says why
// and matches nothing.
#include "BoundedExpression.h"
#include "NamePattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BoundedExpression, CompilesUpToTheStateBoundWithoutBackReferences)
{
    const std::string tooMany = "more states than an expression may have";
    const std::string atBound(Storage::CNamePattern::kMaxCompiledSize - 4, 'F');
    const struct
    {
        const char* rule;
        std::string text;
        std::string subject;
        bool valid;
        bool matches;
        std::string reason; // empty: the pattern library's own words
    } cases[] = {
        {"42 repeats of (.*) make exactly the bound", "(.*){42}", "Fir01", true, true, ""},
        {"the whole subject must match", "Fir", "Fir01", true, false, ""},
        {"one state more", "(.*){42}1", "Fir01", false, false, tooMany},
        {"a literal at the bound", atBound, atBound, true, true, ""},
        {"a literal one past it", atBound + "F", atBound + "F", false, false, tooMany},
        {"a repeat far past it", "(.*){12000}", "Fir01", false, false, tooMany},
        {"a back-reference", "(F)i\\1", "FiF", false, false, ""},
        {"no expression", "Fir(", "Fir(", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CBoundedExpression expression;
        std::string reason;
        EXPECT_EQ(expression.Assign(c.text, &reason), c.valid);
        EXPECT_EQ(expression.IsValid(), c.valid);
        EXPECT_EQ(expression.Matches(c.subject), c.matches);
        if (c.valid)
            EXPECT_EQ(reason, "");
        else if (c.reason.empty())
            EXPECT_FALSE(reason.empty());
        else
            EXPECT_EQ(reason, c.reason);
    }
}

TEST(BoundedExpression, ARefusalReplacesAnEarlierExpression)
{
    CBoundedExpression expression;
    std::string reason;
    ASSERT_TRUE(expression.Assign("Fir.*", &reason));
    EXPECT_FALSE(expression.Assign("(.*){12000}", &reason));
    EXPECT_FALSE(expression.Matches("Fir01"));
}

} // namespace
