/*
 * Checks the settings dialog against a scripted platform. Each test points the platform at a
 * private settings root and, where needed, at a fake Direct3D with chosen adapters. It then drives
 * CSettingsDlg's load, default and save paths and reads back the settings tree, the stored
 * strings, the message boxes shown and the fake's reference count. A table-driven test maps
 * vendor, pixel-shader version, texture width and video memory to the expected quality and display
 * mode. The other tests cover which monitor's adapter memory is asked for, which stored values
 * replace defaults, a complete first save and a save that fails.
 */
#include "FakeDirect3D.h"
#include "PlayerLaunch.h"
#include "PrivateSettingsRoot.h"
#include "ScriptedModulePlatform.h"
#include "SettingsDlg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Bytes per MiB, 1048576; the table's memory figures are multiplied by it, so 257 becomes
// 269484032 bytes.
constexpr DWORD kMiB = 1u << 20;

class SettingsTest : public ::testing::Test
{
protected:
    // m_Scoped is declared after m_Platform, so the platform it is given exists before it is built
    // and outlives it; the root is set before any dialog is made.
    SettingsTest() : m_Scoped(&m_Platform) { m_Platform.root = m_Root.Root(); }

    // One adapter of that vendor, pixel-shader version and maximum texture width.
    FakeDirect3D::Adapter& AddAdapter(DWORD vendor, DWORD pixelShader, DWORD maxTextureWidth)
    {
        FakeDirect3D::Adapter& adapter = m_Direct3D.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        adapter.identifier.VendorId = vendor;
        adapter.caps.PixelShaderVersion = pixelShader;
        adapter.caps.MaxTextureWidth = maxTextureWidth;
        // Only tests that add an adapter give the platform a Direct3D, which is how the last table
        // case runs without one.
        m_Platform.direct3D = &m_Direct3D;
        return adapter;
    }
    // GetOrAdd yields a node even for a name the dialog never set, so a missing setting reads as
    // that node's integer rather than failing.
    int Setting(CSettingsDlg& dialog, const char* name) { return dialog.Settings().GetOrAdd(name).GetInt(); }

    FakeDirect3D m_Direct3D;
    PrivateSettingsRoot m_Root;
    ScriptedModulePlatform m_Platform;
    ScopedModulePlatform m_Scoped;
};

struct DefaultsCase
{
    const char* rule;
    bool direct3D;
    DWORD vendor;
    DWORD pixelShader;
    DWORD maxTextureWidth;
    DWORD wmiMiB;
    DWORD directDrawMiB;
    int quality;
    int useDesktopRes;
    int width;
    int height;
    int format;
};

// Neighbouring rows pin each threshold: with the same card 256 MiB gives quality 0 and 257 gives
// 4, and 15 MiB gives format 23 where 16 gives 22.
const DefaultsCase kDefaults[] = {
    {"a large NVIDIA card gets the highest quality", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 512, 0, 4, 1, 1024, 768,
     22},
    {"small textures fall to quality 3, offered as automatic", true, 0x10DE, D3DPS_VERSION(3, 0), 4096, 512, 0, 0, 1,
     1024, 768, 22},
    {"256 MiB is not more than 256", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 256, 0, 0, 1, 1024, 768, 22},
    {"257 MiB is", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 257, 0, 4, 1, 1024, 768, 22},
    {"an ATI card with 128 MiB keeps its own resolution choice", true, 0x1002, D3DPS_VERSION(2, 0), 16384, 128, 0, 0, 0,
     1024, 768, 22},
    {"another vendor gets 800 x 600 whatever its memory", true, 0x8086, D3DPS_VERSION(3, 0), 16384, 2048, 0, 0, 0, 800,
     600, 22},
    {"pixel shader 1.4 takes the second branch", true, 0x10DE, D3DPS_VERSION(1, 4), 16384, 512, 0, 0, 0, 800, 600, 22},
    {"below 16 MiB the 16-bit format", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 15, 0, 0, 0, 1024, 768, 23},
    {"16 MiB keeps the 32-bit format", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 16, 0, 0, 0, 1024, 768, 22},
    {"without WMI's figure DirectDraw's counts", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 0, 512, 4, 1, 1024, 768, 22},
    {"no figure at all: 16-bit and automatic", true, 0x10DE, D3DPS_VERSION(3, 0), 16384, 0, 0, 0, 0, 1024, 768, 23},
    {"no Direct3D takes the second branch", false, 0, 0, 0, 0, 512, 0, 0, 800, 600, 22},
};

class DefaultsTable : public SettingsTest, public ::testing::WithParamInterface<DefaultsCase>
{
};

TEST_P(DefaultsTable, FollowTheHardware)
{
    const DefaultsCase& c = GetParam();
    if (c.direct3D)
        AddAdapter(c.vendor, c.pixelShader, c.maxTextureWidth);
    // A zero in the row becomes zero bytes from that source, as in the cases without WMI's figure
    // or without any figure.
    m_Platform.wmiBytes = c.wmiMiB * kMiB;
    m_Platform.directDrawBytes = c.directDrawMiB * kMiB;
    CSettingsDlg dialog;

    EXPECT_EQ(dialog.LoadSettings(), 0);

    EXPECT_EQ(Setting(dialog, "GraphicsQuality"), c.quality) << c.rule;
    EXPECT_EQ(Setting(dialog, "UseDesktopRes"), c.useDesktopRes) << c.rule;
    EXPECT_EQ(Setting(dialog, "ModeWidth"), c.width) << c.rule;
    EXPECT_EQ(Setting(dialog, "ModeHeight"), c.height) << c.rule;
    EXPECT_EQ(Setting(dialog, "ModeFormat"), c.format) << c.rule;
    // Even with no Direct3D the dialog is expected to list one adapter, with vendor 0.
    EXPECT_EQ(dialog.Adapters()[0].identifier.VendorId, c.vendor) << c.rule;
    // Every reference the dialog took on the fake must be released by the time loading returns.
    EXPECT_EQ(m_Direct3D.RefCount(), 0u) << c.rule << ": Direct3D was not released";
}

INSTANTIATE_TEST_SUITE_P(Settings, DefaultsTable, ::testing::ValuesIn(kDefaults));

TEST_F(SettingsTest, VideoMemoryIsAskedForTheStoredMonitorsAdapter)
{
    // Two adapters that differ only by monitor, so the monitor passed to the WMI query shows which
    // adapter was chosen.
    AddAdapter(0x10DE, D3DPS_VERSION(3, 0), 16384).monitor = reinterpret_cast<HMONITOR>(0x100);
    AddAdapter(0x10DE, D3DPS_VERSION(3, 0), 16384).monitor = reinterpret_cast<HMONITOR>(0x200);
    CSettingsDlg dialog;
    const struct
    {
        const char* stored;
        HMONITOR monitor;
    } cases[] = {{nullptr, reinterpret_cast<HMONITOR>(0x100)},
                 {"2: 1", reinterpret_cast<HMONITOR>(0x200)},
                 {"2: 2", reinterpret_cast<HMONITOR>(0x100)},
                 {"2", reinterpret_cast<HMONITOR>(0x100)}};
    // Stored values persist across iterations, and each case after the first replaces CurMonitor.
    // "2: 1" picks the second adapter (0x200). "2: 2" is past the last adapter and the unprefixed
    // "2" is not taken, so both fall back to the first (0x100).
    for (const auto& c : cases) {
        if (c.stored)
            m_Root.Store("CurMonitor", c.stored);
        // Clearing first makes the size check count only this call's queries, which must be
        // exactly one per SetDefaultSettings.
        m_Platform.wmiMonitors.clear();
        dialog.SetDefaultSettings();
        ASSERT_EQ(m_Platform.wmiMonitors.size(), 1u);
        EXPECT_EQ(m_Platform.wmiMonitors[0], c.monitor) << (c.stored ? c.stored : "no CurMonitor");
    }
    EXPECT_EQ(m_Direct3D.RefCount(), 0u);
}

TEST_F(SettingsTest, StoredValuesReplaceDefaultsUnlessUnprefixed)
{
    AddAdapter(0x10DE, D3DPS_VERSION(3, 0), 16384);
    // Only the value with the "2: " prefix replaces its default: music becomes 30 while sounds
    // keeps 80.
    m_Root.Store("MusicVolumePercentage", "2: 30");
    m_Root.Store("SoundsVolumePercentage", "30");
    m_Root.Store("CurMonitor", "2: 0");
    CSettingsDlg dialog;

    dialog.LoadSettings();

    EXPECT_EQ(Setting(dialog, "MusicVolumePercentage"), 30);
    EXPECT_EQ(Setting(dialog, "SoundsVolumePercentage"), 80);
    // A setting with no default and nothing stored stays unset after loading.
    EXPECT_EQ(dialog.Settings().GetOrAdd("UsePlaylist").GetKind(), static_cast<uint32_t>(SettingsNode::KIND_NOT_SET));
}

TEST_F(SettingsTest, FreshSaveWritesEveryDefault)
{
    AddAdapter(0x10DE, D3DPS_VERSION(3, 0), 16384);
    m_Platform.wmiBytes = 512 * kMiB;
    CSettingsDlg dialog;
    dialog.LoadSettings();

    EXPECT_EQ(dialog.SaveSettings(), 0);

    // With nothing stored, saving writes every defaulted setting as "2: " plus its integer; the
    // 512 MiB card makes quality 4 at 1024 x 768.
    const std::map<std::string, std::string> expected = {
        {"EnableMultiMonitorMode", "2: 1"},
        {"ShowBlackScreens", "2: 1"},
        {"ShowFPS", "2: 0"},
        {"GammaControl", "2: 50"},
        {"DisableOnMouseActivate", "2: 1"},
        {"SoundsVolumePercentage", "2: 80"},
        {"MusicVolumePercentage", "2: 60"},
        {"DisableSound", "2: 0"},
        {"DisableMusic", "2: 0"},
        {"MonitorAspectRatio", "2: 4"},
        {"WidescreenMode", "2: 0"},
        {"GraphicsQuality", "2: 4"},
        {"UseDesktopRes", "2: 1"},
        {"ModeWidth", "2: 1024"},
        {"ModeHeight", "2: 768"},
        {"ModeFormat", "2: 22"},
        {"CameraRockingPercentage", "2: 100"},
        {"ShowPeople", "2: 1"},
    };
    EXPECT_EQ(m_Root.Stored(), expected);
    // A successful save shows no message box.
    EXPECT_TRUE(m_Platform.boxes.empty());
}

TEST_F(SettingsTest, FailingSaveIsToldAndKeepsTheTree)
{
    AddAdapter(0x10DE, D3DPS_VERSION(3, 0), 16384);
    CSettingsDlg dialog;
    dialog.LoadSettings();
    dialog.Settings().GetOrAdd("GammaControl").InitInt(70);
    // A root whose key was deleted while open: no key can be created under it.
    const std::string gonePath = m_Root.Path() + "\\Gone";
    HKEY gone = nullptr;
    // The handle stays open after its tree is deleted, so creating keys through it fails the way a
    // vanished root would.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, gonePath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone, nullptr),
        ERROR_SUCCESS);
    RegDeleteTreeA(HKEY_CURRENT_USER, gonePath.c_str());
    // The root is redirected only now, so loading used the real private root.
    m_Platform.root = gone;

    // The failure is expected to reach the user through one error box, not through the return
    // value, which is still 0.
    EXPECT_EQ(dialog.SaveSettings(), 0);

    RegCloseKey(gone);
    ASSERT_EQ(m_Platform.boxes.size(), 1u);
    EXPECT_EQ(m_Platform.boxes[0].text,
              "Error writing to the system registry. Please NOTE: You need to have sufficient "
              "administrative rights to run this program successfully.");
    EXPECT_EQ(m_Platform.boxes[0].caption, "Error!");
    EXPECT_EQ(m_Platform.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    // The value set before saving must still be in the tree, and nothing may have reached the
    // private root.
    EXPECT_EQ(Setting(dialog, "GammaControl"), 70);
    EXPECT_TRUE(m_Root.Stored().empty());
}

} // namespace
