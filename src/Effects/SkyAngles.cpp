/*
 * Reduces angles and minute counts into fixed ranges, turns calendar dates into Julian days, and
 * gives sidereal time, mean obliquity and unit directions in the earth-fixed sky frame. All are
 * free functions. Only the argument-free MeanSiderealTime and MeanObliquity read the Julian day
 * from GetAstronomyTimer; the others depend only on their arguments. SkyDirection turns one fixed
 * start vector by a declination turn and then an angle turn, combined into one matrix.
 */
#include "SkyAngles.h"

#include "AstronomyClock.h"

#include <cmath>

double WrapDegrees(double x)
{
    // floor rather than fmod keeps negative inputs in range: -30 gives -30 - 360 * (-1) = 330.
    return x - 360.0 * std::floor(x / 360.0);
}

double WrapDegreesSigned(double x)
{
    const double wrapped = WrapDegrees(x);
    // Exactly 180 stays 180, so the range is (-180, 180]: 190 gives -170.
    return wrapped > 180.0 ? wrapped - 360.0 : wrapped;
}

double WrapDegrees180(double x)
{
    return x - 180.0 * std::floor(x / 180.0);
}

double FractionalPart(double x)
{
    return x - std::floor(x);
}

double WrapMinutes(double x)
{
    // One day of minutes is added or taken only once: 1435 becomes -5, -1430 becomes 10, and
    // values from -20 to 20 pass unchanged.
    if (x < -20.0)
        return x + 1440.0;
    if (x > 20.0)
        return x - 1440.0;
    return x;
}

double EvaluateCubic(double a, double b, double c, double d, double x)
{
    return ((a * x + b) * x + c) * x + d;
}

double DegreesToRadians(double degrees)
{
    return degrees * kDegreesToRadians;
}

double RadiansToDegrees(double radians)
{
    return radians * kRadiansToDegrees;
}

double JulianDayFromDate(int year, int month, int day, int hour, int minute, int second)
{
    // January and February count as months 13 and 14 of the year before, so the 30.6001 term
    // places the leap day at the end of the counted year: 2000-02-01 becomes year 1999, month 14.
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    double julianDay = static_cast<int>(365.25 * (year + 4716)) + static_cast<int>(30.6001 * (month + 1)) + day +
                       (hour + (minute + second / 60.0) / 60.0) / 24.0 - 1524.5;
    // The Gregorian test uses the uncorrected day. For 2000-02-01 the adjusted year 1999 gives
    // centuries 19 and a correction of 2 - 19 + 4 = -13.
    if (julianDay > 2299160.0) {
        const int centuries = year / 100;
        julianDay += 2 - centuries + static_cast<int>(centuries * 0.25);
    }
    return julianDay;
}

double MeanSiderealTime(double julianDay, double T)
{
    // Degrees from the day count since J2000 plus the small T^2 and T^3 terms, wrapped into [0,
    // 360).
    return WrapDegrees(280.46061837 + 360.98564736629 * (julianDay - kJ2000) + 0.000387933 * T * T -
                       T * T * T / 38710000.0);
}

double MeanSiderealTime()
{
    const double julianDay = GetAstronomyTimer().GetJulianDay();
    // T is derived from the same Julian day, so both terms describe one instant.
    return MeanSiderealTime(julianDay, (julianDay - kJ2000) / kDaysPerJulianCentury);
}

double LinearSiderealTime(double daysSinceJ2000)
{
    return 280.46061837 + 360.98564736629 * daysSinceJ2000;
}

double MeanObliquity()
{
    const double T = (GetAstronomyTimer().GetJulianDay() - kJ2000) / kDaysPerJulianCentury;
    return 23.43929111111111 - (46.815 * T + 0.00059 * T * T - 0.001813 * T * T * T) / 3600.0;
}

EarthFixedPosition EquatorialToEarthFixed(double rightAscension, double declination, double daysSinceJ2000)
{
    // The angle is not reduced. SkyDirection only feeds it to a rotation, so any multiple of 360
    // gives the same direction.
    return {static_cast<float>(rightAscension - LinearSiderealTime(daysSinceJ2000)), static_cast<float>(declination)};
}

D3DXVECTOR3 SkyDirection(float declination, float angle)
{
    // Degrees to radians as a float constant.
    const float toRadians = 0.01745329238474369f;
    // Declination 0 and angle 0 give (0, -1, 0). Declination 30 and angle 90 give about (0.866, 0,
    // 0.5).
    const D3DXVECTOR3 start(0.0f, -1.0f, 0.0f);
    const D3DXVECTOR3 declinationAxis(-1.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 angleAxis(0.0f, 0.0f, 1.0f);
    D3DXQUATERNION declinationTurn;
    D3DXQUATERNION angleTurn;
    D3DXQuaternionRotationAxis(&declinationTurn, &declinationAxis, declination * toRadians);
    D3DXQuaternionRotationAxis(&angleTurn, &angleAxis, angle * toRadians);
    D3DXMATRIX first;
    D3DXMATRIX second;
    D3DXMatrixRotationQuaternion(&first, &declinationTurn);
    D3DXMatrixRotationQuaternion(&second, &angleTurn);
    D3DXMATRIX both;
    // With D3DX row vectors, first * second applies the declination turn about -X before the angle
    // turn about +Z. The other order would tilt about an axis that has already moved.
    D3DXMatrixMultiply(&both, &first, &second);
    D3DXVECTOR3 direction;
    D3DXVec3TransformCoord(&direction, &start, &both);
    // Removes the length drift left by the float rotations.
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

D3DXVECTOR3 ScaledSkyDirection(float declination, float angle, float length)
{
    return SkyDirection(declination, angle) * length;
}
