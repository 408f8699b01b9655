// The device of the scene tests: one real device for the whole program (creating one costs
// about a second under Wine), wrapped in the kit's recording device.
#pragma once

#include "RealDevice.h"
#include "RecordingDevice.h"

// Binds the recording device to the device-state manager afresh (assumed state, every light
// off) and clears its records.
RecordingDevice& BindSceneTestDevice();
// The real device under the recording one, for render targets and pixel readback.
RealDevice& SceneTestRealDevice();
