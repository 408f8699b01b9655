// The settings dialog from its real template, driven by messages: what each control stores,
// OK, Cancel and the close box, the enable rules, the label formats, the lists over a fake
// Direct3D, and the German dialog with a picture of the screen for a person.
#include "RealDevice.h"
#include "SettingsDialogDriver.h"
#include "StandInPlayerWindow.h"
#include "TempFolder.h"

#include <d3dx9.h>

#include <cstdio>
#include <map>
#include <regex>

namespace {

using namespace dialog;

// The control ids of the dialog's template, as these tests drive them.
enum : int
{
    kModeList = 1001,
    kMonitorList = 1002,
    kUseDesktop = 1012,
    kBlankScreens = 1013,
    kEnableSounds = 1022,
    kExitOnMouse = 1023,
    kShowPeople = 1024,
    kEnableMusic = 1032,
    kGammaLabel = 1042,
    kGamma = 1043,
    kMusicVolume = 1044,
    kMusicLabel = 1045,
    kSoundsLabel = 1046,
    kSoundsVolume = 1047,
    kAspectList = 1058,
    kWidescreen = 1059,
    kPlayMyMusic = 1069,
    kHighQuality = 1076,
    kEditPlaylist = 4,
};

// rule labels the failures, monitor is the CurMonitor stored before opening, action runs on the
// open dialog before OK, and stored maps each setting name to the exact stored text that is
// expected.
struct ControlCase
{
    const char* rule;
    int monitor;
    std::function<void(HWND)> action;
    std::map<std::string, std::string> stored;
};

// Stored before: monitor n, no desktop mode, 800 x 600; each row changes one control.
const ControlCase kControls[] = {
    {"exit on mouse move checked clears DisableOnMouseActivate",
     0,
     [](HWND d) { Click(d, kExitOnMouse); },
     {{"DisableOnMouseActivate", "2: 0"}}},
    {"the blank-screen box", 0, [](HWND d) { Click(d, kBlankScreens); }, {{"ShowBlackScreens", "2: 0"}}},
    {"widescreen emulation", 0, [](HWND d) { Click(d, kWidescreen); }, {{"WidescreenMode", "2: 1"}}},
    {"show characters", 0, [](HWND d) { Click(d, kShowPeople); }, {{"ShowPeople", "2: 0"}}},
    {"high quality is quality 4", 0, [](HWND d) { Click(d, kHighQuality); }, {{"GraphicsQuality", "2: 4"}}},
    {"sounds off", 0, [](HWND d) { Click(d, kEnableSounds); }, {{"DisableSound", "2: 1"}}},
    {"music off", 0, [](HWND d) { Click(d, kEnableMusic); }, {{"DisableMusic", "2: 1"}}},
    {"play my music", 0, [](HWND d) { Click(d, kPlayMyMusic); }, {{"UsePlaylist", "2: 1"}}},
    {"use desktop on monitor 0: the plain name", 0, [](HWND d) { Click(d, kUseDesktop); }, {{"UseDesktopRes", "2: 1"}}},
    {"use desktop on monitor 1: the numbered name",
     1,
     [](HWND d) { Click(d, kUseDesktop); },
     {{"UseDesktopRes1", "2: 1"}, {"UseDesktopRes", "2: 0"}}},
    {"use desktop on monitor 2: the numbered name",
     2,
     [](HWND d) { Click(d, kUseDesktop); },
     {{"UseDesktopRes2", "2: 1"}, {"UseDesktopRes", "2: 0"}}},
    {"a mode on monitor 0: the plain names",
     0,
     [](HWND d) { Choose(d, kModeList, 1); },
     {{"ModeWidth", "2: 1024"}, {"ModeHeight", "2: 768"}, {"ModeFormat", "2: 22"}}},
    {"a mode on monitor 1: the numbered names",
     1,
     [](HWND d) { Choose(d, kModeList, 0); },
     {{"ModeWidth1", "2: 1920"}, {"ModeHeight1", "2: 1080"}, {"ModeFormat1", "2: 22"}, {"ModeWidth", "2: 800"}}},
    {"a mode on monitor 2: the numbered names",
     2,
     [](HWND d) { Choose(d, kModeList, 0); },
     {{"ModeWidth2", "2: 1920"}, {"ModeHeight2", "2: 1080"}, {"ModeFormat2", "2: 22"}, {"ModeWidth", "2: 800"}}},
    {"a single monitor",
     0,
     [](HWND d) { Choose(d, kMonitorList, 1); },
     {{"CurMonitor", "2: 1"}, {"EnableMultiMonitorMode", "2: 0"}}},
    {"a multi-monitor entry",
     0,
     [](HWND d) { Choose(d, kMonitorList, 1002); },
     {{"CurMonitor", "2: 2"}, {"EnableMultiMonitorMode", "2: 1"}}},
    {"an aspect ratio by its item value",
     0,
     [](HWND d) { Choose(d, kAspectList, 5); },
     {{"MonitorAspectRatio", "2: 5"}}},
    {"the sounds volume", 0, [](HWND d) { Slide(d, kSoundsVolume, 35); }, {{"SoundsVolumePercentage", "2: 35"}}},
    {"the music volume", 0, [](HWND d) { Slide(d, kMusicVolume, 45); }, {{"MusicVolumePercentage", "2: 45"}}},
    {"the gamma", 0, [](HWND d) { Slide(d, kGamma, 70); }, {{"GammaControl", "2: 70"}}},
};

class ControlTable : public SettingsDialogTest, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P(ControlTable, OkStoresWhatTheControlSetAndTellsThePlayer)
{
    const ControlCase& c = GetParam();
    // Three adapters of the default size. Their modes are 1920 x 1080, 1024 x 768 and 800 x 600,
    // so mode item 1 stores 1024 and 768, and item 0 stores 1920 and 1080. 22 is the value of
    // D3DFMT_X8R8G8B8.
    for (int i = 0; i < 3; ++i)
        AddAdapter();
    // Three adapters in one group make the monitor list offer multi-monitor entries. The gamma cap
    // enables the gamma slider, so that the slider row can move it.
    m_Direct3D.GetAdapter(0).caps.NumberOfAdaptersInGroup = 3;
    m_Direct3D.GetAdapter(0).caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    Store("CurMonitor", c.monitor);
    Store("EnableMultiMonitorMode", 0);
    StandInPlayerWindow player(nullptr);

    Run([&](HWND dialog) {
        c.action(dialog);
        Press(dialog, IDOK);
    });

    for (const auto& [name, text] : c.stored)
        EXPECT_EQ(Stored(name.c_str()), text) << c.rule << ": " << name;
    // No control sets this value, yet OK stores it as 100.
    EXPECT_EQ(Stored("CameraRockingPercentage"), "2: 100") << c.rule << ": values without a control are kept";
    EXPECT_TRUE(ReceivedReload(player.Window())) << c.rule;
    // OK, too, posts the quit message, which Run records.
    EXPECT_TRUE(m_bQuitPosted) << c.rule << ": closing the dialog ends the module";
    EXPECT_TRUE(m_Platform.boxes.empty()) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(SettingsDialog, ControlTable, ::testing::ValuesIn(kControls));

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxStoreNothingAndTellNoOne)
{
    AddAdapter();
    // Both endings as UINT, so that the loop can tell the Cancel button from the close message.
    for (const UINT end : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(WM_CLOSE)}) {
        StandInPlayerWindow player(nullptr);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            Click(d, kShowPeople);
            Slide(d, kMusicVolume, 10);
            Choose(d, kModeList, 0);
            if (end == WM_CLOSE)
                PostMessageA(d, WM_CLOSE, 0, 0);
            else
                Press(d, IDCANCEL);
        };

        // Both endings make Run return 0, still post the quit message, and leave the root empty
        // even though three controls were changed first.
        EXPECT_EQ(dialog.Run(nullptr), 0);

        MSG quit;
        EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_TRUE(m_Root.Stored().empty()) << (end == WM_CLOSE ? "close box" : "Cancel");
        EXPECT_FALSE(ReceivedReload(player.Window())) << (end == WM_CLOSE ? "close box" : "Cancel");
    }
}

TEST_F(SettingsDialogTest, APlaylistConfirmedBeforeCancelStaysStored)
{
    AddAdapter();
    Store("UsePlaylist", 1);
    TempFolder folder("osv_playlist");
    const std::string song = folder.Path() + "song.ogg";
    // An empty file is created, so that the chosen playlist entry names a file that exists.
    std::fclose(std::fopen(song.c_str(), "wb"));
    // The chosen-files buffer holds the song's path followed by two NULs, which is how the
    // open-file answer ends.
    m_Platform.chosenFiles = song + std::string(2, '\0');
    // The playlist dialog's script presses button 1054 and then OK. What it confirms is stored
    // even though the settings dialog is cancelled afterwards, while the ShowPeople click is not
    // stored.
    m_Platform.onTemplate[kPlaylistDialogId] = [](HWND playlist) {
        Press(playlist, 1054);
        Press(playlist, IDOK);
    };

    Run([&](HWND dialog) {
        ASSERT_TRUE(IsEnabled(dialog, kEditPlaylist));
        Click(dialog, kShowPeople);
        Click(dialog, kEditPlaylist);
        Press(dialog, IDCANCEL);
    });

    // The settings dialog first, then the playlist dialog opened from it.
    ASSERT_EQ(m_Platform.dialogRuns.size(), 2u);
    EXPECT_EQ(m_Platform.dialogRuns[1].templateId, kPlaylistDialogId);
    const std::map<std::string, std::string> expected = {{"PlayList", song + "\n"}, {"UsePlaylist", "2: 1"}};
    EXPECT_EQ(m_Root.Stored(), expected);
}

TEST_F(SettingsDialogTest, EditPlaylistNeedsMusicAndThePlaylist)
{
    AddAdapter();
    const struct
    {
        int disableMusic;
        int usePlaylist;
        bool enabledAtFirst;
        int click;
        // The Edit Playlist button is enabled only while music is on and the playlist box is
        // checked. For example, with DisableMusic 1 and UsePlaylist 1 it starts disabled, and
        // turning music on enables it.
        bool enabledAfter;
    } cases[] = {
        {1, 1, false, kEnableMusic, true},
        {0, 0, false, kPlayMyMusic, true},
        {0, 1, true, kEnableMusic, false},
        {0, 1, true, kPlayMyMusic, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("DisableMusic " + std::to_string(c.disableMusic) + ", UsePlaylist " +
                     std::to_string(c.usePlaylist) + ", click " + std::to_string(c.click));
        Store("DisableMusic", c.disableMusic);
        Store("UsePlaylist", c.usePlaylist);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            EXPECT_EQ(IsEnabled(d, kEditPlaylist), c.enabledAtFirst);
            // The playlist box and the music slider follow the stored DisableMusic alone.
            EXPECT_EQ(IsEnabled(d, kPlayMyMusic), c.disableMusic == 0);
            EXPECT_EQ(IsEnabled(d, kMusicVolume), c.disableMusic == 0);
            Click(d, c.click);
            EXPECT_EQ(IsEnabled(d, kEditPlaylist), c.enabledAfter);
            Press(d, IDCANCEL);
        };
        dialog.Run(nullptr);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(SettingsDialogTest, SoundsOffDisablesTheirVolume)
{
    AddAdapter();
    Store("DisableSound", 1);
    Run([](HWND d) {
        EXPECT_FALSE(IsChecked(d, kEnableSounds));
        EXPECT_FALSE(IsEnabled(d, kSoundsVolume));
        EXPECT_FALSE(IsEnabled(d, kSoundsLabel));
        Click(d, kEnableSounds);
        EXPECT_TRUE(IsEnabled(d, kSoundsVolume));
        EXPECT_TRUE(IsEnabled(d, kSoundsLabel));
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, AMultiMonitorEntryDisablesTheBlankScreenBox)
{
    AddAdapter();
    AddAdapter();
    // Two adapters in one group give four entries: the two monitors followed by their two
    // multi-monitor entries. As the tests use them, item values are a monitor's index, or 1000
    // plus the index for that monitor's multi-monitor entry.
    m_Direct3D.GetAdapter(0).caps.NumberOfAdaptersInGroup = 2;
    Store("EnableMultiMonitorMode", 0);
    Run([&](HWND d) {
        const std::vector<std::string> entries = Entries(d, kMonitorList);
        ASSERT_EQ(entries.size(), 4u);
        const std::string name = m_Dialog.Monitors().at(0).name;
        EXPECT_EQ(entries[0], name);
        EXPECT_EQ(entries[2], "Multi-monitor: " + name + " master");
        EXPECT_TRUE(IsEnabled(d, kMonitorList));
        EXPECT_TRUE(IsEnabled(d, kBlankScreens));
        // Picking a multi-monitor entry disables the blank-screen box, and picking a single
        // monitor again enables it.
        ASSERT_TRUE(Choose(d, kMonitorList, 1001));
        EXPECT_FALSE(IsEnabled(d, kBlankScreens));
        ASSERT_TRUE(Choose(d, kMonitorList, 0));
        EXPECT_TRUE(IsEnabled(d, kBlankScreens));
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, AStoredMultiMonitorChoiceIsSelectedWithTheBoxDisabled)
{
    AddAdapter();
    AddAdapter();
    m_Direct3D.GetAdapter(0).caps.NumberOfAdaptersInGroup = 2;
    Store("EnableMultiMonitorMode", 1);
    Store("CurMonitor", 1);
    Run([&](HWND d) {
        // A stored multi-monitor mode with CurMonitor 1 selects the multi-monitor entry that names
        // monitor 1 as master.
        EXPECT_EQ(Selected(d, kMonitorList), "Multi-monitor: " + m_Dialog.Monitors().at(1).name + " master");
        EXPECT_FALSE(IsEnabled(d, kBlankScreens));
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, OneMonitorDisablesItsListsAndOffersNoMultiMonitorEntry)
{
    // One adapter, even one that claims a group of two, gives a single entry and no multi-monitor
    // entry, and both the list and the box are disabled.
    AddAdapter().caps.NumberOfAdaptersInGroup = 2;
    Run([](HWND d) {
        EXPECT_EQ(Entries(d, kMonitorList).size(), 1u);
        EXPECT_FALSE(IsEnabled(d, kMonitorList));
        EXPECT_FALSE(IsEnabled(d, kBlankScreens));
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, GammaControlsFollowFullScreenGamma)
{
    FakeDirect3D::Adapter& adapter = AddAdapter();
    for (const bool gamma : {false, true}) {
        // The same adapter is reused: its gamma cap is set or cleared before each fresh dialog,
        // which then enables or disables both the slider and its label.
        if (gamma)
            adapter.caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
        else
            adapter.caps.Caps2 &= ~static_cast<DWORD>(D3DCAPS2_FULLSCREENGAMMA);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            EXPECT_EQ(IsEnabled(d, kGamma), gamma);
            EXPECT_EQ(IsEnabled(d, kGammaLabel), gamma);
            Press(d, IDCANCEL);
        };
        dialog.Run(nullptr);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(SettingsDialogTest, UseDesktopShowsTheDesktopModeAndUncheckingShowsTheRememberedOne)
{
    AddAdapter(1920, 1080);
    Store("UseDesktopRes", 0);
    Store("ModeWidth", 1024);
    Store("ModeHeight", 768);
    Store("ModeFormat", D3DFMT_X8R8G8B8);
    Run([](HWND d) {
        EXPECT_EQ(Entries(d, kModeList), (std::vector<std::string>{"1920 x 1080", "1024 x 768", "800 x 600"}));
        EXPECT_EQ(Selected(d, kModeList), "1024 x 768");
        EXPECT_TRUE(IsEnabled(d, kModeList));
        // Checking the box shows the adapter's desktop mode and locks the list. Unchecking it
        // brings back the stored 1024 x 768.
        Click(d, kUseDesktop);
        EXPECT_EQ(Selected(d, kModeList), "1920 x 1080");
        EXPECT_FALSE(IsEnabled(d, kModeList));
        Click(d, kUseDesktop);
        EXPECT_EQ(Selected(d, kModeList), "1024 x 768");
        EXPECT_TRUE(IsEnabled(d, kModeList));
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, AStoredDesktopChoiceShowsTheAdaptersCurrentMode)
{
    AddAdapter(1920, 1080);
    // A stored desktop choice overrides the stored 800 x 600.
    Store("UseDesktopRes", 1);
    Store("ModeWidth", 800);
    Store("ModeHeight", 600);
    Run([](HWND d) {
        EXPECT_TRUE(IsChecked(d, kUseDesktop));
        EXPECT_FALSE(IsEnabled(d, kModeList));
        EXPECT_EQ(Selected(d, kModeList), "1920 x 1080");
        Press(d, IDCANCEL);
    });
}

struct WidescreenCase
{
    const char* rule;
    UINT width;
    UINT height;
    int aspectRatio;
    bool enabled;
};

// Aspect item values as these rows use them: 0 is 5:4, 1 is 4:3, 2 is 16:9, 4 is Autodetect and 5
// is 21:9. Autodetect enables widescreen emulation only on a desktop that is not wide.
const WidescreenCase kWidescreenCases[] = {
    {"5:4 always", 1920, 1080, 0, true},
    {"4:3 always", 1920, 1080, 1, true},
    {"Autodetect on a wide desktop: off", 1920, 1080, 4, false},
    {"Autodetect on a 5:4 desktop: on", 1280, 1024, 4, true},
    {"16:9 never", 1280, 1024, 2, false},
    {"21:9 never", 1280, 1024, 5, false},
};

class WidescreenTable : public SettingsDialogTest, public ::testing::WithParamInterface<WidescreenCase>
{
};

TEST_P(WidescreenTable, FollowsTheAspectRatio)
{
    const WidescreenCase& c = GetParam();
    AddAdapter(c.width, c.height);
    // Opens with 16:10 stored, where the box starts disabled, then picks the row's ratio.
    Store("MonitorAspectRatio", 3);
    Run([&](HWND d) {
        EXPECT_FALSE(IsEnabled(d, kWidescreen)) << "16:10 stored";
        ASSERT_TRUE(Choose(d, kAspectList, c.aspectRatio));
        EXPECT_EQ(IsEnabled(d, kWidescreen), c.enabled) << c.rule;
        Press(d, IDCANCEL);
    });
    // The stored value decides at the opening as well.
    Store("MonitorAspectRatio", c.aspectRatio);
    CSettingsDlg dialog;
    m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
        EXPECT_EQ(IsEnabled(d, kWidescreen), c.enabled) << c.rule << " (stored)";
        Press(d, IDCANCEL);
    };
    dialog.Run(nullptr);
    MSG quit;
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

INSTANTIATE_TEST_SUITE_P(SettingsDialog, WidescreenTable, ::testing::ValuesIn(kWidescreenCases));

TEST_F(SettingsDialogTest, LabelsShowGammaAndVolumes)
{
    AddAdapter().caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    const struct
    {
        int gamma;
        const char* label;
    } gammas[] = {{50, "Gamma control: 1.00"}, {0, "Gamma control: 0.50"}, {100, "Gamma control: 1.50"}};
    for (const auto& g : gammas) {
        Store("GammaControl", g.gamma);
        Store("SoundsVolumePercentage", 30);
        Store("MusicVolumePercentage", 0);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            EXPECT_EQ(Text(d, kGammaLabel), g.label);
            EXPECT_EQ(Position(d, kGamma), g.gamma);
            EXPECT_EQ(Text(d, kSoundsLabel), "Sounds volume: 30%");
            EXPECT_EQ(Position(d, kSoundsVolume), 30);
            EXPECT_EQ(Text(d, kMusicLabel), "Music volume: 0%");
            Slide(d, kMusicVolume, 100);
            EXPECT_EQ(Text(d, kMusicLabel), "Music volume: 100%");
            Slide(d, kGamma, 25);
            EXPECT_EQ(Text(d, kGammaLabel), "Gamma control: 0.75");
            Press(d, IDCANCEL);
        };
        dialog.Run(nullptr);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(SettingsDialogTest, ModeListOffersEachSizeOnceLargestFirst)
{
    // The modes include duplicate sizes at another refresh rate or format. The list must show each
    // size once, largest first, and leaves out 640 x 400 and 512 x 384.
    AddAdapter().modes = {{800, 600, 60, D3DFMT_X8R8G8B8},   {640, 400, 60, D3DFMT_X8R8G8B8},
                          {1920, 1080, 60, D3DFMT_X8R8G8B8}, {512, 384, 60, D3DFMT_X8R8G8B8},
                          {1920, 1080, 75, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},
                          {800, 600, 60, D3DFMT_R5G6B5}};
    Store("UseDesktopRes", 0);
    Store("ModeWidth", 1600);
    // 1600 x 1200 is not among the adapter's sizes, so the first entry is selected.
    Store("ModeHeight", 1200);
    Run([](HWND d) {
        EXPECT_EQ(Entries(d, kModeList), (std::vector<std::string>{"1920 x 1080", "800 x 600", "640 x 480"}));
        EXPECT_EQ(Selected(d, kModeList), "1920 x 1080") << "a mode the adapter lacks selects the first";
        Press(d, IDCANCEL);
    });
}

TEST_F(SettingsDialogTest, TheStoredAspectRatioIsSelectedAndAnUnknownOneSelectsTheFirst)
{
    AddAdapter();
    const std::pair<int, const char*> cases[] = {{4, "Autodetect"},
                                                 {2, "16:9 (widescreen LCDs)"},
                                                 {9, "5:4 (most LCDs 17-19\")"},
                                                 {-1, "5:4 (most LCDs 17-19\")"}};
    for (const auto& [stored, selected] : cases) {
        Store("MonitorAspectRatio", stored);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            // Six ratios, with Autodetect last. The stored values 9 and -1 match no entry, so the
            // first entry, 5:4, is selected.
            EXPECT_EQ(Entries(d, kAspectList).size(), 6u);
            EXPECT_EQ(Entries(d, kAspectList)[5], "Autodetect");
            EXPECT_EQ(Selected(d, kAspectList), selected) << stored;
            Press(d, IDCANCEL);
        };
        dialog.Run(nullptr);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(SettingsDialogTest, ACurMonitorPastTheRecordsReadsNoRecord)
{
    AddAdapter(1280, 1024);
    Store("MonitorAspectRatio", 4);
    for (const bool direct3D : {false, true}) {
        SCOPED_TRACE(direct3D ? "with Direct3D" : "without Direct3D");
        m_Platform.direct3D = direct3D ? &m_Direct3D : nullptr;
        // CurMonitor 50 lies past every record. With Direct3D, OK stores monitor 0 and no numbered
        // desktop value. Without Direct3D the lists stay empty, 50 is kept, and the desktop choice
        // is stored as UseDesktopRes50.
        Store("CurMonitor", 50);
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            EXPECT_EQ(Entries(d, kModeList).size(), direct3D ? 3u : 0u);
            EXPECT_EQ(Entries(d, kMonitorList).size(), direct3D ? 1u : 0u);
            // Autodetect on the 1280 x 1024 desktop, once CurMonitor names it again.
            EXPECT_EQ(IsEnabled(d, kWidescreen), direct3D);
            Click(d, kUseDesktop);
            Choose(d, kModeList, 0);
            Press(d, IDOK);
        };
        dialog.Run(nullptr);
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(Stored("CurMonitor"), direct3D ? "2: 0" : "2: 50");
        EXPECT_EQ(Stored("UseDesktopRes50"), direct3D ? "" : "2: 1");
        // The count of references goes back to zero, so the dialog released every Direct3D
        // reference that the platform handed it.
        EXPECT_EQ(m_Direct3D.RefCount(), 0u);
        // Clears the settings that OK stored, so the second pass starts from only the values
        // stored before the loop.
        RegDeleteTreeA(m_Root.Root(), kProductKey);
    }
}

// Saves the screen's pixels as a PNG through a system-memory surface of the kit's device.
bool SaveScreen(const std::string& path)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // The real device exists only to create the surface. If it cannot be made, or the surface
    // cannot, no file is written and the call gives false.
    RealDevice real(16, 16);
    IDirect3DSurface9* surface = nullptr;
    if (!real.IsValid() ||
        FAILED(real.Device()->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                          D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return false;
    bool saved = false;
    HDC surfaceDc = nullptr;
    if (SUCCEEDED(surface->GetDC(&surfaceDc))) {
        const HDC screen = GetDC(nullptr);
        BitBlt(surfaceDc, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screen);
        // The surface's DC is released before D3DX reads the surface, because the surface stays
        // locked while its DC is out.
        surface->ReleaseDC(surfaceDc);
        saved = SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr));
    }
    surface->Release();
    return saved;
}

TEST_F(SettingsDialogTest, GermanLanguageTranslatesTheDialogAndItsPictureIsWritten)
{
    AddAdapter();
    m_Root.Store("Language", "3: de");
    const std::string picture = "settings_dialog_de.png";
    Run([&](HWND d) {
        EXPECT_EQ(Text(d), "Ostrevane 3D Screensaver 1.0 Konfiguration");
        EXPECT_EQ(Text(d, kUseDesktop), "Desktop-Einstellungen verwenden");
        EXPECT_EQ(Text(d, IDCANCEL), "Abbrechen");
        EXPECT_EQ(Text(d, kEditPlaylist), "Wiedergabeliste bearbeiten...");
        EXPECT_EQ(Text(d, kMusicLabel), "Musik: 60%");
        EXPECT_EQ(Selected(d, kAspectList), "Automatisch");
        EXPECT_TRUE(IsWindowVisible(d));
        // Brought to the front and fully repainted, so that the screen capture shows the dialog
        // itself.
        SetForegroundWindow(d);
        RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(SaveScreen(picture)) << picture;
        Press(d, IDCANCEL);
    });
    // The picture is written to the working folder under a relative name.
    EXPECT_NE(GetFileAttributesA(picture.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsDialogTest, TheEnglishCaptionNamesProductAndVersion)
{
    AddAdapter();
    Run([](HWND d) {
        EXPECT_EQ(Text(d), "Ostrevane 3D Screensaver 1.0 Configuration");
        EXPECT_EQ(SendMessageA(d, WM_GETICON, ICON_BIG, 0) != 0, true) << "icon 100";
        Press(d, IDCANCEL);
    });
}

// The printf conversions of a format, in order.
std::vector<std::string> Conversions(const std::string& format)
{
    // Flags, width and an optional precision before a letter or '%'. Example: "Sounds volume:
    // %.01i%%" gives "%.01i", then "%%".
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(format.begin(), format.end(), conversion); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

TEST(SettingsDialogLanguages, EveryLanguageKeepsTheFormatsConversions)
{
    const char* formats[] = {"Gamma control: %.2f",
                             "Sounds volume: %.01i%%",
                             "Music volume: %.01i%%",
                             "%s %s Configuration",
                             "Multi-monitor: %s master",
                             "Can't start the screensaver! Error code: %u. Please try to restart your computer."};
    // Every language must translate each format and keep the same conversions in the same order. A
    // translation that dropped or swapped one would make the dialog's printf read its arguments
    // wrongly.
    for (const char* tag : {"en", "de", "fr", "ru"}) {
        ASSERT_TRUE(g_ModuleLanguageTable.SetLanguage(tag)) << tag;
        ASSERT_TRUE(g_ModuleLanguageTable.SetTextBlock("Screensaver Settings Dialog"));
        for (const char* format : formats) {
            std::string translated;
            EXPECT_TRUE(g_ModuleLanguageTable.Lookup(format, &translated)) << tag << ": " << format;
            EXPECT_EQ(Conversions(translated), Conversions(format)) << tag << ": " << translated;
        }
    }
    // Puts English back, since this plain test has no fixture whose destructor would do it.
    g_ModuleLanguageTable.SetLanguage("en");
}

} // namespace
