/*
 * Direct3D 9 utility functions. SetDeviceCursorFromIcon reads an icon's mask and colour bitmaps
 * bottom-up through GetDIBits, composes an opaque-or-clear A8R8G8B8 scratch surface and hands it
 * to the device as the cursor. ClearColorKey converts a 32-bit key to the texture's 16-bit layout
 * when needed and zeroes matching texels through the ClearTexels template. The remaining functions
 * fill material and light structures, load managed textures and register them with
 * CResourceManager, assemble vertex shaders and compute cube-face views, a virtual-trackball
 * quaternion and quaternion conjugate and product.
 */
#include "D3DHelpers.h"

#include "ResourceManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Reads all rows of a bitmap as 32-bit pixels, bottom row first.
bool ReadBitmapPixels(HDC dc, HBITMAP bitmap, LONG width, LONG height, std::vector<DWORD>& pixels)
{
    // A positive height asks for a bottom-up DIB. With 32 bits per pixel each row is exactly width
    // DWORDs, so the vector needs no row padding.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // GetDIBits returns the number of lines copied, so 0 means failure.
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != 0;
}

// The 16-bit value of an A8R8G8B8 colour in a 1-5-5-5 or 4-4-4-4 format.
WORD ToA1R5G5B5(D3DCOLOR c)
{
    // Keeps the top five bits of each channel and forces the alpha bit to 1. Opaque magenta
    // 0xFFFF00FF becomes 0x8000 | 0x7C00 | 0x001F = 0xFC1F.
    return static_cast<WORD>(0x8000 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
}

WORD ToA4R4G4B4(D3DCOLOR c)
{
    // The same with four bits per channel and alpha forced to 0xF: 0xFFFF00FF becomes 0xFF0F.
    return static_cast<WORD>(0xF000 | ((c >> 20) & 0x0F) << 8 | ((c >> 12) & 0x0F) << 4 | ((c >> 4) & 0x0F));
}

// Rows are stepped by Pitch in bytes, because a locked row can be wider than width texels.
template <typename Texel> void ClearTexels(const D3DLOCKED_RECT& locked, UINT width, UINT height, Texel key)
{
    for (UINT y = 0; y < height; ++y) {
        Texel* row = reinterpret_cast<Texel*>(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch);
        for (UINT x = 0; x < width; ++x)
            if (row[x] == key)
                row[x] = 0;
    }
}

} // namespace

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon)
{
    ICONINFO iconInfo = {};
    if (!GetIconInfo(icon, &iconInfo))
        return E_FAIL;

    HRESULT result = E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    HDC screenDC = nullptr;
    HDC maskDC = nullptr;
    HDC colorDC = nullptr;
    BITMAP mask = {};
    // The mask bitmap exists for every icon, so its size decides the cursor's size.
    if (GetObjectA(iconInfo.hbmMask, sizeof(BITMAP), &mask)) {
        const bool blackAndWhite = iconInfo.hbmColor == nullptr;
        const LONG width = mask.bmWidth;
        // A black-and-white icon stacks its AND mask above its XOR image in one bitmap of double
        // height; for example, a 32x64 mask gives a 32x32 cursor.
        const LONG height = blackAndWhite ? mask.bmHeight / 2 : mask.bmHeight;
        // The surface is created as A8R8G8B8 because SetCursorProperties requires that format.
        result = device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                     D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
        if (SUCCEEDED(result)) {
            std::vector<DWORD> maskPixels;
            std::vector<DWORD> colorPixels;
            screenDC = GetDC(nullptr);
            maskDC = CreateCompatibleDC(screenDC);
            colorDC = blackAndWhite ? nullptr : CreateCompatibleDC(screenDC);
            D3DLOCKED_RECT locked;
            if (!maskDC || (!blackAndWhite && !colorDC)) {
                result = E_FAIL;
            } else if (!ReadBitmapPixels(maskDC, iconInfo.hbmMask, width, mask.bmHeight, maskPixels) ||
                       (!blackAndWhite && !ReadBitmapPixels(colorDC, iconInfo.hbmColor, width, height, colorPixels))) {
                result = E_FAIL;
            } else if (SUCCEEDED(result = surface->LockRect(&locked, nullptr, 0))) {
                // The arrays hold the rows bottom-up; image row y of an array of n rows is n - 1 - y.
                const auto at = [width](const std::vector<DWORD>& pixels, LONG rows, LONG y, LONG x) {
                    return pixels[static_cast<size_t>(rows - 1 - y) * static_cast<size_t>(width) +
                                  static_cast<size_t>(x)];
                };
                for (LONG y = 0; y < height; ++y) {
                    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                                          static_cast<size_t>(y) * locked.Pitch);
                    for (LONG x = 0; x < width; ++x) {
                        const DWORD maskValue = at(maskPixels, mask.bmHeight, y, x);
                        // For a black-and-white icon, image row y is read from mask row height +
                        // y, which is the lower half holding the image.
                        const DWORD colorValue = blackAndWhite ? at(maskPixels, mask.bmHeight, height + y, x)
                                                               : at(colorPixels, height, y, x);
                        // A set mask bit makes the texel fully transparent. Otherwise alpha is
                        // forced to 0xFF, whatever alpha byte the bitmap held.
                        row[x] = maskValue ? 0 : (colorValue | 0xFF000000);
                    }
                }
                // The surface is unlocked before the device reads it for the cursor.
                surface->UnlockRect();
                result = device->SetCursorProperties(static_cast<UINT>(iconInfo.xHotspot),
                                                     static_cast<UINT>(iconInfo.yHotspot), surface);
                // Any success code becomes S_OK, so callers see either S_OK or a failure.
                if (result >= 0)
                    result = S_OK;
            }
        }
    }

    // GetIconInfo hands back new bitmaps that the caller must delete; hbmColor is null for
    // black-and-white icons.
    DeleteObject(iconInfo.hbmMask);
    if (iconInfo.hbmColor)
        DeleteObject(iconInfo.hbmColor);
    if (screenDC)
        ReleaseDC(nullptr, screenDC);
    if (maskDC)
        DeleteDC(maskDC);
    if (colorDC)
        DeleteDC(colorDC);
    if (surface)
        surface->Release();
    return result;
}

void FillMaterial(D3DMATERIAL9& material, float red, float green, float blue, float alpha)
{
    ZeroMemory(&material, sizeof(material));
    // Only diffuse and ambient are set; ZeroMemory leaves specular, emissive and power at 0.
    material.Diffuse = {red, green, blue, alpha};
    material.Ambient = {red, green, blue, alpha};
}

void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    ZeroMemory(&light, sizeof(light));
    light.Type = type;
    // Diffuse alpha is left at 0.
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = {x, y, z};
    // The direction is the position made unit length: (0, 0, -5) gives (0, 0, -1).
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(&direction, &direction);
    light.Direction = direction;
    light.Range = 1000.0f;
}

HRESULT LoadTextureFile(IDirect3DDevice9* device, const char* fileName, D3DFORMAT format, IDirect3DTexture9** texture)
{
    // D3DPOOL_MANAGED keeps the texture across device resets, and a colour key of 0 disables
    // keying.
    const HRESULT result = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                        format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                        D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, texture);
    if (SUCCEEDED(result))
        CResourceManager::GetInstance()->AddTexture(fileName, *texture);
    return result;
}

HRESULT ClearColorKey(IDirect3DTexture9* texture, D3DCOLOR colour)
{
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    // Only these three formats have a matching key conversion; others fail before anything is
    // locked.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_A1R5G5B5 && desc.Format != D3DFMT_A4R4G4B4)
        return E_FAIL;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return E_FAIL;
    if (desc.Format == D3DFMT_A8R8G8B8)
        ClearTexels<DWORD>(locked, desc.Width, desc.Height, colour);
    else if (desc.Format == D3DFMT_A1R5G5B5)
        ClearTexels<WORD>(locked, desc.Width, desc.Height, ToA1R5G5B5(colour));
    else
        ClearTexels<WORD>(locked, desc.Width, desc.Height, ToA4R4G4B4(colour));
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT AssembleVertexShaderFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader)
{
    ID3DXBuffer* code = nullptr;
    // On failure this returns before any shader is created, so no buffer needs releasing.
    HRESULT result = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, nullptr);
    if (FAILED(result))
        return result;
    result = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    // The buffer is released whatever CreateVertexShader returned.
    code->Release();
    return result;
}

D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, DWORD face)
{
    // Indexed in the order +x, -x, +y, -y, +z, -z. The ±y faces cannot use +y as the up vector,
    // because it is parallel to the look direction, so they use ∓z instead.
    static const D3DXVECTOR3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    // A face of 6 or more leaves out unchanged.
    if (face < 6)
        D3DXMatrixLookAtLH(out, &eye, &kLook[face], &kUp[face]);
    return out;
}

D3DXQUATERNION* RotationFromCursor(D3DXQUATERNION* out, HWND window, float radius)
{
    POINT cursor;
    RECT client;
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    GetClientRect(window, &client);
    // Clamping to 1 prevents division by zero for an empty client area.
    const float width = static_cast<float>(std::max<LONG>(client.right - client.left, 1));
    const float height = static_cast<float>(std::max<LONG>(client.bottom - client.top, 1));
    // Maps the client area to -1..1 with y growing downward: x = 600 in an 800-wide window gives
    // 0.5.
    const float x = 2.0f * static_cast<float>(cursor.x) / width - 1.0f;
    const float y = 2.0f * static_cast<float>(cursor.y) / height - 1.0f;
    // At the exact centre d would be 0, which the division below cannot take.
    if (x == 0.0f && y == 0.0f) {
        D3DXQuaternionIdentity(out);
        return out;
    }
    const float d = std::sqrt(x * x + y * y);
    // Inside radius/√2 the point lies on the sphere, and beyond it on a hyperbola. For radius 1
    // and d = 0.5, z = √0.75 ≈ 0.866.
    const float z = radius * 0.70710678f > d ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
    const D3DXVECTOR3 axis(y * radius, -x * radius, 0.0f);
    const float dz = z - radius;
    // t is clamped to [-1, 1] to keep asin in its domain. Continuing the example with x = 0.5, y =
    // 0: dz ≈ -0.134, t ≈ 0.259, and the angle is 2·asin(t) ≈ 0.524 rad.
    const float t = std::max(-1.0f, std::min(1.0f, std::sqrt(x * x + y * y + dz * dz) / (2.0f * radius)));
    D3DXQuaternionRotationAxis(out, &axis, 2.0f * std::asin(t));
    return out;
}

D3DXQUATERNION QuaternionConjugate(const D3DXQUATERNION& q)
{
    // For a unit quaternion this is its inverse rotation.
    return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
}

D3DXQUATERNION QuaternionProduct(const D3DXQUATERNION& a, const D3DXQUATERNION& b)
{
    // The product is not commutative: swapping a and b generally gives a different rotation.
    return D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
