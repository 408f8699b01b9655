/*
 * Runs CSettingsDlg::BuildDeviceList over a FakeDirect3D that a scripted module platform hands
 * out. It then checks the adapter, device, mode and monitor records that the build leaves behind.
 * It also covers the caps on how many records are kept, how stored mode and monitor settings are
 * matched, and whether every Direct3D reference is released. Each test adds fake adapters and
 * seeds the settings tree before it builds. ChooseDepthFormat and GetDeviceIdModel are checked
 * separately with tables of their own.
 */
#include "FakeDirect3D.h"
#include "MonitorNames.h"
#include "ScriptedModulePlatform.h"
#include "SettingsDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The settings dialog's device list over a fake Direct3D; the settings tree is set by the test.
class DeviceListTest : public ::testing::Test
{
protected:
    // m_Scoped installs m_Platform as the module platform for the fixture's lifetime. Pointing
    // direct3D at the fake makes the dialog enumerate the fake adapters instead of the machine's.
    DeviceListTest() : m_Scoped(&m_Platform) { m_Platform.direct3D = &m_Direct3D; }

    // The device name uses the count before the increment and the description uses it after, so
    // both carry the same number. For example, the first call gives "\\.\DISPLAY1" and "Fake
    // adapter 1".
    FakeDirect3D::Adapter& AddAdapter(std::vector<D3DDISPLAYMODE> modes)
    {
        const std::string device = "\\\\.\\DISPLAY" + std::to_string(m_nAdapters + 1);
        const std::string description = "Fake adapter " + std::to_string(++m_nAdapters);
        FakeDirect3D::Adapter& adapter = m_Direct3D.AddAdapter(device.c_str(), description.c_str());
        adapter.modes = std::move(modes);
        // The one real monitor, so that the records can be named.
        adapter.monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        return adapter;
    }
    // GetOrAdd creates the named setting when it is missing, so tests can seed values the tree
    // never held. Setting reads a value back the same way.
    void SetInt(const char* name, int value) { m_Dialog.Settings().GetOrAdd(name).InitInt(value); }
    int Setting(const char* name) { return m_Dialog.Settings().GetOrAdd(name).GetInt(); }
    // The modes of adapter record 0's device as "W x H/format" texts.
    std::vector<std::string> ListedModes(size_t adapter = 0)
    {
        std::vector<std::string> texts;
        // at() throws when the record or its first device is missing, so a bad build fails the
        // test instead of reading out of range.
        for (const AdapterModeRecord& mode : m_Dialog.Adapters().at(adapter).devices.at(0).modes)
            texts.push_back(std::to_string(mode.width) + " x " + std::to_string(mode.height) + "/" +
                            std::to_string(mode.format));
        return texts;
    }

    // Declaration order matters here. The platform exists before m_Scoped installs it, and
    // m_Dialog is built after it is installed and destroyed before it is removed.
    FakeDirect3D m_Direct3D;
    ScriptedModulePlatform m_Platform;
    ScopedModulePlatform m_Scoped;
    CSettingsDlg m_Dialog;
    // This counts the adapters added so far and feeds AddAdapter's names.
    int m_nAdapters = 0;
};

// One mode-list row: the modes the fake adapter reports and the expected "W x H/format" texts in
// listed order.
struct ModeListCase
{
    const char* rule;
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<std::string> listed;
};

// In the last row, the 60 and 75 Hz entries of 1920 x 1080 collapse into one. The rest are listed
// by size, largest first: 1920 x 1080, 1280 x 1024, 1280 x 960, 800 x 600. 640 x 400 is dropped
// even though its width is 640, because its height is below 480.
const ModeListCase kModeLists[] = {
    {"16-bit modes are left out when 32-bit ones exist",
     {{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}},
     {"1024 x 768/22"}},
    {"16-bit modes are listed when no 32-bit one exists",
     {{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_R5G6B5}},
     {"1024 x 768/23", "800 x 600/23"}},
    {"nothing below 640 x 480 is listed, 640 x 480 is",
     {{640, 400, 60, D3DFMT_X8R8G8B8}, {512, 384, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}},
     {"640 x 480/22"}},
    {"two refresh rates give one entry, and the largest size comes first",
     {{800, 600, 60, D3DFMT_X8R8G8B8},
      {1920, 1080, 60, D3DFMT_X8R8G8B8},
      {1280, 1024, 60, D3DFMT_X8R8G8B8},
      {1920, 1080, 75, D3DFMT_X8R8G8B8},
      {1280, 960, 60, D3DFMT_X8R8G8B8}},
     {"1920 x 1080/22", "1280 x 1024/22", "1280 x 960/22", "800 x 600/22"}},
};

class ModeListTable : public DeviceListTest, public ::testing::WithParamInterface<ModeListCase>
{
};

TEST_P(ModeListTable, ListsTheUsableModes)
{
    const ModeListCase& c = GetParam();
    AddAdapter(c.modes);

    m_Dialog.BuildDeviceList();

    ASSERT_EQ(m_Dialog.Adapters().size(), 1u) << c.rule;
    EXPECT_EQ(ListedModes(), c.listed) << c.rule;
    // A count of zero after the build shows that every reference the dialog took on the fake was
    // released.
    EXPECT_EQ(m_Direct3D.RefCount(), 0u) << c.rule << ": Direct3D was not released";
}

INSTANTIATE_TEST_SUITE_P(DeviceList, ModeListTable, ::testing::ValuesIn(kModeLists));

// The 120 modes run from 640 x 480 to 759 x 480 and are all distinct, so only the
// kMaxCollectedModes cap can shorten the list.
TEST_F(DeviceListTest, AtMostAHundredModesAreCollected)
{
    std::vector<D3DDISPLAYMODE> modes;
    for (UINT i = 0; i < 120; ++i)
        modes.push_back({640 + i, 480, 60, D3DFMT_X8R8G8B8});
    AddAdapter(modes);

    m_Dialog.BuildDeviceList();

    EXPECT_EQ(m_Dialog.Adapters().at(0).devices.at(0).modes.size(), kMaxCollectedModes);
}

// The first adapter keeps the fake's default caps and gets a HAL device with hardware vertex
// processing. The second has DevCaps cleared and falls back to software vertex processing. Given
// D16 and D24X8, the build picks D24X8. Given D16 alone, it picks D16.
TEST_F(DeviceListTest, ModesCarryTheBehaviourAndTheFirstAcceptedDepthFormat)
{
    FakeDirect3D::Adapter& hardware = AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}});
    hardware.depthFormats = {D3DFMT_D16, D3DFMT_D24X8};
    FakeDirect3D::Adapter& software = AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}});
    software.caps.DevCaps = 0;
    software.depthFormats = {D3DFMT_D16};

    m_Dialog.BuildDeviceList();

    ASSERT_EQ(m_Dialog.Adapters().size(), 2u);
    const AdapterDeviceRecord& first = m_Dialog.Adapters()[0].devices.at(0);
    EXPECT_EQ(first.description, "HAL");
    EXPECT_EQ(first.modes.at(0).behavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(first.modes.at(0).depthStencilFormat, D3DFMT_D24X8);
    EXPECT_TRUE(first.canDoWindowed);
    const AdapterDeviceRecord& second = m_Dialog.Adapters()[1].devices.at(0);
    EXPECT_EQ(second.modes.at(0).behavior, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    EXPECT_EQ(second.modes.at(0).depthStencilFormat, D3DFMT_D16);
}

// The first adapter accepts no depth format and the second offers no display format, so neither
// yields a record. The monitor list follows the adapter records, leaving only "Fake adapter 3".
TEST_F(DeviceListTest, AnAdapterWithoutUsableModesAddsNoRecord)
{
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}}).depthFormats.clear();
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}}).displayFormats.clear();
    AddAdapter({{1024, 768, 60, D3DFMT_X8R8G8B8}});

    m_Dialog.BuildDeviceList();

    ASSERT_EQ(m_Dialog.Adapters().size(), 1u);
    EXPECT_STREQ(m_Dialog.Adapters()[0].identifier.Description, "Fake adapter 3");
    ASSERT_EQ(m_Dialog.Monitors().size(), 1u);
    EXPECT_EQ(m_Dialog.Monitors()[0].adapterDescription, "Fake adapter 3");
}

// Eleven usable adapters are added, but both lists stop at kMaxMonitorRecords, and Direct3D is
// still fully released.
TEST_F(DeviceListTest, AtMostNineAdaptersAreRecorded)
{
    for (int i = 0; i < 11; ++i)
        AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}});

    m_Dialog.BuildDeviceList();

    EXPECT_EQ(m_Dialog.Adapters().size(), kMaxMonitorRecords);
    EXPECT_EQ(m_Dialog.Monitors().size(), kMaxMonitorRecords);
    EXPECT_EQ(m_Direct3D.RefCount(), 0u);
}

// Every monitor is the real primary, so each one gets a non-empty name and a real rectangle. After
// the build, adapterIndex stays -1 on every record.
TEST_F(DeviceListTest, MonitorsAreNamedAndPlaced)
{
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}});
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}});

    m_Dialog.BuildDeviceList();

    ASSERT_EQ(m_Dialog.Monitors().size(), 2u);
    for (const MonitorRecord& monitor : m_Dialog.Monitors()) {
        EXPECT_FALSE(monitor.name.empty());
        EXPECT_GT(monitor.rect.right, monitor.rect.left);
        EXPECT_EQ(monitor.adapterIndex, -1);
    }
    EXPECT_EQ(m_Dialog.Monitors()[1].adapterDescription, "Fake adapter 2");
}

// The stored 1024 x 768 sits second among 1280 x 1024, 1024 x 768 and 800 x 600, so currentMode is
// 1. Asking for 800 x 600 at 85 Hz still finds index 2 because the refresh rate is not compared.
// Every miss falls back to index 0.
TEST_F(DeviceListTest, TheStoredModeIsFoundWhateverTheRefreshRate)
{
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
    SetInt("ModeWidth", 1024);
    SetInt("ModeHeight", 768);
    SetInt("ModeFormat", D3DFMT_X8R8G8B8);

    m_Dialog.BuildDeviceList();

    EXPECT_EQ(m_Dialog.Adapters()[0].devices[0].currentMode, 1u);
    EXPECT_EQ(m_Dialog.FindVideoModeIndex(0, 800, 600, 85, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(m_Dialog.FindVideoModeIndex(0, 1600, 1200, 60, D3DFMT_X8R8G8B8), 0u) << "absent: the first mode";
    EXPECT_EQ(m_Dialog.FindVideoModeIndex(0, 800, 600, 60, D3DFMT_R5G6B5), 0u) << "another format does not match";
    EXPECT_EQ(m_Dialog.FindVideoModeIndex(1, 800, 600, 60, D3DFMT_X8R8G8B8), 0u) << "no such adapter record";
}

// stored is the CurMonitor value seeded before the build, and kept is the value expected after it.
// direct3D says whether the platform supplies Direct3D at all.
struct CurMonitorCase
{
    const char* rule;
    bool direct3D;
    int stored;
    int kept;
};

// With two monitors, any value outside 0 and 1 is reset to 0. Without Direct3D nothing is
// enumerated, so the stored value is left untouched.
const CurMonitorCase kCurMonitors[] = {
    {"a monitor in range is kept", true, 1, 1},
    {"one past the monitors is reset", true, 2, 0},
    {"far past the records is reset", true, 50, 0},
    {"a negative value is reset", true, -1, 0},
    {"without Direct3D the stored value stays", false, 50, 50},
};

class CurMonitorTable : public DeviceListTest, public ::testing::WithParamInterface<CurMonitorCase>
{
};

TEST_P(CurMonitorTable, IsCheckedAgainstTheMonitors)
{
    const CurMonitorCase& c = GetParam();
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
    AddAdapter({{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
    // A null direct3D makes the platform offer no Direct3D, so the build produces no records.
    if (!c.direct3D)
        m_Platform.direct3D = nullptr;
    SetInt("CurMonitor", c.stored);
    SetInt("ModeWidth", 800);
    SetInt("ModeHeight", 600);
    SetInt("ModeFormat", D3DFMT_X8R8G8B8);

    m_Dialog.BuildDeviceList();

    EXPECT_EQ(Setting("CurMonitor"), c.kept) << c.rule;
    EXPECT_EQ(m_Dialog.Adapters().size(), c.direct3D ? 2u : 0u) << c.rule;
    EXPECT_EQ(m_Dialog.Monitors().size(), c.direct3D ? 2u : 0u) << c.rule;
    // Before the reset the stored value names no record, so no stored mode is found.
    const UINT expectedMode = c.stored == 0 || c.stored == 1 ? 1u : 0u;
    for (const AdapterRecord& adapter : m_Dialog.Adapters())
        EXPECT_EQ(adapter.devices.at(0).currentMode, &adapter == &m_Dialog.Adapters()[1] ? expectedMode : 0u)
            << c.rule;
    // Cast to UINT, -1 becomes 4294967295, which names no record. A lookup succeeds only when
    // records exist and the stored value survived the check.
    EXPECT_EQ(m_Dialog.FindAdapter(static_cast<UINT>(c.stored)) != nullptr, c.direct3D && c.kept == c.stored)
        << c.rule;
    EXPECT_EQ(m_Direct3D.RefCount(), 0u) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(DeviceList, CurMonitorTable, ::testing::ValuesIn(kCurMonitors));

// Each row shows the preference order when several formats are accepted: D32 over D24S8 over D16,
// and D24X4S4 over D16. D15S1 alone, or no format at all, makes the call return false with
// D3DFMT_UNKNOWN expected.
TEST(DepthFormat, FollowsTheOrderOfPreference)
{
    FakeDirect3D direct3D;
    FakeDirect3D::Adapter& adapter = direct3D.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    const struct
    {
        std::vector<D3DFORMAT> accepted;
        bool found;
        D3DFORMAT chosen;
    } cases[] = {
        {{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}, true, D3DFMT_D32},
        {{D3DFMT_D16, D3DFMT_D24X4S4}, true, D3DFMT_D24X4S4},
        {{D3DFMT_D16}, true, D3DFMT_D16},
        {{D3DFMT_D15S1}, false, D3DFMT_UNKNOWN},
        {{}, false, D3DFMT_UNKNOWN},
    };
    for (const auto& c : cases) {
        // The same fake adapter is reused, and only its accepted depth list is swapped for each
        // row.
        adapter.depthFormats = c.accepted;
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        EXPECT_EQ(ChooseDepthFormat(&direct3D, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &chosen), c.found);
        EXPECT_EQ(chosen, c.chosen);
    }
}

// The model is the text between the first backslash and the next one, or the end of the string.
// When that text is empty, or there is no backslash at all, the result is empty.
TEST(DeviceIdModel, IsTheSecondToken)
{
    const struct
    {
        const wchar_t* instance;
        const wchar_t* model;
    } cases[] = {
        {L"MONITOR\\DEL4085\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"DEL4085"},
        {L"DISPLAY\\SAM0B54\\5&2a3f0b7&0&UID256_0", L"SAM0B54"},
        {L"MONITOR\\Default_Monitor", L"Default_Monitor"},
        {L"MONITOR\\\\x", L""},
        {L"NOSEPARATOR", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDeviceIdModel(c.instance), c.model);
}

} // namespace
