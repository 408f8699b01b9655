// One object watched by the shadow volumes: its colours as loaded, the colours it shows now, and
// how far its direct and ambient light have faded. It writes the faded colours into the
// materials of its object's meshes; it owns neither the object nor the position object.
#pragma once

#include <d3d9.h>

#include <string>

class GeomObject;
class Object;

class ShadowedObjectInfo
{
public:
    // Base and current colours from the material of the object's first mesh; fade time 1 s and
    // the three factors 1.
    ShadowedObjectInfo(GeomObject* object, Object* positionObject);

    GeomObject* GetObject() const { return m_pObject; }
    Object* GetPositionObject() const { return m_pPositionObject; }
    const std::string& GetName() const;
    void SetFadeTime(float seconds) { m_fFadeTime = seconds; }
    float GetFadeTime() const { return m_fFadeTime; }
    // The object's own cap on the ambient target inside a volume.
    void SetMinFactor(float factor) { m_fMinFactor = factor; }
    float GetMinFactor() const { return m_fMinFactor; }
    float GetDirectFactor() const { return m_fDirectFactor; }
    float GetAmbientFactor() const { return m_fAmbientFactor; }
    const D3DMATERIAL9& GetBaseColours() const { return m_Base; }
    const D3DMATERIAL9& GetCurrentColours() const { return m_Current; }

private:
    friend void UpdateShadowVolumeFade(ShadowedObjectInfo& record, float frameSeconds, float minFactor, bool inside);

    // The current colours into the material of every mesh of the object.
    void WriteColours();

    D3DMATERIAL9 m_Base = {};
    D3DMATERIAL9 m_Current = {};
    GeomObject* m_pObject;
    Object* m_pPositionObject;
    float m_fFadeTime = 1.0f;
    float m_fAmbientFactor = 1.0f;
    float m_fDirectFactor = 1.0f;
    float m_fMinFactor = 1.0f;
};

// One frame of the record's fade: inside a volume the ambient factor moves towards the smaller of
// the record's and the given minimum factor and the direct factor towards 0, outside both rise
// to 1, at rates set by the record's fade time (0: at once). The materials are written only
// when a factor was still on its way.
void UpdateShadowVolumeFade(ShadowedObjectInfo& record, float frameSeconds, float minFactor, bool inside);
