/*
 * Sets up and tears down the framework test fixture, and brings a ClearScreenApp to the point just
 * before its device is made. SetUp checks the shared real device, installs the recording services
 * and scripted platform, and gives the fake Direct3D the recording device. TearDown restores the
 * system calls, clears the services and error callback, and hands the state cache back the real
 * device. PrepareForDevice calls its steps in order, since each reads what the one before it
 * filled in.
 */
#include "FrameworkTest.h"

#include "Engine/DeviceStateManager.h"

#include <string>

RealDevice& SharedRealDevice()
{
    // Never destroyed: the process ends with it.
    static RealDevice* device = new RealDevice(128, 128);
    return *device;
}

void FrameworkTest::SetUp()
{
    ASSERT_TRUE(SharedRealDevice().IsValid()) << "CreateDevice returned 0x" << std::hex << SharedRealDevice().Result();
    SetScreensaverServices(&m_Services);
    ClearMessageBoxes();
    UseSystemCalls();
    SetFrameworkPlatform(&m_Platform);
    g_hD3DAppInstance = GetModuleHandleA(nullptr);
    g_pfnErrorCallback = nullptr;
    m_Fake.SetDevice(&m_Device);
}

void FrameworkTest::TearDown()
{
    UseSystemCalls();
    SetScreensaverServices(nullptr);
    g_pfnErrorCallback = nullptr;
    // Points the state cache back at the shared real device, whatever device the test left it on,
    // so the next test starts from the same one.
    DeviceStateManager::Instance().SetDevice(SharedRealDevice().Device());
}

HRESULT FrameworkTest::ListFakeDevices(ClearScreenApp& app)
{
    m_Fake.AddRef();
    app.m_pD3D = &m_Fake;
    return app.BuildDeviceList();
}

void FrameworkTest::ScriptDisplaysForAdapters()
{
    std::vector<ScriptedDisplay> displays;
    for (UINT i = 0; i < m_Fake.GetAdapterCount(); ++i) {
        const LONG left = static_cast<LONG>(i) * 1024;
        displays.push_back(AttachedDisplay(m_Fake.GetAdapter(i).identifier.DeviceName, {left, 0, left + 1024, 768}, 60,
                                           reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x1001 + i)), i == 0));
    }
    UseScriptedDisplays(displays);
}

void FrameworkTest::PrepareForDevice(ClearScreenApp& app)
{
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    ScriptDisplaysForAdapters();
    app.BuildMonitorList();
    // Takes the caps of the first adapter's first device, so adapter 0 must list at least one
    // device.
    app.m_d3dCaps = app.m_Adapters[0].devices[0].d3dCaps;
    ASSERT_EQ(app.CreateMonitorWindow(), S_OK);
    ASSERT_NE(app.m_hWnd, nullptr);
    app.m_hWndFocus = app.m_hWnd;
    GetClientRect(app.m_hWnd, &app.m_rcWindowClient);
}
