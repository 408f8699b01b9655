// The effect tests' shared device: one real 64 x 64 device for the whole program (creating one
// costs about a second under Wine) and the kit's recording device around it. Each fixture binds
// and clears them itself.
#pragma once

#include "RealDevice.h"
#include "RecordingDevice.h"

RealDevice& SharedRealDevice();
RecordingDevice& SharedRecordingDevice();
