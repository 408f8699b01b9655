// The fixture of the render-target and screen-helper tests: the test kit's shared device at
// 256 × 256, bound afresh for every test; afterwards the depth-buffer cache of the render
// targets is emptied as well. The whole program runs on the testing-mode clock.
#pragma once

#include "LogWatch.h"
#include "SharedDeviceTest.h"

constexpr UINT kScreenSize = 256;

class DeviceTest : public SharedDeviceTest
{
protected:
    DeviceTest() : SharedDeviceTest(kScreenSize, kScreenSize) {}
    void TearDown() override;
};
