// CSunObject: the sun of the sky and owner of its bodies. Once a frame it solves the sun's and
// the moon's mean elements for the astronomy clock and hands every body the sun's longitude,
// distance and the obliquity. Its base fields hold the sun's state; it draws nothing itself.
#pragma once

#include "Moon.h"
#include "SolarSystemObject.h"

#include <vector>

class CSunObject : public CSolarSystemObject
{
public:
    CSunObject();

    // The per-frame step; the context is not read and the bodies get none.
    void Update(void* context);
    CMoon& GetMoon() { return m_Moon; }
    // Shows or hides every planet's scene object (the moon is not among them).
    void SetPlanetsVisible(bool visible);
    // The rotation from the earth-fixed sky frame into the observer's horizon, for every body.
    void SetObserverRotation(const D3DXMATRIX& rotation);
    // Every body's size and lighting values.
    void LoadTuning(TuningControl::TuningControl& tuning);
    // The moon followed by the planets.
    const std::vector<CPlanet*>& GetBodies() const { return m_Bodies; }
    // The obliquity of the last update, radians.
    double GetObliquity() const { return m_fObliquity; }

private:
    CMoon m_Moon;
    std::vector<CPlanet*> m_Planets;
    std::vector<CPlanet*> m_Bodies;
    double m_fObliquity = 0.0;
};
