/*
 * Implements the canvas, the resource reader and the file writer declared in the header, and
 * switches the program to the debug frame clock before any test runs. A Canvas takes over render
 * target 0 of the real device behind the shared recording device. It stays in a scene until Pixels
 * or Save ends it, and its destructor ends any open scene and puts the previous target back.
 * Pixels reads the target once and caches the result, so later drawing on the same canvas is not
 * seen by At or InkBounds.
 */
#include "TextTestDevice.h"

#include "Engine/GlobalTimer.h"
#include "Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdio>

namespace {

// Every clock of the program is the debug frame clock, advanced only by the tests.
class DebugTimeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { EnableDebugTime(); }
};

// Registered during static initialisation, so the environment exists before main runs the tests.
// Google Test takes ownership of the pointer, and the constant only forces the call to run.
const ::testing::Environment* const kDebugTime = ::testing::AddGlobalTestEnvironment(new DebugTimeEnvironment);

} // namespace

Canvas::Canvas(D3DCOLOR clear) : m_Clear(clear)
{
    // Rendering goes to the device that Real() returns, while the target is created through the
    // shared real device.
    IDirect3DDevice9* device = SharedRecordingDevice().Real();
    m_pTarget = SharedRealDevice().CreateRenderTarget(kScreenWidth, kScreenHeight, D3DFMT_X8R8G8B8);
    if (!m_pTarget)
        return;
    // GetRenderTarget adds a reference to the surface it returns. The destructor releases it after
    // restoring it as the target.
    device->GetRenderTarget(0, &m_pPrevious);
    device->SetRenderTarget(0, m_pTarget);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    // The outcome of BeginScene is kept so that EndScene is only called for a scene that actually
    // began.
    m_bInScene = SUCCEEDED(device->BeginScene());
}

Canvas::~Canvas()
{
    IDirect3DDevice9* device = SharedRecordingDevice().Real();
    // The scene ends before the previous target is restored, so drawing never continues on a
    // target that is about to be released.
    if (m_bInScene)
        device->EndScene();
    if (m_pPrevious) {
        device->SetRenderTarget(0, m_pPrevious);
        m_pPrevious->Release();
    }
    if (m_pTarget)
        m_pTarget->Release();
}

// Ends the scene at the first read, because reading back a target in mid-scene is not allowed.
// After that, the scene stays ended for the canvas's lifetime.
const std::vector<std::uint32_t>& Canvas::Pixels()
{
    if (m_bInScene) {
        SharedRecordingDevice().Real()->EndScene();
        m_bInScene = false;
    }
    // Reads the target at most once, so later calls return the cached copy.
    if (m_Pixels.empty() && m_pTarget)
        m_Pixels = SharedRealDevice().ReadPixels(m_pTarget);
    // If there is no target or the read failed, the buffer is a black, screen-sized one. That way
    // At never indexes past the vector for coordinates inside 640 × 400.
    if (m_Pixels.empty())
        m_Pixels.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    return m_Pixels;
}

RECT Canvas::InkBounds(const RECT& area)
{
    // Starts inverted (left = area.right, right = area.left), so the first differing pixel sets
    // every side. For a single hit at (5, 7) the result is {5, 7, 6, 8}. If there is no hit, left
    // stays at or above right.
    RECT bounds = {area.right, area.bottom, area.left, area.top};
    const std::uint32_t background = m_Clear & 0x00FFFFFF;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            if ((At(x, y) & 0x00FFFFFF) != background) {
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x + 1);
                bounds.bottom = std::max(bounds.bottom, y + 1);
            }
    return bounds;
}

bool Canvas::Save(const char* path)
{
    if (m_bInScene) {
        SharedRecordingDevice().Real()->EndScene();
        m_bInScene = false;
    }
    IDirect3DDevice9* device = SharedRecordingDevice().Real();
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies only into a system-memory surface of the same size and format, so
    // the picture goes through one before D3DX writes the PNG.
    if (!m_pTarget || FAILED(device->CreateOffscreenPlainSurface(kScreenWidth, kScreenHeight, D3DFMT_X8R8G8B8,
                                                                 D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return false;
    // The PNG is written only if the copy succeeded. The surface is released either way.
    const bool saved = SUCCEEDED(device->GetRenderTargetData(m_pTarget, copy)) &&
                       SUCCEEDED(D3DXSaveSurfaceToFileA(path, D3DXIFF_PNG, copy, nullptr, nullptr));
    copy->Release();
    return saved;
}

std::vector<unsigned char> ResourceBytes(const char* name)
{
    const HMODULE module = GetModuleHandleA(nullptr);
    // The data is searched for in the executable's own module as raw data (RT_RCDATA). A failure
    // at any step returns an empty vector.
    const HRSRC found = FindResourceA(module, name, RT_RCDATA);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return {};
    return std::vector<unsigned char>(data, data + SizeofResource(module, found));
}

bool WriteBytes(const char* path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write. The result is true only when every byte was
    // written and the close succeeded.
    return std::fclose(file) == 0 && written;
}
