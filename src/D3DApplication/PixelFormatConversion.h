// Reading and writing single pixels of uncompressed Direct3D 9 surfaces as float colours, and
// the texture operations built on them: converting copies, image and colour fills, alpha from
// colour. It handles a fixed list of formats, never compressed ones, and allocates nothing.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <vector>

// The formats handled: R8G8B8 (3 bytes a pixel), A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5,
// A1R5G5B5, A4R4G4B4, X4R4G4B4, A8R3G3B2, V8U8 (U as red, V as green) and L6V5U5 (U as red,
// V as green, L as blue). The bits that carry no meaning in the X formats count as alpha.
bool IsConvertibleFormat(D3DFORMAT format);

// Pixel x of a row: each field reads as field / its largest value; alpha reads 0 in a format
// without alpha bits, and so does the blue of V8U8. A format outside the list leaves colour
// unchanged. The row must hold pixel x.
void DecodePixel(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR* colour);
// Writes red, green and blue into pixel x: component × the field's largest value, truncated
// and clamped to the field. The alpha bits and every other bit keep their values. A format
// outside the list leaves the pixel unchanged.
void EncodePixel(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& colour);

// Copies the overlapping area, pixel by pixel through DecodePixel and EncodePixel (a source
// format outside the list gives black). True when both surfaces were locked and have the
// same size.
bool CopySurfaceConverted(IDirect3DSurface9* destination, IDirect3DSurface9* source);
// The surface copy for every level both textures have; true when the level counts are equal
// and every level copy returned true. A DXT source is refused and the destination untouched.
bool CopyTextureConverted(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// An image as columns of red, green, blue values, top to bottom: image[x][y].
using ColumnImage = std::vector<std::vector<D3DXVECTOR3>>;
// Per pixel: the colour and, as alpha, the colour's average.
using PixelCallback = std::function<void(D3DXCOLOR* colour, UINT level, UINT x, UINT y)>;

// Every level of the texture receives the image's top-left part at its own size, with alpha
// set to the average of red, green and blue. Pixels the image does not cover are left as
// they are; levels that cannot be locked are skipped.
void WriteTextureImage(IDirect3DTexture9* texture, const ColumnImage& image);
// As WriteTextureImage, with the colours from the callback (nothing without one).
void WriteTextureFromCallback(IDirect3DTexture9* texture, const PixelCallback& callback);
// As WriteTextureImage, for one surface.
void WriteSurfaceImage(IDirect3DSurface9* surface, const ColumnImage& image);
// Every pixel receives the colour, alpha included.
void FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour);
// Every pixel's alpha becomes the average of its own red, green and blue.
void SetSurfaceAlphaFromColour(IDirect3DSurface9* surface);
void SetTextureAlphaFromColour(IDirect3DTexture9* texture);
