// Boost (header-only, Debian's 1.74): Spirit Classic parses a setting line.
#include <gtest/gtest.h>

#include <boost/spirit/include/classic_actor.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include <string>

namespace {

struct Setting
{
    std::string name;
    double value = 0;
};

// name = number, spaces allowed around the parts (end_p lets the skipper take trailing ones);
// true only if the whole line matched.
bool ParseSetting(const std::string& line, Setting& out)
{
    using namespace boost::spirit::classic;
    const auto rule = lexeme_d[(alpha_p >> *(alnum_p | ch_p('_')))][assign_a(out.name)] >> ch_p('=') >>
                      real_p[assign_a(out.value)] >> end_p;
    return parse(line.c_str(), rule, space_p).full;
}

} // namespace

TEST(BoostSpirit, ParsesANameValueLine)
{
    Setting s;
    ASSERT_TRUE(ParseSetting("name = 1.5", s));
    EXPECT_EQ(s.name, "name");
    EXPECT_DOUBLE_EQ(s.value, 1.5);

    ASSERT_TRUE(ParseSetting("  fog_density=-2.5e-1  ", s));
    EXPECT_EQ(s.name, "fog_density");
    EXPECT_DOUBLE_EQ(s.value, -0.25);
}

TEST(BoostSpirit, RejectsLinesThatAreNotSettings)
{
    Setting s;
    EXPECT_FALSE(ParseSetting("name = ", s));
    EXPECT_FALSE(ParseSetting("= 1.5", s));
    EXPECT_FALSE(ParseSetting("name = 1.5 extra", s));
    EXPECT_FALSE(ParseSetting("9lives = 1", s));
}
