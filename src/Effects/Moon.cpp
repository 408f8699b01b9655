/*
 * Computes where the moon is and how it is lit. ApplyPerturbations corrects the planet model's
 * ecliptic longitude, latitude and distance, and ComputeEquatorial turns them into topocentric
 * right ascension and declination. OnPlaced, given the placed position, turns the object to face
 * the observer. Update sizes the moon from its distance before the base update, fixes the cull
 * mode, derives the sunlight direction in the observer's frame and writes it, with the tuned
 * ambient and power, into the effect's variables. Those variables come from the material's
 * technique through the source set in Bind; they are dropped when the "Moon" effect reloads and
 * are taken again on a later update.
 */
#include "Moon.h"

#include "AstronomyClock.h"
#include "SkyAngles.h"
#include "SolarSeries.h"

#include "Engine/Effect.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <cmath>

namespace {

// Earth radii to astronomical units.
constexpr double kEarthRadiusInAstronomicalUnits = 4.25875044705683e-05;
// The sidereal angle the moon's ecliptic pole is taken for.
constexpr float kPoleSiderealAngle = 280.46061837f;

} // namespace

void CMoon::LoadTuning(TuningControl::TuningControl& tuning)
{
    CPlanet::LoadTuning(tuning);
    const std::string prefix = "StarrySky.Planets.Moon.";
    tuning.RegisterParameter(0.0f, prefix + "Ambient.r");
    tuning.RegisterParameter(0.0f, prefix + "Ambient.g");
    tuning.RegisterParameter(0.0f, prefix + "Ambient.b");
    tuning.RegisterParameter(1.0f, prefix + "power");
    tuning.AddParameterLink4(prefix + "Ambient.r", prefix + "Ambient.g", prefix + "Ambient.b", prefix + "power",
                             [this](float red, float green, float blue, float power) {
                                 // While no scene object is bound the linked values are ignored,
                                 // so the ambient stays 0 and the power 1.
                                 if (!m_pSceneObject)
                                     return;
                                 m_fAmbient[0] = red;
                                 m_fAmbient[1] = green;
                                 m_fAmbient[2] = blue;
                                 m_fLightPower = power;
                             },
                             this);
}

void CMoon::Bind(Scene& scene, TuningControl::TuningControl& tuning)
{
    static const char kName[] = "PLANET_Moon";
    m_pSceneObject = scene.FindGeomObject(kName);
    // An object without meshes is treated as missing, since Bind uses mesh 0 and Update sets every
    // mesh's cull mode.
    if (m_pSceneObject && m_pSceneObject->GetNumMeshes() == 0)
        m_pSceneObject = nullptr;
    if (!m_pSceneObject) {
        LogPrintf(&g_Log, "FAILED to find geomobject %s in scene\n", kName);
        // The parameters are registered even when the moon stays unbound, so the tuning keys exist
        // either way.
        LoadTuning(tuning);
        return;
    }
    Mesh* mesh = m_pSceneObject->GetMesh(0);
    mesh->SetCullingEnabled(false);
    m_pSceneObject->SetFogEnable(false);
    Material* material = mesh->GetMaterial();
    if (material)
        material->SetEffectNameTemplate("Moon");
    // The material brings its effect up to date before it names its technique.
    SetTechniqueSource([material]() { return material ? material->GetTechnique() : nullptr; });
    LoadTuning(tuning);
}

void CMoon::SetObserver(double latitude, double longitude)
{
    m_fObserverLatitude = latitude;
    m_fObserverLongitude = longitude;
}

void CMoon::ApplyPerturbations(double sunMeanAnomaly, double sunPerihelion)
{
    // The node alone is held in degrees. Lm is the moon's mean longitude and Ls the sun's; D,
    // their difference, is the mean elongation; F is Lm minus N, the moon's angle from its node.
    const double M = m_fMeanAnomaly;
    const double N = m_fNode * kBodyDegreesToRadians;
    const double Ms = sunMeanAnomaly;
    const double Lm = M + m_fPerihelion + N;
    const double Ls = sunMeanAnomaly + sunPerihelion;
    const double D = Lm - Ls;
    const double F = Lm - N;

    // The terms are in degrees and are converted to radians; the distance terms stay in earth
    // radii.
    m_fLongitude += kBodyDegreesToRadians *
                    (-1.274 * std::sin(M - 2 * D) + 0.658 * std::sin(2 * D) - 0.186 * std::sin(Ms) -
                     0.059 * std::sin(2 * M - 2 * D) - 0.057 * std::sin(M - 2 * D + Ms) + 0.053 * std::sin(M + 2 * D) +
                     0.046 * std::sin(2 * D - Ms) + 0.041 * std::sin(M - Ms) - 0.035 * std::sin(D) -
                     0.031 * std::sin(M + Ms) - 0.015 * std::sin(2 * F - 2 * D) + 0.011 * std::sin(M - 4 * D));
    m_fLatitude += kBodyDegreesToRadians *
                   (-0.173 * std::sin(F - 2 * D) - 0.055 * std::sin(M - F - 2 * D) - 0.046 * std::sin(M + F - 2 * D) +
                    0.033 * std::sin(F + 2 * D) + 0.017 * std::sin(2 * M + F));
    m_fDistance += -0.58 * std::cos(M - 2 * D) - 0.46 * std::cos(2 * D);
}

void CMoon::ComputeEquatorial(double, double, double obliquity, double& rightAscension, double& declination,
                              double& distance)
{
    const double x = m_fDistance * std::cos(m_fLongitude) * std::cos(m_fLatitude);
    const double y = m_fDistance * std::sin(m_fLongitude) * std::cos(m_fLatitude);
    const double z = m_fDistance * std::sin(m_fLatitude);
    // The ecliptic vector is turned about x by the obliquity to give equatorial coordinates.
    const double yEquatorial = y * std::cos(obliquity) - z * std::sin(obliquity);
    const double zEquatorial = y * std::sin(obliquity) + z * std::cos(obliquity);
    double alpha = std::atan2(yEquatorial, x);
    double delta = std::atan2(zEquatorial, std::sqrt(x * x + yEquatorial * yEquatorial));
    const double r = std::sqrt(x * x + yEquatorial * yEquatorial + zEquatorial * zEquatorial);

    // Topocentric correction for the observer (angles in radians from here on).
    const double latitude = m_fObserverLatitude * kBodyDegreesToRadians;
    const double geocentricLatitudeDegrees = m_fObserverLatitude - 0.1924 * std::sin(2.0 * latitude);
    const double geocentricLatitude = geocentricLatitudeDegrees * kBodyDegreesToRadians;
    // rho scales the parallax by the observer's distance from the earth's centre, here in earth
    // radii.
    const double rho = 0.99833 + 0.00167 * std::cos(2.0 * latitude);
    const double localSiderealTime = MeanSiderealTime() + m_fObserverLongitude;
    const double hourAngle = localSiderealTime * kBodyDegreesToRadians - alpha;
    const double g = std::atan(std::tan(geocentricLatitude) / std::cos(hourAngle));
    // r is in earth radii, so 1/r is the sine of the horizontal parallax: at 60 earth radii it is
    // asin(1/60), about 0.95 degrees.
    const double parallax = std::asin(1.0 / r);

    alpha -= parallax * rho * std::cos(geocentricLatitude) * std::sin(hourAngle) / std::cos(delta);
    // Near the equator g comes out near zero and the sin(g) below would divide by almost zero, so
    // below 0.001 degrees of geocentric latitude the other form is used.
    if (std::fabs(geocentricLatitudeDegrees) < 0.001)
        delta -= parallax * rho * std::sin(-delta) * std::cos(hourAngle);
    else
        delta -= parallax * rho * std::sin(geocentricLatitude) * std::sin(g - delta) / std::sin(g);

    rightAscension = alpha;
    declination = delta;
    distance = r * kEarthRadiusInAstronomicalUnits;
}

void CMoon::OnPlaced(void*, const D3DXVECTOR3& position)
{
    Orient(position);
}

void CMoon::Orient(const D3DXVECTOR3& position)
{
    // Forward points from the moon to the observer at the origin, and the ecliptic pole is the
    // normal of the plane through the equinox and solstice directions. Up is perpendicular to
    // both, and side completes the frame.
    D3DXVECTOR3 forward = -position;
    D3DXVec3Normalize(&forward, &forward);
    const D3DXVECTOR3 equinox = SkyDirection(0.0f, -kPoleSiderealAngle);
    const D3DXVECTOR3 solstice = SkyDirection(static_cast<float>(MeanObliquity()), 90.0f - kPoleSiderealAngle);
    D3DXVECTOR3 pole;
    D3DXVec3Cross(&pole, &solstice, &equinox);
    D3DXVec3Normalize(&pole, &pole);
    D3DXVECTOR3 up;
    D3DXVec3Cross(&up, &forward, &pole);
    D3DXVec3Normalize(&up, &up);
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &forward, &up);
    D3DXVec3Normalize(&side, &side);

    const D3DXMATRIX rotation(up.x, up.y, up.z, 0.0f, forward.x, forward.y, forward.z, 0.0f, side.x, side.y, side.z,
                              0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    D3DXMATRIX local;
    // With row vectors, the rotation acts first, taking the object's x, y and z axes to up,
    // forward and side; the existing local matrix then applies. Orient needs a bound scene object.
    D3DXMatrixMultiply(&local, &rotation, &m_pSceneObject->GetLocalMatrix());
    m_pSceneObject->SetLocalMatrix(local);
}

void CMoon::Update(void* context, double sunLongitude, double sunDistance, double obliquity)
{
    if (!m_pSceneObject)
        return;
    // The distance is still this frame's geocentric one in earth radii here.
    m_fSizeFactor = static_cast<float>(kDistanceConstant / m_fDistance);
    CPlanet::Update(context, sunLongitude, sunDistance, obliquity);
    // This runs after the base update, so that it reads the local matrix the placement left.
    KeepFacesTowardsObserver();

    const EarthFixedPosition sun = SunApparentPosition(0.0);
    // The direction is negated so that it points the way the light travels, away from the sun.
    const D3DXVECTOR3 earthFixed = -SkyDirection(sun.declination, sun.angle);
    // The moon's normals are in the observer's frame, so the light is turned there too.
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &earthFixed, &m_ObserverRotation);
    D3DXVec3Normalize(&m_LightDirection, &direction);

    // Without both variables nothing is written this frame; they are taken again silently and
    // written from the next update.
    if (!HasVariables()) {
        TakeVariables(false);
        return;
    }
    // The w component carries the light power; the ambient's w is 0.
    m_pLightParams->SetVector(D3DXVECTOR4(m_LightDirection.x, m_LightDirection.y, m_LightDirection.z, m_fLightPower));
    m_pAmbient->SetVector(D3DXVECTOR4(m_fAmbient[0], m_fAmbient[1], m_fAmbient[2], 0.0f));
}

void CMoon::KeepFacesTowardsObserver()
{
    // The turn towards the observer (up, forward, side) is a mirror image, which reverses the
    // winding of every face; culling the usual way would then keep the far side of the sphere,
    // lit from behind, and a full moon would show as a black disc.
    const bool mirrored = D3DXMatrixDeterminant(&m_pSceneObject->GetLocalMatrix()) < 0.0f;
    // A negative determinant means a mirrored matrix, so clockwise faces are culled instead of
    // counter-clockwise ones.
    for (unsigned i = 0; i < m_pSceneObject->GetNumMeshes(); ++i)
        m_pSceneObject->GetMesh(i)->SetCullMode(mirrored ? D3DCULL_CW : D3DCULL_CCW);
}

void CMoon::SetTechniqueSource(const Technique::TechniqueSource& source)
{
    m_TechniqueSource = source;
    TakeVariables(true);
}

void CMoon::TakeVariables(bool log)
{
    Technique* technique = m_TechniqueSource ? m_TechniqueSource() : nullptr;
    // A variable is taken only if the technique lists it; a missing one leaves the held pointer as
    // it was.
    const bool hasLightParams = technique && technique->GetVariables().count("MoonLightParams");
    const bool hasAmbient = technique && technique->GetVariables().count("MoonAmbient");
    if (hasLightParams)
        m_pLightParams = technique->GetVariable("MoonLightParams");
    else if (log)
        LogPrintf(&g_Log, "Failed to find MoonLightParams variable in Moon material\n");
    if (hasAmbient)
        m_pAmbient = technique->GetVariable("MoonAmbient");
    else if (log)
        LogPrintf(&g_Log, "Failed to find MoonAmbient variable in Moon material\n");
}

void CMoon::OnEffectsUpdated(const std::shared_ptr<Effect>& effect)
{
    // A null effect or any effect other than "Moon" is ignored. Resetting both pointers makes
    // HasVariables false, so the next Update takes them again.
    if (!effect || effect->GetName() != "Moon")
        return;
    m_pLightParams.reset();
    m_pAmbient.reset();
}
