// gen_sample_data: writes a small binary file of known content (the bytes 0..255, then the
// same bytes reversed). The build embeds it in the harness tests to check that generated
// data reaches a program's resources intact.
// Usage: gen_sample_data OUTPUT
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_sample_data OUTPUT\n");
        return 2;
    }
    unsigned char bytes[512];
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
        bytes[511 - i] = static_cast<unsigned char>(i);
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "gen_sample_data: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
