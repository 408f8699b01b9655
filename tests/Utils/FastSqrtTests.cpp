#include "FastSqrt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t ToBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(FastSqrt, ExactValues)
{
    struct Case
    {
        float input;
        float root;
    };
    const Case cases[] = {
        {4.0f, 2.0f},
        {2.0f, 1.4142135f},
        {0.25f, 0.5f},
        {1.0f, 1.0f},
        {0.0f, 0.0f},
        {std::ldexp(1.0f, -126), std::ldexp(1.0f, -63)}, // smallest normal float
        {std::ldexp(1.0f, 127), std::ldexp(1.4142135f, 63)}, // largest power of two
    };
    for (const Case& c : cases)
        EXPECT_EQ(FastSqrt(c.input), c.root) << "FastSqrt(" << c.input << ")";
}

// The result depends only on the exponent and the top 15 mantissa bits, and the exact root
// grows with the 8 ignored bits, so the worst error of every table entry lies at one of its two
// ends: checking both ends for every exponent covers every positive normal float.
TEST(FastSqrt, WithinTwoToTheMinus16OfSqrtOverAllNormalFloats)
{
    double worst = 0.0;
    uint32_t worstBits = 0;
    int negative = 0;
    for (uint32_t exponent = 1; exponent <= 254; ++exponent) {
        for (uint32_t top = 0; top < 32768; ++top) {
            for (uint32_t low : {0x00u, 0xFFu}) {
                const uint32_t bits = (exponent << 23) | (top << 8) | low;
                const float x = FromBits(bits);
                const double exact = std::sqrt(static_cast<double>(x));
                const float root = FastSqrt(x);
                const double error = std::fabs(root - exact) / exact;
                if (error > worst) {
                    worst = error;
                    worstBits = bits;
                }
                negative += static_cast<int>(ToBits(root) >> 31);
            }
        }
    }
    EXPECT_LT(worst, std::ldexp(1.0, -16)) << "relative error at input bits 0x" << std::hex << worstBits;
    EXPECT_EQ(negative, 0) << "the sign bit of a root is always clear";
}
