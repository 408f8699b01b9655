// Direct3D helpers shared by the framework, the overlays and the scene: screen rectangles, the
// desktop quad, gamma ramp, storage textures, projection, counted buffers and their release,
// the framework clock. States go through the device-state manager; nothing is owned but the
// quad's two buffers.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

// Screen-space rectangle in pixels over the texture (null: no texture), inside a save level
// of its own. Texture alpha is scaled by alpha / 255; the pair DESTCOLOR / SRCCOLOR (a 2x
// multiply) fades the texture colour towards middle grey as alpha falls. colour is the
// vertex colour, used by the multiply pair.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR colour);
// DrawTexturedRect with SRCALPHA and ONE (additive) or SRCALPHA and INVSRCALPHA.
void DrawTexturedRectBlended(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                             bool additive, bool alphaBlend, D3DCOLOR colour);

class DeviceStateManager;

// The states of a screen-space textured quad, through the manager: clamped addressing on
// sampler 0, no depth test, write or bias, no fog or alpha test, the blend pair (blending on
// or off) and the vertex colour as the diffuse colour.
void SetScreenQuadStates(DeviceStateManager& manager, D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend);
// Two triangles over the screen rectangle in pixels (corners half a pixel back, so texels meet
// pixel centres), texture coordinates 0 to 1, every vertex in the colour. Sets the vertex
// format and clears both shaders; the texture, the other states and any save level are the
// caller's.
void DrawScreenQuad(IDirect3DDevice9* device, const RECT& rect, D3DCOLOR colour);

// The text of a compiler's message buffer: its bytes up to its size, cut at the first zero. A
// buffer without a closing zero is never read past its end. Empty for null.
std::string D3DXBufferText(ID3DXBuffer* buffer);

// Copies back buffer 0 of swap chain 0 into a new system-memory surface of its size and format,
// for reading its pixels or saving it: *copy receives the surface (the caller releases it) and
// *desc, when given, the back buffer's description. A failing step's result is returned with
// *copy null.
HRESULT CopyBackBufferToSystemMemory(IDirect3DDevice9* device, IDirect3DSurface9** copy,
                                     D3DSURFACE_DESC* desc = nullptr);

// Texture stages 1 and 2: COLOROP and ALPHAOP DISABLE, through the manager, so drawing that
// uses stage 0 alone ends its blending cascade there.
void DisableStagesOneAndTwo(DeviceStateManager& manager);

// The render states of a flat, alpha-blended overlay in screen space, through the manager:
// no alpha test, SRCALPHA over INVSRCALPHA, no culling, no depth test or write, no fog.
void SetAlphaBlendedOverlayStates(DeviceStateManager& manager);

// Releases a reference (COM or reference-counted texture) when one is held and clears the
// pointer.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Releases a texture or depth surface whose size was counted among the created textures of
// the video-memory account: its size is subtracted (while the manager lives), the reference
// released and the pointer cleared. Nothing for null.
void ReleaseCreatedTexture(IDirect3DTexture9*& texture);
void ReleaseCreatedSurface(IDirect3DSurface9*& surface);
// The same for a texture counted among the loaded textures (created from an image).
void ReleaseLoadedTexture(IDirect3DTexture9*& texture);

namespace DXUtil {

// Covers a width × height target with the texture, alpha-blended, from a pooled dynamic
// vertex buffer and a static index buffer made on first use (and again when the pools that
// held them are gone). Opens no save level: the caller brackets it. Nothing for a null
// device.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture);

} // namespace DXUtil

// A gamma curve: maps one 16-bit ramp entry with a parameter to a new entry.
using GammaCurve = WORD (*)(WORD entry, double parameter);
// entry × scale, truncated; the result keeps its low 16 bits.
WORD GammaScaleCurve(WORD entry, double scale);
// (entry / 65535) ^ (1 / gamma) × 65535, truncated.
WORD GammaPowerCurve(WORD entry, double gamma);
// The ramp ApplyGammaRamp sets, from the ramp the device had at the first call: in each
// channel entries 0 and 1 keep the saved values; entries 2 to 255 become the curve of the
// saved entry's 8-bit level times 256 (k × 257 of a linear ramp gives k × 256; a ramp that is
// not linear gives its own levels). Pure.
void ComputeGammaRamp(const D3DGAMMARAMP& saved, GammaCurve curve, double parameter, D3DGAMMARAMP* result);
// Saves the device's ramp of swap chain 0 on the first call in the process (a linear ramp
// when the device reports none), then sets the ramp computed from it on swap chain 0,
// without calibration.
void ApplyGammaRamp(IDirect3DDevice9* device, GammaCurve curve, double parameter);

// A texture or cube texture from a file of the main storage, created on the manager's device
// and counted as a loaded texture; null when the file is missing or creation fails (no log).
IDirect3DTexture9* CreateTextureFromStorage(const char* name);
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name);
// As CreateTextureFromStorage, as a 512 × 256 managed texture with one level in the file's
// own format; info receives the file's description.
IDirect3DTexture9* CreateTextureFromStorageEx(const char* name, D3DXIMAGE_INFO* info);

// The pixel position of a world point in the device's viewport with the cached view and
// projection; out->z is the projected depth before the division by w (above 0 in front of
// the camera). The viewport's origin is not added. Returns out.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point);

// Buffers created on the manager's device and counted in its account; a failing creation
// returns its result and counts nothing. Their release is counted with the two below.
HRESULT CreateCountedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer);
HRESULT CreateCountedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** buffer);
void ReleaseVertexBufferMemory(DWORD bytes);
void ReleaseIndexBufferMemory(DWORD bytes);

// The framework's application clock, process-wide, running from its first use: start (1)
// resumes it and stop (2) freezes it, both returning 0; application time (5) returns the
// seconds counted while running. Any other command returns -1. It reads the program's
// performance counter (the testing-mode clock in testing mode), else timeGetTime.
constexpr int kFrameworkTimerStart = 1;
constexpr int kFrameworkTimerStop = 2;
constexpr int kFrameworkTimerAppTime = 5;
float FrameworkTimer(int command);
