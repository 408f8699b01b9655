/*
 * Checks the date and angle helpers from SkyAngles.h against fixed expected values: Julian days of
 * calendar dates, mean sidereal time, the reduction of angles and minutes into their ranges, and
 * unit directions in the earth-fixed frame. Most tests walk a table of cases. Each case carries a
 * rule text that is streamed into the failure message, so a failing row names itself.
 */
#include "SkyAngles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// One calendar date and the Julian day it must convert to.
struct DateCase
{
    const char* rule;
    int year, month, day, hour, minute, second;
    double julianDay;
};

TEST(JulianDayFromDate, CalendarDatesGiveMeeusJulianDays)
{
    // The expected values put the calendar switch between 1582 October 4 and 5. October 5 gives
    // 2299150.5, nine days before October 4, because from that date on the Gregorian correction
    // applies. Sputnik's 19:26:24 is 0.81 of a day.
    const std::vector<DateCase> cases = {
        {"J2000.0 is 2000 January 1.5", 2000, 1, 1, 12, 0, 0, 2451545.0},
        {"Meeus 7.a: Sputnik, 1957 October 4.81", 1957, 10, 4, 19, 26, 24, 2436116.31},
        {"the first Gregorian day", 1582, 10, 15, 0, 0, 0, 2299160.5},
        {"the last Julian day", 1582, 10, 4, 0, 0, 0, 2299159.5},
        {"the dropped days are corrected too", 1582, 10, 5, 0, 0, 0, 2299150.5},
        {"a negative year stays Julian", -1000, 7, 12, 12, 0, 0, 1356001.0},
        {"January and February count as months 13 and 14", 1988, 1, 27, 0, 0, 0, 2447187.5},
    };
    // A tolerance of 1e-6 day is about 0.09 seconds.
    for (const DateCase& c : cases)
        EXPECT_NEAR(JulianDayFromDate(c.year, c.month, c.day, c.hour, c.minute, c.second), c.julianDay, 1e-6) << c.rule;
}

struct SiderealCase
{
    const char* rule;
    double julianDay;
    double degrees;
};

TEST(MeanSiderealTime, MatchesMeeusWorkedExamples)
{
    const std::vector<SiderealCase> cases = {
        {"the constant term at J2000.0", 2451545.0, 280.46061837},
        {"Meeus 12.a: 1987 April 10, 0h UT, 13h10m46.3668s", JulianDayFromDate(1987, 4, 10, 0, 0, 0), 197.693195},
        {"Meeus 12.b: 1987 April 10, 19h21m UT", JulianDayFromDate(1987, 4, 10, 19, 21, 0), 128.7378734},
    };
    for (const SiderealCase& c : cases) {
        // T counts Julian centuries from J2000.0. At J2000.0 it is 0, so only the constant term
        // 280.46061837 remains.
        const double T = (c.julianDay - kJ2000) / kDaysPerJulianCentury;
        // Meeus gives 13h10m46.3668s, which is 13.1795463 h times 15, or 197.693195 degrees.
        EXPECT_NEAR(MeanSiderealTime(c.julianDay, T), c.degrees, 2e-6) << c.rule;
    }
}

struct WrapCase
{
    const char* rule;
    // Any one-argument helper fits here, so a single table covers all the wrapping functions.
    std::function<double(double)> function;
    double in;
    double out;
};

TEST(AngleHelpers, ReduceIntoTheirRanges)
{
    // WrapMinutes moves a value past ±20 by a day of 1440 minutes: 25 becomes 25 − 1440 = −1415.
    // The signed range keeps 180 and sends 190 to −170, so it is (−180, 180].
    const std::vector<WrapCase> cases = {
        {"degrees wrap into [0, 360)", WrapDegrees, -30.0, 330.0},
        {"a full turn is 0", WrapDegrees, 720.0, 0.0},
        {"signed degrees above 180 go negative", WrapDegreesSigned, 190.0, -170.0},
        {"signed degrees keep 180", WrapDegreesSigned, 180.0, 180.0},
        {"half turns wrap into [0, 180)", WrapDegrees180, -30.0, 150.0},
        {"fractions of negative numbers are positive", FractionalPart, -1.25, 0.75},
        {"minutes below -20 add a day", WrapMinutes, -25.0, 1415.0},
        {"minutes above 20 lose a day", WrapMinutes, 25.0, -1415.0},
        {"minutes within 20 stay", WrapMinutes, -20.0, -20.0},
    };
    // EXPECT_DOUBLE_EQ allows only a few ULPs, so each wrap must be exact, not merely close.
    for (const WrapCase& c : cases)
        EXPECT_DOUBLE_EQ(c.function(c.in), c.out) << c.rule;
    // ((1·2 + 2)·2 + 3)·2 + 4 = 26, so the first argument is the highest-order coefficient and the
    // last is x.
    EXPECT_DOUBLE_EQ(EvaluateCubic(1, 2, 3, 4, 2), 26.0) << "Horner's rule";
    EXPECT_DOUBLE_EQ(RadiansToDegrees(DegreesToRadians(123.0)), 123.0);
}

// Declination and angle are in degrees, as the 90-degree pole cases show.
struct DirectionCase
{
    const char* rule;
    float declination;
    float angle;
    D3DXVECTOR3 direction;
};

TEST(SkyDirection, CardinalPointsOfTheEarthFixedFrame)
{
    // In the general case, 0.5236 and 1.0472 are 30 and 60 degrees in radians. The expected vector
    // is (0.75, −0.433, 0.5), and the 1e-4 tolerance absorbs the rounding of those literals.
    const std::vector<DirectionCase> cases = {
        {"the north pole is +Z whatever the angle", 90.0f, 37.0f, D3DXVECTOR3(0, 0, 1)},
        {"the equator on the Greenwich meridian is -Y", 0.0f, 0.0f, D3DXVECTOR3(0, -1, 0)},
        {"90 degrees east is +X", 0.0f, 90.0f, D3DXVECTOR3(1, 0, 0)},
        {"the south pole is -Z", -90.0f, 0.0f, D3DXVECTOR3(0, 0, -1)},
        {"general case: (cos d sin a, -cos d cos a, sin d)", 30.0f, 60.0f,
         D3DXVECTOR3(std::cos(0.5236f) * std::sin(1.0472f), -std::cos(0.5236f) * std::cos(1.0472f), 0.5f)},
    };
    for (const DirectionCase& c : cases) {
        const D3DXVECTOR3 direction = SkyDirection(c.declination, c.angle);
        EXPECT_NEAR(direction.x, c.direction.x, 1e-4f) << c.rule;
        EXPECT_NEAR(direction.y, c.direction.y, 1e-4f) << c.rule;
        EXPECT_NEAR(direction.z, c.direction.z, 1e-4f) << c.rule;
    }
    // At declination 0 and angle 90 the direction is +X, so a scale of 5 gives x = 5.
    const D3DXVECTOR3 scaled = ScaledSkyDirection(0.0f, 90.0f, 5.0f);
    EXPECT_NEAR(scaled.x, 5.0f, 1e-4f);
}

TEST(EquatorialToEarthFixed, SubtractsTheLinearSiderealAngleUnreduced)
{
    const EarthFixedPosition position = EquatorialToEarthFixed(10.0, -20.0, 2.0);
    // The expected value is 10 − (280.46061837 + 2 × 360.98564736629) = −992.4319. It stays far
    // below −360, so the angle is left unwrapped. The sidereal term also grows 360.9856 degrees
    // per unit of the last argument, which therefore counts days.
    EXPECT_FLOAT_EQ(position.angle, static_cast<float>(10.0 - (280.46061837 + 2.0 * 360.98564736629)));
    EXPECT_FLOAT_EQ(position.declination, -20.0f);
}

} // namespace
