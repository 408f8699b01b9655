/*
 * Keeps observer pointers without owning them. NotifyAll passes the updated effect to each
 * registered observer in the order they were added, and RemoveObserver drops pointers equal to the
 * one given.
 */
#include "Engine/EffectUpdateManager.h"

#include "Engine/EffectUpdateObserver.h"

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.remove(observer);
}

void EffectUpdateManager::NotifyAll(const std::shared_ptr<Effect>& effect)
{
    for (EffectUpdateObserver* observer : m_Observers)
        observer->OnEffectsUpdated(effect);
}
