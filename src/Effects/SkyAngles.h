// The small astronomy functions the sky shares: angle reduction, Julian days, sidereal time,
// obliquity and directions in the earth-fixed sky frame (+Z the sky's north pole, declination
// 0 on the Greenwich meridian along -Y, angle 90 east along +X). Pure functions but for the
// two forms that read the process-wide astronomy clock.
#pragma once

#include <d3dx9.h>

constexpr double kJ2000 = 2451545.0;
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerJulianCentury = 36525.0;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

// x - 360 floor(x / 360), in [0, 360).
double WrapDegrees(double x);
// WrapDegrees, then -360 when above 180.
double WrapDegreesSigned(double x);
// x - 180 floor(x / 180), in [0, 180).
double WrapDegrees180(double x);
// x - floor(x), in [0, 1).
double FractionalPart(double x);
// x + 1440 below -20, x - 1440 above 20, else x.
double WrapMinutes(double x);
// a x^3 + b x^2 + c x + d by Horner's rule.
double EvaluateCubic(double a, double b, double c, double d, double x);
double DegreesToRadians(double degrees);
double RadiansToDegrees(double radians);

// Calendar date and time (UT) to Julian day; Gregorian from 1582-10-05 on, Julian before.
double JulianDayFromDate(int year, int month, int day, int hour, int minute, int second);
// Mean sidereal time at Greenwich in degrees [0, 360), T in Julian centuries since J2000.
double MeanSiderealTime(double julianDay, double T);
// The same for the astronomy clock's Julian day.
double MeanSiderealTime();
// The sidereal angle without the T^2 and T^3 terms, not reduced; days since J2000.
double LinearSiderealTime(double daysSinceJ2000);
// Mean obliquity of the ecliptic in degrees for the astronomy clock's Julian day.
double MeanObliquity();

struct EarthFixedPosition
{
    float angle;       // degrees east of the Greenwich meridian, not reduced
    float declination; // degrees
};
// angle = right ascension - linear sidereal angle.
EarthFixedPosition EquatorialToEarthFixed(double rightAscension, double declination, double daysSinceJ2000);

// The unit vector of the earth-fixed sky frame for a declination and an angle in degrees.
D3DXVECTOR3 SkyDirection(float declination, float angle);
D3DXVECTOR3 ScaledSkyDirection(float declination, float angle, float length);
