// The loading screen's logo: a 480 x 360 8-bit RGB PNG of the night scene in miniature, a house
// with a lit window under a crescent moon and a few stars, mirrored dimly in a pond, on the
// black of the loading screen. Usage: gen_logo OUT.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
// The pond's shore: the scene above, its reflection below.
constexpr int kShore = 250;

struct Colour
{
    double r, g, b;
};

const Colour kBlack = {0.0, 0.0, 0.0};

// The night above the shore at (x, y): the sky's glow, stars, the moon, the hill and the house.
Colour Scene(int x, int y)
{
    // A faint blue glow rising towards the horizon, inside a soft oval so that the picture's
    // edges are the loading screen's black.
    const double dx = (x - kWidth * 0.5) / (kWidth * 0.5);
    const double dy = (y - kShore) / (kShore * 0.9);
    const double fade = std::max(0.0, 1.0 - (dx * dx + dy * dy));
    Colour colour = {0.04 * fade, 0.07 * fade, 0.20 * fade};

    static const int kStars[][2] = {{70, 40}, {130, 90}, {185, 30}, {250, 70}, {300, 25}, {95, 150}, {420, 150}};
    for (const auto& star : kStars)
        if (std::abs(x - star[0]) + std::abs(y - star[1]) <= 1)
            colour = {0.85, 0.85, 0.95};

    // The crescent: a disc with a second, shifted disc taken away.
    const double mx = x - 360.0, my = y - 80.0;
    const double sx = x - 376.0, sy = y - 70.0;
    if (mx * mx + my * my <= 34.0 * 34.0 && sx * sx + sy * sy > 30.0 * 30.0)
        colour = {0.98, 0.92, 0.70};

    // A low hill along the shore and the house on it: walls, a pitched roof, a chimney.
    const double hill = kShore - 18.0 * std::exp(-((x - 220.0) / 140.0) * ((x - 220.0) / 140.0));
    const Colour dark = {0.05, 0.04, 0.06};
    if (y >= hill)
        colour = dark;
    const bool walls = x >= 170 && x < 270 && y >= 170 && y < kShore;
    const bool roof = y >= 120 && y < 170 && std::abs(x - 220) <= (y - 120) * 60 / 50;
    const bool chimney = x >= 245 && x < 257 && y >= 125 && y < 150;
    if (walls || roof || chimney)
        colour = dark;
    const bool window = (x >= 190 && x < 212 && y >= 190 && y < 214) || (x >= 228 && x < 250 && y >= 190 && y < 214);
    const bool bars = x == 200 || x == 201 || x == 238 || x == 239 || y == 201 || y == 202;
    if (window && !bars)
        colour = {0.98, 0.74, 0.32};
    return colour;
}

// The pond mirrors the scene about the shore, darker and with a slight ripple.
Colour Pond(int x, int y)
{
    const int depth = y - kShore;
    const int ripple = static_cast<int>(std::lround(2.0 * std::sin(depth * 0.7)));
    const int mirrored = kShore - 1 - depth;
    if (mirrored < 0)
        return kBlack;
    const Colour source = Scene(std::min(kWidth - 1, std::max(0, x + ripple)), mirrored);
    const double dim = 0.45 * (1.0 - static_cast<double>(depth) / (kHeight - kShore));
    return {source.r * dim, source.g * dim, source.b * dim + 0.01};
}

unsigned char Byte(double value)
{
    const double clamped = std::min(1.0, std::max(0.0, value));
    return static_cast<unsigned char>(std::lround(clamped * 255.0));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_logo OUT.png\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "gen_logo: writing %s failed\n", argv[1]);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(argv[1]);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Colour colour = y < kShore ? Scene(x, y) : Pond(x, y);
            row[x * 3 + 0] = Byte(colour.r);
            row[x * 3 + 1] = Byte(colour.g);
            row[x * 3 + 2] = Byte(colour.b);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return 0;
}
