// RE2 (Debian's 20220601, with its Unicode tables generated at build time) compiles, matches,
// captures, folds case and refuses what it cannot run in linear time.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>

TEST(Re2, MatchesCapturesAndFoldsCase)
{
    std::string number;
    std::string rest;
    EXPECT_TRUE(RE2::FullMatch("Camera_t03_12_01", "Camera_t\\d+_(\\d+)_(\\d+)", &number, &rest));
    EXPECT_EQ(number, "12");
    EXPECT_EQ(rest, "01");
    EXPECT_FALSE(RE2::FullMatch("Camera_t03_12_01x", "Camera_t\\d+_(\\d+)_(\\d+)"));
    EXPECT_TRUE(RE2::PartialMatch("a Fir01 b", "Fir\\d+"));

    RE2::Options folded;
    folded.set_case_sensitive(false);
    EXPECT_TRUE(RE2::FullMatch("LEAVES.TXT", RE2("leaves\\.txt", folded)));
    // The generated tables: Unicode classes and case folding beyond ASCII.
    EXPECT_TRUE(RE2::FullMatch("\xC3\x89t\xC3\xA9", RE2("\\p{Lu}\\p{Ll}+")));
    EXPECT_TRUE(RE2::FullMatch("\xC3\xA9", RE2("\xC3\x89", folded)));
}

TEST(Re2, RefusesWhatItCannotMatchInLinearTime)
{
    RE2::Options quiet;
    quiet.set_log_errors(false);
    for (const char* pattern : {"(?=a)a", "(a)\\1", "a{1001}", "(a"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(RE2(pattern, quiet).ok());
    }
    EXPECT_TRUE(RE2("a{1000}", quiet).ok());
}
