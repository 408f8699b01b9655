/*
 * Fills the mantissa table that FastSqrt reads. Each entry is the double-precision square root of
 * the float whose top 15 mantissa bits are the index, with its mantissa kept. The low exponent bit
 * picks the half of the table.
 */
#include "FastSqrt.h"

#include <cmath>

namespace {

uint32_t RootMantissa(uint32_t inputBits)
{
    float input;
    std::memcpy(&input, &inputBits, sizeof input);
    const float root = static_cast<float>(std::sqrt(static_cast<double>(input)));
    uint32_t rootBits;
    std::memcpy(&rootBits, &root, sizeof rootBits);
    // Only the mantissa is kept; FastSqrt supplies the exponent itself.
    return rootBits & 0x007FFFFFu;
}

struct FastSqrtTableFiller
{
    FastSqrtTableFiller()
    {
        for (uint32_t i = 0; i < 32768; ++i) {
            // 0x40000000 is 2.0 (an even biased exponent) and 0x3F800000 is 1.0 (an odd one).
            // Shifting by 8 places the 15-bit index in mantissa bits 8 to 22.
            g_FastSqrtMantissas[i] = RootMantissa(0x40000000u | (i << 8));
            g_FastSqrtMantissas[32768 + i] = RootMantissa(0x3F800000u | (i << 8));
        }
    }
};

} // namespace

uint32_t g_FastSqrtMantissas[65536];

// Filled before the statics of other files, so that their constructors may use it.
static FastSqrtTableFiller g_FastSqrtTableFiller __attribute__((init_priority(200)));
