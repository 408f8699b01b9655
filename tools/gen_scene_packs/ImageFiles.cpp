/*
 * Builds whole image files in memory from a pixel callback. Pixels are sampled into row-major
 * 0xAARRGGBB arrays. The DDS path shrinks them level by level with a 2 × 2 box average and writes
 * each level after a 128-byte header, either raw or as 4 × 4 compressed blocks. PNG and JPG stream
 * rows through libpng and libjpeg into a string, while BMP and TGA are assembled byte by byte.
 * Every multi-byte field is written low byte first.
 */
#include "ImageFiles.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace PackBuilder
{
namespace
{
using Image = std::vector<uint32_t>;

// Overwrites four bytes of a buffer that is already sized, low byte first; the headers are
// allocated at full size and then filled in by offset.
void Put32(std::string& data, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Grows the buffer low byte first, the order the DXT end points and index words are stored in.
void Append16(std::string& data, uint16_t value)
{
    data.push_back(static_cast<char>(value & 0xFF));
    data.push_back(static_cast<char>(value >> 8));
}

void Append32(std::string& data, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// Row-major with y = 0 first, so element y * width + x holds pixel (x, y).
Image Sample(int width, int height, const PixelFunction& pixel)
{
    Image image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[static_cast<std::size_t>(y) * width + x] = pixel(x, y);
    return image;
}

// One mip step: each output pixel is the rounded mean of a 2 × 2 square, with each of the four
// channels done separately. Halved sizes are floored and stop at 1, and source coordinates are
// clamped. So a 1-pixel-wide image reads its one column twice, and an odd width of 5 gives 2
// columns and never reads its last column.
Image HalfSize(const Image& image, int width, int height)
{
    const int w = std::max(1, width / 2);
    const int h = std::max(1, height / 2);
    Image half(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                int count = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(width - 1, 2 * x + dx);
                        const int sy = std::min(height - 1, 2 * y + dy);
                        sum += Channel(image[static_cast<std::size_t>(sy) * width + sx], shift);
                        ++count;
                    }
                // Adding count / 2 rounds to the nearest value: channels 1, 2, 2, 2 sum to 7 and
                // give (7 + 2) / 4 = 2.
                result |= ((sum + count / 2) / count) << shift;
            }
            half[static_cast<std::size_t>(y) * w + x] = result;
        }
    return half;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue; alpha is dropped.
uint16_t To565(uint32_t argb)
{
    return static_cast<uint16_t>(((Channel(argb, 16) >> 3) << 11) | ((Channel(argb, 8) >> 2) << 5) |
                                 (Channel(argb, 0) >> 3));
}

uint32_t From565(uint16_t c)
{
    // Copying the top bits into the emptied low bits maps 31 back to 255 and 0 to 0, so the
    // palette spans the full channel range.
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Squared RGB distance. Alpha is ignored, so colour indices are chosen on colour alone.
int Distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int c = static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift));
        d += c * c;
    }
    return d;
}

// The block's two extreme colours as end points, four-colour mode, nearest index per texel.
void AppendColourBlock(std::string& data, const uint32_t block[16])
{
    // The extremes are the largest and smallest packed 565 values, an order led by red rather than
    // by brightness. Writing the larger one first keeps colour0 > colour1, which DXT decoders read
    // as the four-colour mode.
    uint16_t high = 0, low = 0xFFFF;
    for (int i = 0; i < 16; ++i) {
        const uint16_t c = To565(block[i]);
        high = std::max(high, c);
        low = std::min(low, c);
    }
    Append16(data, high);
    Append16(data, low);
    uint32_t indices = 0;
    // A flat block leaves every index at 0, which is colour0.
    if (high != low) {
        const uint32_t c0 = From565(high), c1 = From565(low);
        uint32_t palette[4] = {c0, c1, 0, 0};
        for (int shift = 0; shift < 24; shift += 8) {
            // The two in-between entries lie a third and two thirds of the way from c0 to c1. Each
            // channel is computed on its own and ORed into its place.
            palette[2] |= ((2 * Channel(c0, shift) + Channel(c1, shift)) / 3) << shift;
            palette[3] |= ((Channel(c0, shift) + 2 * Channel(c1, shift)) / 3) << shift;
        }
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int p = 1; p < 4; ++p)
                if (Distance(block[i], palette[p]) < Distance(block[i], palette[best]))
                    best = p;
            // Two bits per texel, with texel 0 in the lowest bits.
            indices |= static_cast<uint32_t>(best) << (2 * i);
        }
    }
    Append32(data, indices);
}

// Eight-value alpha mode between the block's extreme alphas.
void AppendAlphaBlock(std::string& data, const uint32_t block[16])
{
    // Writing the larger alpha first selects the mode with six interpolated values instead of the
    // fixed 0 and 255 entries.
    uint32_t high = 0, low = 255;
    for (int i = 0; i < 16; ++i) {
        high = std::max(high, block[i] >> 24);
        low = std::min(low, block[i] >> 24);
    }
    data.push_back(static_cast<char>(high));
    data.push_back(static_cast<char>(low));
    uint64_t bits = 0;
    if (high != low) {
        uint32_t palette[8] = {high, low};
        for (int p = 1; p < 7; ++p)
            palette[p + 1] = ((7 - p) * high + p * low) / 7;
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int p = 1; p < 8; ++p)
                if (std::abs(static_cast<int>(palette[p]) - static_cast<int>(block[i] >> 24)) <
                    std::abs(static_cast<int>(palette[best]) - static_cast<int>(block[i] >> 24)))
                    best = p;
            // Three bits per texel; sixteen texels fill 48 bits, which are the six bytes written
            // below.
            bits |= static_cast<uint64_t>(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Raw levels store each pixel low byte first, giving blue, green, red, alpha. Compressed levels go
// by 4 × 4 blocks, left to right and then down. A level smaller than a block still gets one block,
// padded by repeating its last row and column through the clamped coordinates.
void AppendLevel(std::string& data, DdsFormat format, const Image& image, int width, int height)
{
    if (format == DdsFormat::A8R8G8B8) {
        for (uint32_t argb : image)
            Append32(data, argb);
        return;
    }
    for (int by = 0; by < std::max(1, (height + 3) / 4); ++by)
        for (int bx = 0; bx < std::max(1, (width + 3) / 4); ++bx) {
            uint32_t block[16];
            for (int i = 0; i < 16; ++i) {
                const int x = std::min(width - 1, bx * 4 + i % 4);
                const int y = std::min(height - 1, by * 4 + i / 4);
                block[i] = image[static_cast<std::size_t>(y) * width + x];
            }
            // A DXT5 block is the 8-byte alpha block followed by the 8-byte colour block. DXT1
            // keeps only the colour block, so alpha is lost.
            if (format == DdsFormat::DXT5)
                AppendAlphaBlock(data, block);
            AppendColourBlock(data, block);
        }
}

// A 4-byte magic followed by the 124-byte header whose size goes at offset 4. Height comes before
// width, the level count sits at 28, and the 32-byte pixel format structure starts at 76.
std::string DdsHeader(DdsFormat format, int width, int height, int levels, bool cube)
{
    std::string data(128, '\0');
    std::memcpy(&data[0], "DDS ", 4);
    Put32(data, 4, 124);
    Put32(data, 8, 0x1007 | 0x20000);
    Put32(data, 12, static_cast<uint32_t>(height));
    Put32(data, 16, static_cast<uint32_t>(width));
    Put32(data, 28, static_cast<uint32_t>(levels));
    Put32(data, 76, 32);
    if (format == DdsFormat::A8R8G8B8) {
        Put32(data, 80, 0x41);
        Put32(data, 88, 32);
        // The masks match the raw layout AppendLevel writes, a little-endian 0xAARRGGBB word.
        Put32(data, 92, 0xFF0000);
        Put32(data, 96, 0xFF00);
        Put32(data, 100, 0xFF);
        Put32(data, 104, 0xFF000000);
    } else {
        Put32(data, 80, 0x4);
        // Compressed formats are named by their four-character code alone.
        std::memcpy(&data[84], format == DdsFormat::DXT1 ? "DXT1" : "DXT5", 4);
    }
    Put32(data, 108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    if (cube)
        Put32(data, 112, 0xFE00);
    return data;
}

// libpng's output callback: appends into the std::string that png_set_write_fn registered as the
// I/O pointer.
void WritePng(png_structp png, png_bytep bytes, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes), length);
}

// Nothing is buffered outside the string, so there is nothing to flush.
void FlushPng(png_structp) {}
} // namespace

std::string DdsImage(DdsFormat format, int width, int height, int levels, const PixelFunction& pixel,
                     const std::function<uint32_t(int level)>& levelColour)
{
    // Counts the halvings of the larger side. For 256 × 64 the loop runs at 256, 128, …, 2, which
    // is eight halvings, so 9 levels; the smaller side clamps at 1.
    if (levels == 0) {
        levels = 1;
        for (int size = std::max(width, height); size > 1; size >>= 1)
            ++levels;
    }
    std::string data = DdsHeader(format, width, height, levels, false);
    Image image = Sample(width, height, pixel);
    for (int level = 0; level < levels; ++level) {
        const int w = std::max(1, width >> level);
        const int h = std::max(1, height >> level);
        if (level > 0) {
            // Halves from the previous level's own size, the same floored and clamped size that
            // level was written with.
            image = HalfSize(image, std::max(1, width >> (level - 1)), std::max(1, height >> (level - 1)));
            // The fill comes after the averaging, so the colour replaces the level's content, and
            // the next level averages this flat colour.
            if (levelColour)
                std::fill(image.begin(), image.end(), levelColour(level));
        }
        AppendLevel(data, format, image, w, h);
    }
    return data;
}

std::string CubeDdsImage(int edge, const std::function<uint32_t(int face, int x, int y)>& pixel)
{
    // The six faces, one level each, follow a single header with face 0 first.
    std::string data = DdsHeader(DdsFormat::A8R8G8B8, edge, edge, 1, true);
    for (int face = 0; face < 6; ++face)
        AppendLevel(data, DdsFormat::A8R8G8B8, Sample(edge, edge, [&](int x, int y) { return pixel(face, x, y); }),
                    edge, edge);
    return data;
}

std::string PngImage(int width, int height, const PixelFunction& pixel)
{
    // A null png leaves info null, so one check covers both failures.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        throw std::runtime_error("libpng could not start");
    std::string data;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    // libpng reports errors by long-jumping back here, so this has to be set before the first call
    // that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed");
    }
    png_set_write_fn(png, &data, WritePng, FlushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = pixel(x, y);
            // Reorders 0xAARRGGBB into the RGBA bytes of the declared colour type.
            row[4 * x + 0] = static_cast<unsigned char>(Channel(argb, 16));
            row[4 * x + 1] = static_cast<unsigned char>(Channel(argb, 8));
            row[4 * x + 2] = static_cast<unsigned char>(Channel(argb, 0));
            row[4 * x + 3] = static_cast<unsigned char>(Channel(argb, 24));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return data;
}

std::string JpgImage(int width, int height, const PixelFunction& pixel, int quality)
{
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; it is copied out below and then released with
    // free.
    jpeg_mem_dest(&jpeg, &buffer, &size);
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = 3;
    // jpeg_set_defaults reads in_color_space, so that field must be set first.
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, quality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = pixel(x, y);
            row[3 * x + 0] = static_cast<unsigned char>(Channel(argb, 16));
            row[3 * x + 1] = static_cast<unsigned char>(Channel(argb, 8));
            row[3 * x + 2] = static_cast<unsigned char>(Channel(argb, 0));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    std::string data(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&jpeg);
    std::free(buffer);
    return data;
}

std::string BmpImage(int width, int height, const PixelFunction& pixel)
{
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    // A 14-byte file header plus a 40-byte info header. Offset 2 holds the file size and offset 10
    // where the pixels begin.
    std::string data(54, '\0');
    data[0] = 'B';
    data[1] = 'M';
    Put32(data, 2, 54 + pixels);
    Put32(data, 10, 54);
    Put32(data, 14, 40);
    Put32(data, 18, static_cast<uint32_t>(width));
    // A positive height tells readers that rows run bottom up, the order the loop below writes
    // them in.
    Put32(data, 22, static_cast<uint32_t>(height));
    data[26] = 1;
    data[28] = 24;
    Put32(data, 34, pixels);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = pixel(x, y);
            // BMP stores blue, green, red.
            row.push_back(static_cast<char>(Channel(argb, 0)));
            row.push_back(static_cast<char>(Channel(argb, 8)));
            row.push_back(static_cast<char>(Channel(argb, 16)));
        }
        row.resize(stride, '\0');
        data += row;
    }
    return data;
}

std::string TgaImage(int width, int height, const PixelFunction& pixel, bool topRowFirst)
{
    std::string data(18, '\0');
    data[2] = 2;
    data[12] = static_cast<char>(width & 0xFF);
    data[13] = static_cast<char>(width >> 8);
    data[14] = static_cast<char>(height & 0xFF);
    data[15] = static_cast<char>(height >> 8);
    data[16] = 32;
    // 0x08 declares 8 alpha bits per pixel, and 0x20 is the top-left origin flag.
    data[17] = static_cast<char>(topRowFirst ? 0x28 : 0x08);
    for (int row = 0; row < height; ++row) {
        const int y = topRowFirst ? row : height - 1 - row;
        // Append32's little-endian words give the blue, green, red, alpha byte order that TGA
        // uses.
        for (int x = 0; x < width; ++x)
            Append32(data, pixel(x, y));
    }
    return data;
}
} // namespace PackBuilder
