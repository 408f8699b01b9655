/*
 * The constructor lists the moon first, then the planets, in m_Bodies. Update turns the astronomy
 * clock's day count into the sun's elements, then the moon's, and then hands the sun's longitude,
 * distance and obliquity to every body. The sun is solved first because each body's update takes
 * those three values.
 */
#include "SunObject.h"

#include "AstronomyClock.h"
#include "SkyAngles.h"

#include <cmath>

CSunObject::CSunObject()
{
    m_Bodies.push_back(&m_Moon);
    m_Bodies.insert(m_Bodies.end(), m_Planets.begin(), m_Planets.end());
}

void CSunObject::LoadTuning(TuningControl::TuningControl& tuning)
{
    for (CPlanet* body : m_Bodies)
        body->LoadTuning(tuning);
}

void CSunObject::Update(void*)
{
    // Days since 2000 January 0.0 UT.
    const double d = GetAstronomyTimer().GetJulianDay() - kJ2000 + 1.5;

    const double e = 0.016709 - 1.151e-9 * d;
    m_fMeanAnomaly = ReduceBodyDegrees(356.047 + 0.9856002585 * d);
    m_fPerihelion = ReduceBodyDegrees(282.9404 + 4.70935e-5 * d);
    const double M = m_fMeanAnomaly * kBodyDegreesToRadians;
    // Approximates the eccentric anomaly in one step from the mean anomaly; the factor turns e sin
    // M from radians into degrees before the final conversion to radians.
    const double E =
        (m_fMeanAnomaly + e * 57.2957763671875 * std::sin(M) * (1.0 + e * std::cos(M))) * kBodyDegreesToRadians;
    const double xv = std::cos(E) - e;
    const double yv = std::sqrt(1.0 - e * e) * std::sin(E);
    m_fDistance = std::sqrt(xv * xv + yv * yv);
    const double v = std::atan2(yv, xv);
    m_fLongitude = (v * kBodyRadiansToDegrees + m_fPerihelion) * kBodyDegreesToRadians;
    // Switched to radians only after the longitude above used the degree values; the moon's
    // perturbations below take the radian forms.
    m_fPerihelion *= kBodyDegreesToRadians;
    m_fMeanAnomaly *= kBodyDegreesToRadians;

    m_Moon.SetNode(125.1228 - 0.0529538083 * d);
    m_Moon.SetOrbitAngles(318.0634 + 0.1643573223 * d, 115.3654 + 13.0649929509 * d);
    m_Moon.ComputeFromElements(m_Moon.GetNode(), 5.1454, 60.2666, 0.0549, 0.0);
    m_Moon.ApplyPerturbations(m_fMeanAnomaly, m_fPerihelion);

    m_fObliquity = (23.4393 - 3.563e-7 * d) * kBodyDegreesToRadians;

    for (CPlanet* body : m_Bodies)
        body->Update(nullptr, m_fLongitude, m_fDistance, m_fObliquity);
}

void CSunObject::SetObserverRotation(const D3DXMATRIX& rotation)
{
    for (CPlanet* body : m_Bodies)
        body->SetObserverRotation(rotation);
}

void CSunObject::SetPlanetsVisible(bool visible)
{
    for (CPlanet* planet : m_Planets)
        planet->SetVisible(visible);
}
