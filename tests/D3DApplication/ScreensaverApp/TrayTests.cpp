// The wallpaper's tray icon and menu through a recording tray platform: the icon's data, the
// taskbar's re-creation, the balloon after a new desktop wallpaper, the menu built from the
// states of the right-click and its command posted back, and the commands behind the menu:
// stop and start with the sounds the switches make audible, restart and exit.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../../Sound/SoundTestSupport.h"
#include "../d3dapp/RecordingDesktopRenderer.h"
#include "../d3dapp/ScriptedSystem.h"
#include "FakeDirect3D.h"
#include "LogWatch.h"
#include "MusicPlayer.h"
#include "PlayerLanguageTable.h"
#include "RenderToDesktop.h"
#include "ScreensaverApp/TrayPlatform.h"
#include "StandInShell.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// TraySceneApp's destructor runs before TestSceneApp's. It releases the libraries, the DirectSound
// objects, and the key and change event of the desktop wallpaper watch. It also clears m_pD3D,
// which one test points at a local fake.
class TraySceneApp : public TestSceneApp
{
public:
    using TestSceneApp::TestSceneApp;
    ~TraySceneApp() override
    {
        UnloadLibraries();
        ReleaseDirectSound();
        if (m_DesktopKeyChanged)
            CloseHandle(m_DesktopKeyChanged);
        if (m_DesktopKey)
            RegCloseKey(m_DesktopKey);
        m_pD3D = nullptr;
    }

    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bDesktopChildWindow;
    using CScreensaverApp::m_MusicPlayer;
    using CScreensaverApp::m_SoundReady;
    using CScreensaverApp::m_TaskbarCreatedMessage;
    using CScreensaverApp::m_TrayCommandWindow;
    using CScreensaverApp::m_TrayIconData;
};

// Records every icon call and passes it on to the shell, answering a modify as told;
// threads are kept for the test to run, and the menu is read, never shown.
class RecordingTrayPlatform : public TrayPlatform
{
public:
    RecordingTrayPlatform() { SetTrayPlatform(this); }
    // Every icon that was added through this platform is deleted with the data recorded for it, so
    // no test icon stays in the system tray. The platform is then unregistered.
    ~RecordingTrayPlatform() override
    {
        for (const Call& call : calls)
            if (call.message == NIM_ADD) {
                NOTIFYICONDATAA data = call.data;
                m_System.NotifyIcon(NIM_DELETE, &data);
            }
        SetTrayPlatform(nullptr);
    }

    struct Call
    {
        DWORD message;
        NOTIFYICONDATAA data;
    };
    struct Thread
    {
        LPTHREAD_START_ROUTINE routine;
        void* parameter;
    };
    struct MenuItem
    {
        UINT id;
        UINT state;
        std::string text;
        bool operator==(const MenuItem& other) const
        {
            return id == other.id && state == other.state && text == other.text;
        }
    };

    // The data is copied before the system call, so the record shows exactly what the application
    // passed.
    bool NotifyIcon(DWORD message, NOTIFYICONDATAA* data) override
    {
        calls.push_back({message, *data});
        const bool passed = m_System.NotifyIcon(message, data);
        // Wine's tray comes up in its own time, so whether the shell knows the icon yet depends
        // on how busy the machine is: a modify is answered by the test alone.
        return message == NIM_MODIFY ? !refuseModify : passed;
    }
    // Threads are recorded, not started. A test can therefore change the application's state
    // between the click and RunThreads.
    bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter) override
    {
        threads.push_back({routine, parameter});
        return true;
    }
    // The cursor position is fixed so that the test can check where the menu would be shown.
    bool PrepareMenu(HWND owner, POINT* cursor) override
    {
        owners.push_back(owner);
        *cursor = {300, 200};
        return true;
    }
    // Each item's id, state and text are read by position. The scripted choice is then returned,
    // and 0, the default, stands for a dismissed menu.
    UINT TrackMenu(HMENU menu, POINT at, HWND) override
    {
        shownAt = at;
        menuItems.clear();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[128] = {};
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
            menuItems.push_back(
                {GetMenuItemID(menu, i), GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION), text});
        }
        return choice;
    }
    // Runs the threads started so far, on the test's thread, in order.
    void RunThreads()
    {
        // Every routine must return 0. The list is cleared so that a second call does not run the
        // same routines again.
        for (const Thread& thread : threads)
            EXPECT_EQ(thread.routine(thread.parameter), 0u);
        threads.clear();
    }

    std::vector<Call> calls;
    bool refuseModify = false;
    std::vector<Thread> threads;
    std::vector<HWND> owners;
    std::vector<MenuItem> menuItems;
    POINT shownAt = {};
    UINT choice = 0;

private:
    SystemTrayPlatform m_System;
};

// The static local creates one hidden popup on first use and keeps it for the whole process. All
// tests post to and peek this same window.
HWND TrayWindow()
{
    static const HWND window = CreateWindowExA(0, "STATIC", "Tray", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                               GetModuleHandleA(nullptr), nullptr);
    return window;
}

// Takes the messages of that kind posted to the tray window; their wParam values in order.
std::vector<WPARAM> TakePosted(UINT kind)
{
    std::vector<WPARAM> taken;
    MSG message;
    // The filter range runs from kind to kind, so only messages of that one kind are removed, and
    // all of them are.
    while (PeekMessageA(&message, TrayWindow(), kind, kind, PM_REMOVE))
        taken.push_back(message.wParam);
    return taken;
}

// The tray icon must carry this callback message. Tests send it with the icon's id to simulate
// clicks.
constexpr UINT kCallback = 2024;

} // namespace

TEST(WallpaperTray, TheIconCarriesItsIdCallbackAndTheWallpaperName)
{
    RecordingTrayPlatform tray;
    TraySceneApp app("/w");
    app.m_hWnd = TrayWindow();
    app.AddTrayIcon();
    ASSERT_EQ(tray.calls.size(), 1u);
    const NOTIFYICONDATAA& data = tray.calls[0].data;
    EXPECT_EQ(tray.calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(data.cbSize, sizeof(NOTIFYICONDATAA));
    EXPECT_EQ(data.hWnd, TrayWindow());
    // The id 15 is also the wParam that the simulated clicks send with the callback message.
    EXPECT_EQ(data.uID, 15u);
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(data.uCallbackMessage, kCallback);
    EXPECT_STREQ(data.szTip, "Ostrevane 3D Animated Wallpaper");
    EXPECT_EQ(data.uVersion, 3u);
    EXPECT_EQ(data.szInfo[0], '\0');
    // TaskbarCreated is the message the shell broadcasts when the taskbar is re-created. The
    // application registers it so that its tray handler can recognise it.
    EXPECT_EQ(app.m_TaskbarCreatedMessage, RegisterWindowMessageA("TaskbarCreated"));
}

// On TaskbarCreated the icon is first modified. An add follows only when the modify is refused.
// Every call carries data identical to m_TrayIconData, and the message returns -1.
TEST(WallpaperTray, ANewTaskbarGetsTheIconBackAddedWhenModifyIsRefused)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "modify refused" : "modify accepted");
        RecordingTrayPlatform tray;
        TraySceneApp app("/w");
        app.m_hWnd = TrayWindow();
        app.AddTrayIcon();
        // Clearing the list leaves only the calls made in answer to TaskbarCreated.
        tray.calls.clear();
        tray.refuseModify = refused;
        EXPECT_EQ(app.OnTrayMessage(TrayWindow(), app.m_TaskbarCreatedMessage, 0, 0), -1);
        std::vector<DWORD> messages;
        for (const auto& call : tray.calls) {
            messages.push_back(call.message);
            EXPECT_EQ(std::memcmp(&call.data, &app.m_TrayIconData, sizeof(NOTIFYICONDATAA)), 0);
        }
        if (refused)
            EXPECT_EQ(messages, (std::vector<DWORD>{NIM_MODIFY, NIM_ADD}));
        else
            EXPECT_EQ(messages, std::vector<DWORD>{NIM_MODIFY});
    }
}

// A setting change is acted on only when it concerns the desktop wallpaper and the path has
// changed. That change stops the wallpaper and shows a balloon.
TEST(WallpaperTray, ANewDesktopWallpaperStopsTheWallpaperWithABalloon)
{
    DesktopWallpaperGuard guard;
    DesktopWallpaperGuard::Write("WallPaper", "C:\\windows\\first.bmp");
    RecordingTrayPlatform tray;
    TraySceneApp app("/w");
    app.m_hWnd = TrayWindow();
    app.AddTrayIcon();
    app.StartDesktopWallpaperWatch();
    app.m_bActive = true;
    tray.calls.clear();

    // Another wParam, and the same wallpaper set again: nothing happens.
    EXPECT_EQ(app.OnTrayMessage(TrayWindow(), WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0), -1);
    DesktopWallpaperGuard::Write("WallPaper", "C:\\windows\\first.bmp");
    EXPECT_EQ(app.OnTrayMessage(TrayWindow(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_TRUE(tray.calls.empty());

    // A new path makes exactly one NIM_MODIFY with NIF_INFO alone: a 3000 ms info balloon under
    // the wallpaper's title. The wallpaper is then inactive.
    DesktopWallpaperGuard::Write("WallPaper", "C:\\windows\\second.bmp");
    EXPECT_EQ(app.OnTrayMessage(TrayWindow(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_FALSE(app.m_bActive);
    ASSERT_EQ(tray.calls.size(), 1u);
    const NOTIFYICONDATAA& balloon = tray.calls[0].data;
    EXPECT_EQ(tray.calls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(balloon.uTimeout, 3000u);
    EXPECT_STREQ(balloon.szInfoTitle, "Ostrevane 3D Animated Wallpaper");
    EXPECT_STREQ(balloon.szInfo, "Wallpaper has been stopped.");
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(balloon.uID, 15u);
    // The balloon is built on a copy, so the registered icon data keeps its original flags.
    EXPECT_EQ(app.m_TrayIconData.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP))
        << "the registered icon data changed";
}

// The four cases flip the active, sounds, music and autorun states, so every checked and greyed
// state is seen both ways.
TEST(WallpaperTray, TheMenuShowsTheStatesOfTheRightClick)
{
    RegistryValueGuard sounds(kProductKey, "SoundsInWallpaper");
    RegistryValueGuard music(kProductKey, "MusicInWallpaper");
    using Item = RecordingTrayPlatform::MenuItem;
    const UINT grey = MF_DISABLED | MF_GRAYED;
    struct Case
    {
        bool active;
        bool sounds;
        bool music;
        bool autorun;
    };
    const Case cases[] = {
        {true, false, false, false},
        {false, true, false, true},
        {true, false, true, false},
        {false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", sounds " << c.sounds << ", music " << c.music
                                        << ", autorun " << c.autorun);
        RecordingTrayPlatform tray;
        TraySceneApp app("/w");
        app.m_hWnd = TrayWindow();
        app.m_bActive = c.active;
        app.SetIntSetting("SoundsInWallpaper", c.sounds ? 1 : 0);
        app.SetIntSetting("MusicInWallpaper", c.music ? 1 : 0);
        app.m_RunAtStartup = c.autorun;

        // A left click returns 0 and starts no menu thread.
        EXPECT_EQ(app.OnTrayMessage(TrayWindow(), kCallback, 15, WM_LBUTTONUP), 0);
        EXPECT_TRUE(tray.threads.empty()) << "a menu on a left click";
        // A right click starts exactly one thread and remembers the tray window as the place to
        // post the command.
        EXPECT_EQ(app.OnTrayMessage(TrayWindow(), kCallback, 15, WM_RBUTTONUP), 0);
        ASSERT_EQ(tray.threads.size(), 1u);
        EXPECT_EQ(app.m_TrayCommandWindow, TrayWindow());
        // The states change after the click: the menu shows those of the click.
        app.m_bActive = !c.active;
        app.SetIntSetting("SoundsInWallpaper", c.sounds ? 0 : 1);
        app.m_RunAtStartup = !c.autorun;
        tray.RunThreads();

        const auto check = [](bool on) { return on ? static_cast<UINT>(MF_CHECKED) : 0u; };
        // Start is greyed while active and Stop while stopped, and each switch is checked when it
        // is on. Separators have id 0.
        const std::vector<Item> expected = {
            {1002, c.active ? grey : 0u, "Start"},
            {1003, c.active ? 0u : grey, "Stop"},
            {0, MF_SEPARATOR, ""},
            {1007, 0, "Restart"},
            {0, MF_SEPARATOR, ""},
            {1008, check(c.sounds), "Enable sounds"},
            {1009, check(c.music), "Enable music"},
            {0, MF_SEPARATOR, ""},
            {1004, 0, "Settings..."},
            {0, MF_SEPARATOR, ""},
            {1006, check(c.autorun), "Run at Windows startup"},
            {0, MF_SEPARATOR, ""},
            {1001, 0, "Exit"},
        };
        ASSERT_EQ(tray.menuItems.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(tray.menuItems[i].id, expected[i].id) << "item " << i;
            // The system reports separators as disabled too.
            if (expected[i].state == MF_SEPARATOR)
                EXPECT_NE(tray.menuItems[i].state & MF_SEPARATOR, 0u) << "item " << i;
            else
                EXPECT_EQ(tray.menuItems[i].state, expected[i].state) << "item " << i;
            EXPECT_EQ(tray.menuItems[i].text, expected[i].text) << "item " << i;
        }
        EXPECT_EQ(tray.shownAt.x, 300);
        EXPECT_EQ(tray.shownAt.y, 200);
        ASSERT_EQ(tray.owners.size(), 1u);
        // The menu's owner window is destroyed once the menu closes.
        EXPECT_FALSE(IsWindow(tray.owners[0])) << "the menu's owner window was left behind";
        // The default choice of 0 is still posted, as one WM_COMMAND with wParam 0.
        EXPECT_EQ(TakePosted(WM_COMMAND), std::vector<WPARAM>{0}) << "the dismissed menu posts command 0";
    }
}

// A chosen item is only posted to the tray window, not carried out, so the sounds switch stays
// off. Command 0, a dismissed menu, keeps the wallpaper active and posts no close.
TEST(WallpaperTray, TheChosenCommandIsPostedAndDismissingChangesNothing)
{
    RegistryValueGuard sounds(kProductKey, "SoundsInWallpaper");
    RecordingTrayPlatform tray;
    TraySceneApp app("/w");
    app.m_hWnd = TrayWindow();
    app.m_bActive = true;
    tray.choice = 1008;
    app.OnTrayMessage(TrayWindow(), kCallback, 15, WM_RBUTTONUP);
    tray.RunThreads();
    EXPECT_EQ(TakePosted(WM_COMMAND), std::vector<WPARAM>{1008});

    app.OnTrayCommand(0);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(app.IsSoundsInWallpaper());
    EXPECT_TRUE(TakePosted(WM_CLOSE).empty());
}

// With "3: de" stored, the eight non-separator items and the balloon text come out in German. The
// sounds and autorun items are not checked.
TEST(WallpaperTray, TheMenuAndTheBalloonSpeakTheInterfaceLanguage)
{
    // The language is chosen again by the first translation here, and forgotten afterwards.
    struct LanguageReset
    {
        LanguageReset() { ResetInterfaceLanguage(); }
        ~LanguageReset()
        {
            g_LanguageTable.Init("");
            ResetInterfaceLanguage();
        }
    };
    RegistryValueGuard language(kProductKey, "Language");
    LanguageReset reset;
    language.Set("3: de");
    RecordingTrayPlatform tray;
    TraySceneApp app("/w");
    app.m_hWnd = TrayWindow();
    std::vector<std::string> texts;
    for (const auto& item : app.GetTrayMenuItems())
        if (!(item.flags & MF_SEPARATOR))
            texts.push_back(item.text);
    // Separators are skipped, so the eight texts are indexed in the order of the menu's
    // non-separator items.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "Starten");
    EXPECT_EQ(texts[1], "Anhalten");
    EXPECT_EQ(texts[2], "Neu starten");
    EXPECT_EQ(texts[4], "Musik einschalten");
    EXPECT_EQ(texts[5], "Einstellungen...");
    EXPECT_EQ(texts[7], "Beenden");
    app.ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
    ASSERT_FALSE(tray.calls.empty());
    EXPECT_STREQ(tray.calls.back().data.szInfo, "Das Hintergrundbild wurde angehalten.");
}

namespace {

// A rendering wallpaper with one sound effect and one WAV music track, and its switches off.
class WallpaperCommands : public ::testing::Test
{
protected:
    // Both switches are deleted so that every test starts with them off. The sound effect and the
    // music track are loaded through the fake DirectSound device. The track's sound is kept so
    // that its mute state can be read.
    void SetUp() override
    {
        m_SoundsGuard.Delete();
        m_MusicGuard.Delete();
        m_App.m_hWnd = TrayWindow();
        m_App.InitSounds();
        ASSERT_TRUE(m_App.m_SoundReady);
        m_Effect = m_App.LoadSound("ToneMono.wav", false, false);
        ASSERT_TRUE(m_App.m_MusicPlayer->AddTrack("ToneMono.wav", 0, CMusicPlayer::TrackWave, 0, 100));
        m_Track = m_App.m_MusicPlayer->GetFirstTrack()->GetSound();
        ASSERT_NE(m_Track, nullptr);
        m_App.m_bActive = true;
    }
    // Closes and commands posted to the shared tray window are drained, so a later test's
    // TakePosted does not find them.
    void TearDown() override
    {
        TakePosted(WM_CLOSE);
        TakePosted(WM_COMMAND);
    }

    RegistryValueGuard m_SoundsGuard{kProductKey, "SoundsInWallpaper"};
    RegistryValueGuard m_MusicGuard{kProductKey, "MusicInWallpaper"};
    ScriptedScreensaverPlatform m_Platform;
    RecordingTrayPlatform m_Tray;
    FakeDirectSound m_Fake;
    FakeSoundDevice m_Device{m_Fake};
    // Members are constructed in declaration order, so the application comes last and is destroyed
    // first, while the platforms and the fake sound device still exist.
    TraySceneApp m_App{"/w"};
    SoundObject* m_Effect = nullptr;
    SoundObject* m_Track = nullptr;
};

} // namespace

// With both switches off, stop (1003) and start (1002) only change the active flag. Sounds on
// mutes both the effect and the track; music alone mutes only the track.
TEST_F(WallpaperCommands, StopAndStartMuteAndUnmuteOnlyWhatTheSwitchesMakeAudible)
{
    // Switches off: nothing is touched.
    m_App.OnTrayCommand(1003);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_FALSE(m_Track->IsMuted());
    m_App.OnTrayCommand(1002);
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_FALSE(m_Track->IsMuted());

    // Sounds on: stop mutes every sound (the track's sound is one of them), start undoes it.
    m_App.SetIntSetting("SoundsInWallpaper", 1);
    m_App.OnTrayCommand(1003);
    EXPECT_TRUE(m_Effect->IsMuted());
    EXPECT_TRUE(m_Track->IsMuted());
    m_App.OnTrayCommand(1002);
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_FALSE(m_Track->IsMuted());

    // Music only: the tracks alone.
    m_App.SetIntSetting("SoundsInWallpaper", 0);
    m_App.SetIntSetting("MusicInWallpaper", 1);
    m_App.OnTrayCommand(1003);
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_TRUE(m_Track->IsMuted());
    m_App.OnTrayCommand(1002);
    EXPECT_FALSE(m_Track->IsMuted());
    // Stop and start with an unchanged desktop start no program and post no close.
    EXPECT_TRUE(m_Platform.starts.empty());
    EXPECT_TRUE(TakePosted(WM_CLOSE).empty());
}

// The adapter's recorded desktop mode is copied from the fake, so the first stop and start find no
// change. Widening the fake desktop to 1280 makes start run the autorun command and post one
// WM_CLOSE, and the wallpaper stays inactive.
TEST_F(WallpaperCommands, StartAfterTheDesktopSizeChangedRestartsInstead)
{
    FakeDirect3D direct3D;
    direct3D.AddAdapter("\\\\.\\DISPLAY1", "Adapter");
    m_App.m_pD3D = &direct3D;
    m_App.m_Adapters.resize(1);
    m_App.m_Adapters[0].nOrdinal = 0;
    m_App.m_Adapters[0].d3ddmDesktop = direct3D.GetAdapter(0).desktop;
    m_App.m_dwCurrentAdapter = 0;

    m_App.OnTrayCommand(1003);
    m_App.OnTrayCommand(1002);
    EXPECT_TRUE(m_App.m_bActive) << "the same desktop size restarted";
    EXPECT_TRUE(m_Platform.starts.empty());

    m_App.OnTrayCommand(1003);
    direct3D.GetAdapter(0).desktop.Width = 1280;
    m_App.OnTrayCommand(1002);
    EXPECT_FALSE(m_App.m_bActive);
    ASSERT_EQ(m_Platform.starts.size(), 1u);
    EXPECT_EQ(m_Platform.starts[0].commandLine, OwnAutorunCommand());
    EXPECT_EQ(TakePosted(WM_CLOSE).size(), 1u);
}

// Restart (1007) always logs and tries the autorun command. When the start fails with the default
// ERROR_FILE_NOT_FOUND, logged as "failed (2)", the shell is given this program with "/w". Either
// way the wallpaper goes inactive and one WM_CLOSE is posted.
TEST_F(WallpaperCommands, AFailingRestartHandsTheShellTheProgramAndStillCloses)
{
    char program[1024] = {};
    GetModuleFileNameA(nullptr, program, 1023);
    for (bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "started" : "not started");
        m_Platform.starts.clear();
        m_Platform.opened.clear();
        m_Platform.openedParameters.clear();
        m_Platform.startSucceeds = starts;
        m_App.m_bActive = true;
        LogWatch log;
        m_App.OnTrayCommand(1007);
        ASSERT_EQ(m_Platform.starts.size(), 1u);
        EXPECT_EQ(m_Platform.starts[0].commandLine, OwnAutorunCommand());
        EXPECT_TRUE(log.Contains("Restarting " + OwnAutorunCommand() + " ... " +
                                 (starts ? std::string("succeeded\n") : std::string("failed (2)\n"))))
            << log.Text();
        if (starts) {
            EXPECT_TRUE(m_Platform.opened.empty());
        } else {
            EXPECT_EQ(m_Platform.opened, std::vector<std::string>{program});
            EXPECT_EQ(m_Platform.openedParameters, std::vector<std::string>{"/w"});
        }
        EXPECT_FALSE(m_App.m_bActive);
        EXPECT_EQ(TakePosted(WM_CLOSE).size(), 1u);
    }
}

// 1008 and 1009 turn the sounds and music switches on from their cleared state without closing.
// Exit (1001) deactivates the wallpaper and posts exactly one WM_CLOSE.
TEST_F(WallpaperCommands, ExitClosesAndTheSwitchCommandsToggle)
{
    m_App.OnTrayCommand(1008);
    EXPECT_TRUE(m_App.IsSoundsInWallpaper());
    m_App.OnTrayCommand(1009);
    EXPECT_TRUE(m_App.IsMusicInWallpaper());
    EXPECT_TRUE(TakePosted(WM_CLOSE).empty());
    m_App.OnTrayCommand(1001);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_EQ(TakePosted(WM_CLOSE).size(), 1u);
}

// A fake system and recording renderers are swapped in, so composition switches and colour keys
// are recorded instead of applied.
TEST_F(WallpaperCommands, TheDesktopRendererIsRestoredOnStopAndKeyedAgainOnStart)
{
    DesktopWallpaperGuard wallpaper;
    DesktopWallpaperGuard style("WallpaperStyle");
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    RecordingRenderers& renderers = UseRecordingRenderers();
    m_App.m_pRenderToDesktop = new RenderToDesktop;
    ASSERT_EQ(m_App.m_pRenderToDesktop->InitOverlay(64, 64), S_OK);
    ASSERT_NE(renderers.last, nullptr);

    // Composition comes back for the stopped wallpaper and goes again for the running one.
    system.composition = false;
    // Stopping with composition off switches it on once and leaves the renderer without a colour
    // key.
    m_App.OnTrayCommand(1003);
    EXPECT_EQ(system.compositionSwitches, std::vector<bool>{true});
    EXPECT_TRUE(renderers.last->colorKeys.empty());
    // Starting switches composition off again and applies the colour key once more.
    m_App.OnTrayCommand(1002);
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_EQ(system.compositionSwitches, (std::vector<bool>{true, false}));
    EXPECT_EQ(renderers.last->colorKeys.size(), 1u) << "the colour key was not applied again";

    // Composition as each side wants it already: no switch.
    system.compositionSwitches.clear();
    system.composition = true;
    // Composition is already on for the stopped wallpaper and already off for the running one, so
    // neither command switches it.
    m_App.OnTrayCommand(1003);
    system.composition = false;
    m_App.OnTrayCommand(1002);
    EXPECT_TRUE(system.compositionSwitches.empty());
    delete m_App.m_pRenderToDesktop;
    m_App.m_pRenderToDesktop = nullptr;
    UseSystemCalls();
}

// A desktop child window is hidden on stop and shown on start, with the shell asked to redraw each
// time by the same pair. When composition is gone while stopped, start restarts instead: one
// program start, a WM_CLOSE posted to the child window, and the wallpaper left inactive.
TEST_F(WallpaperCommands, TheChildWindowIsHiddenAndShownWithTheShellAskedToRedraw)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    system.composition = true;
    StandInShell shell(StandInShell::Layout::IconsStayInProgman);
    const HWND window = CreateWindowExA(0, "STATIC", "Wallpaper", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    m_App.m_hWnd = window;
    m_App.m_bDesktopChildWindow = true;
    const std::pair<WPARAM, LPARAM> request(13, 1);

    m_App.OnTrayCommand(1003);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(shell.requests, (std::vector<std::pair<WPARAM, LPARAM>>{request}));
    m_App.OnTrayCommand(1002);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_EQ(shell.requests, (std::vector<std::pair<WPARAM, LPARAM>>{request, request}));

    // Composition gone while stopped: the child window cannot come back, the program restarts.
    m_App.OnTrayCommand(1003);
    system.composition = false;
    m_App.OnTrayCommand(1002);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_EQ(m_Platform.starts.size(), 1u);
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    // m_hWnd is pointed back at the shared tray window before the local window is destroyed, so
    // the application never holds a destroyed handle.
    m_App.m_hWnd = TrayWindow();
    DestroyWindow(window);
    UseSystemCalls();
}
