/*
 * Places a named sky body on the sky sphere each frame. The body's heliocentric ecliptic position
 * plus the sun's gives the body as seen from the earth. That is turned into right ascension and
 * declination, set against the sidereal angle of the astronomy clock's Julian day, scaled by the
 * tuned size, and finally turned by the observer rotation. Bind must come first: without a scene
 * object, Update and SetVisible do nothing.
 */
#include "Planet.h"

#include "AstronomyClock.h"
#include "SkyAngles.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "TuningControl/TuningControl.h"

#include <cmath>
#include <string>

void CPlanet::LoadTuning(TuningControl::TuningControl& tuning)
{
    const std::string path = std::string("StarrySky.Planets.") + GetName() + ".size";
    tuning.RegisterParameter(1.0f, path);
    // The link rescales the tuning value: 1 gives a size of 100000 and 2 gives 200000. Update then
    // multiplies that size by the size factor.
    tuning.AddParameterLink(
        path, [this](float value) { m_fSize = value * 100000.0f; }, this);
}

void CPlanet::Bind(Scene& scene, TuningControl::TuningControl& tuning)
{
    // FindGeomObject may give null; the body then stays inert until SetSceneObject hands it a
    // node.
    m_pSceneObject = scene.FindGeomObject(std::string("PLANET_") + GetName());
    LoadTuning(tuning);
}

void CPlanet::SetVisible(bool visible)
{
    if (m_pSceneObject)
        m_pSceneObject->SetVisible(visible, true);
}

void CPlanet::OnPlaced(void*, const D3DXVECTOR3&) {}

void CPlanet::ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& rightAscension,
                                double& declination, double& distance)
{
    // Ecliptic x and y add the body's vector (from m_fDistance, m_fLongitude and m_fLatitude) to
    // the sun's vector, which lies in the plane and adds no z.
    const double x =
        m_fDistance * std::cos(m_fLongitude) * std::cos(m_fLatitude) + sunDistance * std::cos(sunLongitude);
    const double y =
        m_fDistance * std::sin(m_fLongitude) * std::cos(m_fLatitude) + sunDistance * std::sin(sunLongitude);
    const double z = m_fDistance * std::sin(m_fLatitude);
    // A turn about x by the obliquity carries ecliptic axes into equatorial ones. Example: a body
    // at distance 1, longitude 0, latitude 0 and the sun at distance 1, longitude π/2 give x = 1,
    // y = 1, z = 0, so right ascension π/4, declination 0 and distance √2.
    const double yEquatorial = y * std::cos(obliquity) - z * std::sin(obliquity);
    const double zEquatorial = y * std::sin(obliquity) + z * std::cos(obliquity);
    rightAscension = std::atan2(yEquatorial, x);
    declination = std::atan2(zEquatorial, std::sqrt(x * x + yEquatorial * yEquatorial));
    distance = std::sqrt(x * x + yEquatorial * yEquatorial + zEquatorial * zEquatorial);
}

void CPlanet::Update(void* context, double sunLongitude, double sunDistance, double obliquity)
{
    if (!m_pSceneObject)
        return;
    double rightAscension = 0.0;
    double declination = 0.0;
    double distance = 0.0;
    ComputeEquatorial(sunLongitude, sunDistance, obliquity, rightAscension, declination, distance);
    // The distance from the earth is stored and scales the position handed to OnPlaced below.
    m_fDistance = distance;
    // atan2 returns a value in (-π, π]; one full turn brings a negative value into the positive
    // range.
    if (rightAscension < 0.0)
        rightAscension += kBodyFullTurn;
    const float rightAscensionDegrees = static_cast<float>(rightAscension * kBodyRadiansToDegrees);
    const float declinationDegrees = static_cast<float>(declination * kBodyRadiansToDegrees);

    const double julianDay = GetAstronomyTimer().GetJulianDay();
    // Subtracting the wrapped sidereal angle from the right ascension fixes the body in the
    // earth-fixed frame that the observer rotation starts from.
    const double siderealAngle = WrapDegrees(LinearSiderealTime(julianDay - kJ2000));
    const D3DXVECTOR3 position =
        ScaledSkyDirection(declinationDegrees, static_cast<float>(rightAscensionDegrees - siderealAngle), kSkyDistance);

    const float scale = m_fSize * m_fSizeFactor;
    D3DXMATRIX scaling;
    D3DXMATRIX translation;
    D3DXMATRIX local;
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    // With D3DX row vectors this product scales first and translates second, so the scale never
    // moves the position.
    D3DXMatrixMultiply(&local, &scaling, &translation);
    m_pSceneObject->SetLocalMatrix(local);

    OnPlaced(context, position * static_cast<float>(m_fDistance));

    // Placed and turned in the earth-fixed frame, then carried into the observer's sky.
    D3DXMATRIX observed;
    // The rotation comes last, so it turns the already translated position about the sphere's
    // centre.
    D3DXMatrixMultiply(&observed, &m_pSceneObject->GetLocalMatrix(), &m_ObserverRotation);
    m_pSceneObject->SetLocalMatrix(observed);
}
