#include "SceneTestDevice.h"

#include "Engine/DeviceStateManager.h"
#include "RealDevice.h"

#include <gtest/gtest.h>

RecordingDevice& BindSceneTestDevice()
{
    static RealDevice real;
    static RecordingDevice recording(real.Device());
    EXPECT_TRUE(real.IsValid()) << std::hex << real.Result();
    DeviceStateManager::Instance().SetDevice(&recording);
    recording.ClearRecords();
    return recording;
}
