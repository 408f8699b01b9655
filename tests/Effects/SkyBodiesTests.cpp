/*
 * Tests the sun, moon and planet objects while PinnedSky holds the sky clock at a fixed Julian
 * day. The checks cover orbital elements, the moon's low-precision position, Kepler iteration, the
 * placing and scaling of a bound scene node, tuning links, and writing of the "Moon" effect's
 * shader variables. A body is bound to a GeomObject with SetSceneObject. Updating the CSunObject
 * also updates the moon it owns, and results are read from getters or from the node's local
 * matrix. Tuning reaches a body only through LoadTuning and then a notified change.
 */
#include "Moon.h"
#include "PinnedSky.h"
#include "SkyAngles.h"
#include "SolarSeries.h"
#include "SunObject.h"

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "LogWatch.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the moon's distance in earth radii into kilometres.
constexpr double kEarthRadiusKm = 6378.14;
constexpr double kAstronomicalUnitKm = 149597870.7;

// Stores a tuning value and tells its links, as the values file and the editor do.
void SetTuning(::TuningControl::TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetLiveValue(path) = value;
    tuning.NotifyChanged(path);
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    // D3DX matrices are row-major: rows 0 to 2 hold the scaled axes and row 3 holds the
    // translation.
    return D3DXVECTOR3(m(row, 0), m(row, 1), m(row, 2));
}

double AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const double cosine = D3DXVec3Dot(&a, &b) / (D3DXVec3Length(&a) * D3DXVec3Length(&b));
    // Rounding can push the cosine of parallel vectors just past ±1, where acos returns NaN, so
    // the value is clamped first. The result is in degrees.
    return std::acos(std::min(1.0, std::max(-1.0, cosine))) * kRadiansToDegrees;
}

TEST(SunObject, ElementsAtDayZero)
{
    // At this date the element values are their constant terms: M 356.047, w 282.9404, N 125.1228
    // and obliquity 23.4393.
    PinnedSky pinned(2451543.5);
    CSunObject sun;
    sun.Update(nullptr);
    EXPECT_NEAR(sun.GetMeanAnomaly() * kBodyRadiansToDegrees, 356.047, 1e-5) << "the sun's mean anomaly, in radians";
    EXPECT_NEAR(sun.GetPerihelion() * kBodyRadiansToDegrees, 282.9404, 1e-5);
    // The node is compared exactly in degrees, while the mean anomaly and obliquity are held in
    // radians.
    EXPECT_DOUBLE_EQ(sun.GetMoon().GetNode(), 125.1228);
    EXPECT_NEAR(sun.GetObliquity(), 23.4393 * kBodyDegreesToRadians, 1e-12);
    ASSERT_EQ(sun.GetBodies().size(), 1u);
    EXPECT_EQ(sun.GetBodies()[0], &sun.GetMoon());
    EXPECT_NEAR(sun.GetDistance(), 0.983, 0.001) << "early January: near perihelion";
}

// Meeus 47.a, 1992 April 12, 0h TD (pinned as UT, 59 s apart: 0.01 degrees of lunar motion):
// lambda 133.162655, beta -3.229126, distance 368409.7 km. The low-precision method with its
// twelve, five and two perturbation terms is good to about two arc minutes in position and to a
// tenth of an earth radius in distance.
TEST(Moon, LowPrecisionPositionAgreesWithMeeus47a)
{
    PinnedSky pinned(2448724.5);
    CSunObject sun;
    sun.Update(nullptr);
    const CMoon& moon = sun.GetMoon();
    // The longitude is wrapped before comparing. 2/60 degree is the two arc minutes named above.
    EXPECT_NEAR(WrapDegrees(moon.GetLongitude() * kRadiansToDegrees), 133.162655, 2.0 / 60.0);
    EXPECT_NEAR(moon.GetLatitude() * kRadiansToDegrees, -3.229126, 2.0 / 60.0);
    // Unbound, the distance is in earth radii, and 0.1 earth radius is about 638 km.
    EXPECT_NEAR(moon.GetDistance() * kEarthRadiusKm, 368409.7, 0.1 * kEarthRadiusKm);
}

TEST(Moon, ElementsIterateKeplerOnlyAboveEccentricity005)
{
    // At e = 0.05 one step; above, Kepler's equation holds to the stop criterion.
    struct Case
    {
        double eccentricity;
        bool solved;
    };
    // 0.0549 is just above the 0.05 limit; at 0.05 itself only one step is taken.
    for (const Case& c : {Case{0.05, false}, Case{0.0549, true}, Case{0.2, true}}) {
        CSolarSystemObject body;
        // The second argument sets the mean anomaly to 100 degrees, as the last check confirms.
        body.SetOrbitAngles(0.0, 100.0);
        body.ComputeFromElements(0.0, 0.0, 1.0, c.eccentricity, 0.0);
        // With N = i = w = 0 the longitude is the true anomaly v; r = a (1 - e cos E).
        const double r = body.GetDistance();
        // Since a = 1, r = 1 − e cos E gives cos E directly. The sign of sin E comes from the true
        // anomaly, which lies in the same half-turn as E.
        const double cosE = (1.0 - r) / c.eccentricity;
        const double sinESign = std::sin(body.GetLongitude()) >= 0 ? 1.0 : -1.0;
        const double E = std::atan2(sinESign * std::sqrt(1.0 - cosE * cosE), cosE);
        // If E solves Kepler's equation, E − e sin E gives back the mean anomaly of 100 degrees.
        const double kepler = (E - c.eccentricity * std::sin(E)) * kRadiansToDegrees;
        if (c.solved)
            EXPECT_NEAR(kepler, 100.0, 1e-5) << c.eccentricity;
        else
            EXPECT_GT(std::fabs(kepler - 100.0), 1e-4) << "one step only at " << c.eccentricity;
        EXPECT_NEAR(body.GetMeanAnomaly(), 100.0 * kBodyDegreesToRadians, 1e-12) << "stored in radians";
    }
}

// A bound moon at the total solar eclipse of 1999 August 11, seen from near the point of the
// greatest eclipse (45.1 N, 24.3 E, about 11:03 UT): the topocentric moon covers the sun.
TEST(Moon, CoversTheSunAtTheTotalEclipseOf1999)
{
    PinnedSky pinned(PinnedSky::FromDate(1999, 8, 11, 11, 3, 0));
    CSunObject sun;
    GeomObject node("PLANET_Moon");
    CMoon& moon = sun.GetMoon();
    moon.SetSceneObject(&node);
    // The observer matters because the moon's parallax is near a degree, several times its
    // quarter-degree radius.
    moon.SetObserver(45.1, 24.3);
    sun.Update(nullptr);

    const D3DXVECTOR3 moonDirection = Row(node.GetLocalMatrix(), 3);
    const EarthFixedPosition apparentSun = SunApparentPosition(0.0);
    const D3DXVECTOR3 sunDirection = SkyDirection(apparentSun.declination, apparentSun.angle);
    // Angular radius is asin(1737.4 km / distance). After a bound update the distance is in AU, so
    // it is multiplied by kilometres per AU. At about 370000 km this gives roughly 0.27 degrees.
    const double moonRadius = std::asin(1737.4 / (moon.GetDistance() * kAstronomicalUnitKm)) * kRadiansToDegrees;
    EXPECT_GT(moonRadius, 0.25);
    EXPECT_LT(AngleBetween(moonDirection, sunDirection), moonRadius);
    // The light direction points away from the sun, so its negation must aim at the apparent sun.
    EXPECT_LT(AngleBetween(sunDirection, -moon.GetLightDirection()), 1e-3) << "lit from the apparent sun";
}

TEST(Moon, PlacedSizedAndTurnedToFaceTheObserver)
{
    PinnedSky pinned(2451543.5);
    CSunObject unbound;
    unbound.Update(nullptr);
    // The unbound moon keeps this frame's distance in earth radii, which the bound checks below
    // reuse.
    const double earthRadii = unbound.GetMoon().GetDistance();
    // The size factor is kDistanceConstant divided by the distance in earth radii. At the mean
    // distance of 60.2666 it is 4.2636e-5.
    EXPECT_NEAR(CMoon::kDistanceConstant / 60.2666, 4.2636e-5, 1e-9) << "the factor at the mean distance";

    CSunObject sun;
    GeomObject node("PLANET_Moon");
    sun.GetMoon().SetSceneObject(&node);
    ::TuningControl::TuningControl tuning;
    sun.LoadTuning(tuning);
    EXPECT_EQ(sun.GetMoon().GetSize(), 100000.0f) << "size value 1";
    sun.Update(nullptr);
    const CMoon& moon = sun.GetMoon();
    // The factor is taken before the distance is turned into AU.
    EXPECT_FLOAT_EQ(moon.GetSizeFactor(), static_cast<float>(CMoon::kDistanceConstant / earthRadii))
        << "the divisor is this frame's distance in earth radii";
    EXPECT_NEAR(moon.GetDistance(), earthRadii * 4.25875044705683e-05, 1e-4) << "then the distance in AU";

    const D3DXMATRIX& local = node.GetLocalMatrix();
    const float scale = moon.GetSize() * moon.GetSizeFactor();
    // 100000 × 4.26e-5 ≈ 4.26 near the mean distance. The 0.5 tolerance allows for this day's
    // distance.
    EXPECT_NEAR(scale, 4.26f, 0.5f);
    const D3DXVECTOR3 position = Row(local, 3);
    EXPECT_NEAR(D3DXVec3Length(&position), CPlanet::kSkyDistance, CPlanet::kSkyDistance * 1e-5f);
    // Dividing each row by the scale must leave an orthonormal basis, which shows the matrix is a
    // rotation with uniform scale.
    const D3DXVECTOR3 axes[3] = {Row(local, 0) / scale, Row(local, 1) / scale, Row(local, 2) / scale};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(D3DXVec3Length(&axes[i]), 1.0f, 1e-4f) << i;
        // (i + 1) % 3 pairs the axes 0–1, 1–2 and 2–0.
        EXPECT_NEAR(D3DXVec3Dot(&axes[i], &axes[(i + 1) % 3]), 0.0f, 1e-4f) << i;
    }
    EXPECT_LT(AngleBetween(axes[1], -position), 1e-3) << "the second row faces the observer";
}

// A planet whose equatorial position the test sets.
class FixedPlanet : public CPlanet
{
public:
    double rightAscension = 0.0;
    // Ignores its time inputs and returns fixed values, so only the test decides where the planet
    // goes.
    void ComputeEquatorial(double, double, double, double& alpha, double& delta, double& distance) override
    {
        alpha = rightAscension;
        delta = 0.3;
        distance = 2.0;
    }
    const char* GetName() const override { return "Fixed"; }
};

TEST(Planet, ARightAscensionJustBelowZeroIsPlacedAsAFullTurnMore)
{
    PinnedSky pinned(2451545.0);
    GeomObject below("below");
    GeomObject turned("turned");
    FixedPlanet planet;
    planet.rightAscension = -1e-4;
    planet.SetSceneObject(&below);
    planet.Update(nullptr, 0.0, 1.0, 0.4);
    // These two values are a full turn apart and must give the same direction. The second update
    // writes to a second node so both matrices can be compared.
    planet.rightAscension = kBodyFullTurn - 1e-4;
    planet.SetSceneObject(&turned);
    planet.Update(nullptr, 0.0, 1.0, 0.4);
    const D3DXVECTOR3 a = Row(below.GetLocalMatrix(), 3);
    const D3DXVECTOR3 b = Row(turned.GetLocalMatrix(), 3);
    EXPECT_LT(AngleBetween(a, b), 1e-4);
    EXPECT_EQ(planet.GetDistance(), 2.0);

    FixedPlanet unbound;
    unbound.Update(nullptr, 0.0, 1.0, 0.4);
    // Without a node the update returns before computing, leaving the distance at 0.
    EXPECT_EQ(unbound.GetDistance(), 0.0) << "an unbound body is skipped";
}

TEST(Moon, TuningStoresAmbientAndPowerOnlyWhileBound)
{
    ::TuningControl::TuningControl tuning;
    CMoon unbound;
    unbound.LoadTuning(tuning);
    SetTuning(tuning, "StarrySky.Planets.Moon.power", 3.0f);
    // The unbound moon ignores the change and keeps the default power of 1.
    EXPECT_EQ(unbound.GetLightPower(), 1.0f);

    ::TuningControl::TuningControl other;
    CMoon bound;
    GeomObject node("PLANET_Moon");
    bound.SetSceneObject(&node);
    bound.LoadTuning(other);
    SetTuning(other, "StarrySky.Planets.Moon.power", 3.0f);
    SetTuning(other, "StarrySky.Planets.Moon.size", 2.0f);
    EXPECT_EQ(bound.GetLightPower(), 3.0f);
    // A size value of 2 gives 200000, so the stored size is the value times 100000.
    EXPECT_EQ(bound.GetSize(), 200000.0f);
}

// Can leave out MoonLightParams, so a test can see how a missing variable is handled.
Technique MoonTechnique(bool withLightParams)
{
    Technique technique;
    technique.SetEffectName("Moon");
    if (withLightParams)
        technique.DeclareVariable("MoonLightParams", 0);
    technique.DeclareVariable("MoonAmbient", 0);
    return technique;
}

class MoonVariablesTest : public ::testing::Test
{
protected:
    // The node is bound before LoadTuning because tuning is stored only while the moon is bound.
    MoonVariablesTest() : m_Pinned(2451545.0), m_Node("PLANET_Moon")
    {
        m_Sun.GetMoon().SetSceneObject(&m_Node);
        m_Sun.LoadTuning(m_Tuning);
        SetTuning(m_Tuning, "StarrySky.Planets.Moon.Ambient.g", 0.25f);
        SetTuning(m_Tuning, "StarrySky.Planets.Moon.power", 4.0f);
    }
    D3DXVECTOR4 Value(Technique& technique, const char* name) { return *technique.GetVariable(name)->GetVector(); }

    // Declared first, so the clock is pinned before m_Sun is built and stays pinned until m_Sun is
    // destroyed.
    PinnedSky m_Pinned;
    GeomObject m_Node;
    CSunObject m_Sun;
    ::TuningControl::TuningControl m_Tuning;
};

TEST_F(MoonVariablesTest, LightAndAmbientAreWrittenEachUpdate)
{
    Technique technique = MoonTechnique(true);
    CMoon& moon = m_Sun.GetMoon();
    moon.SetTechniqueSource([&technique] { return &technique; });
    ASSERT_TRUE(moon.HasVariables());
    m_Sun.Update(nullptr);
    const D3DXVECTOR3& light = moon.GetLightDirection();
    EXPECT_NEAR(D3DXVec3Length(&light), 1.0f, 1e-5f);
    EXPECT_EQ(technique.GetVariable("MoonLightParams")->GetType(), EffectVariable::TVVector);
    // x, y and z hold the light direction and w holds the tuned power of 4.
    EXPECT_EQ(Value(technique, "MoonLightParams"), D3DXVECTOR4(light.x, light.y, light.z, 4.0f));
    // Only the green channel was tuned, to 0.25.
    EXPECT_EQ(Value(technique, "MoonAmbient"), D3DXVECTOR4(0.0f, 0.25f, 0.0f, 0.0f));
}

TEST_F(MoonVariablesTest, AReloadedMoonEffectIsTakenAgainAndWrittenOneFrameLater)
{
    Technique first = MoonTechnique(true);
    Technique second = MoonTechnique(true);
    Technique* current = &first;
    CMoon& moon = m_Sun.GetMoon();
    moon.SetTechniqueSource([&current] { return current; });
    m_Sun.Update(nullptr);

    current = &second;
    auto other = std::make_shared<Effect>();
    other->SetName("Water");
    // An effect with another name leaves the held variables alone.
    EffectManager::GetInstance(nullptr)->NotifyAll(other);
    EXPECT_TRUE(moon.HasVariables()) << "another effect's reload changes nothing";
    auto reloaded = std::make_shared<Effect>();
    reloaded->SetName("Moon");
    EffectManager::GetInstance(nullptr)->NotifyAll(reloaded);
    EXPECT_FALSE(moon.HasVariables());

    m_Sun.Update(nullptr);
    EXPECT_TRUE(moon.HasVariables()) << "taken again by the next update";
    // The first update after a reload takes the variables again but writes them only on the update
    // after it.
    EXPECT_EQ(second.GetVariable("MoonLightParams")->GetType(), EffectVariable::TVUndefined) << "not yet written";
    m_Sun.Update(nullptr);
    EXPECT_EQ(Value(second, "MoonLightParams").w, 4.0f) << "written one frame later";
}

TEST_F(MoonVariablesTest, AMissingVariableIsLoggedOnceAndTheMoonStillPlaced)
{
    Technique technique = MoonTechnique(false);
    CMoon& moon = m_Sun.GetMoon();
    const LogWatch watch;
    moon.SetTechniqueSource([&technique] { return &technique; });
    m_Sun.Update(nullptr);
    m_Sun.Update(nullptr);
    // Two updates log the failure only once.
    EXPECT_EQ(watch.Messages(), std::vector<std::string>({"Failed to find MoonLightParams variable in Moon material"}));
    EXPECT_FALSE(moon.HasVariables());
    // With one variable missing none are held, so MoonAmbient is not written either, even though
    // it is declared.
    EXPECT_EQ(technique.GetVariable("MoonAmbient")->GetType(), EffectVariable::TVUndefined);
    const D3DXVECTOR3 position = Row(m_Node.GetLocalMatrix(), 3);
    EXPECT_GT(D3DXVec3Length(&position), 1e8f);
}

} // namespace
