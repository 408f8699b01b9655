// CPlanet: a sky body drawn by a scene object: its equatorial position, its placement on the
// sky sphere (scaled by its size) turned into the observer's horizon, its visibility and its size
// tuning value. It never owns the scene object and does nothing until one is bound.
#pragma once

#include "SolarSystemObject.h"

#include <d3dx9.h>

class GeomObject;
class Scene;

namespace TuningControl {
class TuningControl;
}

class CPlanet : public CSolarSystemObject
{
public:
    // The radius of the sky sphere the bodies are placed on.
    static constexpr float kSkyDistance = 3e8f;

    // Links "StarrySky.Planets.<name>.size": size = value x 100000.
    virtual void LoadTuning(TuningControl::TuningControl& tuning);
    // Takes the scene's geometry object "PLANET_<name>" (none when missing), then the tuning.
    virtual void Bind(Scene& scene, TuningControl::TuningControl& tuning);
    // Called after placement with the position times the distance; the context is not read.
    virtual void OnPlaced(void* context, const D3DXVECTOR3& position);
    // Places the scene object for this frame, turned by the observer rotation; nothing without one.
    virtual void Update(void* context, double sunLongitude, double sunDistance, double obliquity);
    // Heliocentric body: right ascension and declination (radians) and distance as seen from the
    // earth, from the sun's longitude (radians) and distance and the obliquity (radians).
    virtual void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& rightAscension,
                                   double& declination, double& distance);
    virtual const char* GetName() const = 0;

    // The rotation from the earth-fixed sky frame into the observer's horizon frame (+Z up, -X
    // north), the one the stars get; identity until the sky sets it.
    void SetObserverRotation(const D3DXMATRIX& rotation) { m_ObserverRotation = rotation; }
    const D3DXMATRIX& GetObserverRotation() const { return m_ObserverRotation; }
    // The node the body places (not owned); null detaches it.
    void SetSceneObject(GeomObject* object) { m_pSceneObject = object; }
    GeomObject* GetSceneObject() const { return m_pSceneObject; }
    // Shows or hides the scene object with every geometry object below it.
    void SetVisible(bool visible);
    float GetSize() const { return m_fSize; }
    float GetSizeFactor() const { return m_fSizeFactor; }

protected:
    GeomObject* m_pSceneObject = nullptr;
    float m_fSize = 1.0f;
    float m_fSizeFactor = 1.0f;
    D3DXMATRIX m_ObserverRotation = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
};
