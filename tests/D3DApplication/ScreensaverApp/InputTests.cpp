// Input and window messages: which message ends a run (by the WM_CLOSE it posts), which the key
// bindings consume, the monitor-power volumes, the settings reload, the wallpaper tray's share,
// the tuning editor's keys and rows, and the camera keys.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../d3dapp/ScriptedTimer.h"

#include "LogWatch.h"
#include "MusicPlayer.h"
#include "RealDevice.h"
#include "RecordingDevice.h"
#include "TempFolder.h"

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Scene.h"
#include "TuningControl/CTextCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A hidden window of the test's thread that receives what the application posts.
class PostBox
{
public:
    // A 10 x 10 popup STATIC window of the test's thread, never shown; Prepare makes it the app's
    // m_hWnd, so every WM_CLOSE the app posts lands here.
    PostBox()
        : m_Window(CreateWindowA("STATIC", "post box", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr))
    {
    }
    ~PostBox()
    {
        // Drains any WM_CLOSE a test left before the window is destroyed.
        TakeClose();
        DestroyWindow(m_Window);
    }
    HWND Window() const { return m_Window; }
    // True when a WM_CLOSE was waiting; every waiting one is taken away.
    bool TakeClose()
    {
        MSG message;
        bool found = false;
        // Loops until none is left, so two posts count as one true and leave nothing for the next
        // case.
        while (PeekMessageA(&message, m_Window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
            found = true;
        return found;
    }

private:
    HWND m_Window;
};

// Holds a Ctrl key down in the thread's keyboard state while it lives.
class CtrlDown
{
public:
    // Copies the thread's whole keyboard state and changes only the Ctrl entries; the high bit
    // 0x80 marks a key as down, and the right Ctrl is always up.
    explicit CtrlDown(bool down)
    {
        GetKeyboardState(m_Saved);
        BYTE state[256];
        std::copy(std::begin(m_Saved), std::end(m_Saved), state);
        state[VK_LCONTROL] = down ? 0x80 : 0;
        state[VK_RCONTROL] = 0;
        state[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(state);
    }
    // Restores the saved state, so the change ends with the scope.
    ~CtrlDown() { SetKeyboardState(m_Saved); }

private:
    BYTE m_Saved[256] = {};
};

// Moves a fresh integer node over any node of that name, replacing the defaults too.
void SetIntSetting(TestSceneApp& app, const char* name, int value)
{
    SettingsNode node;
    node.InitInt(value);
    app.m_Settings.GetOrAdd(name) = std::move(node);
}

// Keeps only the hook calls starting with On, Aspect or ControlKey and joins them with ", "; for
// example, {"ControlKey 87", "Screen 25", "OnKey 0"} gives "ControlKey 87, OnKey 0".
std::string Joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
        if (call.rfind("On", 0) == 0 || call.rfind("Aspect", 0) == 0 || call.rfind("ControlKey", 0) == 0)
            text += (text.empty() ? "" : ", ") + call;
    return text;
}

class ScreensaverInput : public ::testing::Test
{
protected:
    // Every test needs the real device; a failure here skips the body.
    void SetUp() override { ASSERT_TRUE(m_Real.IsValid()); }

    // An application as the run has it after device creation, with the player's bindings.
    void Prepare(TestSceneApp& app, bool wallpaper)
    {
        // Both the wallpaper-mode and the wallpaper-output flags follow the one argument.
        app.m_bWallpaperMode = wallpaper;
        app.m_bWallpaperOutput = wallpaper;
        app.m_pd3dDevice = m_Real.Device();
        app.m_hWnd = m_Box.Window();
        app.m_bActive = true;
        app.m_FpsLocked = false;
        app.SetDefaultSettings();
        // Registered last, so the bindings are made from the state at this moment; flags changed
        // afterwards do not alter the list.
        app.RegisterKeyBindings();
    }

    RealDevice m_Real{64, 64};
    PostBox m_Box;
};

} // namespace

TEST_F(ScreensaverInput, WhichInputIsConsumedAndWhichEndsTheRun)
{
    RegistryValueGuard recording(kMakerKey, "EnableVideoRecording");
    // Turning recording on adds the F9 binding that the F9 case needs.
    recording.Set("1");
    struct Message
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Message key{WM_KEYDOWN, 'A', 0};
    struct Case
    {
        const char* rule;
        std::vector<Message> messages;
        bool ctrl;
        bool firstFrame;
        bool wallpaper;
        float enableDraw;
        int disableOnMouse;
        // The keys the test scene claims for its controlled camera.
        std::vector<int> cameraKeys;
        // The handlers reached with their results, and the hooks called.
        const char* handled;
        // Whether the run ends: a WM_CLOSE posted and the app made inactive.
        bool ended;
    };
    // For a key, ControlKey gets the key code (87 for W), and OnKey 0 means not consumed, so the
    // run ends; for a click, ControlKey gets wParam's MK flags, 1, 2 or 16, or 0 for a click sent
    // with wParam 0.
    const std::vector<Case> cases = {
        {"Ctrl skips the bindings: Ctrl+W ends",
         {{WM_KEYDOWN, 'W', 0}},
         true,
         true,
         false,
         0.0f,
         1,
         {},
         "ControlKey 87, OnKey 0",
         true},
        {"W toggles widescreen emulation",
         {{WM_KEYDOWN, 'W', 0}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "Aspect 1.600000, OnKey 1",
         false},
        {"W with the tuning overlay drawn ends",
         {{WM_KEYDOWN, 'W', 0}},
         false,
         true,
         false,
         0.5f,
         1,
         {},
         "ControlKey 87, OnKey 0",
         true},
        {"Print Screen never ends",
         {{WM_KEYDOWN, VK_SNAPSHOT, 0}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "ControlKey 44, OnKey 0",
         false},
        {"S ends the run", {{WM_KEYDOWN, 'S', 0}}, false, true, false, 0.0f, 1, {}, "ControlKey 83, OnKey 0", true},
        {"F9 is consumed without effect", {{WM_KEYDOWN, VK_F9, 0}}, false, true, false, 0.0f, 1, {}, "OnKey 1", false},
        {"M is consumed", {{WM_KEYDOWN, 'M', 0}}, false, true, false, 0.0f, 1, {}, "OnKey 1", false},
        {"any other key ends", {key}, false, true, false, 0.0f, 1, {}, "ControlKey 65, OnKey 0", true},
        {"a key before the first frame is consumed",
         {key},
         false,
         false,
         false,
         0.0f,
         1,
         {},
         "ControlKey 65, OnKey 1",
         false},
        {"a controlled-camera key is consumed",
         {key},
         false,
         true,
         false,
         0.0f,
         1,
         {'A'},
         "ControlKey 65, OnKey 1",
         false},
        {"a click before the first frame does not end",
         {{WM_LBUTTONDOWN, 0, 0}},
         false,
         false,
         false,
         0.0f,
         1,
         {},
         "ControlKey 0, OnKey 1",
         false},
        {"a left click ends",
         {{WM_LBUTTONDOWN, MK_LBUTTON, 0}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "ControlKey 1, OnKey 0",
         true},
        {"a right click ends",
         {{WM_RBUTTONDOWN, MK_RBUTTON, 0}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "ControlKey 2, OnKey 0",
         true},
        {"a middle click ends",
         {{WM_MBUTTONDOWN, MK_MBUTTON, 0}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "ControlKey 16, OnKey 0",
         true},
        {"the first mouse move only records",
         {{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}},
         false,
         true,
         false,
         0.0f,
         0,
         {},
         "OnMouseMove 0",
         false},
        {"a one-pixel move ends with DisableOnMouseActivate 0",
         {{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}, {WM_MOUSEMOVE, 0, MAKELPARAM(11, 20)}},
         false,
         true,
         false,
         0.0f,
         0,
         {},
         "OnMouseMove 0, OnMouseMove 0",
         true},
        {"moves never end with DisableOnMouseActivate 1",
         {{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}, {WM_MOUSEMOVE, 0, MAKELPARAM(300, 200)}},
         false,
         true,
         false,
         0.0f,
         1,
         {},
         "OnMouseMove 0, OnMouseMove 0",
         false},
        {"moves before the first frame are consumed",
         {{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}, {WM_MOUSEMOVE, 0, MAKELPARAM(11, 20)}},
         false,
         false,
         false,
         0.0f,
         0,
         {},
         "OnMouseMove 1, OnMouseMove 1",
         false},
        {"losing activation ends", {{WM_ACTIVATEAPP, 0, 0}}, false, false, false, 0.0f, 1, {}, "", true},
        {"gaining activation does not", {{WM_ACTIVATEAPP, 1, 0}}, false, true, false, 0.0f, 1, {}, "", false},
        {"WM_DESTROY ends", {{WM_DESTROY, 0, 0}}, false, false, false, 0.0f, 1, {}, "", true},
        {"keys and clicks never reach OnKey on the wallpaper",
         {key, {WM_LBUTTONDOWN, 0, 0}, {WM_MOUSEMOVE, 0, 5}, {WM_MOUSEMOVE, 0, 7}},
         false,
         true,
         true,
         0.0f,
         0,
         {},
         "",
         false},
        {"losing activation does not end the shown wallpaper",
         {{WM_ACTIVATEAPP, 0, 0}},
         false,
         true,
         true,
         0.0f,
         1,
         {},
         "",
         false},
    };
    // Each case gets a fresh app, so no toggle, mouse position or flag carries over; Ctrl or a
    // drawn tuning overlay (EnableDraw nonzero) skips the bindings, and before the first frame
    // every key, click and move is consumed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestSceneApp app("/s");
        Prepare(app, c.wallpaper);
        app.m_FirstFrameRendered = c.firstFrame;
        // The camera keys the test scene reports, here 'A' in one case.
        app.controlKeys = c.cameraKeys;
        SetIntSetting(app, "DisableOnMouseActivate", c.disableOnMouse);
        *app.m_Tuning.GetLiveValue("Tuning.EnableDraw") = c.enableDraw;
        {
            // Ctrl is held only while the messages are sent and is released before the checks.
            CtrlDown ctrl(c.ctrl);
            for (const Message& m : c.messages)
                app.HandleWindowMessage(m_Box.Window(), m.message, m.wParam, m.lParam);
        }
        // For mouse moves, the first only records a position; with DisableOnMouseActivate 0 a
        // second move even one pixel away ends the run, and with 1 no move does.
        EXPECT_EQ(Joined(app.calls), c.handled);
        EXPECT_EQ(m_Box.TakeClose(), c.ended);
        EXPECT_EQ(app.m_bActive, !c.ended);
    }
}

TEST_F(ScreensaverInput, TheBoundKeysActOnTheirState)
{
    TestSceneApp app("/s");
    Prepare(app, false);
    app.m_FirstFrameRendered = true;
    // MonitorAspectRatio 1 is 4:3, so turning emulation off returns the aspect to 4/3.
    SetIntSetting(app, "MonitorAspectRatio", 1);
    const auto press = [&](WPARAM key) { app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, key, 0); };

    // W turns emulation on and the aspect becomes 1.6.
    press('W');
    EXPECT_TRUE(app.m_WidescreenOn);
    EXPECT_FLOAT_EQ(app.m_AspectRatio, 1.6f);
    press('W');
    EXPECT_FALSE(app.m_WidescreenOn);
    EXPECT_FLOAT_EQ(app.m_AspectRatio, 4.0f / 3.0f) << "the monitor's aspect ratio again";
    EXPECT_TRUE(app.m_WidescreenChanged);

    press('F');
    EXPECT_EQ(app.m_ShowFps, 1);
    EXPECT_TRUE(app.m_ShowFpsChanged);

    // S asks for settings after the run, resets the device on exit and ends the run by posting
    // WM_CLOSE.
    press('S');
    EXPECT_TRUE(app.m_OpenSettingsAfterRun);
    EXPECT_TRUE(app.m_bResetDeviceOnExit);
    EXPECT_TRUE(m_Box.TakeClose());

    TestSceneApp ultraWide("/s");
    Prepare(ultraWide, false);
    ultraWide.m_UltraWide = true;
    // On an ultra-wide buffer W is refused: OnBoundKey returns false and emulation stays off.
    EXPECT_FALSE(ultraWide.OnBoundKey('W'));
    EXPECT_FALSE(ultraWide.m_WidescreenOn);
    ultraWide.m_FpsLocked = true;
    // With the FPS display locked, F is refused and ShowFps stays 0.
    EXPECT_FALSE(ultraWide.OnBoundKey('F'));
    EXPECT_EQ(ultraWide.m_ShowFps, 0);
}

TEST_F(ScreensaverInput, TheBindingsFollowTheMonitorTheModeAndTheRegistry)
{
    RegistryValueGuard recording(kMakerKey, "EnableVideoRecording");
    const auto labels = [](const TestSceneApp& app) {
        std::string text;
        for (const KeyBinding& binding : app.GetKeyBindings())
            text += binding.GetKeyLabel() + " ";
        return text;
    };
    // Without the recording value, the screensaver has the six bindings F1 W F M P S, the same six
    // that DeviceInit counts.
    recording.Delete();
    {
        TestSceneApp app("/s");
        Prepare(app, false);
        EXPECT_EQ(labels(app), "F1 W F M P S ");
        // Index 4 is P, the screenshot key.
        EXPECT_EQ(app.GetKeyBindings()[4].GetDescription(), "- Take a screenshot to My Pictures");
    }
    recording.Set("1");
    {
        TestSceneApp app("/w");
        app.m_MonitorIsWide = true;
        Prepare(app, true);
        app.m_FpsLocked = true;
        // In wallpaper mode on a wide monitor, W and S are absent and recording adds F9; F stays
        // because m_FpsLocked was set after the bindings were made.
        EXPECT_EQ(labels(app), "F1 F M P F9 ") << "F was allowed when the bindings were made";
    }
}

TEST_F(ScreensaverInput, AFailedScreenshotIsLoggedAndTheRunGoesOn)
{
    RecordingDevice device(m_Real.Device());
    // Offscreen surface creation fails with D3DERR_OUTOFVIDEOMEMORY, so the screenshot taken for P
    // cannot complete.
    device.ScriptResult(RecordingDevice::Call::CreateOffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY, 4);
    ScriptedTimer clock;
    TestSceneApp app("/s");
    Prepare(app, false);
    app.m_pd3dDevice = &device;
    app.m_pFrameClock = &clock;
    app.m_FirstFrameRendered = true;
    LogWatch log;
    app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, 'P', 0);
    EXPECT_TRUE(log.Contains("Screenshot failed: ")) << log.Text();
    // The frame clock is paused for the screenshot and resumed after the failure too.
    EXPECT_EQ(clock.calls, (std::vector<std::string>{"Pause", "Resume"}));
    EXPECT_FALSE(m_Box.TakeClose());
    // The failure neither posts a close nor deactivates the app.
    EXPECT_TRUE(app.m_bActive);
}

TEST_F(ScreensaverInput, LosingActivationLogsTheNewForegroundTitle)
{
    TestSceneApp app("/s");
    Prepare(app, false);
    HWND other = CreateWindowA("STATIC", "Another Program", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(other);
    LogWatch log;
    app.HandleWindowMessage(m_Box.Window(), WM_ACTIVATEAPP, 0, 0);
    // The system may refuse to change the foreground, so the title line is checked only when the
    // other window did become foreground; the close is expected either way.
    if (GetForegroundWindow() == other) {
        EXPECT_TRUE(log.Contains("WM_ACTIVATE received. New foreground window: Another Program\n")) << log.Text();
    }
    EXPECT_TRUE(m_Box.TakeClose());
    DestroyWindow(other);
}

TEST_F(ScreensaverInput, SystemCloseAndScreensaverCommandsAreSwallowedAndTheCursorHidden)
{
    TestSceneApp app("/s");
    Prepare(app, false);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // WM_SETCURSOR is answered 1 after the cursor is cleared.
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(GetCursor(), nullptr);
    // SC_CLOSE and SC_SCREENSAVE are answered 0 and post no WM_CLOSE.
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_FALSE(m_Box.TakeClose());

    // With no device and no Prepare, the early app hands even WM_DESTROY to the system without
    // posting a close.
    TestSceneApp early("/s");
    early.m_hWnd = m_Box.Window();
    early.m_bActive = true;
    early.HandleWindowMessage(m_Box.Window(), WM_DESTROY, 0, 0);
    EXPECT_FALSE(m_Box.TakeClose()) << "without a device every message goes to the system";
}

TEST_F(ScreensaverInput, TheWallpapersTrayGetsItsCommandsAndMessages)
{
    TestSceneApp app("/w");
    Prepare(app, true);
    // Every WM_COMMAND goes to the tray and is answered 0; only 1001, the tray's Exit, posts a
    // close.
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_COMMAND, MAKEWPARAM(1001, 0), 0), 0);
    EXPECT_TRUE(m_Box.TakeClose()) << "the tray's Exit closes the window";
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_COMMAND, MAKEWPARAM(4242, 0), 0), 0);
    app.HandleWindowMessage(m_Box.Window(), WM_USER + 55, 0, 0);
    // Set before WM_DESTROY so the tray's answer to it is 0, the value the call returns.
    app.trayAnswer = 0;
    EXPECT_EQ(app.HandleWindowMessage(m_Box.Window(), WM_DESTROY, 0, 0), 0);
    EXPECT_FALSE(m_Box.TakeClose()) << "the tray took WM_DESTROY";
    const std::vector<std::string> expected = {"TrayCommand 1001", "TrayCommand 4242",
                                               "TrayMessage " + std::to_string(WM_USER + 55),
                                               "TrayMessage " + std::to_string(WM_DESTROY)};
    // The tray saw the two commands, the private message and WM_DESTROY in order, and nothing else
    // was recorded.
    EXPECT_EQ(app.calls, expected);

    TestSceneApp stopped("/w");
    Prepare(stopped, true);
    LogWatch log;
    // 0x31E is WM_DWMCOMPOSITIONCHANGED; on the wallpaper it is logged and stops the wallpaper,
    // and the tray's balloon is the first call recorded.
    stopped.HandleWindowMessage(m_Box.Window(), 0x31E, 0, 0);
    EXPECT_TRUE(log.Contains("WM_DWMCOMPOSITIONCHANGED\n"));
    EXPECT_FALSE(stopped.m_bActive);
    ASSERT_FALSE(stopped.calls.empty());
    EXPECT_EQ(stopped.calls.front(), "Balloon Wallpaper has been stopped. 3");
}

TEST_F(ScreensaverInput, MonitorPowerSilencesAndRestoresSoundAndMusic)
{
    TestSceneApp app("/s");
    Prepare(app, false);
    SetIntSetting(app, "MusicVolumePercentage", 40);
    CMusicPlayer player;
    app.m_MusicPlayer = &player;
    // WM_USER with wParam 1 silences the music player; wParam 0 brings back the 40 % setting.
    app.HandleWindowMessage(m_Box.Window(), WM_USER, 1, 0);
    EXPECT_EQ(player.GetVolume(), 0);
    app.HandleWindowMessage(m_Box.Window(), WM_USER, 0, 0);
    EXPECT_EQ(player.GetVolume(), 40);
    app.m_MusicPlayer = nullptr;
    // With no player, the same message posts nothing.
    app.HandleWindowMessage(m_Box.Window(), WM_USER, 1, 0);
    EXPECT_FALSE(m_Box.TakeClose());
}

TEST_F(ScreensaverInput, TheReloadMessageReadsTheSettingsAgainInBothModes)
{
    RegistryValueGuard fps(kProductKey, "ShowFPS");
    for (const char* mode : {"/s", "/w"}) {
        SCOPED_TRACE(mode);
        TestSceneApp app(mode);
        Prepare(app, std::string(mode) == "/w");
        // Registered by name, so this id is the one any process registering the same name gets.
        app.m_ReloadMessage = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");
        // Set before ReadSettings, so the first read sees 0.
        fps.Set("2: 0");
        app.ReadSettings();
        EXPECT_EQ(app.GetIntSetting("ShowFPS"), 0);
        fps.Set("2: 1");
        // The reload message rereads the registry in both modes, and the setting becomes 1.
        app.HandleWindowMessage(m_Box.Window(), app.m_ReloadMessage, 0, 0);
        EXPECT_EQ(app.GetIntSetting("ShowFPS"), 1);
        EXPECT_EQ(app.m_ShowFps, 0) << "the running display stays";
    }
}

TEST_F(ScreensaverInput, TheTuningEditorTakesEveryKeyWhileEnabled)
{
    TempFolder folder("tuning_editor");
    TestSceneApp app("/s");
    Prepare(app, false);
    app.m_FirstFrameRendered = true;
    // The loaded text sets Tuning.EnableDraw and EnableControl to 1, which put the editor in
    // charge of keys.
    app.m_Tuning.LoadFromText("Alpha 1\nBeta 2\nTuning.EnableDraw 1 (bool)\nEnableControl 1 (bool)\n",
                              TuningControl::KeepDisabled);
    app.m_Tuning.SetAllOpened(true);
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // Saving writes values.txt to the current directory, so the test works in its own temporary
    // folder and switches back at the end.
    SetCurrentDirectoryA(folder.Path().c_str());

    const int row = app.m_Tuning.GetSelectedRow();
    // A moves the selection one row down instead of ending the run.
    app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(app.m_Tuning.GetSelectedRow(), row + 1);
    // S, a binding that would end the run, is taken by the editor.
    app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, 'S', 0);
    EXPECT_FALSE(m_Box.TakeClose());
    EXPECT_EQ(Joined(app.calls), "") << "keys never reach the bindings";

    *app.m_Tuning.GetLiveValue("Alpha") = 5.0f;
    // Escape saves the values, with Alpha changed to 5, and ends the run.
    app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(m_Box.TakeClose());
    EXPECT_FALSE(app.m_bActive);
    std::ifstream saved(folder.Path() + "values.txt");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("Alpha"), std::string::npos) << text.str();

    *app.m_Tuning.GetLiveValue("EnableControl") = 0.0f;
    // With EnableControl 0 the same S reaches its binding: settings after the run and a posted
    // close.
    app.HandleWindowMessage(m_Box.Window(), WM_KEYDOWN, 'S', 0);
    EXPECT_TRUE(app.m_OpenSettingsAfterRun) << "with the editor off the key goes to the bindings";
    EXPECT_TRUE(m_Box.TakeClose());
    SetCurrentDirectoryA(previous);
}

TEST_F(ScreensaverInput, TheCameraKeysSwitchBetweenTheScenesFirstCameraAndTheControlledOne)
{
    TempFolder folder("camera_keys");
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    Scene scene(m_Real.Device());
    auto* first = new Camera(std::string("Camera01"));
    auto* second = new Camera(std::string("Camera02"));
    ASSERT_TRUE(scene.AddObject(first));
    ASSERT_TRUE(scene.AddObject(second));
    TestSceneApp app("/s");
    Prepare(app, false);
    app.m_pMainScene = &scene;
    struct Case
    {
        const char* rule;
        UINT message;
        WPARAM key;
        bool consumed;
        const char* camera; // the scene's camera after the key
    };
    const Case cases[] = {
        {"F1 chooses Camera01", WM_KEYDOWN, VK_F1, true, "Camera01"},
        {"F2 chooses the user-controlled camera", WM_KEYDOWN, VK_F2, true, "ControlledCamera"},
        {"a key release is not handled", WM_KEYUP, VK_F1, false, "Camera02"},
        {"any other key is not handled", WM_KEYDOWN, VK_F3, false, "Camera02"},
    };
    // Each case starts from Camera02, so an unhandled key leaves that camera in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        scene.SetCamera(second);
        // Only a consumed key-down returns true: F1 selects Camera01 and F2 the controlled camera.
        EXPECT_EQ(app.OnCameraKey(m_Box.Window(), c.message, c.key, 0), c.consumed);
        ASSERT_NE(scene.GetCamera(), nullptr);
        EXPECT_EQ(scene.GetCamera()->GetName(), c.camera);
    }
    EXPECT_FALSE(m_Box.TakeClose()) << "the camera keys never end the run";
    // Camera02 is set back before the scene is detached and the controlled camera's instance is
    // released, so the scene no longer refers to it.
    scene.SetCamera(second);
    app.m_pMainScene = nullptr;
    CControlledCamera::ReleaseInstance();
    SetCurrentDirectoryA(previous);
}

namespace {

// The tuning editor's rows as texts, in the order they were drawn.
class RecordingCanvas final : public TuningControl::CTextCanvas
{
public:
    // Records each text and reports a width of 8 pixels per character.
    int AddText(const char* text, const float[2], const float[4], float) override
    {
        texts.emplace_back(text);
        return static_cast<int>(std::strlen(text)) * 8;
    }
    // A fixed line height of 16 for every row.
    int GetLineHeight() const override { return 16; }
    // Rectangles are ignored; only texts are checked.
    void DrawRect(int, int, int, int, const float[4]) override {}

    std::vector<std::string> texts;
};

} // namespace

TEST_F(ScreensaverInput, TheTuningEditorDrawsItsHeaderAndEveryRowOfTheTreeOnce)
{
    TestSceneApp app("/s");
    Prepare(app, false);
    // The text gives a top-level Alpha and a Group holding Beta.
    app.m_Tuning.LoadFromText("Alpha 1\nGroup.Beta 2\nTuning.ShowedParametersDispl 100 (int)\n",
                              TuningControl::KeepDisabled);
    app.m_Tuning.SetAllOpened(true);
    RecordingCanvas canvas;
    app.DrawTuningEditor(canvas);
    // The separator, both top-level rows and the nested Beta each appear exactly once, so no row
    // of the opened tree is drawn twice.
    for (const char* row : {" --------", "Alpha", "Group", "Beta"})
        EXPECT_EQ(std::count(canvas.texts.begin(), canvas.texts.end(), row), 1) << row;
    ASSERT_FALSE(canvas.texts.empty());
    EXPECT_EQ(canvas.texts.front(), app.m_Tuning.GetSelection().m_strPath) << "the header comes first";
}
