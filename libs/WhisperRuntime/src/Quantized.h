#pragma once

#include "TensorType.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace WhisperRuntime::Detail {

// An activation row rounded to 8 bits in blocks of 32 values, each block
// with its own scale, so that products with quantised weights run on the
// blocks as stored instead of on unpacked floats.
struct ActivationBlock {
    float scale = 0;
    float sum = 0; // scale times the sum of the values, for the formats with a minimum
    std::int8_t values[quantBlock] = {};
    // -128 times each four consecutive values' sum: the byte product takes
    // one operand unsigned, and eight-bit weights made unsigned by adding
    // 128 give their products with these values plus 128 times the sums,
    // which these take off again, exactly.
    std::int32_t offsets[quantBlock / 4] = {};
};

// `count` is a multiple of the block size. A block holding a NaN or an
// infinity gets a NaN scale, so that it spoils its products visibly.
void quantizeActivations(const float* x, std::int64_t count, ActivationBlock* blocks);

bool isQuantized(TensorType type);

// The dot product of a row of `blocks` blocks of a quantised type with
// activations quantised as above.
float quantizedDot(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks);
// The portable version: the reference of the vector one, and the one used
// where the processor lacks AVX2.
float quantizedDotScalar(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks);

// out[r * ldo] = row . x[r * stride ...] for `inputs` activation rows
// `stride` blocks apart (a search's beams, a prompt's tokens): each block of
// the row is unpacked once for all of them. Every result equals the one
// quantizedDot gives for its activation row alone.
void quantizedDots(TensorType type, const void* row, const ActivationBlock* x, std::int64_t stride, int inputs,
    std::int64_t blocks, float* out, std::int64_t ldo);
// The same for `count` weight rows `rowBytes` apart, their results side by
// side: out[r * ldo + j] = row j . activation row r.
void quantizedDots(TensorType type, const void* rows, std::int64_t rowBytes, std::int64_t count,
    const ActivationBlock* x, std::int64_t stride, int inputs, std::int64_t blocks, float* out, std::int64_t ldo);
// out[j] = row j . x for `count` rows `rowBytes` apart and one activation
// row (a token's product): the rows' sums overlap each other's latency.
// Every result equals the one quantizedDot gives for its row alone.
void quantizedRowDots(TensorType type, const void* rows, std::int64_t rowBytes, std::int64_t count,
    const ActivationBlock* x, std::int64_t blocks, float* out);

// Whether the quantised kernels run their AVX2 versions on this processor.
bool quantizedKernelsUseAvx2();
// Whether they run their versions with the byte products of AVX-512 VNNI.
bool quantizedKernelsUseVnni();

// The versions of the quantised products, so that tests can hold each one
// the processor runs against the portable one.
enum class QuantizedKernels { Portable, Avx2, Vnni };
bool supports(QuantizedKernels version);
void quantizeActivationsWith(QuantizedKernels version, const float* x, std::int64_t count, ActivationBlock* blocks);
float quantizedDotWith(
    QuantizedKernels version, TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks);
void quantizedDotsWith(QuantizedKernels version, TensorType type, const void* row, const ActivationBlock* x,
    std::int64_t stride, int inputs, std::int64_t blocks, float* out, std::int64_t ldo);
void quantizedDotsWith(QuantizedKernels version, TensorType type, const void* rows, std::int64_t rowBytes,
    std::int64_t count, const ActivationBlock* x, std::int64_t stride, int inputs, std::int64_t blocks, float* out,
    std::int64_t ldo);
void quantizedRowDotsWith(QuantizedKernels version, TensorType type, const void* rows, std::int64_t rowBytes,
    std::int64_t count, const ActivationBlock* x, std::int64_t blocks, float* out);

#if defined(__x86_64__)
#define WR_QUANT_AVX2 __attribute__((target("avx2,f16c")))

// The 32 four-bit values of a block (low nibbles are elements 0..15, high
// nibbles 16..31), element j in byte j.
WR_QUANT_AVX2 inline __m256i blockValues4(const std::uint8_t* nibbles)
{
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles));
    const __m128i mask = _mm_set1_epi8(0x0f);
    return _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(q, 4), mask), _mm_and_si128(q, mask));
}

// The same with the fifth bits of the five-bit formats, bit j of
// `highBits` belonging to element j.
WR_QUANT_AVX2 inline __m256i blockValues5(const std::uint8_t* nibbles, std::uint32_t highBits)
{
    // Byte j receives the byte of the mask that holds bit j, then keeps that bit.
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(highBits)),
        _mm256_setr_epi8(
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(std::int64_t(0x8040201008040201));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    return _mm256_or_si256(blockValues4(nibbles), _mm256_and_si256(set, _mm256_set1_epi8(0x10)));
}
#endif

} // namespace WhisperRuntime::Detail
