#include "BlockFields.h"
#include "Quantized.h"
#include "TensorType.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define WR_HAVE_X86 1
#endif

namespace WhisperRuntime::Detail {

namespace {

// Four-bit values: the low nibbles of the 16 bytes are elements 0..15,
// the high nibbles elements 16..31.
void dequantizeQ4(const std::uint8_t* block, float* out, float scale, float offset, bool symmetric)
{
    const std::uint8_t* q = block;
    for (int j = 0; j < 16; ++j) {
        int low = q[j] & 0x0f;
        int high = q[j] >> 4;
        if (symmetric) {
            out[j] = float(low - 8) * scale;
            out[j + 16] = float(high - 8) * scale;
        } else {
            out[j] = float(low) * scale + offset;
            out[j + 16] = float(high) * scale + offset;
        }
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
            out[j] = float(low - 16) * scale;
            out[j + 16] = float(high - 16) * scale;
        } else {
            out[j] = float(low) * scale + offset;
            out[j + 16] = float(high) * scale + offset;
        }
    }
}

#if WR_HAVE_X86
// Without FMA on purpose: value * scale + minimum is rounded twice, as the
// portable code does, so both give the same floats.
#define WR_AVX2_EXACT __attribute__((target("avx2,f16c")))

// The 32 values of a block as bytes, converted to floats eight at a time.
WR_AVX2_EXACT inline void storeScaled(__m256i values, __m256 scale, __m256 minimum, bool withMinimum, float* out)
{
    const __m128i low = _mm256_castsi256_si128(values);
    const __m128i high = _mm256_extracti128_si256(values, 1);
    const __m128i parts[4] = {low, _mm_srli_si128(low, 8), high, _mm_srli_si128(high, 8)};
    for (int k = 0; k < 4; ++k) {
        __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(parts[k])), scale);
        if (withMinimum)
            v = _mm256_add_ps(v, minimum);
        _mm256_storeu_ps(out + 8 * k, v);
    }
}

WR_AVX2_EXACT void dequantizeQ8Avx2(const std::uint8_t* p, float* out, std::int64_t blocks)
{
    for (std::int64_t b = 0; b < blocks; ++b, p += 34, out += 32) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        storeScaled(q, _mm256_set1_ps(readHalf(p)), _mm256_setzero_ps(), false, out);
    }
}

template <TensorType type> WR_AVX2_EXACT void dequantizeAvx2(const std::uint8_t* p, float* out, std::int64_t blocks)
{
    constexpr int bytes = blockBytes(type);
    constexpr bool withMinimum = type == TensorType::Q4_1 || type == TensorType::Q5_1;
    constexpr bool fiveBits = type == TensorType::Q5_0 || type == TensorType::Q5_1;
    constexpr int nibbles = bytes - 16;
    for (std::int64_t b = 0; b < blocks; ++b, p += bytes, out += 32) {
        __m256i q = fiveBits ? blockValues5(p + nibbles, readU32(p + nibbles - 4)) : blockValues4(p + nibbles);
        if (type == TensorType::Q4_0)
            q = _mm256_sub_epi8(q, _mm256_set1_epi8(8));
        else if (type == TensorType::Q5_0)
            q = _mm256_sub_epi8(q, _mm256_set1_epi8(16));
        const __m256 minimum = withMinimum ? _mm256_set1_ps(readHalf(p + 2)) : _mm256_setzero_ps();
        storeScaled(q, _mm256_set1_ps(readHalf(p)), minimum, withMinimum, out);
    }
}
#endif

void dequantizeScalar(TensorType type, const std::uint8_t* p, float* destination, std::int64_t count)
{
    const std::int64_t blocks = count / quantBlock;
    switch (type) {
    case TensorType::F32:
        std::memcpy(destination, p, std::size_t(count) * sizeof(float));
        return;
    case TensorType::F16:
        for (std::int64_t i = 0; i < count; ++i)
            destination[i] = readHalf(p + 2 * i);
        return;
    case TensorType::Q4_0:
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
        for (std::int64_t b = 0; b < blocks; ++b, p += 34) {
            const float d = readHalf(p);
            for (int j = 0; j < quantBlock; ++j)
                destination[b * quantBlock + j] = float(std::int8_t(p[2 + j])) * d;
        }
        return;
    }
}

} // namespace

void dequantizeRowScalar(TensorType type, const void* source, float* destination, std::int64_t count)
{
    dequantizeScalar(type, static_cast<const std::uint8_t*>(source), destination, count);
}

void dequantizeRow(TensorType type, const void* source, float* destination, std::int64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    const std::int64_t blocks = count / quantBlock;
    if (type == TensorType::F16 && reinterpret_cast<std::uintptr_t>(source) % alignof(std::uint16_t) == 0) {
        halfToFloatRow(static_cast<const std::uint16_t*>(source), destination, count);
        return;
    }
#if WR_HAVE_X86
    if (quantizedKernelsUseAvx2()) {
        switch (type) {
        case TensorType::Q4_0:
            return dequantizeAvx2<TensorType::Q4_0>(p, destination, blocks);
        case TensorType::Q4_1:
            return dequantizeAvx2<TensorType::Q4_1>(p, destination, blocks);
        case TensorType::Q5_0:
            return dequantizeAvx2<TensorType::Q5_0>(p, destination, blocks);
        case TensorType::Q5_1:
            return dequantizeAvx2<TensorType::Q5_1>(p, destination, blocks);
        case TensorType::Q8_0:
            return dequantizeQ8Avx2(p, destination, blocks);
        default:
            break;
        }
    }
#endif
    // The portable code also serves an F16 source at an odd address inside a
    // packed buffer.
    dequantizeScalar(type, p, destination, count);
}

} // namespace WhisperRuntime::Detail
