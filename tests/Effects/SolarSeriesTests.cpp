#include "PinnedSky.h"
#include "SolarSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kArcSecond = 1.0 / 3600.0;
// Meeus 25.b: 1992 October 13.0 TD.
constexpr double kExampleJde = 2448908.5;
constexpr double kFixedDeltaT = 0.0007775925925925925;

struct CountCase
{
    const char* series;
    const int* counts;
    std::vector<int> expected;
};

TEST(EarthSeriesTables, CountsAndLeadingTermsAreMeeus)
{
    const std::vector<CountCase> cases = {
        {"L", kEarthLongitudeCounts, {64, 34, 20, 7, 3, 1}},
        {"B", kEarthLatitudeCounts, {5, 2}},
        {"R", kEarthRadiusCounts, {40, 10, 6, 2, 1}},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(std::vector<int>(c.counts, c.counts + c.expected.size()), c.expected) << c.series;

    struct TermCase
    {
        const char* rule;
        VsopTerm term;
        VsopTerm expected;
    };
    const std::vector<TermCase> terms = {
        {"L0 first", kEarthLongitudeTerms[0][0], {175347046, 0, 0}},
        {"L0 second", kEarthLongitudeTerms[0][1], {3341656, 4.6692568, 6283.07585}},
        {"L0 third", kEarthLongitudeTerms[0][2], {34894, 4.6261, 12566.1517}},
        {"L1 first", kEarthLongitudeTerms[1][0], {628331966747, 0, 0}},
        {"L5", kEarthLongitudeTerms[5][0], {1, 3.14, 0}},
        {"B0 first", kEarthLatitudeTerms[0][0], {280, 3.199, 84334.662}},
        {"R0 first", kEarthRadiusTerms[0][0], {100013989, 0, 0}},
        {"R0 second", kEarthRadiusTerms[0][1], {1670700, 3.0984635, 6283.07585}},
    };
    for (const TermCase& c : terms) {
        EXPECT_EQ(c.term.a, c.expected.a) << c.rule;
        EXPECT_EQ(c.term.b, c.expected.b) << c.rule;
        EXPECT_EQ(c.term.c, c.expected.c) << c.rule;
    }

    const NutationRow& first = kNutationRows[0];
    const NutationRow& last = kNutationRows[kNutationRowCount - 1];
    EXPECT_EQ(kNutationRowCount, 63);
    EXPECT_EQ(std::vector<double>({double(first.d), double(first.m), double(first.mPrime), double(first.f),
                                   double(first.omega), first.a, first.b, first.c, first.dT}),
              std::vector<double>({0, 0, 0, 0, 1, -171996, -174.2, 92025, 8.9}));
    EXPECT_EQ(std::vector<double>({double(last.d), double(last.m), double(last.mPrime), double(last.f),
                                   double(last.omega), last.a, last.b, last.c, last.dT}),
              std::vector<double>({2, -1, 0, 2, 2, -3, 0, 0, 0}));
}

// Meeus 25.b prints L, B and R to these digits; the abridged series are the ones it uses.
TEST(EarthSeries, MeeusExample25bHeliocentricPosition)
{
    const double tau = (kExampleJde - kJ2000) / 365250.0;
    EXPECT_NEAR(EarthHeliocentricLongitude(tau), 19.907372, 1e-6);
    EXPECT_NEAR(EarthHeliocentricLatitude(tau), -0.000179, 1e-6);
    EXPECT_NEAR(EarthRadiusVector(tau), 0.99760775, 1e-8);
    // The unreduced longitude is -43.63484796 rad.
    double sums[kEarthLongitudeSeries];
    for (int k = 0; k < kEarthLongitudeSeries; ++k)
        sums[k] = SumVsopSeries(kEarthLongitudeTerms[k], kEarthLongitudeCounts[k], tau);
    EXPECT_NEAR(EvaluateVsopPolynomial(sums, kEarthLongitudeSeries, tau), -43.63484796, 1e-8);
}

TEST(Nutation, ArgumentsAtJ2000AreTheConstantTerms)
{
    const NutationArgumentSet arguments = NutationArguments(0.0);
    EXPECT_EQ(arguments.d, 297.85036);
    EXPECT_EQ(arguments.m, 357.52772);
    EXPECT_EQ(arguments.mPrime, 134.96298);
    EXPECT_EQ(arguments.f, 93.27191);
    EXPECT_EQ(arguments.omega, 125.04452);
    EXPECT_DOUBLE_EQ(LaskarObliquity(0.0), 84381.448);
    EXPECT_DOUBLE_EQ(Aberration(1.0), -20.4898 / 3600.0);
}

// Meeus 22.a: 1987 April 10, 0h TD, with the 63 rows of Table 22.A; printed to 0.001".
TEST(Nutation, MeeusExample22a)
{
    const double T = (2446895.5 - kJ2000) / kDaysPerJulianCentury;
    const NutationResult nutation = Nutation(NutationArguments(T), T);
    EXPECT_NEAR(nutation.longitude / kArcSecond, -3.788, 0.0006);
    EXPECT_NEAR(nutation.obliquity / kArcSecond, 9.443, 0.0006);
}

TEST(EclipticToEquatorial, ConvertsLikeMeeus13a)
{
    // Meeus 13.a: Pollux, lambda 113.215630, beta 6.684170, epsilon 23.4392911 gives
    // alpha 116.328942 and delta 28.026183.
    EXPECT_NEAR(EclipticToRightAscension(113.215630, 23.4392911, 6.684170), 116.328942, 1e-5);
    EXPECT_NEAR(EclipticToDeclination(6.684170, 23.4392911, 113.215630), 28.026183, 1e-5);
}

// The apparent sun of Meeus 25.b: alpha 198.378178 and delta -7.783871. The book applies the
// FK5 correction (-0.09033" in longitude, +0.03916" in latitude) that this method leaves out:
// at most 0.1" (3e-5 degrees) in either, so both are held to 1e-4 degrees; the angle is a float
// of a few hundred degrees, good to about 3e-5.
TEST(SunApparentPosition, MeeusExample25b)
{
    const double julianDay = kExampleJde - kFixedDeltaT;
    PinnedSky pinned(julianDay);
    const EarthFixedPosition sun = SunApparentPosition(0.0);
    const double T = (julianDay - kJ2000) / kDaysPerJulianCentury;
    EXPECT_NEAR(WrapDegrees(sun.angle + MeanSiderealTime(julianDay, T)), 198.378178, 1e-4);
    EXPECT_NEAR(sun.declination, -7.783871, 1e-4);
}

// At the same UTC time on consecutive days the sidereal turn and the solar motion almost
// cancel: the angle moves by about a minute of time (well under 0.2 degrees).
TEST(SunApparentPosition, SameTimeOnConsecutiveDaysNearlyRepeats)
{
    PinnedSky pinned(JulianDayFromDate(2026, 6, 21, 22, 0, 0));
    const EarthFixedPosition today = SunApparentPosition(0.0);
    for (const double day : {1.0, -1.0}) {
        const EarthFixedPosition other = SunApparentPosition(day);
        EXPECT_LT(std::fabs(WrapDegreesSigned(other.angle - today.angle)), 0.2) << day;
        EXPECT_LT(std::fabs(other.declination - today.declination), 0.2) << day;
    }
}

} // namespace
