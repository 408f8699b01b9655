// EffectUpdateObserver: the base of everything told when an effect file was reloaded (materials,
// the scene, scene features). It registers itself with the effect manager for its lifetime; it
// never keeps the manager alive and never creates one after the manager was destroyed.
#pragma once

#include <memory>

class Effect;

class EffectUpdateObserver
{
public:
    // Registers with the effect manager, created over the main storage when there is none yet.
    EffectUpdateObserver();
    // Unregisters from a manager that still exists.
    virtual ~EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&) = delete;
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) = delete;

    virtual void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) = 0;
};
