/*
 * Keeps one real device, and one recording device wrapping it, as function-local statics made on
 * first use and shared by every scene test.
 */
#include "SceneTestDevice.h"

#include "Engine/DeviceStateManager.h"

#include <gtest/gtest.h>

RealDevice& SceneTestRealDevice()
{
    static RealDevice real;
    return real;
}

RecordingDevice& BindSceneTestDevice()
{
    RealDevice& real = SceneTestRealDevice();
    static RecordingDevice recording(real.Device());
    EXPECT_TRUE(real.IsValid()) << std::hex << real.Result();
    DeviceStateManager::Instance().SetDevice(&recording);
    recording.ClearRecords();
    return recording;
}
