// One real device for the whole test program (creating one costs about a second under Wine),
// wrapped in a RecordingDevice. BoundDeviceTest binds it to the device-state manager afresh
// for every test and deletes the buffer pools afterwards, so tests do not see each other.
#pragma once

#include "Engine/DeviceStateManager.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <vector>

RealDevice& SharedRealDevice();
RecordingDevice& SharedRecordingDevice();

// The waits DeviceStateManager::ResetDevice asked for since the last SetUp; none is slept.
std::vector<DWORD>& RequestedSleeps();

class BoundDeviceTest : public ::testing::Test
{
protected:
    // Level 0, the recording device bound (assumed state), records and scripts cleared, the
    // real caps, no waiting.
    void SetUp() override;
    // Deletes both buffer pools and closes any level a failed test left open.
    void TearDown() override;

    RecordingDevice& Device() { return SharedRecordingDevice(); }
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
    DeviceStateManager& Manager() { return DeviceStateManager::Instance(); }
    unsigned Count(RecordingDevice::Call call) { return Device().Count(call); }
};
