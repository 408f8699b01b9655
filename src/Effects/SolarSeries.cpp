/*
 * Computes the sun's apparent position for the astronomy clock's Julian day plus an offset.
 * SunApparentPosition derives centuries and millennia in dynamical time, then evaluates the
 * earth's heliocentric longitude, latitude and distance from the series tables. It turns these
 * into the geocentric sun, adds nutation and aberration, converts to equatorial coordinates with
 * Laskar's obliquity plus nutation, and subtracts mean sidereal time. The other functions are
 * stateless steps of that chain that read only constant tables.
 */
#include "SolarSeries.h"

#include "AstronomyClock.h"

#include <cmath>

namespace {

// A fixed difference between dynamical and universal time: 67.184 s.
constexpr double kDynamicalTimeOffsetDays = 0.0007775925925925925;

double ReduceLongitude(double degrees)
{
    // The fraction of a turn, scaled back to degrees.
    double reduced = (degrees / 360.0 - std::floor(degrees / 360.0)) * 360.0;
    if (reduced < 0.0)
        reduced += 360.0;
    return reduced;
}

template <int Series, int Slots>
double EvaluateSeries(const VsopTerm (&terms)[Series][Slots], const int (&counts)[Series], double tau)
{
    // One sum per power of tau. Series is the table's first dimension, so the array size is fixed
    // at compile time.
    double sums[Series];
    for (int k = 0; k < Series; ++k)
        sums[k] = SumVsopSeries(terms[k], counts[k], tau);
    // The sums of series 0, 1, 2 and so on become the coefficients of tau^0, tau^1, tau^2.
    return EvaluateVsopPolynomial(sums, Series, tau);
}

} // namespace

double SumVsopSeries(const VsopTerm* terms, int count, double tau)
{
    double sum = 0.0;
    // Only the first count slots are read, so count must not exceed the row's slot count.
    for (int i = 0; i < count; ++i)
        sum += terms[i].a * std::cos(terms[i].b + terms[i].c * tau);
    return sum;
}

double EvaluateVsopPolynomial(const double* sums, int count, double tau)
{
    double value = 0.0;
    double power = 1.0;
    for (int k = 0; k < count; ++k) {
        value += sums[k] * power;
        power *= tau;
    }
    // The table amplitudes are in units of 1e-8: radians for longitude and latitude, astronomical
    // units for radius.
    return value / 1e8;
}

double EarthHeliocentricLongitude(double tau)
{
    // Converted to degrees and then reduced, so the longitude lands in [0, 360) however many turns
    // the sum carries.
    return ReduceLongitude(EvaluateSeries(kEarthLongitudeTerms, kEarthLongitudeCounts, tau) * kRadiansToDegrees);
}

double EarthHeliocentricLatitude(double tau)
{
    // Latitude is small and signed, so it is left unreduced.
    return EvaluateSeries(kEarthLatitudeTerms, kEarthLatitudeCounts, tau) * kRadiansToDegrees;
}

double EarthRadiusVector(double tau)
{
    return EvaluateSeries(kEarthRadiusTerms, kEarthRadiusCounts, tau);
}

NutationArgumentSet NutationArguments(double T)
{
    NutationArgumentSet arguments;
    // Each argument is a cubic in T in degrees, with coefficients given highest power first. The
    // values are not reduced, because Nutation only takes their sine and cosine.
    arguments.d = EvaluateCubic(1.0 / 189474.0, -0.0019142, 445267.11148, 297.85036, T);
    arguments.m = EvaluateCubic(-1.0 / 300000.0, -0.0001603, 35999.05034, 357.52772, T);
    arguments.mPrime = EvaluateCubic(1.0 / 56250.0, 0.0086972, 477198.867398, 134.96298, T);
    arguments.f = EvaluateCubic(1.0 / 327270.0, -0.0036825, 483202.017538, 93.27191, T);
    arguments.omega = EvaluateCubic(1.0 / 450000.0, 0.0020708, -1934.136261, 125.04452, T);
    return arguments;
}

NutationResult Nutation(const NutationArgumentSet& arguments, double T)
{
    double longitude = 0.0;
    double obliquity = 0.0;
    for (const NutationRow& row : kNutationRows) {
        const double argument =
            DegreesToRadians(row.d * arguments.d + row.m * arguments.m + row.mPrime * arguments.mPrime +
                             row.f * arguments.f + row.omega * arguments.omega);
        // Coefficients are in 0.0001 arc second. b and dT are the parts that grow with T.
        longitude += (row.a + row.b * T) * std::sin(argument);
        obliquity += (row.c + row.dT * T) * std::cos(argument);
    }
    // 36000000 = 3600 arc seconds per degree times 10000 units per arc second, so the results are
    // in degrees.
    return {longitude / 36000000.0, obliquity / 36000000.0};
}

double LaskarObliquity(double U)
{
    static const double kCoefficients[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                                           -39.05,    7.12,     27.87, 5.79,    2.45};
    double value = 0.0;
    // Horner's rule from the tenth power down. The caller passes tau / 10, and the result is in
    // arc seconds.
    for (int k = 10; k >= 0; --k)
        value = value * U + kCoefficients[k];
    return value;
}

double Aberration(double R)
{
    // The constant in arc seconds is divided by 3600 to give degrees and scaled by 1/R. At R = 1
    // the correction is about -0.00569 degrees.
    return -20.4898 / (3600.0 * R);
}

double EclipticToRightAscension(double longitude, double obliquity, double latitude)
{
    const double l = DegreesToRadians(longitude);
    const double e = DegreesToRadians(obliquity);
    const double b = DegreesToRadians(latitude);
    // atan2 keeps the quadrant, and the result is wrapped into [0, 360).
    return WrapDegrees(
        RadiansToDegrees(std::atan2(std::sin(l) * std::cos(e) - std::tan(b) * std::sin(e), std::cos(l))));
}

double EclipticToDeclination(double latitude, double obliquity, double longitude)
{
    const double l = DegreesToRadians(longitude);
    const double e = DegreesToRadians(obliquity);
    const double b = DegreesToRadians(latitude);
    // The asin argument lies within [-1, 1] for real angles, giving a declination in [-90, 90].
    return RadiansToDegrees(std::asin(std::sin(b) * std::cos(e) + std::cos(b) * std::sin(e) * std::sin(l)));
}

EarthFixedPosition SunApparentPosition(double dayOffset)
{
    const double julianDay = GetAstronomyTimer().GetJulianDay() + dayOffset;
    // The series and nutation use ephemeris time TE, while sidereal time uses universal time T.
    const double julianEphemerisDay = julianDay + kDynamicalTimeOffsetDays;
    const double T = (julianDay - kJ2000) / kDaysPerJulianCentury;
    const double TE = (julianEphemerisDay - kJ2000) / kDaysPerJulianCentury;
    // Millennia, the unit the series expect.
    const double tau = TE / 10.0;

    const double L = EarthHeliocentricLongitude(tau);
    const double B = EarthHeliocentricLatitude(tau);
    const double R = EarthRadiusVector(tau);

    // The geocentric sun lies opposite the earth as seen from the sun, so longitude gains 180 and
    // latitude changes sign. L = 280 gives theta = 100.
    double theta = L + 180.0;
    if (theta >= 360.0)
        theta -= 360.0;
    const double beta = -B;

    const NutationResult nutation = Nutation(NutationArguments(TE), TE);
    // tau / 10 is in units of 10000 years. The arc seconds become degrees, and adding the nutation
    // in obliquity gives the true obliquity.
    const double epsilon = LaskarObliquity(tau / 10.0) / 3600.0 + nutation.obliquity;
    const double lambda = theta + nutation.longitude + Aberration(R);
    const double siderealTime = MeanSiderealTime(julianDay, T);

    const double alpha = EclipticToRightAscension(lambda, epsilon, beta);
    const double delta = EclipticToDeclination(beta, epsilon, lambda);
    // The angle is right ascension minus sidereal time, not reduced. Both values are narrowed to
    // float.
    return {static_cast<float>(alpha - siderealTime), static_cast<float>(delta)};
}
