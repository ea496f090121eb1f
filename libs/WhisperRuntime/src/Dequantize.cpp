#include "Half.h"
#include "TensorType.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define WR_HAVE_X86 1
#endif

namespace WhisperRuntime::Detail {

namespace {

// Blocks are packed without padding, so fields are read with memcpy.
inline float readHalf(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return halfToFloat(h);
}

inline std::uint32_t readU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four-bit values: the low nibbles of the 16 bytes are elements 0..15,
// the high nibbles elements 16..31.
void dequantizeQ4(const std::uint8_t* block, float* out, float scale, float offset, bool symmetric)
{
    const std::uint8_t* q = block;
    for (int j = 0; j < 16; ++j) {
        int low = q[j] & 0x0f;
        int high = q[j] >> 4;
        if (symmetric) {
            low -= 8;
            high -= 8;
        }
        out[j] = float(low) * scale + offset;
        out[j + 16] = float(high) * scale + offset;
    }
}

// Five-bit values: four bits as for Q4 plus a fifth bit per element in a
// 32-bit mask (bit j for element j).
void dequantizeQ5(const std::uint8_t* q, std::uint32_t highBits, float* out, float scale, float offset, bool symmetric)
{
    for (int j = 0; j < 16; ++j) {
        int low = (q[j] & 0x0f) | int(((highBits >> j) & 1u) << 4);
        int high = (q[j] >> 4) | int(((highBits >> (j + 16)) & 1u) << 4);
        if (symmetric) {
            low -= 16;
            high -= 16;
        }
        out[j] = float(low) * scale + offset;
        out[j + 16] = float(high) * scale + offset;
    }
}

#if WR_HAVE_X86
__attribute__((target("avx2,fma,f16c"))) void dequantizeQ8Avx2(const std::uint8_t* p, float* out, std::int64_t blocks)
{
    for (std::int64_t b = 0; b < blocks; ++b, p += 34, out += 32) {
        const __m256 d = _mm256_set1_ps(readHalf(p));
        for (int k = 0; k < 32; k += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 + k));
            const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes));
            _mm256_storeu_ps(out + k, _mm256_mul_ps(v, d));
        }
    }
}

__attribute__((target("avx2,fma,f16c"))) void dequantizeQ4_0Avx2(const std::uint8_t* p, float* out, std::int64_t blocks)
{
    const __m128i mask = _mm_set1_epi8(0x0f);
    const __m256 eight = _mm256_set1_ps(8.0f);
    for (std::int64_t b = 0; b < blocks; ++b, p += 18, out += 32) {
        const __m256 d = _mm256_set1_ps(readHalf(p));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i low = _mm_and_si128(q, mask);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(q, 4), mask);
        const __m128i parts[4] = {low, _mm_srli_si128(low, 8), high, _mm_srli_si128(high, 8)};
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(parts[k])), eight);
            _mm256_storeu_ps(out + 8 * k, _mm256_mul_ps(v, d));
        }
    }
}

bool haveAvx2()
{
    static const bool value = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return value;
}
#endif

} // namespace

void dequantizeRow(TensorType type, const void* source, float* destination, std::int64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    const std::int64_t blocks = count / quantBlock;
    switch (type) {
    case TensorType::F32:
        std::memcpy(destination, source, std::size_t(count) * sizeof(float));
        return;
    case TensorType::F16: {
        // The source may sit at an odd address inside a packed buffer.
        if (reinterpret_cast<std::uintptr_t>(source) % alignof(std::uint16_t) == 0) {
            halfToFloatRow(static_cast<const std::uint16_t*>(source), destination, count);
        } else {
            for (std::int64_t i = 0; i < count; ++i)
                destination[i] = readHalf(p + 2 * i);
        }
        return;
    }
    case TensorType::Q4_0:
#if WR_HAVE_X86
        if (haveAvx2()) {
            dequantizeQ4_0Avx2(p, destination, blocks);
            return;
        }
#endif
        for (std::int64_t b = 0; b < blocks; ++b, p += 18)
            dequantizeQ4(p + 2, destination + b * quantBlock, readHalf(p), 0.0f, true);
        return;
    case TensorType::Q4_1:
        for (std::int64_t b = 0; b < blocks; ++b, p += 20)
            dequantizeQ4(p + 4, destination + b * quantBlock, readHalf(p), readHalf(p + 2), false);
        return;
    case TensorType::Q5_0:
        for (std::int64_t b = 0; b < blocks; ++b, p += 22)
            dequantizeQ5(p + 6, readU32(p + 2), destination + b * quantBlock, readHalf(p), 0.0f, true);
        return;
    case TensorType::Q5_1:
        for (std::int64_t b = 0; b < blocks; ++b, p += 24)
            dequantizeQ5(p + 8, readU32(p + 4), destination + b * quantBlock, readHalf(p), readHalf(p + 2), false);
        return;
    case TensorType::Q8_0:
#if WR_HAVE_X86
        if (haveAvx2()) {
            dequantizeQ8Avx2(p, destination, blocks);
            return;
        }
#endif
        for (std::int64_t b = 0; b < blocks; ++b, p += 34) {
            const float d = readHalf(p);
            for (int j = 0; j < quantBlock; ++j)
                destination[b * quantBlock + j] = float(std::int8_t(p[2 + j])) * d;
        }
        return;
    }
}

} // namespace WhisperRuntime::Detail
