// CMoon: the moon of the night sky, placed topocentrically for the observer, sized by its
// distance, turned to face the observer and lit from the apparent sun through the "Moon"
// effect's variables. It holds the variables, never the effect; the scene object is not owned.
#pragma once

#include "Planet.h"

#include "Engine/EffectUpdateObserver.h"
#include "Engine/Technique.h"

#include <memory>

class EffectVariable;

class CMoon : public CPlanet, public EffectUpdateObserver
{
public:
    // The mean lunar distance in astronomical units.
    static constexpr float kDistanceConstant = 0.0025695485f;

    CMoon() = default;

    // The size value, then "StarrySky.Planets.Moon." Ambient.r/g/b and power.
    void LoadTuning(TuningControl::TuningControl& tuning) override;
    // Takes "PLANET_Moon" (it needs a mesh: without one the moon stays unbound, with a log
    // line), drawn without frustum culling or fog by the "Moon" effect whose light variables
    // it keeps; then the tuning.
    void Bind(Scene& scene, TuningControl::TuningControl& tuning) override;
    // Orients the placed moon.
    void OnPlaced(void* context, const D3DXVECTOR3& position) override;
    // Turns the scene object to face the observer at the origin, its pole towards the ecliptic's.
    void Orient(const D3DXVECTOR3& position);
    void Update(void* context, double sunLongitude, double sunDistance, double obliquity) override;
    // Geocentric elements to topocentric right ascension and declination (radians); the distance
    // in astronomical units.
    void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& rightAscension,
                           double& declination, double& distance) override;
    const char* GetName() const override { return "Moon"; }
    // A reloaded "Moon" effect drops both variables; they are taken again afterwards.
    void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) override;

    // The moon's twelve largest perturbations in longitude, five in latitude and two in
    // distance, from the sun's mean anomaly and argument of perihelion (radians).
    void ApplyPerturbations(double sunMeanAnomaly, double sunPerihelion);
    // The technique the moon is drawn with (its material's current one). "MoonLightParams" and
    // "MoonAmbient" are taken from it at once, each one it lacks logged; while either is missing
    // later updates take them again, silently, to be written from the update after.
    void SetTechniqueSource(const Technique::TechniqueSource& source);
    bool HasVariables() const { return m_pLightParams && m_pAmbient; }

    void SetNode(double node) { m_fNode = node; }
    double GetNode() const { return m_fNode; }
    void SetObserver(double latitude, double longitude);
    // The direction the sunlight travels in the observer's frame, from the last update.
    const D3DXVECTOR3& GetLightDirection() const { return m_LightDirection; }
    float GetLightPower() const { return m_fLightPower; }

private:
    void TakeVariables(bool log);
    // Culls the faces turned away from the observer, whichever winding the placement left.
    void KeepFacesTowardsObserver();

    double m_fNode = 0.0;
    double m_fObserverLatitude = 0.0;
    double m_fObserverLongitude = 0.0;
    float m_fLightPower = 1.0f;
    float m_fAmbient[3] = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_LightDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    std::shared_ptr<EffectVariable> m_pLightParams;
    std::shared_ptr<EffectVariable> m_pAmbient;
    Technique::TechniqueSource m_TechniqueSource;
};
