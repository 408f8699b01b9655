#include "Engine/DeviceObject.h"

#include "Engine/DeviceStateManager.h"

CDeviceObject::CDeviceObject()
{
    DeviceStateManager::Instance().RegisterDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    // Objects still alive at process exit may outlive the manager.
    if (DeviceStateManager::IsAlive())
        DeviceStateManager::Instance().UnregisterDeviceObject(this);
}
