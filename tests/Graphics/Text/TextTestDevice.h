// What the text and overlay tests share: the test kit's shared device at 640 × 400, bound to
// the device-state manager once (the overlays are process-wide and keep their buffers across
// tests, so the pools are never replaced); the debug frame clock; a render target to draw on
// and read back; the log since a point.
#pragma once

#include "LogWatch.h"
#include "SharedDeviceTest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr UINT kScreenWidth = 640;
constexpr UINT kScreenHeight = 400;

class TextDeviceTest : public SharedDeviceTest
{
protected:
    TextDeviceTest() : SharedDeviceTest(kScreenWidth, kScreenHeight, Binding::Once) {}
};

// A render target of the screen's size, bound as target 0 and cleared while it lives, inside
// BeginScene; Pixels ends the scene and reads it back.
class Canvas
{
public:
    explicit Canvas(D3DCOLOR clear = D3DCOLOR_XRGB(0, 0, 0));
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool IsValid() const { return m_pTarget != nullptr; }
    const std::vector<std::uint32_t>& Pixels();
    std::uint32_t At(int x, int y) { return Pixels()[static_cast<std::size_t>(y) * kScreenWidth + x]; }
    // The smallest rectangle holding every pixel whose colour differs from the clear colour
    // inside the given area (right and bottom exclusive); empty (left >= right) when none does.
    RECT InkBounds(const RECT& area);
    // Writes the picture as a PNG file.
    bool Save(const char* path);

private:
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pPrevious = nullptr;
    D3DCOLOR m_Clear;
    bool m_bInScene = false;
    std::vector<std::uint32_t> m_Pixels;
};

// The bytes of a raw-data resource of this program (by name or number).
std::vector<unsigned char> ResourceBytes(const char* name);
// Writes bytes to a file; false when it cannot.
bool WriteBytes(const char* path, const std::vector<unsigned char>& bytes);
