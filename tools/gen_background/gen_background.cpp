// gen_background: writes the wallpaper the player installs when it draws the animated
// wallpaper through an overlay: a small 24-bit BMP filled with the overlay's key colour
// (red 16, green 0, blue 16), which the desktop stretches over the whole screen.
// Usage: gen_background OUTPUT
#include "LittleEndian.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 16;
constexpr std::uint8_t kRed = 16;
constexpr std::uint8_t kGreen = 0;
constexpr std::uint8_t kBlue = 16;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_background OUTPUT\n");
        return 2;
    }
    const std::uint32_t rowBytes = kSide * 3; // 48: already a multiple of 4
    const std::uint32_t imageBytes = rowBytes * kSide;
    const std::uint32_t headerBytes = 14 + 40;

    std::vector<std::uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    Put32(bmp, headerBytes + imageBytes);
    Put32(bmp, 0);
    Put32(bmp, headerBytes);
    Put32(bmp, 40);
    Put32(bmp, kSide);
    Put32(bmp, kSide);
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0); // BI_RGB
    Put32(bmp, imageBytes);
    Put32(bmp, 2835); // 72 dpi
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (int pixel = 0; pixel < kSide * kSide; ++pixel) {
        bmp.push_back(kBlue);
        bmp.push_back(kGreen);
        bmp.push_back(kRed);
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(bmp.data(), 1, bmp.size(), out) == bmp.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "gen_background: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
