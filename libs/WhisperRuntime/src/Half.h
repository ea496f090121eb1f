#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace WhisperRuntime::Detail {

// IEEE 754 half precision, converted in software so that the scalar path
// works on every x86-64 machine; the row conversions use F16C when present.
inline float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            std::uint32_t e = 113; // 127 - 15 + 1
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --e;
            }
            bits = sign | (e << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

// Rounds to nearest, ties to even, as the hardware conversion does.
inline std::uint16_t floatToHalf(float f)
{
    const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
    const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000u);
    std::uint32_t magnitude = x & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // infinity or NaN
        return std::uint16_t(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    if (magnitude >= 0x477ff000u) // rounds to infinity
        return std::uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) { // half subnormal or zero
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f; // 2^24
        return std::uint16_t(sign | std::uint16_t(std::nearbyint(scaled)));
    }
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    magnitude += 0xc8000fffu + odd; // rebias the exponent and round
    return std::uint16_t(sign | (magnitude >> 13));
}

void halfToFloatRow(const std::uint16_t* source, float* destination, std::int64_t count);
void floatToHalfRow(const float* source, std::uint16_t* destination, std::int64_t count);

} // namespace WhisperRuntime::Detail
