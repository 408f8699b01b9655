// The wallpaper output without composition on the real Wine device: the set-up, the frame's
// read-back through the overlay shader (checked by the pixels the renderer receives), the
// keying of the desktop, the failures, and whole runs of the minimal application with "/w",
// one of them ended by a crash.
#include "ProgramRun.h"
#include "WallpaperTest.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "ManagedTexture.h"
#include "RenderToDesktop.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class WallpaperOutput : public WallpaperTest
{
protected:
    // The application's device made in wallpaper mode, which sets up the output.
    void StartDevice(ClearScreenApp& app)
    {
        if (m_Fake.GetAdapterCount() == 0)
            m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        app.m_bWallpaperMode = true;
        PrepareForDevice(app);
        app.m_bWindowed = true;
        ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
        app.m_bReady = true;
    }

    static void Frame(ClearScreenApp& app)
    {
        ASSERT_EQ(app.StepFrame(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
    }

    // The one colour of the renderer's last frame; 0xFFFFFFFF when the frame is not uniform.
    DWORD LastFrameColour() const
    {
        const RecordingDesktopRenderer* renderer = m_pRenderers->last;
        if (!renderer || renderer->frames.empty())
            return 0xFFFFFFFF;
        const std::vector<DWORD>& frame = renderer->frames.back();
        for (DWORD pixel : frame)
            if ((pixel & 0xFFFFFF) != (frame[0] & 0xFFFFFF))
                return 0xFFFFFFFF;
        return frame[0] & 0xFFFFFF;
    }

    void ScriptOneMonitor()
    {
        m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        ScriptDisplaysForAdapters();
        UseFakeDirect3D(&m_Fake);
    }
};

// Studio-range BT.601 of an RGB colour as the shader places it: Y in red, V in green, U in blue.
DWORD ExpectedYuv(D3DCOLOR colour)
{
    const double r = ((colour >> 16) & 0xFF) / 255.0;
    const double g = ((colour >> 8) & 0xFF) / 255.0;
    const double b = (colour & 0xFF) / 255.0;
    const auto byte = [](double value) { return static_cast<DWORD>(std::lround(value * 255.0)); };
    return byte(0.257 * r + 0.504 * g + 0.098 * b + 0.062) << 16 | byte(0.439 * r - 0.368 * g - 0.071 * b + 0.5) << 8 |
           byte(-0.148 * r - 0.291 * g + 0.439 * b + 0.5);
}

// Each byte within one step of the other's.
::testing::AssertionResult Near(DWORD expected, DWORD actual)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference =
            static_cast<int>((expected >> shift) & 0xFF) - static_cast<int>((actual >> shift) & 0xFF);
        if (difference < -1 || difference > 1) {
            char text[64];
            std::snprintf(text, sizeof(text), "expected 0x%06lX, got 0x%06lX", static_cast<unsigned long>(expected),
                          static_cast<unsigned long>(actual));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(WallpaperOutput, TheOverlayShaderTurnsEveryFrameIntoYuvForTheRenderer)
{
    ClearScreenApp app;
    StartDevice(app);
    ASSERT_TRUE(app.m_bWallpaperOutput);
    ASSERT_NE(app.m_pOverlayPixelShader, nullptr) << "the program's own copy of Overlay.psh";
    const RecordingDesktopRenderer* renderer = m_pRenderers->last;
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->IsShaderMode());
    EXPECT_EQ(renderer->width, static_cast<int>(app.m_d3dsdBackBuffer.Width));
    EXPECT_EQ(renderer->height, static_cast<int>(app.m_d3dsdBackBuffer.Height));

    for (const D3DCOLOR colour : {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF2060A0u}) {
        SCOPED_TRACE(testing::Message() << "colour 0x" << std::hex << colour);
        app.clearColour = colour;
        Frame(app);
        EXPECT_TRUE(Near(ExpectedYuv(colour), LastFrameColour()));
    }
    EXPECT_EQ(renderer->frames.size(), 6u);
    EXPECT_EQ(renderer->framesInShaderMode, std::vector<bool>(6, true));
}

TEST_F(WallpaperOutput, CompositionOnAtTheSetUpIsSwitchedOffBeforeTheDesktopIsSaved)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    system.composition = true;
    ClearScreenApp app;
    StartDevice(app);
    EXPECT_TRUE(app.m_bWallpaperOutput);
    EXPECT_EQ(system.compositionSwitches, std::vector<bool>{false});
    // The application's switch asks the system only for a change.
    EXPECT_FALSE(CD3DApplication::SetCompositionEnabled(false));
    EXPECT_TRUE(CD3DApplication::SetCompositionEnabled(true));
    EXPECT_EQ(system.compositionSwitches, (std::vector<bool>{false, true}));
}

TEST_F(WallpaperOutput, WithoutTheShaderTheRendererGetsTheSceneAsItIs)
{
    ClearScreenApp app;
    StartDevice(app);
    app.m_pOverlayPixelShader->Release();
    app.m_pOverlayPixelShader = nullptr;
    m_pRenderers->last->SetShaderMode(false);
    app.clearColour = 0xFF2060A0;
    Frame(app);
    EXPECT_EQ(LastFrameColour(), 0x2060A0u);
}

TEST_F(WallpaperOutput, AShaderFileInTheWorkingFolderComesBeforeTheProgramsCopy)
{
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string shaderFolder = std::string(folder) + "wallpaper_shader_test";
    CreateDirectoryA(shaderFolder.c_str(), nullptr);
    const std::string shaderFile = shaderFolder + "\\Overlay.psh";

    struct Case
    {
        const char* rule;
        const char* text;
        DWORD expected;
    };
    const Case cases[] = {
        {"a file that assembles is used", "ps_1_1\ndef c0, 0.25, 0.5, 0.75, 1.0\nmov r0, c0\n", 0x4080BF},
        {"a file that does not assemble gives way to the program's copy", "ps_1_1\nnot a shader\n",
         ExpectedYuv(0x2060A0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::FILE* file = std::fopen(shaderFile.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(c.text, file);
        std::fclose(file);
        ASSERT_TRUE(SetCurrentDirectoryA(shaderFolder.c_str()));
        ClearScreenApp app;
        StartDevice(app);
        SetCurrentDirectoryA(previous);
        ASSERT_NE(app.m_pOverlayPixelShader, nullptr);
        app.clearColour = 0xFF2060A0;
        Frame(app);
        EXPECT_TRUE(Near(c.expected, LastFrameColour()));
    }
    DeleteFileA(shaderFile.c_str());
    RemoveDirectoryA(shaderFolder.c_str());
}

TEST_F(WallpaperOutput, TheDesktopIsKeyedAtTheSecondFrameOfTheProcessAndOnlyOnce)
{
    ClearScreenApp app;
    StartDevice(app);
    ClearScreenApp::s_bFirstWallpaperFrame = true;
    const RecordingDesktopRenderer* renderer = m_pRenderers->last;

    Frame(app);
    EXPECT_EQ(renderer->frames.size(), 1u) << "the first frame reaches the overlay";
    EXPECT_TRUE(renderer->colorKeys.empty());
    EXPECT_FALSE(app.m_bColorKeyApplied);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kUserColour);

    Frame(app);
    EXPECT_EQ(renderer->colorKeys, std::vector<DWORD>{RenderToDesktop::kKeyColor});
    EXPECT_TRUE(app.m_bColorKeyApplied);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::kKeyColor);

    Frame(app);
    EXPECT_EQ(renderer->frames.size(), 3u);
    EXPECT_EQ(renderer->colorKeys.size(), 1u);
    app.m_pRenderToDesktop->RestoreDesktop();
}

TEST_F(WallpaperOutput, AfterADeviceResetTheFramesGoThroughRecreatedTargets)
{
    ClearScreenApp app;
    StartDevice(app);
    app.clearColour = 0xFF000000;
    Frame(app);
    D3DPRESENT_PARAMETERS parameters = SharedRealDevice().PresentParameters();
    ASSERT_TRUE(DeviceStateManager::Instance().ResetDevice(&parameters));
    EXPECT_EQ(app.m_pWallpaperRenderTexture->CurrentTexture(), nullptr);
    EXPECT_EQ(app.m_pOverlayRenderTexture->CurrentTexture(), nullptr);

    app.clearColour = 0xFF2060A0;
    Frame(app);
    EXPECT_TRUE(Near(ExpectedYuv(0x2060A0), LastFrameColour()));
}

TEST_F(WallpaperOutput, OnlyTheFirstFrameFailureIsLoggedAndLaterFramesStillTry)
{
    ClearScreenApp app;
    StartDevice(app);
    const size_t mark = LogMark();
    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DEVICELOST, 2);
    EXPECT_EQ(app.PresentToDesktop(), D3DERR_DEVICELOST);
    EXPECT_EQ(app.PresentToDesktop(), D3DERR_DEVICELOST);
    app.m_pRenderToDesktop->Release();
    EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
    EXPECT_EQ(LogLinesSince(mark),
              std::vector<std::string>{"Wallpaper render error: failed to test cooperative level."});
    EXPECT_TRUE(app.m_bWallpaperErrorLogged);
    EXPECT_TRUE(m_pRenderers->last == nullptr) << "released renderers are deleted";
}

TEST_F(WallpaperOutput, ASetUpFailureIsLoggedWithItsOwnResultCode)
{
    struct Case
    {
        const char* rule;
        bool failLockableTexture;
        HRESULT expected;
        std::string line;
    };
    const Case cases[] = {
        {"the read-back texture", true, E_OUTOFMEMORY,
         std::string("Failed to create wallpaper lockable texture: ") + GetDXErrorName(E_OUTOFMEMORY)},
        {"the renderer", false, E_FAIL,
         std::string("Failed to initialize RenderToDesktop object: ") + GetDXErrorName(E_FAIL)},
    };
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ClearScreenApp app;
        PrepareForDevice(app);
        ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
        app.m_bWallpaperMode = true;
        if (c.failLockableTexture)
            m_Device.ScriptResult(RecordingDevice::Call::CreateTexture, E_OUTOFMEMORY);
        m_pRenderers->initResult = c.failLockableTexture ? S_OK : E_FAIL;
        const size_t mark = LogMark();
        EXPECT_EQ(app.SetupRenderToDesktop(), c.expected);
        EXPECT_FALSE(app.m_bWallpaperOutput);
        EXPECT_NE(LogSince(mark).find(c.line + "\n"), std::string::npos);
        EXPECT_EQ(m_pRenderers->alive, 0);
    }
}

constexpr DWORD kCrashExitCode = 3;

// Runs this program's test of that name (a disabled one) in a child process and returns its
// exit code. This thread answers its windows' messages meanwhile: the child's changes of the
// desktop settings are broadcast to every top-level window and wait for the answers.
DWORD RunTestInChildProcess(const char* name)
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + name;
    // The child's report would only interleave with this one.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    const HANDLE nothing = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(nothing);
    if (!started)
        return 0xFFFFFFFF;
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, ProgramRun::kDefaultWaitMs, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT)
                DispatchMessageA(&message);
    }
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// The minimal application run as the wallpaper, started with "/w" on a desktop without
// composition and ended by a crash with the program's desktop on screen. Run only as the
// child process of the test below.
TEST_F(WallpaperOutput, DISABLED_AWallpaperRunThatCrashes)
{
    ScriptOneMonitor();
    ClearScreenApp app("/w");
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(app.StepFrame(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
    }
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
}

TEST_F(WallpaperOutput, WithoutCompositionTheUsersDesktopComesBackAfterTheRunEvenAfterACrash)
{
    ASSERT_EQ(RunTestInChildProcess("WallpaperOutput.DISABLED_AWallpaperRunThatCrashes"), kCrashExitCode);
    ScriptOneMonitor();
    DesktopSettings current = ReadDesktop();
    EXPECT_EQ(current.wallpaper, ProgramWallpaper());
    EXPECT_EQ(current.style, "2");
    DesktopSettings kept;
    ASSERT_TRUE(ReadKeptDesktop(&kept));
    EXPECT_EQ(kept, UserDesktop());

    ClearScreenApp::s_bFirstWallpaperFrame = true;
    const size_t mark = LogMark();
    ClearScreenApp app("/w");
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_NE(LogSince(mark).find("Desktop settings saved by an earlier run are kept for restoring\n"),
              std::string::npos);
    EXPECT_FALSE(app.m_bDesktopChildWindow);
    EXPECT_TRUE(app.m_bWallpaperOutput);
    EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(app.StepFrame(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
    }
    EXPECT_EQ(ReadDesktop(), (DesktopSettings{ProgramWallpaper(), true, "2", RenderToDesktop::kKeyColor}));

    PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    app.Run();
    app.Destroy();
    EXPECT_EQ(ReadDesktop(), UserDesktop());
    EXPECT_FALSE(ReadKeptDesktop(&kept));
    EXPECT_EQ(m_pRenderers->alive, 0);
}

} // namespace
