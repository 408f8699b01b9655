// The fixture of the framework's device tests: the test kit's shared device at 128 × 128,
// bound to the device-state manager afresh for every test, the buffer pools deleted after it.
#pragma once

#include "SharedDeviceTest.h"

class BoundDeviceTest : public SharedDeviceTest
{
protected:
    BoundDeviceTest() : SharedDeviceTest(128, 128) {}
};
