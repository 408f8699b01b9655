// The device the render-target and screen-helper tests share: one real 256 × 256 device for
// the whole program (creating one costs about a second under Wine), wrapped in the test kit's
// recording device and bound to the device-state manager afresh for every test. Also what
// the log received since a point, and pixel helpers.
#pragma once

#include "Engine/DeviceStateManager.h"
#include "LogWatch.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr UINT kScreenSize = 256;

RealDevice& SharedRealDevice();
RecordingDevice& SharedRecordingDevice();

class DeviceTest : public ::testing::Test
{
protected:
    // Level 0, the recording device bound, records and scripts cleared, the real caps, the
    // back buffer as render target with the full viewport.
    void SetUp() override;
    // Empties the depth-buffer cache, deletes the buffer pools, closes open levels.
    void TearDown() override;

    RecordingDevice& Device() { return SharedRecordingDevice(); }
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
    DeviceStateManager& Manager() { return DeviceStateManager::Instance(); }
    unsigned Count(RecordingDevice::Call call) { return Device().Count(call); }

    // Level 0 of a render-target texture (or any render-target surface) as ARGB words.
    std::vector<std::uint32_t> Pixels(IDirect3DTexture9* texture);
    std::vector<std::uint32_t> Pixels(IDirect3DSurface9* surface) { return SharedRealDevice().ReadPixels(surface); }
    // A managed A8R8G8B8 texture filled row by row from the words given.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& pixels);
    // Resets the real device through the manager with the device's own parameters.
    bool ResetThroughManager();
};

// One channel of an ARGB word (0 blue, 1 green, 2 red, 3 alpha).
inline int Channel(std::uint32_t pixel, int index)
{
    return static_cast<int>((pixel >> (8 * index)) & 0xFF);
}
