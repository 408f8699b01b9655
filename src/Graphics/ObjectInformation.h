// The interface through which a scene object can be picked on screen and described by the
// object-information overlay. An object registers with the overlay for its whole life (from
// construction to destruction); the overlay never owns it.
#pragma once

#include <string>

class CObjectInformation
{
public:
    CObjectInformation();
    // A copy is a new object of its own and registers as one.
    CObjectInformation(const CObjectInformation& other);
    CObjectInformation& operator=(const CObjectInformation&) = default;
    virtual ~CObjectInformation();

    virtual const std::string& GetInfoName() const = 0;
    // Of all its meshes together.
    virtual unsigned GetVertexCount() const = 0;
    virtual unsigned GetFaceCount() const = 0;
    // Its world position, three floats.
    virtual const float* GetInfoPosition() const = 0;
    // True when the object lies under the screen point, with its distance from the viewer.
    virtual bool HitTest(int x, int y, float* distance) = 0;
    virtual bool IsInfoVisible() const = 0;

    // Picking skips objects that are not pickable.
    bool IsPickable() const { return m_bPickable; }
    void SetPickable(bool pickable) { m_bPickable = pickable; }

private:
    bool m_bPickable = true;
};
