// Rocks an object by small noisy rotations about its own axes, the noise taken at the object's
// world position so that neighbours rock differently. It owns no scene object.
#pragma once

#include "Engine/NoiseCoord.h"
#include "Engine/ObjectModifier.h"

class CNoiseRotation final : public ObjectModifier, public CNoiseCoord
{
public:
    // clock: the parent of the noise timers; null for the global frame clock.
    explicit CNoiseRotation(CTimer* clock = nullptr) : CNoiseCoord(clock) {}

    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseRotation"; }
};
