// The screensaver module's preview picture: a 152 x 112 baseline JPEG, a night sky over a dark
// ground with a lit window, so that its top and bottom differ clearly. Usage: gen_preview OUT.jpg
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

constexpr int kWidth = 152;
constexpr int kHeight = 112;

void Pixel(int x, int y, unsigned char rgb[3])
{
    if (y < kHeight / 2) {
        // Sky: deep blue, lighter towards the horizon.
        rgb[0] = 20;
        rgb[1] = static_cast<unsigned char>(30 + y);
        rgb[2] = static_cast<unsigned char>(140 + y);
    } else {
        // Ground: dark orange-brown, with a lit window in the middle.
        const bool window = x >= 68 && x < 84 && y >= 70 && y < 84;
        rgb[0] = window ? 250 : 150;
        rgb[1] = window ? 220 : 80;
        rgb[2] = window ? 120 : 20;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_preview OUT.jpg\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(kWidth * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < kWidth; ++x)
            Pixel(x, static_cast<int>(info.next_scanline), &row[x * 3]);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return 0;
}
