// The screensaver module's window icon (icon 100): a lit house window under a crescent moon on
// a night sky, as a Windows .ico file holding 32 x 32 and 16 x 16 images of 32 bits a pixel
// with their transparency masks. Usage: gen_icon OUT.ico
#include "LittleEndian.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Colour
{
    std::uint8_t r, g, b, a;
};

// The picture at (u, v) in 0..1, v from the top; drawn the same at every size.
Colour Sample(double u, double v)
{
    const double dx = u - 0.5;
    const double dy = v - 0.5;
    // A round badge; outside it the icon is transparent.
    if (dx * dx + dy * dy > 0.25)
        return {0, 0, 0, 0};
    // The crescent moon: a disc with a smaller one cut out of it.
    const double mx = u - 0.70, my = v - 0.28;
    const double cx = u - 0.77, cy = v - 0.23;
    if (mx * mx + my * my < 0.018 && cx * cx + cy * cy > 0.014)
        return {250, 240, 190, 255};
    // The house: a wall with a pitched roof and one lit window.
    const bool wall = u > 0.22 && u < 0.62 && v > 0.56 && v < 0.86;
    const bool roof = v > 0.36 && v <= 0.56 && std::fabs(u - 0.42) < (v - 0.36) * 1.2;
    if (u > 0.36 && u < 0.48 && v > 0.62 && v < 0.74)
        return {255, 200, 90, 255};
    if (wall || roof)
        return {40, 30, 30, 255};
    // Ground below, a sky that lightens towards the horizon above.
    if (v > 0.80)
        return {20, 50, 30, 255};
    return {static_cast<std::uint8_t>(15 + 30 * v), static_cast<std::uint8_t>(25 + 50 * v),
            static_cast<std::uint8_t>(90 + 90 * v), 255};
}

// One image as an icon directory entry expects it: BITMAPINFOHEADER of double height, the
// BGRA pixels bottom-up, then the 1-bit mask (1 = transparent), rows padded to 4 bytes.
std::vector<std::uint8_t> Image(int size)
{
    std::vector<std::uint8_t> out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    const int maskRow = ((size + 31) / 32) * 4;
    Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskRow * size));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    std::vector<std::uint8_t> mask(static_cast<size_t>(maskRow * size), 0);
    for (int row = 0; row < size; ++row) {
        const int y = size - 1 - row;
        for (int x = 0; x < size; ++x) {
            const Colour c = Sample((x + 0.5) / size, (y + 0.5) / size);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            out.push_back(c.a);
            if (c.a == 0)
                mask[static_cast<size_t>(row * maskRow + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_icon OUT.ico\n");
        return 2;
    }
    const int sizes[] = {32, 16};
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(Image(size));
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<std::uint8_t>(sizes[i]));
        file.push_back(static_cast<std::uint8_t>(sizes[i]));
        file.push_back(0);
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<std::uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::vector<std::uint8_t>& image : images)
        file.insert(file.end(), image.begin(), image.end());
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        std::perror(argv[1]);
        return 1;
    }
    std::fclose(out);
    return 0;
}
