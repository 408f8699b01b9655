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
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetDevice(&recording);
    // A scene drawn by an earlier test leaves its lights switched on.
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        if (states.CachedLight(slot).enable)
            states.LightEnable(slot, FALSE);
    states.SetLightManager(nullptr);
    recording.ClearRecords();
    return recording;
}
