/*
 * Keeps one real device and its recording wrapper for the whole test program, created on first use
 * and never freed here, and gives each SharedDeviceTest a known starting point on them. The
 * constructor opens the device at the fixture's size and checks that every fixture asks for the
 * same size. SetUp closes state levels left open, binds the manager, routes sleeps into a list and
 * clears recordings and scripts, then points the real device at its back buffer and full viewport.
 * TearDown closes levels and unbinds texture, stream and indices. Helpers read textures back,
 * build textures, reset through the manager and seed the manager's cache.
 */
#include "SharedDeviceTest.h"

#include "DeviceStates.h"
#include "Engine/BufferManager.h"

#include <cstring>

namespace {

struct OpenedDevice
{
    RealDevice* real = nullptr;
    RecordingDevice* recording = nullptr;
};

OpenedDevice& Opened()
{
    static OpenedDevice opened;
    return opened;
}

// Only the first call creates the devices, so the size of the first fixture to run wins and later
// sizes are ignored. The recording device wraps the real device's interface.
RealDevice& OpenSharedDevice(UINT width, UINT height)
{
    OpenedDevice& opened = Opened();
    if (!opened.real) {
        opened.real = new RealDevice(width, height);
        opened.recording = new RecordingDevice(opened.real->Device());
    }
    return *opened.real;
}

// Takes the manager's sleep so tests see the requested delays in RequestedSleeps without waiting.
void WINAPI NoteSleep(DWORD milliseconds)
{
    RequestedSleeps().push_back(milliseconds);
}

// Pops until the save level reaches zero, so pushes a failed test left open don't carry into the
// next test.
void CloseOpenLevels()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    while (manager.GetSaveLevel() > 0)
        manager.PopStates();
}

} // namespace

RealDevice& SharedRealDevice()
{
    return OpenSharedDevice(256, 256);
}

RecordingDevice& SharedRecordingDevice()
{
    // Makes sure the devices exist first, since the recording pointer stays null until
    // OpenSharedDevice runs.
    SharedRealDevice();
    return *Opened().recording;
}

std::vector<DWORD>& RequestedSleeps()
{
    static std::vector<DWORD> sleeps;
    return sleeps;
}

SharedDeviceTest::SharedDeviceTest(UINT width, UINT height, Binding binding) : m_Binding(binding)
{
    const RealDevice& device = OpenSharedDevice(width, height);
    EXPECT_EQ(device.PresentParameters().BackBufferWidth, width) << "the program's fixtures differ in size";
    EXPECT_EQ(device.PresentParameters().BackBufferHeight, height) << "the program's fixtures differ in size";
}

void SharedDeviceTest::SetUp()
{
    ASSERT_TRUE(SharedRealDevice().IsValid()) << "CreateDevice returned 0x" << std::hex << SharedRealDevice().Result();
    CloseOpenLevels();
    static bool boundOnce = false;
    // Binds on every test for EachTest, on the first test, or when the manager was left on another
    // device; otherwise the binding from an earlier test is kept.
    if (m_Binding == Binding::EachTest || !boundOnce || Manager().GetDevice() != &Device())
        Manager().SetDevice(&Device());
    boundOnce = true;
    Manager().SetSleepFunction(&NoteSleep);
    RequestedSleeps().clear();
    Device().ClearRecords();
    Device().ClearScripts();
    Device().RestoreCaps();
    Device().RecordVertexBufferLocks(false);
    Device().RecordMemoryDraws(false);

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    Real()->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    const D3DPRESENT_PARAMETERS& parameters = SharedRealDevice().PresentParameters();
    const D3DVIEWPORT9 viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    Real()->SetViewport(&viewport);
}

void SharedDeviceTest::TearDown()
{
    CloseOpenLevels();
    // Only per-test bindings drop the vertex and index buffer managers' instances; a binding kept
    // across tests keeps them.
    if (m_Binding == Binding::EachTest) {
        CVertexBufferManager::SetInstance(nullptr);
        CIndexBufferManager::SetInstance(nullptr);
    }
    Real()->SetTexture(0, nullptr);
    Real()->SetStreamSource(0, nullptr, 0, 0);
    Real()->SetIndices(nullptr);
}

std::vector<std::uint32_t> SharedDeviceTest::Pixels(IDirect3DTexture9* texture)
{
    IDirect3DSurface9* level = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return {};
    std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(level);
    level->Release();
    return pixels;
}

std::vector<float> SharedDeviceTest::RedFloats(IDirect3DTexture9* texture)
{
    IDirect3DSurface9* level = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return {};
    std::vector<float> values = SharedRealDevice().ReadRedFloats(level);
    level->Release();
    return values;
}

IDirect3DTexture9* SharedDeviceTest::MakeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& pixels)
{
    IDirect3DTexture9* texture = nullptr;
    // Too few pixels returns null before any texture is made; a 4x4 texture needs 16 values. Rows
    // are copied one by one because the locked Pitch can be wider than width * 4 bytes.
    if (pixels.size() < static_cast<size_t>(width) * height ||
        FAILED(Real()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        &pixels[static_cast<size_t>(y) * width], width * sizeof(std::uint32_t));
        texture->UnlockRect(0);
    }
    return texture;
}

bool SharedDeviceTest::ResetThroughManager()
{
    // Unbinds as TearDown does, so the device holds none of the test's resources while the manager
    // resets it with the device's own present parameters.
    Real()->SetTexture(0, nullptr);
    Real()->SetStreamSource(0, nullptr, 0, 0);
    Real()->SetIndices(nullptr);
    D3DPRESENT_PARAMETERS parameters = SharedRealDevice().PresentParameters();
    return Manager().ResetDevice(&parameters);
}

void SharedDeviceTest::TeachCacheTheDeviceStates()
{
    const DeviceStates device = DeviceStates::Read(Real());
    // States left kUnread are skipped. Stage and sampler arrays are flat: type starts at 1 and
    // index runs on across stages, so stage 1, type 1 is at index kStageStateCount - 1.
    for (DWORD type = 0; type < DeviceStateManager::kRenderStateCount; ++type)
        if (device.render[type] != DeviceStates::kUnread)
            Manager().SetRenderState(static_cast<D3DRENDERSTATETYPE>(type), device.render[type]);
    size_t index = 0;
    for (DWORD stage = 0; stage < DeviceStateManager::kStageCount; ++stage)
        for (DWORD type = 1; type < DeviceStateManager::kStageStateCount; ++type, ++index)
            if (device.stage[index] != DeviceStates::kUnread)
                Manager().SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), device.stage[index]);
    index = 0;
    for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler)
        for (DWORD type = 1; type < DeviceStateManager::kSamplerStateCount; ++type, ++index)
            if (device.sampler[index] != DeviceStates::kUnread)
                Manager().SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), device.sampler[index]);
}
