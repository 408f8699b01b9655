/*
 * Provides the shared device and the DeviceTest fixture for the render-target tests. A RealDevice
 * is made once on first use, and a RecordingDevice is wrapped around it. SetUp and TearDown return
 * DeviceStateManager and the device's bindings to a known state around each test. A global test
 * environment puts the process into testing-time mode before any test runs. The pixel helpers read
 * back level 0 of a texture and fill a new managed texture row by row.
 */
#include "TestDevice.h"

#include "Engine/BufferManager.h"
#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "RenderToTexture/RenderToTexture.h"

#include <cstring>

namespace {

// The framework clock's test drives the testing-mode clock, so the process runs in testing
// mode from the start, before anything asks for a clock.
class TestingModeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { EnableDebugTime(); }
};

// gtest takes ownership of the environment and calls its SetUp before the first test, so
// registering during static initialisation needs no code in main.
[[maybe_unused]] ::testing::Environment* const g_pTestingMode = ::testing::AddGlobalTestEnvironment(new TestingModeEnvironment);

// Given to the manager as its sleep function, so that waits return at once.
void WINAPI NoSleep(DWORD)
{
}

void CloseOpenLevels()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // Pops until level 0, so that levels left pushed by a failed test don't carry into the next
    // one.
    while (manager.GetSaveLevel() > 0)
        manager.PopStates();
}

} // namespace

RealDevice& SharedRealDevice()
{
    // Never destroyed: the process ends with it.
    static RealDevice* device = new RealDevice(kScreenSize, kScreenSize);
    return *device;
}

RecordingDevice& SharedRecordingDevice()
{
    // Made after the real device and wraps that device's interface.
    static RecordingDevice* device = new RecordingDevice(SharedRealDevice().Device());
    return *device;
}

void DeviceTest::SetUp()
{
    // A failed device creation stops the test here, with the creation result in hex in the
    // message.
    ASSERT_TRUE(SharedRealDevice().IsValid()) << "CreateDevice returned 0x" << std::hex
                                              << SharedRealDevice().Result();
    CloseOpenLevels();
    Manager().SetDevice(&Device());
    Manager().SetSleepFunction(&NoSleep);
    Device().ClearRecords();
    Device().ClearScripts();
    Device().RestoreCaps();

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    Real()->SetRenderTarget(0, backBuffer);
    // The device keeps its own reference to the render target, so this reference is released at
    // once.
    backBuffer->Release();
    const D3DVIEWPORT9 viewport = {0, 0, kScreenSize, kScreenSize, 0.0f, 1.0f};
    Real()->SetViewport(&viewport);
}

void DeviceTest::TearDown()
{
    CloseOpenLevels();
    CRenderToTexture::EmptyDepthBufferCache();
    CVertexBufferManager::SetInstance(nullptr);
    CIndexBufferManager::SetInstance(nullptr);
    Real()->SetTexture(0, nullptr);
    Real()->SetStreamSource(0, nullptr, 0, 0);
    Real()->SetIndices(nullptr);
}

std::vector<std::uint32_t> DeviceTest::Pixels(IDirect3DTexture9* texture)
{
    IDirect3DSurface9* level = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return {};
    std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(level);
    level->Release();
    return pixels;
}

IDirect3DTexture9* DeviceTest::MakeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& pixels)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(Real()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        // Rows are copied one at a time because the locked Pitch can exceed width x 4. pixels must
        // hold at least width x height words. If the lock fails, the texture is returned unfilled.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        &pixels[static_cast<size_t>(y) * width], width * sizeof(std::uint32_t));
        texture->UnlockRect(0);
    }
    return texture;
}

bool DeviceTest::ResetThroughManager()
{
    // The texture, stream and index bindings are dropped before the reset, as in TearDown.
    Real()->SetTexture(0, nullptr);
    Real()->SetStreamSource(0, nullptr, 0, 0);
    Real()->SetIndices(nullptr);
    D3DPRESENT_PARAMETERS parameters = SharedRealDevice().PresentParameters();
    return Manager().ResetDevice(&parameters);
}
