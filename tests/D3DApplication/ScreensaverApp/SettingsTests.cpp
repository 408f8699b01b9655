// Settings, display modes and graphics quality: the tree read over the defaults, each adapter's
// display mode on a fake Direct3D with two adapters, the texture filters and render states on
// the recording device with the caps a test sets, and the texture-size hook.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../d3dapp/ScriptedSystem.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/TextureLoading.h"
#include "FakeDirect3D.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Whole-line match only: a line that merely starts with the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The stored settings of the test, written as the settings module writes them.
class StoredSettings
{
public:
    // Each call adds one more guard, even for a name already set; the guards go in creation order.
    void Set(const char* name, const std::string& data)
    {
        m_Guards.emplace_back(new RegistryValueGuard(kProductKey, name));
        m_Guards.back()->Set(data);
    }
    ~StoredSettings()
    {
        // Deleted newest first, so a name set twice is put back by its first guard last.
        for (auto it = m_Guards.rbegin(); it != m_Guards.rend(); ++it)
            delete *it;
    }

private:
    // Owned by this object and deleted only in its destructor.
    std::vector<RegistryValueGuard*> m_Guards;
};

class ScreensaverSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Adapter 0 keeps the fake's defaults; adapter 1 gets a 1280x1024 desktop and the same
        // mode in its list, so choosing its desktop resolution finds a listed mode.
        m_Fake.AddAdapter("\\\\.\\DISPLAY1", "First fake adapter");
        m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Second fake adapter");
        m_Fake.GetAdapter(1).desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
        m_Fake.GetAdapter(1).modes.push_back({1280, 1024, 60, D3DFMT_X8R8G8B8});
    }
    // ListAdapters scripts the displays, so every test puts the real system calls back here.
    void TearDown() override { UseSystemCalls(); }

    // The application as start-up leaves it before InitBeforeDevice: both adapters listed,
    // one scripted display each.
    void ListAdapters(TestSceneApp& app)
    {
        // The fixture owns m_Fake; the extra reference is the one the application holds through
        // m_pD3D.
        m_Fake.AddRef();
        app.m_pD3D = &m_Fake;
        // An ASSERT in this void helper ends only the helper, not the test that called it.
        ASSERT_EQ(app.BuildDeviceList(), S_OK);
        ASSERT_EQ(app.m_dwNumAdapters, 2u);
        // Display 1 is the primary at 1024x768; display 2 sits to its right and is 2304-1024 =
        // 1280 wide and 1024 high, matching adapter 1's desktop.
        UseScriptedDisplays(
            {AttachedDisplay("\\\\.\\DISPLAY1", {0, 0, 1024, 768}, 60, reinterpret_cast<HMONITOR>(0x1001), true),
             AttachedDisplay("\\\\.\\DISPLAY2", {1024, 0, 2304, 1024}, 60, reinterpret_cast<HMONITOR>(0x1002))});
        app.BuildMonitorList();
        // Adapter 0's first device caps become the application's caps, as start-up leaves them.
        app.m_d3dCaps = app.m_Adapters[0].devices[0].d3dCaps;
    }
    // The mode SelectDisplayMode settled on: the current device of that adapter and its current
    // mode index.
    static const CD3DApplication::ModeInfo& ChosenMode(TestSceneApp& app, DWORD adapter)
    {
        const CD3DApplication::DeviceInfo& device =
            app.m_Adapters[adapter].devices[app.m_Adapters[adapter].dwCurrentDevice];
        return device.modes[device.dwCurrentMode];
    }

    FakeDirect3D m_Fake;
    StoredSettings m_Stored;
};

} // namespace

TEST_F(ScreensaverSettings, TheRegistryOverridesTheDefaultsAndARemovedSettingReturnsToItsDefault)
{
    TestSceneApp app("/s");
    // Values in the "2: n" form are read as ints; the one under "7:" must not come through as an
    // int setting.
    m_Stored.Set("ShowBlackScreens", "2: 0");
    m_Stored.Set("SoundsVolumePercentage", "2: 80");
    m_Stored.Set("CurMonitor", "2: 1");
    m_Stored.Set("Ignored", "7: 3");
    app.ReadSettings();
    EXPECT_EQ(app.GetIntSetting("ShowBlackScreens"), 0);
    EXPECT_EQ(app.GetIntSetting("SoundsVolumePercentage"), 80);
    EXPECT_EQ(app.GetIntSetting("EnableMultiMonitorMode"), 1) << "a default without a stored value";
    EXPECT_EQ(app.GetIntSetting("CurMonitor"), 1);
    EXPECT_FALSE(app.m_Settings.Exists("Ignored", SettingsNode::KIND_INT));

    // After deletion, ShowBlackScreens goes back to its default of 1, while CurMonitor, which has
    // no default, keeps the 1 of the first read.
    DeleteProductValue("ShowBlackScreens");
    DeleteProductValue("CurMonitor");
    app.ReadSettings();
    EXPECT_EQ(app.GetIntSetting("ShowBlackScreens"), 1) << "the removed setting kept the stored value";
    EXPECT_EQ(app.GetIntSetting("CurMonitor"), 1) << "a setting without a default keeps the last value read";
}

TEST_F(ScreensaverSettings, AStoredGraphicsQualityOfZeroStaysZeroAndBothLinesSayWhichIsWhich)
{
    TestSceneApp app("/s");
    // Autodetection reports 3, but a stored 0 must win and must not be taken as no setting at all.
    app.graphicsQualityDefault = 3;
    m_Stored.Set("GraphicsQuality", "2: 0");
    ListAdapters(app);
    const size_t mark = LogMark();
    EXPECT_EQ(app.InitBeforeDevice(), 0);
    const std::vector<std::string> lines = LogLinesSince(mark);
    EXPECT_TRUE(Contains(lines, "Autodetected graphics quality: 3")) << LogSince(mark);
    EXPECT_TRUE(Contains(lines, "Setting graphics quality: 0")) << LogSince(mark);
    EXPECT_EQ(app.GetIntSetting("GraphicsQuality"), 0);
    EXPECT_FALSE(app.m_bWindowed) << "the tuning value Windowed is 0";
}

TEST_F(ScreensaverSettings, EachAdapterTakesItsOwnDisplayModeSettingBeforeThePlainOne)
{
    TestSceneApp app("/s");
    // UseDesktopRes 0 is the plain setting and UseDesktopRes1 adapter 1's own; ModeFormat 22 shows
    // up in the log as D3DFMT_X8R8G8B8.
    m_Stored.Set("UseDesktopRes", "2: 0");
    m_Stored.Set("UseDesktopRes1", "2: 1");
    m_Stored.Set("ModeWidth", "2: 800");
    m_Stored.Set("ModeHeight", "2: 600");
    m_Stored.Set("ModeFormat", "2: 22");
    app.ReadSettings();
    ListAdapters(app);

    size_t mark = LogMark();
    // Adapter 0 has no setting of its own, so the plain UseDesktopRes 0 applies and the stored
    // 800x600 is chosen.
    app.SelectDisplayMode(0);
    EXPECT_EQ(ChosenMode(app, 0).Width, 800u);
    EXPECT_EQ(ChosenMode(app, 0).Height, 600u);
    EXPECT_TRUE(Contains(LogLinesSince(mark), "Setting video mode: 800x600xD3DFMT_X8R8G8B8")) << LogSince(mark);

    mark = LogMark();
    // Adapter 1's own UseDesktopRes1 takes its 1280x1024 desktop, logged as a desktop resolution
    // followed by its depth/stencil formats.
    app.SelectDisplayMode(1);
    EXPECT_EQ(ChosenMode(app, 1).Width, 1280u) << "adapter 1 keeps the stored mode instead of its desktop's";
    EXPECT_EQ(ChosenMode(app, 1).Height, 1024u);
    const std::vector<std::string> lines = LogLinesSince(mark);
    EXPECT_TRUE(Contains(lines, "Setting desktop resolution: 1280x1024xD3DFMT_X8R8G8B8")) << LogSince(mark);
    EXPECT_TRUE(Contains(lines, "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:"));
}

// With "/w" the stored 800x600 is ignored and adapter 0 takes the 1024x768 of display 1, though
// the log line still says video mode.
TEST_F(ScreensaverSettings, TheWallpaperTakesTheDesktopModeWhileTheLineSaysVideoMode)
{
    TestSceneApp app("/w");
    m_Stored.Set("ModeWidth", "2: 800");
    m_Stored.Set("ModeHeight", "2: 600");
    m_Stored.Set("ModeFormat", "2: 22");
    app.ReadSettings();
    ListAdapters(app);
    const size_t mark = LogMark();
    app.SelectDisplayMode(0);
    EXPECT_EQ(ChosenMode(app, 0).Width, 1024u);
    EXPECT_EQ(ChosenMode(app, 0).Height, 768u);
    EXPECT_TRUE(Contains(LogLinesSince(mark), "Setting video mode: 1024x768xD3DFMT_X8R8G8B8")) << LogSince(mark);
}

namespace {

class TextureQuality : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Real.IsValid());
        // Every state sent through the manager goes through the recording wrapper of the real
        // device.
        DeviceStateManager::Instance().SetDevice(&m_Device);
    }
    // Unbound so the manager is not left holding m_Device after the fixture is destroyed.
    void TearDown() override { DeviceStateManager::Instance().SetDevice(nullptr); }

    // What one SetTextureQuality sends to a freshly bound device, in order.
    std::vector<RecordingDevice::Record> Apply(TestSceneApp& app, DWORD filterCaps, DWORD deviceId)
    {
        // Only the filter caps and the device id vary between calls; mipmapping is always offered,
        // and one adapter makes adapter 0's id the one consulted.
        app.m_d3dCaps.TextureFilterCaps = filterCaps;
        app.m_d3dCaps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
        app.m_dwNumAdapters = 1;
        app.m_Adapters[0].d3dAdapterIdentifier.DeviceId = deviceId;
        // Rebinding gives the manager a fresh state cache and clearing the records leaves only
        // what this SetTextureQuality sends.
        DeviceStateManager::Instance().SetDevice(&m_Device);
        m_Device.ClearRecords();
        app.SetTextureQuality();
        return m_Device.Records();
    }
    // The last value sent for that stage and type wins; a filter never sent is taken as the fresh
    // device's own, e.g. no MIPFILTER record gives D3DTEXF_NONE.
    static DWORD Sampler(const std::vector<RecordingDevice::Record>& records, DWORD stage, D3DSAMPLERSTATETYPE type)
    {
        // What a freshly bound device holds: a filter equal to it is not sent.
        DWORD value = type == D3DSAMP_MIPFILTER ? D3DTEXF_NONE : D3DTEXF_POINT;
        for (const RecordingDevice::Record& record : records)
            if (record.call == RecordingDevice::Call::SetSamplerState && record.index == stage &&
                record.type == static_cast<DWORD>(type))
                value = record.value;
        return value;
    }

    // Declared before m_Device so the real device exists when the recording wrapper is built from
    // it.
    RealDevice m_Real{64, 64};
    RecordingDevice m_Device{m_Real.Device()};
};

} // namespace

TEST_F(TextureQuality, FiltersFollowTheCapsTheSettingAndTheDeviceId)
{
    const DWORD all = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                      D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT |
                      D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    // linear is all without the two anisotropic bits; point offers only point filtering for
    // magnification, minification and mips.
    const DWORD linear = all & ~(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC);
    const DWORD point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    struct Case
    {
        const char* rule;
        DWORD caps;
        bool disableAnisotropic;
        DWORD deviceId;
        DWORD filter;
        DWORD mipFilter;
    };
    const Case cases[] = {
        {"anisotropic where offered", all, false, 0x1234, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {"DisableAnisotropicFiltering gives linear", all, true, 0x1234, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {"linear without anisotropic caps", linear, false, 0x1234, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {"point only", point, false, 0x1234, D3DTEXF_POINT, D3DTEXF_POINT},
        {"a listed device id falls back to point mip filtering", all, false, 0x28, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestSceneApp app("/s");
        SettingsNode value;
        // The setting is replaced in memory as an int, 1 or 0, before each application applies its
        // quality.
        value.InitInt(c.disableAnisotropic ? 1 : 0);
        app.m_Settings.GetOrAdd("DisableAnisotropicFiltering") = std::move(value);
        // Fresh device state, so that every state is sent.
        const std::vector<RecordingDevice::Record> records = Apply(app, c.caps, c.deviceId);
        // Stage 0 and stage 7 are both checked, so a filter set only on the first stage fails.
        for (DWORD stage : {0u, 7u}) {
            EXPECT_EQ(Sampler(records, stage, D3DSAMP_MAGFILTER), c.filter);
            EXPECT_EQ(Sampler(records, stage, D3DSAMP_MINFILTER), c.filter);
            EXPECT_EQ(Sampler(records, stage, D3DSAMP_MIPFILTER), c.mipFilter);
        }
        // With no MipMapNumber setting, light maps get 10 mip levels.
        EXPECT_EQ(GetTextureMipLevels(TextureKind::LightMap), 10u) << "MipMapNumber's default";
    }
}

TEST_F(TextureQuality, TheFifteenRenderStatesGoOutInOrder)
{
    TestSceneApp app("/s");
    // No filter caps: only the render states matter here.
    const std::vector<RecordingDevice::Record> records = Apply(app, 0, 0x1234);
    std::vector<std::pair<DWORD, DWORD>> states;
    for (const RecordingDevice::Record& record : records)
        if (record.call == RecordingDevice::Call::SetRenderState)
            states.emplace_back(record.type, record.value);
    const std::vector<std::pair<DWORD, DWORD>> expected = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    // States the cache assumes already set are not sent again; the rest keep their order.
    std::vector<std::pair<DWORD, DWORD>> expectedSent;
    // The expected list cut down to the states actually sent; comparing with states checks their
    // order and that nothing outside the list was sent.
    for (const auto& state : expected)
        if (std::find(states.begin(), states.end(), state) != states.end())
            expectedSent.push_back(state);
    EXPECT_EQ(states, expectedSent);
    // Sent or not, each of the fifteen states must end up in the manager's cache with its expected
    // value.
    for (const auto& state : expected)
        EXPECT_EQ(DeviceStateManager::Instance().GetRenderState(static_cast<D3DRENDERSTATETYPE>(state.first)),
                  state.second)
            << DeviceStateManager::RenderStateName(state.first);
}

TEST(TextureSize, HalvedOnlyWhileFullSizeIsOff)
{
    TestSceneApp app("/s");
    UINT width = 1024;
    UINT height = 512;
    // A fresh application keeps full size, so 1024x512 stays; with m_KeepFullTextureSize 0 both
    // sides are halved to 512x256.
    app.ModifySize("texture.dds", &width, &height);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 512u);
    app.m_KeepFullTextureSize = 0;
    app.ModifySize("texture.dds", &width, &height);
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 256u);
}
