// The sun's apparent position for the astronomy clock: the earth's heliocentric position from
// the abridged VSOP87 series, nutation, aberration and the turn into the earth-fixed sky frame.
// Pure functions over constant tables; nothing is cached between calls.
#pragma once

#include "SkyAngles.h"
#include "SolarSeriesTables.h"

// Sum of A cos(B + C tau) over the first count terms.
double SumVsopSeries(const VsopTerm* terms, int count, double tau);
// Sum of sums[k] tau^k over count sub-series, divided by 1e8.
double EvaluateVsopPolynomial(const double* sums, int count, double tau);
// tau in Julian millennia of dynamical time since J2000.
double EarthHeliocentricLongitude(double tau); // degrees in [0, 360)
double EarthHeliocentricLatitude(double tau);  // degrees
double EarthRadiusVector(double tau);          // astronomical units

struct NutationArgumentSet
{
    double d;      // mean elongation of the moon from the sun
    double m;      // mean anomaly of the sun
    double mPrime; // mean anomaly of the moon
    double f;      // moon's argument of latitude
    double omega;  // longitude of the moon's ascending node
};
// In degrees, T in Julian centuries.
NutationArgumentSet NutationArguments(double T);

struct NutationResult
{
    double longitude; // delta psi, degrees
    double obliquity; // delta epsilon, degrees
};
NutationResult Nutation(const NutationArgumentSet& arguments, double T);

// Laskar's mean obliquity in arc seconds, U in units of 10000 Julian years.
double LaskarObliquity(double U);
// The aberration correction in degrees for the earth-sun distance in astronomical units.
double Aberration(double R);
double EclipticToRightAscension(double longitude, double obliquity, double latitude);
double EclipticToDeclination(double latitude, double obliquity, double longitude);

// The apparent sun at the clock's Julian day plus the offset: angle = right ascension - mean
// sidereal time (not reduced) and declination, ready for SkyDirection.
EarthFixedPosition SunApparentPosition(double dayOffset);
