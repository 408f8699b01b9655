/*
 * Sets up the sound tests' environment: one shared hidden window, lookup of raw-data resources,
 * and a suite-wide real device whose start result each test checks. It also provides a guard that
 * swaps in the fake DirectSound and restores the system's calls on destruction.
 */
#include "SoundTestSupport.h"

// Starts as E_FAIL, so every test fails in SetUp unless the suite setup stored S_OK.
HRESULT RealSoundTest::s_InitResult = E_FAIL;

HWND SoundTestWindow()
{
    // The static local creates the window on the first call only; later calls return the same
    // handle.
    static const HWND window = CreateWindowExA(0, "STATIC", "Sound tests", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                               GetModuleHandleA(nullptr), nullptr);
    return window;
}

std::vector<BYTE> ResourceBytes(const char* name)
{
    // MAKEINTRESOURCEA(10) is RT_RCDATA. A missing resource or a failed load or lock yields an
    // empty vector.
    const HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return {};
    return std::vector<BYTE>(bytes, bytes + SizeofResource(nullptr, resource));
}

void RealSoundTest::SetUpTestSuite()
{
    SetSoundPlatform(nullptr);
    s_InitResult = InitDirectSound(SoundTestWindow());
}

void RealSoundTest::TearDownTestSuite()
{
    ReleaseDirectSound();
}

void RealSoundTest::SetUp()
{
    ASSERT_EQ(s_InitResult, S_OK) << "DirectSound on the null device did not start";
    ASSERT_NE(g_pDSListener, nullptr);
}

FakeSoundDevice::FakeSoundDevice(FakeDirectSound& fake)
{
    // The fake is installed before the platform is pointed at it. The destructor releases the
    // device first and then undoes both.
    FakeDirectSound::Use(&fake);
    SetSoundPlatform(&m_Platform);
}

FakeSoundDevice::~FakeSoundDevice()
{
    if (m_bInitialised)
        ReleaseDirectSound();
    FakeDirectSound::Use(nullptr);
    SetSoundPlatform(nullptr);
}

HRESULT FakeSoundDevice::Init()
{
    // Set before the call, so the destructor releases the device even when Init failed.
    m_bInitialised = true;
    return InitDirectSound(SoundTestWindow());
}
