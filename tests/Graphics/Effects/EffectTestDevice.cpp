/*
 * Provides one 64 x 64 real device and one recording device wrapped around it, both created on
 * first use.
 */
#include "EffectTestDevice.h"

RealDevice& SharedRealDevice()
{
    // The pointer is never deleted, so the device lives until the process ends and has no
    // destruction order at exit.
    static RealDevice* device = new RealDevice(64, 64);
    return *device;
}

RecordingDevice& SharedRecordingDevice()
{
    // Calling SharedRealDevice() first makes the recording device wrap that same real device.
    static RecordingDevice* device = new RecordingDevice(SharedRealDevice().Device());
    return *device;
}
