// Small Direct3D helpers of the framework: the hardware cursor made from an icon, material and
// light set-up, a texture file loader, colour-key clearing, vertex-shader assembly, cube-face
// views and the cursor rotation. Failures are returned as HRESULTs, never logged; each helper
// releases every object it obtained on every path.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

// Gives the device a cursor image made from the icon (a cursor handle works as well): opaque
// where the icon's mask is 0, transparent elsewhere; black-and-white icons use the lower half
// of their mask as colour. E_FAIL for an icon that cannot be read.
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);

// Diffuse and ambient colour (red, green, blue, alpha); specular, emissive and power 0.
void FillMaterial(D3DMATERIAL9& material, float red, float green, float blue, float alpha);
// White diffuse light of the type at (x, y, z), pointing along (x, y, z) normalised, range 1000.
void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);

// A managed texture from a file with default size and levels, triangle filters and no colour
// key, counted in the texture-memory account when it loads. The loader's result.
HRESULT LoadTextureFile(IDirect3DDevice9* device, const char* fileName, D3DFORMAT format, IDirect3DTexture9** texture);

// Turns every texel of level 0 equal to the colour (0xAARRGGBB, converted to the texture's
// format) into 0. Only A8R8G8B8, A1R5G5B5 and A4R4G4B4 textures; E_FAIL otherwise.
HRESULT ClearColorKey(IDirect3DTexture9* texture, D3DCOLOR colour);

// Assembles a vertex-shader file and creates the shader; the first failing result.
HRESULT AssembleVertexShaderFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader);

// Left-handed view from the origin for cube-map face 0 to 5 (+x, -x, +y, -y, +z, -z).
D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, DWORD face);

// The virtual-trackball rotation of the cursor's position in the window's client area for a
// ball of radius r; the identity at the centre.
D3DXQUATERNION* RotationFromCursor(D3DXQUATERNION* out, HWND window, float radius);

// (x, y, z) negated.
D3DXQUATERNION QuaternionConjugate(const D3DXQUATERNION& q);
// The Hamilton product a·b.
D3DXQUATERNION QuaternionProduct(const D3DXQUATERNION& a, const D3DXQUATERNION& b);
