// Moves an object by small noisy offsets along the world axes. It owns no scene object.
#pragma once

#include "Engine/NoiseCoord.h"
#include "Engine/ObjectModifier.h"

class CNoiseTranslation final : public ObjectModifier, public CNoiseCoord
{
public:
    // clock: the parent of the noise timers; null for the global frame clock.
    explicit CNoiseTranslation(CTimer* clock = nullptr) : CNoiseCoord(clock) {}

    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseTranslation"; }
};
