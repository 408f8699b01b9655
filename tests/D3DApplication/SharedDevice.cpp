/*
 * Holds the one real device and the recording device for the whole test program, each created on
 * first use in a function-local static. BoundDeviceTest's SetUp resets the manager's level, device
 * binding, sleep hook and the recording device's state before each test. TearDown clears both
 * buffer managers.
 */
#include "SharedDevice.h"

#include "Engine/BufferManager.h"

RealDevice& SharedRealDevice()
{
    // Never destroyed: the process ends with it.
    static RealDevice* device = new RealDevice(128, 128);
    return *device;
}

RecordingDevice& SharedRecordingDevice()
{
    // The recording device wraps the real one, so asking for it first still creates the real
    // device first.
    static RecordingDevice* device = new RecordingDevice(SharedRealDevice().Device());
    return *device;
}

std::vector<DWORD>& RequestedSleeps()
{
    static std::vector<DWORD> sleeps;
    return sleeps;
}

namespace {

// Replaces the manager's sleep: the wait is only noted, and no time passes.
void WINAPI NoteSleep(DWORD milliseconds)
{
    RequestedSleeps().push_back(milliseconds);
}

void CloseOpenLevels()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // Pops until level 0, so states pushed by a test that failed midway do not reach the next
    // test.
    while (manager.GetSaveLevel() > 0)
        manager.PopStates();
}

} // namespace

void BoundDeviceTest::SetUp()
{
    // If device creation failed, the ASSERT stops SetUp before anything is bound to the device.
    ASSERT_TRUE(SharedRealDevice().IsValid()) << "CreateDevice returned 0x" << std::hex << SharedRealDevice().Result();
    CloseOpenLevels();
    Manager().SetDevice(&Device());
    Manager().SetSleepFunction(&NoteSleep);
    RequestedSleeps().clear();
    Device().ClearRecords();
    Device().ClearScripts();
    Device().RestoreCaps();
}

void BoundDeviceTest::TearDown()
{
    CloseOpenLevels();
    CVertexBufferManager::SetInstance(nullptr);
    CIndexBufferManager::SetInstance(nullptr);
}
