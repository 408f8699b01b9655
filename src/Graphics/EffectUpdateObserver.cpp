/*
 * Each observer registers itself with the effect manager when constructed and unregisters when
 * destroyed. The removal is skipped when the manager no longer exists.
 */
#include "Engine/EffectUpdateObserver.h"

#include "Engine/EffectManager.h"
#include "Engine/MainStorage.h"

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::GetInstance(Storage::GetMainStorage())->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    if (EffectManager* manager = EffectManager::GetExistingInstance())
        manager->RemoveObserver(this);
}
