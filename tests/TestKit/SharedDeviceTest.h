// SharedDeviceTest: the fixture for tests that draw on, record or reset the one real device a
// test program shares (creating a device costs about a second under Wine). The program's first
// fixture opens it at the size that fixture gives; every test then finds it wrapped in the
// kit's RecordingDevice and bound to the device-state manager, with no save level open.
//
// Use: derive a fixture of the folder that passes the size (and the binding), e.g.
//     class DeviceTest : public SharedDeviceTest
//     {
//     protected:
//         DeviceTest() : SharedDeviceTest(256, 256) {}
//     };
// and write TEST_F(DeviceTest, ...) with Device() (the recording device to hand to the code
// under test), Real() (the device behind it, for the test's own calls), Manager(), Pixels(...)
// and the other helpers below. Binding::EachTest (the default) binds the device afresh for
// every test and deletes both buffer pools afterwards, so tests do not see each other's
// buffers; Binding::Once binds it once per program and keeps the pools, for code that holds
// pooled ranges across tests (process-wide overlays). All sizes in a program must agree.
#pragma once

#include "Engine/DeviceStateManager.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The program's shared devices, opened by the first SharedDeviceTest (256 × 256 when asked for
// before any): never destroyed, the process ends with them.
RealDevice& SharedRealDevice();
RecordingDevice& SharedRecordingDevice();

// The waits DeviceStateManager::ResetDevice asked for since the last SetUp; none is slept.
std::vector<DWORD>& RequestedSleeps();

class SharedDeviceTest : public ::testing::Test
{
public:
    enum class Binding
    {
        EachTest,
        Once
    };

protected:
    SharedDeviceTest(UINT width, UINT height, Binding binding = Binding::EachTest);

    // The device bound (see Binding), level 0, records and scripts cleared, the real caps,
    // waits noted instead of slept, the back buffer as render target with the full viewport.
    void SetUp() override;
    // Closes any level a failed test left open, unbinds texture 0, stream 0 and the indices
    // and, with Binding::EachTest, deletes both buffer pools.
    void TearDown() override;

    RecordingDevice& Device() { return SharedRecordingDevice(); }
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
    DeviceStateManager& Manager() { return DeviceStateManager::Instance(); }
    unsigned Count(RecordingDevice::Call call) { return Device().Count(call); }

    // Level 0 of a render-target texture, or a 32-bit render-target surface, as ARGB words row
    // by row; empty when it cannot be read.
    std::vector<std::uint32_t> Pixels(IDirect3DTexture9* texture);
    std::vector<std::uint32_t> Pixels(IDirect3DSurface9* surface) { return SharedRealDevice().ReadPixels(surface); }
    // Level 0 of an R16F or R32F render-target texture as its red values row by row; empty when
    // it cannot be read.
    std::vector<float> RedFloats(IDirect3DTexture9* texture);
    // A managed A8R8G8B8 texture filled row by row from the words given; null on failure.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& pixels);
    // Resets the real device through the manager with the device's own parameters.
    bool ResetThroughManager();
    // Teaches the cache every render, texture-stage and sampler state the device really holds,
    // so that a later comparison of the device's states is not blurred by assumed ones.
    void TeachCacheTheDeviceStates();

private:
    Binding m_Binding;
};

// One channel of an ARGB word (0 blue, 1 green, 2 red, 3 alpha).
inline int Channel(std::uint32_t pixel, int index)
{
    return static_cast<int>((pixel >> (8 * index)) & 0xFF);
}
