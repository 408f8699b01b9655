#include "LoopTest.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TestingMode = LoopTest;

// Runs the test with the folder as the working folder.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& folder)
    {
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        SetCurrentDirectoryA(folder.c_str());
    }
    ~WorkingFolder() { SetCurrentDirectoryA(m_Previous); }

private:
    char m_Previous[MAX_PATH] = {};
};

// The calls of one testing-mode frame.
void ExpectFrames(const std::vector<std::string>& calls, size_t* at, int frames)
{
    for (int frame = 0; frame < frames; ++frame, *at += 3)
        ASSERT_EQ(std::vector<std::string>(calls.begin() + *at, calls.begin() + *at + 3),
                  (std::vector<std::string>{"TestCooperativeLevel", "Render", "Present"}))
            << "frame " << frame;
}

// The shared real device's back-buffer pixel at (x, y), without alpha.
uint32_t BackBufferPixel(UINT x, UINT y)
{
    return SharedRealDevice().BackBufferPixel(x, y) & 0xFFFFFF;
}

void ExpectColourNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& what)
{
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), tolerance) << what << ": 0x" << std::hex << actual << " against 0x" << expected;
    }
}

// Fades in from black over its first 100 frames.
class FadingLoopApp : public LoopApp
{
public:
    HRESULT UpdateFrame() override
    {
        m_fFadeLevel = std::min(1.0f, static_cast<float>(m_dwFrameCount + 1) / 100.0f);
        return S_OK;
    }
};

TEST_F(TestingMode, RendersTheLeadAndIntervalFramesAndShootsAfterTwoMorePresents)
{
    TempFolder folder("osv_testing_mode_");
    WorkingFolder working(folder.Path());
    FadingLoopApp app;
    StartApp(app);
    app.m_fFadeLevel = 0.0f;
    app.m_nTestShots = 2;
    app.m_nTestLeadSeconds = 3;
    app.m_nTestIntervalSeconds = 1;
    // What each present shows.
    std::vector<uint32_t> presented;
    m_Device.SetListener([&](const RecordingDevice::Record& record) {
        if (record.call == RecordingDevice::Call::Present) {
            app.calls.push_back("Present");
            presented.push_back(BackBufferPixel(64, 64));
        } else if (record.call == RecordingDevice::Call::TestCooperativeLevel) {
            app.calls.push_back("TestCooperativeLevel");
        }
    });

    EXPECT_EQ(app.RunTestingMode(), 0);

    // 3 s and 1 s at 25 frames a second; each shot follows two presents without rendering.
    const std::vector<std::string>& calls = app.calls;
    ASSERT_EQ(calls.size(), 100u * 3 + 4 + 3);
    size_t at = 0;
    ExpectFrames(calls, &at, 75);
    EXPECT_EQ(calls[at++], "Present");
    EXPECT_EQ(calls[at++], "Present");
    ExpectFrames(calls, &at, 25);
    EXPECT_EQ(calls[at++], "Present");
    EXPECT_EQ(calls[at++], "Present");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + at, calls.end()),
              (std::vector<std::string>{"ReleaseDeviceObjects", "DestroyDeviceObjects", "FinalCleanup"}));
    EXPECT_EQ(app.frameClock.calls.front(), "SetSpeed 0.040000");
    for (const char* name : {"Undefined01.jpg", "Undefined02.jpg"})
        EXPECT_NE(GetFileAttributesA((folder.Path() + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;

    // The frames shot: the 75th three quarters faded in from black, the 100th complete.
    ASSERT_EQ(presented.size(), 104u);
    ExpectColourNear(presented[0], 0x000101, 2, "frame 1");
    ExpectColourNear(presented[74], 0x184878, 2, "frame 75");
    ExpectColourNear(presented[101], 0x2060A0, 2, "frame 100");
}

TEST_F(TestingMode, AFailedScreenshotEndsTheRunWithAFailureCodeAndAQuitEndsItAtOnce)
{
    TempFolder folder("osv_testing_mode_");
    WorkingFolder working(folder.Path());
    {
        LoopApp app;
        StartApp(app);
        app.m_nTestShots = 2;
        app.m_nTestLeadSeconds = 1;
        app.m_nTestIntervalSeconds = 1;
        // The copy of the frame before the shot, the throw-away front-buffer read before the
        // shot's presents and the shot all fail; only the shot ends the run.
        m_Device.ScriptResult(RecordingDevice::Call::CreateOffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY, 3);
        const size_t mark = LogMark();

        EXPECT_EQ(app.RunTestingMode(), kTestingModeFailureExitCode);

        const std::string log = LogSince(mark);
        EXPECT_NE(log.find("Testing mode: copying the frame FAILED: D3DERR_OUTOFVIDEOMEMORY\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Testing mode: screenshot FAILED: Function \"Screenshot\": "
                           "IDirect3DDevice8::CreateOffscreenPlainSurface failed.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(app.calls.size(), 25u * 3 + 2 + 3);
        EXPECT_EQ(app.calls.back(), "FinalCleanup");
        EXPECT_EQ(app.m_pd3dDevice, nullptr);
    }
    {
        LoopApp app;
        StartApp(app);
        app.m_nTestShots = 1;
        app.m_nTestLeadSeconds = 1;
        PostQuitMessage(0);
        EXPECT_EQ(app.RunTestingMode(), 1);
        EXPECT_TRUE(app.calls.empty());
        app.ReleaseDisplayDevice();
    }
}

TEST_F(TestingMode, AScreensaverRunTellsTheSystemAtItsEndThatNoScreensaverRunsAnyMore)
{
    // A wallpaper never said a screensaver runs; a screensaver run says it at its start, and
    // testing mode ends without the window's close.
    for (const bool wallpaper : {false, true}) {
        SCOPED_TRACE(wallpaper);
        m_Platform.screensaverRunningSet.clear();
        LoopApp app;
        StartApp(app);
        app.m_bWallpaperMode = wallpaper;
        app.m_bTestingMode = true;
        app.m_nTestShots = 1;
        app.m_nTestLeadSeconds = 1;
        app.SetupPowerManagement(0.0f);
        PostQuitMessage(0);
        EXPECT_EQ(app.Run(), 1);
        EXPECT_EQ(m_Platform.screensaverRunningSet, wallpaper ? std::vector<bool>{} : (std::vector<bool>{true, false}));
        app.m_bWallpaperMode = false;
        app.ReleaseDisplayDevice();
    }
}

} // namespace
