// The fixture of the framework tests: recording application services, no recorded message
// boxes, the system's own calls (a test scripts what it needs) but a scripted power platform,
// clock and sleep, the program's instance handle as the framework's, and a fake Direct3D
// whose devices are a recording device around one real device shared by the whole program
// (creating one costs about a second under Wine).
#pragma once

#include "ClearScreenApp.h"
#include "FakeDirect3D.h"
#include "RealDevice.h"
#include "RecordingDevice.h"
#include "RecordingServices.h"
#include "ScriptedPlatform.h"
#include "ScriptedSystem.h"

#include <gtest/gtest.h>

RealDevice& SharedRealDevice();

class FrameworkTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the fake in place of Direct3D in the application (one reference, as Direct3DCreate9
    // gives) and lists its devices.
    HRESULT ListFakeDevices(ClearScreenApp& app);
    // One attached display per fake adapter, side by side from (0, 0), each 1024 × 768 at
    // 60 Hz, the first one primary; monitor handles 0x1001, 0x1002, ...
    void ScriptDisplaysForAdapters();
    // ListFakeDevices, the scripted displays, the monitor list and the current monitor's window:
    // the application as start-up leaves it right before InitBeforeDevice.
    void PrepareForDevice(ClearScreenApp& app);

    FakeDirect3D m_Fake;
    RecordingDevice m_Device{SharedRealDevice().Device()};
    // In place of the system's power calls, clocks and sleeps for the whole test.
    ScriptedPlatform m_Platform;
    // The screensaver application's services: analytics switched off unless a test says so.
    RecordingServices m_Services;
};
