// Image files for scene packs and for the storage: DDS (DXT1 and DXT5 through a simple block
// encoder, uncompressed A8R8G8B8, cube maps) with full mip chains, 8-bit PNG (host libpng),
// JPG (host libjpeg), BMP and TGA with either row order. Each returns the whole file's bytes;
// nothing here touches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace PackBuilder
{
// pixel(x, y) gives 0xAARRGGBB; y = 0 is the top row.
using PixelFunction = std::function<uint32_t(int x, int y)>;

enum class DdsFormat
{
    DXT1,
    DXT5,
    A8R8G8B8
};

// levels 0: the full chain down to 1 × 1. Each lower level is the 2 × 2 average of the one
// above; levelColour, when set, fills level i (1 and more) with levelColour(i) instead.
std::string DdsImage(DdsFormat format, int width, int height, int levels, const PixelFunction& pixel,
                     const std::function<uint32_t(int level)>& levelColour = nullptr);
// One A8R8G8B8 level per face, in Direct3D's face order (+X, −X, +Y, −Y, +Z, −Z).
std::string CubeDdsImage(int edge, const std::function<uint32_t(int face, int x, int y)>& pixel);
// 8 bits per channel, with alpha.
std::string PngImage(int width, int height, const PixelFunction& pixel);
// Colour only, at the quality given (1 to 100).
std::string JpgImage(int width, int height, const PixelFunction& pixel, int quality = 95);
// 24-bit, rows stored bottom up as BMP files do.
std::string BmpImage(int width, int height, const PixelFunction& pixel);
// 32-bit uncompressed; topRowFirst sets the origin bit 0x20, otherwise rows run bottom up.
std::string TgaImage(int width, int height, const PixelFunction& pixel, bool topRowFirst = true);
} // namespace PackBuilder
