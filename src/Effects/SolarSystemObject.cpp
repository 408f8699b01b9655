/*
 * Solves a body's place from mean orbital elements. SetOrbitAngles stores the argument of
 * perihelion and the mean anomaly in degrees. ComputeFromElements then reduces them and solves
 * Kepler's equation for the eccentric anomaly. It finds distance and true anomaly in the orbital
 * plane, rotates that point by node and inclination, and stores ecliptic longitude, latitude and
 * distance. It leaves both stored angles in radians, so each call needs a fresh SetOrbitAngles
 * before it.
 */
#include "SolarSystemObject.h"

#include <cmath>

namespace {

// The factor of the first approximation of the eccentric anomaly.
constexpr double kFirstApproximationFactor = 57.2957763671875;

} // namespace

double ReduceBodyDegrees(double degrees)
{
    // trunc moves toward zero, so negatives land in (-360, 0] and are lifted: -30 becomes 330.
    double reduced = degrees - 360.0 * std::trunc(degrees / 360.0);
    if (reduced < 0.0)
        reduced += 360.0;
    return reduced;
}

void CSolarSystemObject::SetOrbitAngles(double perihelion, double meanAnomaly)
{
    m_fPerihelion = perihelion;
    m_fMeanAnomaly = meanAnomaly;
}

void CSolarSystemObject::ComputeFromElements(double node, double inclination, double axis, double eccentricity,
                                             double longitudeOffset)
{
    m_fMeanAnomaly = ReduceBodyDegrees(m_fMeanAnomaly);
    m_fPerihelion = ReduceBodyDegrees(m_fPerihelion);
    node = ReduceBodyDegrees(node);

    const double M = m_fMeanAnomaly;
    const double e = eccentricity;
    // The first guess is E = M + e sin M (1 + e cos M), in degrees. For e up to 0.05 it is used
    // unrefined.
    double E = M + kFirstApproximationFactor * e * std::sin(M * kBodyDegreesToRadians) *
                       (1.0 + e * std::cos(M * kBodyDegreesToRadians));
    if (e > 0.05) {
        // Newton steps on E - e sin E = M in degrees: at most 100 rounds, stopping once a step is
        // under 1e-6 degree.
        for (int round = 0; round < 100; ++round) {
            const double next = E - (E - kBodyRadiansToDegrees * e * std::sin(E * kBodyDegreesToRadians) - M) /
                                        (1.0 - e * std::cos(E * kBodyDegreesToRadians));
            const bool done = std::fabs(next - E) < 1e-6;
            E = next;
            if (done)
                break;
        }
    }

    const double eccentricAnomaly = E * kBodyDegreesToRadians;
    // Position in the orbital plane with perihelion on +x, in units of axis. With e = 0 and E =
    // 90, xv = 0 and yv = axis.
    const double xv = axis * (std::cos(eccentricAnomaly) - e);
    const double yv = axis * std::sqrt(1.0 - e * e) * std::sin(eccentricAnomaly);
    m_fDistance = std::sqrt(xv * xv + yv * yv);
    const double v = std::atan2(yv, xv);

    // The argument of latitude (true anomaly plus perihelion) is rotated by node and inclination
    // into ecliptic x, y, z.
    const double u = v + m_fPerihelion * kBodyDegreesToRadians;
    const double N = node * kBodyDegreesToRadians;
    const double i = inclination * kBodyDegreesToRadians;
    const double r = m_fDistance;
    const double x = r * (std::cos(N) * std::cos(u) - std::sin(N) * std::sin(u) * std::cos(i));
    const double y = r * (std::sin(N) * std::cos(u) + std::cos(N) * std::sin(u) * std::cos(i));
    const double z = r * std::sin(u) * std::sin(i);

    // Latitude comes from z over the horizontal distance. Longitude gets the offset and is not
    // reduced.
    m_fLatitude = std::atan2(z, std::sqrt(x * x + y * y));
    m_fLongitude = std::atan2(y, x) + longitudeOffset;
    // The reduced degree values are converted in place to radians.
    m_fPerihelion *= kBodyDegreesToRadians;
    m_fMeanAnomaly *= kBodyDegreesToRadians;
}
