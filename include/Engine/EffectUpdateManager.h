// EffectUpdateManager: the list of effect-update observers, in registration order, and the one
// call that tells them all of a reloaded effect. It owns none of the observers.
#pragma once

#include <list>
#include <memory>

class Effect;
class EffectUpdateObserver;

class EffectUpdateManager
{
public:
    EffectUpdateManager() = default;
    virtual ~EffectUpdateManager() = default;
    EffectUpdateManager(const EffectUpdateManager&) = delete;
    EffectUpdateManager& operator=(const EffectUpdateManager&) = delete;

    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry of the observer.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyAll(const std::shared_ptr<Effect>& effect);

    size_t GetObserverCount() const { return m_Observers.size(); }

private:
    std::list<EffectUpdateObserver*> m_Observers;
};
