// The fixture of the main-loop, power and testing-mode tests: a LoopApp on the fake Direct3D
// with its device made (the recording device around the shared real one) on a hidden window,
// ready to run, and whose Present and TestCooperativeLevel calls join the application's record
// of calls.
#pragma once

#include "FrameworkTest.h"
#include "LoopApp.h"

#include <string>

class LoopTest : public FrameworkTest
{
protected:
    void StartApp(LoopApp& app)
    {
        m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        // A window that is never shown (as in wallpaper mode): without a window manager, Wine
        // waits 2 s whenever a shown window is hidden, as the release does.
        app.m_bWallpaperMode = true;
        PrepareForDevice(app);
        app.m_bWallpaperMode = false;
        app.m_bWindowed = true;
        ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
        app.m_bReady = true;
        app.calls.clear();
        app.frameClock.calls.clear();
        m_Device.ClearRecords();
        m_Device.SetListener([&app](const RecordingDevice::Record& record) {
            if (record.call == RecordingDevice::Call::Present)
                app.calls.push_back("Present");
            else if (record.call == RecordingDevice::Call::TestCooperativeLevel)
                app.calls.push_back("TestCooperativeLevel");
        });
    }

    void TearDown() override
    {
        m_Device.SetListener(nullptr);
        FrameworkTest::TearDown();
    }

    // Removes the WM_CLOSE and WM_QUIT messages a test left for the thread.
    static void DropCloseAndQuit()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE) ||
               PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
};
