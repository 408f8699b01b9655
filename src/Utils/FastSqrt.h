// Table-driven square root for single-precision distances: a lookup and two integer
// operations on the float's bits, mantissa truncated to 15 bits. Meant for positive normal
// floats and +0 only; the table is filled before main runs.
#pragma once

#include <cstdint>
#include <cstring>

// Stored mantissas of the square roots: the first half for even biased exponents (inputs in
// [2, 4)), the second for odd ones (inputs in [1, 2)), indexed by the top 15 mantissa bits.
extern uint32_t g_FastSqrtMantissas[65536];

inline float FastSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits == 0)
        return 0.0f;
    // Halve the unbiased exponent and bias it again; the mask repairs the wrap below 1.
    const uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    const uint32_t result = exponent | g_FastSqrtMantissas[(bits >> 8) & 0xFFFFu];
    float root;
    std::memcpy(&root, &result, sizeof root);
    return root;
}
