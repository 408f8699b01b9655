/*
 * Drives CD3DApplication's display-device creation against m_Fake and m_Device. m_Fake is a
 * Direct3D object whose CreateDevice results can be scripted and whose create calls are recorded;
 * m_Device is the recording device it hands out. Each test adds adapters, lets PrepareForDevice
 * set up the application and its windows, and calls CreateDisplayDevice. It then checks the
 * returned code, the fall-back lines logged since a LogMark, and the recorded calls with their
 * present parameters. Tests end with ReleaseDisplayDevice, and several require that neither object
 * keeps a reference afterwards; MultiHead adds three adapters with a device group of two and
 * covers the group device and its two fall-backs.
 */
#include "DXErrorName.h"
#include "DirectInputMouse.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Timer.h"
#include "FrameworkTest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class DeviceCreation : public FrameworkTest
{
protected:
    // The references the framework still holds on the recording device.
    ULONG HeldDeviceReferences()
    {
        // AddRef returns the count including the temporary reference and Release drops it again;
        // the 2 taken off are that temporary reference and one baseline reference, so with nothing
        // left in the framework AddRef returns 2 and the result is 0.
        const ULONG count = m_Device.AddRef();
        m_Device.Release();
        return count - 2;
    }

    // The fall-back lines of the log (those that report a failure or a new attempt).
    static std::vector<std::string> FallbackLines(const std::vector<std::string>& lines)
    {
        std::vector<std::string> result;
        // rfind from position 0 can only match at the start of the line, so each test is a prefix
        // check; the Trying prefix includes the seven-space indent of the logged line, and kept
        // lines stay in log order.
        for (const std::string& line : lines)
            if (line.rfind("ERROR:", 0) == 0 || line.rfind("       Trying", 0) == 0 || line.rfind("Can't", 0) == 0)
                result.push_back(line);
        return result;
    }

    // Builds the exact line logged when one creation attempt fails, so the expected lists can name
    // the failing code.
    static std::string Failed(HRESULT result)
    {
        return std::string("ERROR: Failed to create device ") + GetDXErrorName(result);
    }
};

// Both texts keep the seven-space indent that FallbackLines needs to keep them.
const char kTryWindowed[] = "       Trying to create device in windowed mode";
const char kTry640[] = "       Trying to create device in 640x480x16 mode";

TEST_F(DeviceCreation, FullScreenFallsBackToWindowedThenTo640x480x16)
{
    // script is consumed by successive CreateDevice calls, one result each; calls is how many
    // create calls the case expects, and lines is the expected output of FallbackLines.
    struct Case
    {
        std::vector<HRESULT> script;
        HRESULT result;
        size_t calls;
        std::vector<std::string> lines;
    };
    const HRESULT na = D3DERR_NOTAVAILABLE;
    const HRESULT invalid = D3DERR_INVALIDCALL;
    const HRESULT lost = D3DERR_DEVICELOST;
    const HRESULT memory = D3DERR_OUTOFVIDEOMEMORY;
    const std::string cant = "Can't CreateDevice: ";
    // Traced: an empty script succeeds at once; {na} fails full screen, logs the retry and
    // succeeds windowed in 2 calls; {na, invalid} needs a third, 640 × 480 × 16 attempt; a third
    // failure (memory) ends with the Can't line; DEVICELOST is returned without a further attempt,
    // whether it comes first (1 call) or second (2 calls).
    const Case cases[] = {
        {{}, S_OK, 1, {}},
        {{na}, S_OK, 2, {Failed(na), kTryWindowed}},
        {{na, invalid}, S_OK, 3, {Failed(na), kTryWindowed, Failed(invalid), kTry640}},
        {{na, invalid, memory},
         memory,
         3,
         {Failed(na), kTryWindowed, Failed(invalid), kTry640, cant + GetDXErrorName(memory) + "!"}},
        {{lost}, lost, 1, {cant + GetDXErrorName(lost) + "!"}},
        {{na, lost}, lost, 2, {Failed(na), kTryWindowed, cant + GetDXErrorName(lost) + "!"}},
    };
    // The 640 × 480 R5G6B5 mode gives the last fall-back a mode to use; the adapter is added once
    // and serves every case.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter").modes.push_back({640, 480, 60, D3DFMT_R5G6B5});
    for (const Case& c : cases) {
        // The expected line counts are 0, 2, 4, 5, 1 and 3, all different, so the trace tells
        // which case failed.
        SCOPED_TRACE(c.lines.size());
        for (HRESULT r : c.script)
            m_Fake.ScriptCreateDevice(r);
        ClearScreenApp app;
        PrepareForDevice(app);
        app.m_bWindowed = false;
        // The fake keeps every create call across the cases, so this case's calls are those from
        // this index on.
        const size_t firstCall = m_Fake.CreateCalls().size();

        const size_t mark = LogMark();
        EXPECT_EQ(app.CreateDisplayDevice(), c.result);
        EXPECT_EQ(FallbackLines(LogLinesSince(mark)), c.lines);

        const std::vector<FakeDirect3D::CreateCall> calls(m_Fake.CreateCalls().begin() + firstCall,
                                                          m_Fake.CreateCalls().end());
        // ASSERT ends the case before calls[0] is read when the count differs.
        ASSERT_EQ(calls.size(), c.calls);
        // The first attempt is full screen at 1024 pixels wide; the second, when made, is
        // windowed; the third uses the added 640 × 480 R5G6B5 mode with the copy swap effect.
        EXPECT_FALSE(calls[0].presentParameters[0].Windowed);
        EXPECT_EQ(calls[0].presentParameters[0].BackBufferWidth, 1024u);
        if (calls.size() >= 2) {
            EXPECT_TRUE(calls[1].presentParameters[0].Windowed);
        }
        if (calls.size() >= 3) {
            const D3DPRESENT_PARAMETERS& pp = calls[2].presentParameters[0];
            EXPECT_EQ(pp.BackBufferWidth, 640u);
            EXPECT_EQ(pp.BackBufferHeight, 480u);
            EXPECT_EQ(pp.BackBufferFormat, D3DFMT_R5G6B5);
            EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
        }
        // Falling back changes only the present parameters: each attempt stays on adapter 0 with
        // the HAL, hardware vertex processing with FPU_PRESERVE, and the application's window as
        // focus.
        for (const FakeDirect3D::CreateCall& call : calls) {
            EXPECT_EQ(call.adapter, 0u);
            EXPECT_EQ(call.deviceType, D3DDEVTYPE_HAL);
            EXPECT_EQ(call.behavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
            EXPECT_EQ(call.focusWindow, app.m_hWnd);
        }
        // After a failed creation m_pd3dDevice is null but m_pD3D is still set, so the test
        // releases and clears it itself; otherwise the fake's count below could not reach 0.
        if (SUCCEEDED(c.result)) {
            EXPECT_TRUE(app.m_bActive);
            app.ReleaseDisplayDevice();
        } else {
            EXPECT_EQ(app.m_pd3dDevice, nullptr);
            app.m_pD3D->Release();
            app.m_pD3D = nullptr;
        }
        // Both counts at zero show that every attempt, failed or successful, gave back its
        // references.
        EXPECT_EQ(HeldDeviceReferences(), 0u);
        EXPECT_EQ(m_Fake.RefCount(), 0u);
    }
}

TEST_F(DeviceCreation, ASuccessfulSmallModeFallbackMakesThatModeCurrent)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter").modes.push_back({640, 480, 60, D3DFMT_R5G6B5});
    ClearScreenApp app;
    PrepareForDevice(app);
    app.m_bWindowed = true;
    // Only the first, windowed attempt fails; the 640 × 480 × 16 attempt takes the next call and
    // succeeds.
    m_Fake.ScriptCreateDevice(D3DERR_NOTAVAILABLE);
    const size_t mark = LogMark();
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
    // A windowed start goes straight to 640 × 480 × 16.
    EXPECT_EQ(FallbackLines(LogLinesSince(mark)), (std::vector<std::string>{Failed(D3DERR_NOTAVAILABLE), kTry640}));
    // The current mode index is moved to the fall-back mode, so the device's mode record matches
    // the size and format actually used.
    const CD3DApplication::DeviceInfo& device = app.m_Adapters[0].devices[0];
    EXPECT_EQ(device.modes[device.dwCurrentMode].Width, 640u);
    EXPECT_EQ(device.modes[device.dwCurrentMode].Format, D3DFMT_R5G6B5);
    app.ReleaseDisplayDevice();
}

TEST_F(DeviceCreation, PresentParametersFollowTheApplicationsChoices)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    // Three levels mean qualities 0 to 2 exist, so the requested 5 cannot be used as it is.
    adapter.multisampleLevels = 3;
    ClearScreenApp app;
    PrepareForDevice(app);

    app.m_bWindowed = true;
    app.m_bVSync = false;
    app.m_bMultisampling = true;
    app.m_dwMultisampleQuality = 5;
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
    // A copy, not a reference, because the fake's call list grows during the second creation
    // below.
    const D3DPRESENT_PARAMETERS windowed = m_Fake.CreateCalls().back().presentParameters[0];
    EXPECT_TRUE(windowed.Windowed);
    // A windowed back buffer takes the window's client size.
    EXPECT_EQ(windowed.BackBufferWidth, static_cast<UINT>(app.m_rcWindowClient.right));
    EXPECT_EQ(windowed.BackBufferHeight, static_cast<UINT>(app.m_rcWindowClient.bottom));
    EXPECT_EQ(windowed.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(windowed.BackBufferCount, 1u);
    EXPECT_EQ(windowed.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(windowed.hDeviceWindow, app.m_hWnd);
    EXPECT_TRUE(windowed.EnableAutoDepthStencil);
    EXPECT_EQ(windowed.AutoDepthStencilFormat, D3DFMT_D24S8);
    // m_bVSync false gives the immediate interval; the full-screen application below keeps the
    // default and gets interval one.
    EXPECT_EQ(windowed.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    EXPECT_EQ(windowed.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(windowed.MultiSampleQuality, 2u); // capped at the device's levels - 1
    app.ReleaseDisplayDevice();

    // Without the requested multisampling the wanted quality is kept and creation falls back.
    adapter.multisampleLevels = 0;
    ClearScreenApp fullScreen;
    PrepareForDevice(fullScreen);
    fullScreen.m_bWindowed = false;
    fullScreen.m_bMultisampling = true;
    fullScreen.m_dwMultisampleQuality = 5;
    // Start of this application's calls in the fake's record, after the windowed application's.
    const size_t calls = m_Fake.CreateCalls().size();
    ASSERT_EQ(fullScreen.CreateDisplayDevice(), S_OK);
    const D3DPRESENT_PARAMETERS first = m_Fake.CreateCalls()[calls].presentParameters[0];
    EXPECT_FALSE(first.Windowed);
    EXPECT_EQ(first.BackBufferWidth, 1024u);
    EXPECT_EQ(first.BackBufferHeight, 768u);
    EXPECT_EQ(first.BackBufferFormat, D3DFMT_X8R8G8B8);
    // A zero refresh rate leaves the rate to the adapter's default.
    EXPECT_EQ(first.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(first.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    // With zero levels reported there is nothing to cap against, so the first attempt carries the
    // requested 5 unchanged.
    EXPECT_EQ(first.MultiSampleQuality, 5u);
    fullScreen.ReleaseDisplayDevice();
}

TEST_F(DeviceCreation, AfterCreationTheFrameworkDescribesAndBindsTheDevice)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ClearScreenApp app;
    PrepareForDevice(app);
    app.m_bWindowed = false;
    const size_t mark = LogMark();
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);

    // The description joins the device type, the vertex processing kind and the adapter
    // description.
    EXPECT_STREQ(app.m_strDeviceStats, "HAL (hw vp): Fake adapter");
    EXPECT_NE(LogSince(mark).find("Using device: HAL (hw vp): Fake adapter\n"), std::string::npos);
    EXPECT_NE(LogSince(mark).find("Available texture memory: "), std::string::npos);
    // DeviceStateManager is bound to the created device, which the fake hands out as m_Device.
    EXPECT_EQ(DeviceStateManager::Instance().GetDevice(), &m_Device);
    EXPECT_EQ(app.m_dwCreateFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_FLOAT_EQ(app.m_fScaleX, 1.0f);
    EXPECT_FLOAT_EQ(app.m_fScaleY, 1.0f);
    EXPECT_EQ(app.m_d3dsdBackBuffer.Width, 128u); // the shared real device's back buffer
    EXPECT_TRUE(app.m_bActive);
    // The frame clock reads 0 right after creation.
    EXPECT_EQ(app.m_pFrameClock->GetTime(), 0.0);
    // Creation runs only the InitDeviceObjects hook; the other hooks are checked after the release
    // below.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"InitDeviceObjects"}));

    IDirectInputDevice8A* mouse = DirectInputMouse::Instance().GetDevice();
    // There may be no DirectInput mouse, so its acquisition is only checked when a device exists.
    if (mouse) {
        DIMOUSESTATE state;
        EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK) << "the mouse is acquired";
    }

    // Cleared so the next check sees only the hooks run by the release.
    app.calls.clear();
    const size_t releaseMark = LogMark();
    EXPECT_EQ(app.ReleaseDisplayDevice(), S_OK);
    // Release runs the three hooks in this order and logs exactly these three lines.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"ReleaseDeviceObjects", "DestroyDeviceObjects", "FinalCleanup"}));
    EXPECT_EQ(LogLinesSince(releaseMark),
              (std::vector<std::string>{"Release m_pd3dDevice", "Release m_pD3D", "FinalCleanup"}));
    // Release leaves the application neither active nor ready.
    EXPECT_FALSE(app.m_bActive);
    EXPECT_FALSE(app.m_bReady);
    EXPECT_EQ(HeldDeviceReferences(), 0u);
    EXPECT_EQ(m_Fake.RefCount(), 0u);

    // The shutdown routine afterwards only logs the two lines again.
    const size_t destroyMark = LogMark();
    app.Destroy();
    EXPECT_EQ(LogLinesSince(destroyMark), (std::vector<std::string>{"Release m_pd3dDevice", "Release m_pD3D"}));
    // Destroy also clears the window handle.
    EXPECT_EQ(app.m_hWnd, nullptr);
}

TEST_F(DeviceCreation, SoftwareVertexProcessingIsNamedInTheDeviceDescription)
{
    // DevCaps 0 takes away hardware transform and lighting, so modes are listed with software
    // vertex processing and the description says sw vp.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Plain adapter").caps.DevCaps = 0;
    ClearScreenApp app;
    PrepareForDevice(app);
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
    EXPECT_STREQ(app.m_strDeviceStats, "HAL (sw vp): Plain adapter");
    EXPECT_EQ(m_Fake.CreateCalls()[0].behavior,
              static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    app.ReleaseDisplayDevice();
}

TEST_F(DeviceCreation, APerfHudAdapterGetsTheReferenceDeviceEvenWhenNotCurrent)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "NVIDIA PerfHUD");
    ClearScreenApp app;
    PrepareForDevice(app);
    ASSERT_EQ(app.m_dwCurrentAdapter, 0u);
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
    // The second adapter's description makes the framework create the device on ordinal 1 with the
    // reference device type, although adapter 0 is current; vertex processing stays hardware.
    const FakeDirect3D::CreateCall& call = m_Fake.CreateCalls()[0];
    EXPECT_EQ(call.adapter, 1u);
    EXPECT_EQ(call.deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(call.behavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    app.ReleaseDisplayDevice();
}

TEST_F(DeviceCreation, TheDeviceIsCreatedOnTheAdaptersOwnOrdinal)
{
    // Only 320 × 240 is offered, which the device listing rejects, so this adapter gets no record.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Small adapter").modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Good adapter");
    ClearScreenApp app;
    PrepareForDevice(app);
    // Only the second display has an adapter record (index 0), so it gets the window.
    EXPECT_EQ(app.m_Monitors[0].nAdapter, -1);
    EXPECT_EQ(app.m_Monitors[1].nAdapter, 0);
    EXPECT_EQ(app.m_Monitors[1].hWnd, app.m_hWnd);
    ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
    // CreateDevice gets the record's ordinal 1, not its record index 0.
    EXPECT_EQ(m_Fake.CreateCalls()[0].adapter, 1u);
    EXPECT_STREQ(app.m_strDeviceStats, "HAL (hw vp): Good adapter");
    app.ReleaseDisplayDevice();
}

TEST_F(DeviceCreation, FailedDeviceObjectsReleaseTheDevice)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ClearScreenApp app;
    PrepareForDevice(app);
    // The test application's InitDeviceObjects hook reports this code, which CreateDisplayDevice
    // passes back.
    app.initDeviceObjectsResult = E_OUTOFMEMORY;
    const size_t mark = LogMark();
    EXPECT_EQ(app.CreateDisplayDevice(), E_OUTOFMEMORY);
    EXPECT_NE(LogSince(mark).find("\nError: InitDeviceObjects FAILED!\n"), std::string::npos);
    // The failed hook is undone by the release and destroy hooks without FinalCleanup, and the
    // device is released so no reference is left.
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"InitDeviceObjects", "ReleaseDeviceObjects", "DestroyDeviceObjects"}));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(HeldDeviceReferences(), 0u);
}

TEST_F(DeviceCreation, DestroyLeavesNoWindowAndLaterMessagesGetTheSystemsAnswer)
{
    for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"})
        m_Fake.AddAdapter(name, "Fake adapter");
    std::vector<HWND> windows;
    {
        ClearScreenApp app;
        // Hidden windows, as in wallpaper mode: without a window manager, Wine waits 2 s for each
        // shown window it destroys.
        app.m_bWallpaperMode = true;
        PrepareForDevice(app);
        // Wallpaper mode is on only while PrepareForDevice creates the windows; the device is then
        // made as an ordinary windowed one.
        app.m_bWallpaperMode = false;
        app.m_bWindowed = true;
        // Covering the other monitors is on, so all three monitors get a window.
        ASSERT_TRUE(app.m_bCoverOtherMonitors);
        ASSERT_EQ(app.CreateDisplayDevice(), S_OK);
        for (DWORD i = 0; i < app.m_dwNumMonitors; ++i)
            windows.push_back(app.m_Monitors[i].hWnd);
        ASSERT_EQ(windows.size(), 3u);
        for (HWND window : windows)
            ASSERT_TRUE(IsWindow(window));
        app.ReleaseDisplayDevice();
        // Destroy after ReleaseDisplayDevice must remove each monitor's window, not only the main
        // one.
        app.Destroy();
        for (HWND window : windows)
            EXPECT_FALSE(IsWindow(window)) << "every monitor's window is destroyed";
        EXPECT_EQ(app.m_hWnd, nullptr);
    }
    // Once the application is gone, the global application pointer is null.
    EXPECT_EQ(g_pD3DApp, nullptr);

    // A window of the framework's class that outlives the application gets the system's answers.
    const HWND orphan = CreateWindowExA(0, CD3DApplication::kWindowClassName, "orphan", WS_POPUP, 0, 0, 16, 16, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(orphan, nullptr);
    // WM_SETTEXT reaches the default procedure, which stores the text that GetWindowTextA reads
    // back.
    EXPECT_TRUE(SetWindowTextA(orphan, "answered by DefWindowProcA"));
    char text[64] = {};
    GetWindowTextA(orphan, text, sizeof(text));
    EXPECT_STREQ(text, "answered by DefWindowProcA");
    DestroyWindow(orphan);
}

class MultiHead : public DeviceCreation
{
protected:
    // Three adapters, two in the device group of adapter 0.
    void SetUp() override
    {
        // The base fixture is set up first, before the fake gets its adapters.
        DeviceCreation::SetUp();
        for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"})
            m_Fake.AddAdapter(name, "Group adapter").caps.NumberOfAdaptersInGroup = 2;
        PrepareForDevice(m_App);
        m_App.m_bMultiHead = true;
        m_App.m_bWindowed = false;
    }

    void TearDown() override
    {
        // A test may end without a device, as when creation failed, so only an existing device is
        // released before checking that no reference is left.
        if (m_App.m_pd3dDevice)
            m_App.ReleaseDisplayDevice();
        EXPECT_EQ(HeldDeviceReferences(), 0u);
        DeviceCreation::TearDown();
    }

    ClearScreenApp m_App;
};

TEST_F(MultiHead, OneGroupDeviceDrivesEveryMonitorOfTheGroup)
{
    ASSERT_EQ(m_App.CreateDisplayDevice(), S_OK);
    const FakeDirect3D::CreateCall& call = m_Fake.CreateCalls()[0];
    // One group device: created on adapter 0 with the adapter-group flag and one set of present
    // parameters per group adapter, each naming its monitor's window.
    EXPECT_EQ(call.adapter, 0u);
    EXPECT_EQ(call.behavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE |
                                                D3DCREATE_FPU_PRESERVE));
    ASSERT_EQ(call.presentParameters.size(), 2u);
    EXPECT_EQ(call.focusWindow, m_App.m_Monitors[0].hWnd);
    EXPECT_EQ(call.presentParameters[0].hDeviceWindow, m_App.m_Monitors[0].hWnd);
    EXPECT_EQ(call.presentParameters[1].hDeviceWindow, m_App.m_Monitors[1].hWnd);
    EXPECT_NE(m_App.m_Monitors[1].hWnd, nullptr);
    // Monitor 2 is outside the group but still gets a window.
    EXPECT_NE(m_App.m_Monitors[2].hWnd, nullptr) << "every other monitor gets a window";
    // The group's present parameters have no automatic depth buffer and use the immediate
    // interval; the depth buffer is made separately below.
    for (const D3DPRESENT_PARAMETERS& pp : call.presentParameters) {
        EXPECT_FALSE(pp.EnableAutoDepthStencil);
        EXPECT_EQ(pp.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    }
    EXPECT_EQ(m_App.calls[0], "SelectDisplayMode 1");
    // The depth buffer is a surface of the current monitor's size.
    ASSERT_EQ(m_Device.Count(RecordingDevice::Call::CreateDepthStencilSurface), 1u);
    for (const RecordingDevice::Record& record : m_Device.Records())
        if (record.call == RecordingDevice::Call::CreateDepthStencilSurface) {
            EXPECT_EQ(record.value, 1024u);
        }
}

TEST_F(MultiHead, AFailedGroupDeviceFallsBackToOneWindowedDeviceWithSwapChainsForTheGroupOnly)
{
    // Only the group creation fails; the next create call, for the windowed device, succeeds.
    m_Fake.ScriptCreateDevice(D3DERR_NOTAVAILABLE);
    const size_t mark = LogMark();
    ASSERT_EQ(m_App.CreateDisplayDevice(), S_OK);
    EXPECT_EQ(FallbackLines(LogLinesSince(mark)),
              (std::vector<std::string>{std::string("ERROR: Failed to create multihead device ") +
                                        GetDXErrorName(D3DERR_NOTAVAILABLE)}));
    ASSERT_EQ(m_Fake.CreateCalls().size(), 2u);
    const FakeDirect3D::CreateCall& windowed = m_Fake.CreateCalls()[1];
    // The windowed device drops the group flag and returns to an automatic depth buffer and
    // interval one.
    EXPECT_EQ(windowed.behavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    EXPECT_TRUE(windowed.presentParameters[0].Windowed);
    EXPECT_TRUE(windowed.presentParameters[0].EnableAutoDepthStencil);
    EXPECT_EQ(windowed.presentParameters[0].PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    // The third adapter is outside the group: one additional swap chain, for the second.
    EXPECT_EQ(m_Device.Count(RecordingDevice::Call::CreateAdditionalSwapChain), 1u);
    EXPECT_EQ(m_App.m_wNumSwapChains, 1u);
    // The fall-back switches the application to windowed.
    EXPECT_TRUE(m_App.m_bWindowed);
}

TEST_F(MultiHead, WithoutItsSwapChainsTheWindowedDeviceGivesWayToASingleDevice)
{
    m_Fake.ScriptCreateDevice(D3DERR_NOTAVAILABLE);
    // The windowed device now cannot make its swap chain, so it is dropped and a third create call
    // follows with multi head turned off.
    m_Device.ScriptResult(RecordingDevice::Call::CreateAdditionalSwapChain, E_OUTOFMEMORY);
    const size_t mark = LogMark();
    ASSERT_EQ(m_App.CreateDisplayDevice(), S_OK);
    EXPECT_EQ(FallbackLines(LogLinesSince(mark)),
              (std::vector<std::string>{
                  std::string("ERROR: Failed to create multihead device ") + GetDXErrorName(D3DERR_NOTAVAILABLE),
                  "ERROR: Failed to create additional swap chain",
                  std::string("ERROR: Failed to create device in multi head mode: ") + GetDXErrorName(E_OUTOFMEMORY),
                  "       Trying to create device when multi head mode is disabled"}));
    ASSERT_EQ(m_Fake.CreateCalls().size(), 3u);
    EXPECT_FALSE(m_App.m_bMultiHead);
    // No swap chains are kept, and the last create call carries no group flag.
    EXPECT_EQ(m_App.m_wNumSwapChains, 0u);
    EXPECT_EQ(m_Fake.CreateCalls()[2].behavior & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
}

} // namespace
