// Base of every object that owns Direct3D resources a device reset invalidates (default-pool
// buffers and textures, render targets). It registers with the device-state manager for its
// whole life; its one hook releases those resources, and the object re-creates them itself.
#pragma once

class CDeviceObject
{
public:
    // Registers the object (creating the device-state manager when needed).
    CDeviceObject();
    // Unregisters it; nothing is done once the manager itself is gone at process exit.
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Called by DeviceStateManager::ResetDevice before the reset: release every resource the
    // reset would invalidate; re-create them at their next use.
    virtual void ReleaseDeviceResources() = 0;
};
