/*
 * Checks how CD3DApplication lists the fake's adapters, devices and display modes. ListFakeDevices
 * fills m_Adapters, and each test reads the records, the chosen vertex processing and depth
 * format, and the current mode. Modes narrower or lower than 640 × 480 and refresh-rate duplicates
 * are dropped and the rest sorted; adapters with no usable mode get no record, while the records
 * keep the Direct3D ordinal. FindDepthStencilFormat, FindDisplayMode, FindLargestMode and
 * HasDisplayModeChanged are tried on the listed data.
 */
#include "FrameworkTest.h"

#include <tuple>

namespace {

using DeviceList = FrameworkTest;

// Takes the first device of the adapter record at this record index, which need not equal the
// Direct3D ordinal.
const CD3DApplication::DeviceInfo& FirstDevice(ClearScreenApp& app, DWORD adapter = 0)
{
    return app.m_Adapters[adapter].devices[0];
}

TEST_F(DeviceList, ListsEachSizeAndFormatOnceFromVgaUpSortedByWidthHeightAndFormat)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    // Of the eight modes, 320 × 240 and 800 × 400 are too small and the 75 Hz 1024 × 768 X8R8G8B8
    // mode merges with the 60 Hz one, leaving five; at equal size R5G6B5 sorts before X8R8G8B8.
    adapter.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8},
                     {640, 480, 60, D3DFMT_R5G6B5},    {320, 240, 60, D3DFMT_X8R8G8B8},
                     {800, 400, 60, D3DFMT_X8R8G8B8},  {1024, 600, 60, D3DFMT_X8R8G8B8},
                     {1024, 768, 60, D3DFMT_R5G6B5},   {640, 480, 60, D3DFMT_X8R8G8B8}};
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);

    ASSERT_EQ(app.m_dwNumAdapters, 1u);
    const CD3DApplication::DeviceInfo& device = FirstDevice(app);
    const std::tuple<DWORD, DWORD, D3DFORMAT> expected[] = {{640, 480, D3DFMT_R5G6B5},
                                                            {640, 480, D3DFMT_X8R8G8B8},
                                                            {1024, 600, D3DFMT_X8R8G8B8},
                                                            {1024, 768, D3DFMT_R5G6B5},
                                                            {1024, 768, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(device.dwNumModes, 5u);
    for (DWORD i = 0; i < device.dwNumModes; ++i) {
        EXPECT_EQ(device.modes[i].Width, std::get<0>(expected[i])) << i;
        EXPECT_EQ(device.modes[i].Height, std::get<1>(expected[i])) << i;
        EXPECT_EQ(device.modes[i].Format, std::get<2>(expected[i])) << i;
        // Every mode gets hardware vertex processing and the D24S8 depth format.
        EXPECT_EQ(device.modes[i].dwBehavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING)) << i;
        EXPECT_EQ(device.modes[i].DepthStencilFormat, D3DFMT_D24S8) << i;
    }
    EXPECT_STREQ(device.strDesc, "HAL");
    EXPECT_TRUE(device.bCanDoWindowed);
    // With a windowable device the application starts windowed.
    EXPECT_TRUE(app.m_bWindowed);
    // The desktop mode (1024 × 768 X8R8G8B8) is current.
    EXPECT_EQ(device.dwCurrentMode, 4u);
}

TEST_F(DeviceList, AdapterWithoutUsableDeviceIsSkippedAndTheRecordKeepsTheOrdinal)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Small adapter").modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Good adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);

    ASSERT_EQ(app.m_dwNumAdapters, 1u);
    EXPECT_STREQ(app.m_Adapters[0].d3dAdapterIdentifier.Description, "Good adapter");
    // The record keeps the Direct3D ordinal 1, and FindAdapterByName answers with record indices,
    // -1 for a display that got no record.
    EXPECT_EQ(app.m_Adapters[0].nOrdinal, 1u);
    EXPECT_EQ(app.FindAdapterByName("\\\\.\\DISPLAY2"), 0);
    EXPECT_EQ(app.FindAdapterByName("\\\\.\\DISPLAY1"), -1);
}

TEST_F(DeviceList, NoUsableAdapterReportsNoCompatibleDevices)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Small adapter").modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
    ClearScreenApp app;
    // With no adapter left the listing fails with this code and leaves the count at 0.
    EXPECT_EQ(ListFakeDevices(app), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(app.m_dwNumAdapters, 0u);
}

TEST_F(DeviceList, PixelShaderRequirementRejectsOlderDevices)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Old adapter").caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    {
        ClearScreenApp app;
        EXPECT_EQ(ListFakeDevices(app), S_OK);
    }
    ClearScreenApp app;
    // A minimum of 20 rejects the 1.4 pixel shaders that the default minimum accepted.
    app.m_dwMinPixelShaderVersion = 20;
    EXPECT_EQ(ListFakeDevices(app), D3DAPPERR_NOCOMPATIBLEDEVICES);
}

TEST_F(DeviceList, VertexProcessingFollowsTheCapsAndTheApplication)
{
    struct Case
    {
        DWORD devCaps;
        DWORD vertexShaderVersion;
        bool needsVertexShaders;
        bool refuseHardware;
        DWORD behavior;
    };
    const DWORD hardware = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const DWORD software = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Hardware vertex processing needs the T&L cap, plus vertex shaders when
    // m_bHwVpNeedsVertexShaders is set, and is dropped when the application refuses it: rows 2, 3
    // and 5 fail one of these and get software, while row 4 has no shaders but does not need them.
    const Case cases[] = {
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), true, false, hardware},
        {0, D3DVS_VERSION(2, 0), true, false, software},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, true, false, software},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, false, false, hardware},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), true, true, software},
    };
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    for (const Case& c : cases) {
        adapter.caps.DevCaps = c.devCaps;
        adapter.caps.VertexShaderVersion = c.vertexShaderVersion;
        ClearScreenApp app;
        app.m_bHwVpNeedsVertexShaders = c.needsVertexShaders;
        app.refuseHardwareVertexProcessing = c.refuseHardware;
        ASSERT_EQ(ListFakeDevices(app), S_OK);
        const CD3DApplication::DeviceInfo& device = FirstDevice(app);
        // Every listed mode carries the same behaviour flag.
        for (DWORD i = 0; i < device.dwNumModes; ++i)
            EXPECT_EQ(device.modes[i].dwBehavior, c.behavior)
                << "caps " << c.devCaps << " vs " << c.vertexShaderVersion;
    }
}

TEST_F(DeviceList, DesktopFormatUnusableFullScreenKeepsOtherModesButNoWindowedDevice)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    // An A8R8G8B8 desktop rules out a windowed device, so only full-screen modes are listed,
    // including the added 800 × 600 × 16 one.
    adapter.desktop.Format = D3DFMT_A8R8G8B8;
    adapter.modes.push_back({800, 600, 60, D3DFMT_R5G6B5});
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    const CD3DApplication::DeviceInfo& device = FirstDevice(app);
    EXPECT_FALSE(device.bCanDoWindowed);
    EXPECT_FALSE(device.bWindowed);
    EXPECT_EQ(device.dwNumModes, 3u);
    // The desktop mode is not among the modes: the smallest one is current.
    EXPECT_EQ(device.dwCurrentMode, 0u);
}

TEST_F(DeviceList, DepthStencilFormatIsTheFirstCandidateThatFitsAndIsAccepted)
{
    struct Case
    {
        DWORD depthBits;
        DWORD stencilBits;
        std::vector<D3DFORMAT> accepted;
        D3DFORMAT chosen; // D3DFMT_UNKNOWN: none
    };
    // The framework's own candidate order decides, not the order of the accepted list: D32 beats
    // D24S8 and D16 in row 1 though listed last, then D24S8 and D24X4S4 each beat D16. D15S1 has
    // too few depth bits for 16, no accepted format has enough stencil for 24/4 other than
    // D24X4S4, and no 24-bit format meets 32.
    const Case cases[] = {
        {16, 0, {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}, D3DFMT_D32},
        {16, 0, {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_D24S8},
        {16, 0, {D3DFMT_D16, D3DFMT_D24X4S4}, D3DFMT_D24X4S4},
        {16, 0, {D3DFMT_D16, D3DFMT_D15S1}, D3DFMT_D16},
        {16, 0, {D3DFMT_D15S1}, D3DFMT_UNKNOWN},
        {24, 8, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_D24X4S4},
        {32, 0, {D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_UNKNOWN},
        {15, 1, {D3DFMT_D15S1}, D3DFMT_D15S1},
    };
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ClearScreenApp app;
    // FindDepthStencilFormat queries m_pD3D, so the fake is set there directly with a reference of
    // its own instead of going through the listing.
    app.m_pD3D = &m_Fake;
    m_Fake.AddRef();
    for (const Case& c : cases) {
        adapter.depthFormats = c.accepted;
        app.m_dwMinDepthBits = c.depthBits;
        app.m_dwMinStencilBits = c.stencilBits;
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        // Asks for adapter 0's HAL device over an X8R8G8B8 adapter format; chosen starts at
        // D3DFMT_UNKNOWN, the value the no-match cases expect.
        const bool found = app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &chosen);
        EXPECT_EQ(found, c.chosen != D3DFMT_UNKNOWN) << c.depthBits << "/" << c.stencilBits;
        EXPECT_EQ(chosen, c.chosen) << c.depthBits << "/" << c.stencilBits;
    }
}

TEST_F(DeviceList, WithoutDepthFormatNoModeIsUsableUnlessNoDepthBufferIsWanted)
{
    // With no accepted depth format no mode is usable while a depth buffer is wanted.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter").depthFormats.clear();
    {
        ClearScreenApp app;
        EXPECT_EQ(ListFakeDevices(app), D3DAPPERR_NOCOMPATIBLEDEVICES);
    }
    ClearScreenApp app;
    app.m_bUseDepthBuffer = false;
    EXPECT_EQ(ListFakeDevices(app), S_OK);
}

TEST_F(DeviceList, FindDisplayModeAndFindLargestMode)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
                     {1280, 720, 60, D3DFMT_X8R8G8B8},
                     {1024, 768, 60, D3DFMT_X8R8G8B8},
                     {1280, 1024, 60, D3DFMT_R5G6B5}};
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    // Sorted: 640×480, 1024×768, 1280×720, 1280×1024.
    EXPECT_EQ(app.FindDisplayMode(0, 1280, 720, 75, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(app.FindDisplayMode(0, 1280, 1024, 0, D3DFMT_R5G6B5), 3u);
    EXPECT_EQ(app.FindDisplayMode(0, 1280, 1024, 0, D3DFMT_X8R8G8B8), 0u);
    // The largest mode is the last, 1280 × 1024.
    EXPECT_EQ(app.FindLargestMode(0), 3u);
}

TEST_F(DeviceList, DisplayModeChangeComparesTheSizeWithTheStoredDesktop)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    // Only the size counts: refresh rate and format changes leave the answer false, and a new
    // width makes it true.
    EXPECT_FALSE(app.HasDisplayModeChanged(0));
    adapter.desktop.RefreshRate = 75;
    adapter.desktop.Format = D3DFMT_R5G6B5;
    EXPECT_FALSE(app.HasDisplayModeChanged(0));
    adapter.desktop.Width = 800;
    EXPECT_TRUE(app.HasDisplayModeChanged(0));
}

} // namespace
