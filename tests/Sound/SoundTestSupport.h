// Helpers of the sound tests: a hidden window for DirectSound's cooperative level, the real
// device (Wine's DirectSound on the null ALSA sink) opened for a whole suite, and the kit's
// fake DirectSound put in place of the system for one test.
#pragma once

#include "DirectSoundDevice.h"
#include "FakeDirectSound.h"
#include "SoundPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

HWND SoundTestWindow();

// The bytes of one of the test program's raw-data resources.
std::vector<BYTE> ResourceBytes(const char* name);

// Opens the real device before the suite's first test and releases it after the last.
class RealSoundTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

private:
    static HRESULT s_InitResult;
};

// The system's platform with the kit's fake DirectSound in place of the device calls; without
// worker threads the test runs the streaming workers' passes itself.
class FakeDirectSoundPlatform : public SystemSoundPlatform
{
public:
    bool workerThreads = true;

    HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) override
    {
        return workerThreads ? SystemSoundPlatform::CreateWorkerThread(start, parameter) : nullptr;
    }
    HRESULT CreateDirectSound(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer) override
    {
        return FakeDirectSound::Create(device, directSound, outer);
    }
    HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, LPVOID context) override
    {
        return FakeDirectSound::Enumerate(callback, context);
    }
};

// Puts the fake in place of the system's DirectSound; Init opens the device on it. The
// destructor releases the device (when Init ran) and puts the system's calls back.
class FakeSoundDevice
{
public:
    explicit FakeSoundDevice(FakeDirectSound& fake);
    ~FakeSoundDevice();
    FakeSoundDevice(const FakeSoundDevice&) = delete;
    FakeSoundDevice& operator=(const FakeSoundDevice&) = delete;

    HRESULT Init();
    FakeDirectSoundPlatform& Platform() { return m_Platform; }

private:
    FakeDirectSoundPlatform m_Platform;
    bool m_bInitialised = false;
};
