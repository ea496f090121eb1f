#include "Quantized.h"

#include "BlockFields.h"
#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace WhisperRuntime::Detail {

namespace {

// Where each format keeps its parts, and how its values are centred.
struct Layout {
    int bytes; // of a block
    bool minimum; // a half-precision minimum follows the scale
    bool fiveBits; // a 32-bit mask of fifth bits precedes the nibbles
    int centre; // subtracted from the stored values
};

constexpr Layout layoutOf(TensorType type)
{
    switch (type) {
    case TensorType::Q4_0:
        return {18, false, false, 8};
    case TensorType::Q4_1:
        return {20, true, false, 0};
    case TensorType::Q5_0:
        return {22, false, true, 16};
    case TensorType::Q5_1:
        return {24, true, true, 0};
    default: // Q8_0
        return {34, false, false, 0};
    }
}

// Activation rows are `stride` blocks apart; `inputs` is at most
// mostInputs, so that each block of weights is unpacked once for all of them.
constexpr int mostInputs = 8;

void dotsScalar(TensorType type, const std::uint8_t* p, const ActivationBlock* x, std::int64_t stride, int inputs,
    std::int64_t blocks, float* out, std::int64_t ldo)
{
    const Layout layout = layoutOf(type);
    const int nibblesAt = layout.bytes - 16;
    float total[mostInputs] = {};
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        std::int32_t w[quantBlock];
        if (type == TensorType::Q8_0) {
            for (int j = 0; j < quantBlock; ++j)
                w[j] = std::int8_t(p[2 + j]);
        } else {
            const std::uint8_t* q = p + nibblesAt;
            const std::uint32_t high = layout.fiveBits ? readU32(q - 4) : 0u;
            for (int j = 0; j < 16; ++j) {
                w[j] = ((q[j] & 0x0f) | int(((high >> j) & 1u) << 4)) - layout.centre;
                w[j + 16] = ((q[j] >> 4) | int(((high >> (j + 16)) & 1u) << 4)) - layout.centre;
            }
        }
        const float scale = readHalf(p);
        const float minimum = layout.minimum ? readHalf(p + 2) : 0.0f;
        for (int r = 0; r < inputs; ++r) {
            const ActivationBlock& a = x[r * stride + b];
            std::int32_t sum = 0;
            for (int j = 0; j < quantBlock; ++j)
                sum += w[j] * a.values[j];
            total[r] += scale * a.scale * float(sum);
            if (layout.minimum)
                total[r] += minimum * a.sum;
        }
    }
    for (int r = 0; r < inputs; ++r)
        out[r * ldo] = total[r];
}

#if defined(__x86_64__)
#define WR_QUANT_FMA __attribute__((target("avx2,fma,f16c")))

WR_QUANT_FMA inline float horizontalSum(__m256 v)
{
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 s = _mm_add_ps(low, high);
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

WR_QUANT_FMA inline float halfAt(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return _cvtsh_ss(h);
}

// Products of 32 weight bytes with 32 activation bytes, summed in pairs to
// 16 bits and then to eight 32-bit sums. The byte product instruction takes
// one unsigned operand: signed weights lend their sign to the activations.
template <bool signedWeights> WR_QUANT_FMA inline __m256 blockProduct(__m256i w, __m256i x)
{
    __m256i pairs;
    if constexpr (signedWeights)
        pairs = _mm256_maddubs_epi16(_mm256_sign_epi8(w, w), _mm256_sign_epi8(x, w));
    else
        pairs = _mm256_maddubs_epi16(w, x);
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
}

// One block's 32 stored weight values as bytes: signed for the eight-bit
// format, unsigned (before any centre is taken off) for the others.
template <TensorType type> WR_QUANT_FMA inline __m256i blockWeights(const std::uint8_t* q)
{
    constexpr Layout layout = layoutOf(type);
    constexpr int nibblesAt = layout.bytes - 16;
    if constexpr (type == TensorType::Q8_0)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
    else if constexpr (layout.fiveBits)
        return blockValues5(q + nibblesAt, readU32(q + nibblesAt - 4));
    else
        return blockValues4(q + nibblesAt);
}

template <TensorType type, int inputs, int weightRows = 1>
WR_QUANT_FMA void dotsAvx2(const std::uint8_t* p, const ActivationBlock* x, std::int64_t stride, std::int64_t blocks,
    float* out, std::int64_t ldo, std::int64_t rowBytes = 0)
{
    constexpr Layout layout = layoutOf(type);
    __m256 acc[weightRows][inputs];
    float minimumSum[weightRows][inputs];
    for (int j = 0; j < weightRows; ++j)
        for (int r = 0; r < inputs; ++r) {
            acc[j][r] = _mm256_setzero_ps();
            minimumSum[j][r] = 0;
        }
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        for (int j = 0; j < weightRows; ++j) {
            const std::uint8_t* q = p + j * rowBytes;
            const __m256i w = blockWeights<type>(q);
            const float scale = halfAt(q);
            for (int r = 0; r < inputs; ++r) {
                const ActivationBlock& block = x[r * stride + b];
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.values));
                __m256 product;
                if constexpr (type == TensorType::Q8_0) {
                    product = blockProduct<true>(w, a);
                } else if constexpr (layout.centre != 0) {
                    // (w - c) x = w x - c x, with the stored values as the unsigned operand.
                    const __m256i pairs = _mm256_sub_epi16(
                        _mm256_maddubs_epi16(w, a), _mm256_maddubs_epi16(_mm256_set1_epi8(char(layout.centre)), a));
                    product = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
                } else {
                    product = blockProduct<false>(w, a);
                }
                acc[j][r] = _mm256_fmadd_ps(_mm256_set1_ps(scale * block.scale), product, acc[j][r]);
                // Fused by hand: the compiler fuses a row taken with others
                // and a row alone differently, and their results would differ.
                if constexpr (layout.minimum)
                    minimumSum[j][r] = std::fma(halfAt(q + 2), block.sum, minimumSum[j][r]);
            }
        }
    }
    for (int j = 0; j < weightRows; ++j)
        for (int r = 0; r < inputs; ++r)
            out[r * ldo + j] = horizontalSum(acc[j][r]) + minimumSum[j][r];
}

#define WR_QUANT_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

// With VNNI one instruction multiplies the bytes and sums each four of them
// to 32 bits, where the AVX2 version takes two and an extra constant.
// Centred formats subtract the centre times the activations' sum, which the
// activation block carries, instead of a second product.
// Several weight rows `rowBytes` apart may meet the same activations at
// once (one token's product): each row keeps its own sums in its own order,
// and the rows' independent chains of additions overlap.
template <TensorType type, int inputs, int weightRows = 1>
WR_QUANT_VNNI void dotsVnni(const std::uint8_t* p, const ActivationBlock* x, std::int64_t stride, std::int64_t blocks,
    float* out, std::int64_t ldo, std::int64_t rowBytes = 0)
{
    constexpr Layout layout = layoutOf(type);
    __m256 acc[weightRows][inputs];
    float offsetSum[weightRows][inputs];
    for (int j = 0; j < weightRows; ++j)
        for (int r = 0; r < inputs; ++r) {
            acc[j][r] = _mm256_setzero_ps();
            offsetSum[j][r] = 0;
        }
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        for (int j = 0; j < weightRows; ++j) {
            const std::uint8_t* q = p + j * rowBytes;
            // Eight-bit weights become unsigned by adding 128, which the
            // activation block's offsets take off again: the sums are the
            // signed products' to the last bit, without a sign to lend to
            // every activation row.
            __m256i w = blockWeights<type>(q);
            if constexpr (type == TensorType::Q8_0)
                w = _mm256_xor_si256(w, _mm256_set1_epi8(char(0x80)));
            const float scale = halfAt(q);
            const __m256 scales = _mm256_set1_ps(scale);
            for (int r = 0; r < inputs; ++r) {
                const ActivationBlock& block = x[r * stride + b];
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.values));
                const __m256i start = type == TensorType::Q8_0
                    ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.offsets))
                    : _mm256_setzero_si256();
                const __m256i sums = _mm256_dpbusd_epi32(start, w, a);
                // The scales' product in a vector, as the scalar one would
                // round it, read from the block rather than broadcast.
                const __m256 factor = _mm256_mul_ps(scales, _mm256_broadcast_ss(&block.scale));
                acc[j][r] = _mm256_fmadd_ps(factor, _mm256_cvtepi32_ps(sums), acc[j][r]);
                // Fused by hand: the compiler fuses a row taken with others
                // and a row alone differently, and their results would differ.
                if constexpr (layout.minimum)
                    offsetSum[j][r] = std::fma(halfAt(q + 2), block.sum, offsetSum[j][r]);
                else if constexpr (layout.centre != 0)
                    offsetSum[j][r] -= scale * float(layout.centre) * block.sum;
            }
        }
    }
    for (int j = 0; j < weightRows; ++j)
        for (int r = 0; r < inputs; ++r)
            out[r * ldo + j] = horizontalSum(acc[j][r]) + offsetSum[j][r];
}

bool detectVnni()
{
    __builtin_cpu_init();
    return Kernels::supports(Kernels::InstructionSet::Avx512) && __builtin_cpu_supports("avx512vnni");
}

bool detectAvx2()
{
    return Kernels::supports(Kernels::InstructionSet::Avx2);
}
#endif

} // namespace

bool quantizedKernelsUseAvx2()
{
#if defined(__x86_64__)
    static const bool value = detectAvx2();
    return value;
#else
    return false;
#endif
}

bool quantizedKernelsUseVnni()
{
#if defined(__x86_64__)
    static const bool value = detectVnni();
    return value;
#else
    return false;
#endif
}

bool isQuantized(TensorType type)
{
    return type != TensorType::F32 && type != TensorType::F16;
}

namespace {

void quantizeActivationsScalar(const float* x, std::int64_t count, ActivationBlock* blocks)
{
    for (std::int64_t b = 0; b < count / quantBlock; ++b) {
        const float* v = x + b * quantBlock;
        ActivationBlock& block = blocks[b];
        float largest = 0;
        bool finite = true;
        for (int j = 0; j < quantBlock; ++j) {
            finite = finite && std::isfinite(v[j]);
            largest = std::max(largest, std::fabs(v[j]));
        }
        if (!finite) {
            block.scale = block.sum = std::numeric_limits<float>::quiet_NaN();
            std::fill_n(block.values, quantBlock, std::int8_t(0));
            std::fill_n(block.offsets, quantBlock / 4, 0);
            continue;
        }
        block.scale = largest / 127.0f;
        const float inverse = largest > 0 ? 127.0f / largest : 0.0f;
        int sum = 0;
        for (int j = 0; j < quantBlock; ++j) {
            const int q = std::clamp(int(std::nearbyint(v[j] * inverse)), -127, 127);
            block.values[j] = std::int8_t(q);
            sum += q;
        }
        block.sum = block.scale * float(sum);
        for (int lane = 0; lane < quantBlock / 4; ++lane) {
            const std::int8_t* four = block.values + 4 * lane;
            block.offsets[lane] = -128 * (int(four[0]) + int(four[1]) + int(four[2]) + int(four[3]));
        }
    }
}

#if defined(__x86_64__)
// The same rounding as the portable version (to nearest, ties to even, as
// nearbyint does in the default mode), eight values to a vector.
WR_QUANT_FMA void quantizeActivationsAvx2(const float* x, std::int64_t count, ActivationBlock* blocks)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    for (std::int64_t b = 0; b < count / quantBlock; ++b) {
        const float* v = x + b * quantBlock;
        ActivationBlock& block = blocks[b];
        __m256 values[4];
        __m256 largest = _mm256_setzero_ps();
        // x - x is zero for a finite x and not a number otherwise.
        __m256 finite = _mm256_setzero_ps();
        for (int k = 0; k < 4; ++k) {
            values[k] = _mm256_loadu_ps(v + 8 * k);
            largest = _mm256_max_ps(largest, _mm256_and_ps(values[k], magnitude));
            finite = _mm256_add_ps(finite, _mm256_sub_ps(values[k], values[k]));
        }
        if (_mm256_movemask_ps(_mm256_cmp_ps(finite, finite, _CMP_UNORD_Q)) != 0) {
            block.scale = block.sum = std::numeric_limits<float>::quiet_NaN();
            std::fill_n(block.values, quantBlock, std::int8_t(0));
            std::fill_n(block.offsets, quantBlock / 4, 0);
            continue;
        }
        __m128 top = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
        top = _mm_max_ps(top, _mm_movehl_ps(top, top));
        top = _mm_max_ss(top, _mm_movehdup_ps(top));
        const float most = _mm_cvtss_f32(top);
        block.scale = most / 127.0f;
        const __m256 inverse = _mm256_set1_ps(most > 0 ? 127.0f / most : 0.0f);
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 rounded
                = _mm256_round_ps(_mm256_mul_ps(values[k], inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            q[k] = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(rounded), _mm256_set1_epi32(-127)),
                _mm256_set1_epi32(127));
        }
        // Packing works within 128-bit halves; the permutation puts the
        // bytes back in order.
        const __m256i words = _mm256_packs_epi32(q[0], q[1]);
        const __m256i words2 = _mm256_packs_epi32(q[2], q[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(words, words2), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.values), bytes);
        const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_set1_epi8(1), bytes), _mm256_set1_epi16(1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.offsets),
            _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(fours, 7)));
        __m128i total = _mm_add_epi32(_mm256_castsi256_si128(fours), _mm256_extracti128_si256(fours, 1));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
        block.sum = block.scale * float(_mm_cvtsi128_si32(total));
    }
}
#endif

} // namespace

void quantizeActivationsWith(QuantizedKernels version, const float* x, std::int64_t count, ActivationBlock* blocks)
{
#if defined(__x86_64__)
    if (version != QuantizedKernels::Portable)
        return quantizeActivationsAvx2(x, count, blocks);
#endif
    quantizeActivationsScalar(x, count, blocks);
}

void quantizeActivations(const float* x, std::int64_t count, ActivationBlock* blocks)
{
    quantizeActivationsWith(
        quantizedKernelsUseAvx2() ? QuantizedKernels::Avx2 : QuantizedKernels::Portable, x, count, blocks);
}

float quantizedDotScalar(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    float result = 0;
    dotsScalar(type, static_cast<const std::uint8_t*>(row), x, blocks, 1, blocks, &result, 1);
    return result;
}

bool supports(QuantizedKernels version)
{
    switch (version) {
    case QuantizedKernels::Vnni:
        return quantizedKernelsUseVnni();
    case QuantizedKernels::Avx2:
        return quantizedKernelsUseAvx2();
    case QuantizedKernels::Portable:
        break;
    }
    return true;
}

namespace {

// Calls dot with the type as a compile-time constant; false when the type
// is not quantised.
template <typename Dot> bool withType(TensorType type, Dot dot)
{
    switch (type) {
    case TensorType::Q4_0:
        return dot(std::integral_constant<TensorType, TensorType::Q4_0>{}), true;
    case TensorType::Q4_1:
        return dot(std::integral_constant<TensorType, TensorType::Q4_1>{}), true;
    case TensorType::Q5_0:
        return dot(std::integral_constant<TensorType, TensorType::Q5_0>{}), true;
    case TensorType::Q5_1:
        return dot(std::integral_constant<TensorType, TensorType::Q5_1>{}), true;
    case TensorType::Q8_0:
        return dot(std::integral_constant<TensorType, TensorType::Q8_0>{}), true;
    default:
        return false;
    }
}

// Calls dots with the number of input rows, 1 to mostInputs, as a
// compile-time constant, so that their sums stay in registers.
template <typename Dots> void withInputs(int inputs, Dots dots)
{
    switch (inputs) {
    case 1:
        return dots(std::integral_constant<int, 1>{});
    case 2:
        return dots(std::integral_constant<int, 2>{});
    case 3:
        return dots(std::integral_constant<int, 3>{});
    case 4:
        return dots(std::integral_constant<int, 4>{});
    case 5:
        return dots(std::integral_constant<int, 5>{});
    case 6:
        return dots(std::integral_constant<int, 6>{});
    case 7:
        return dots(std::integral_constant<int, 7>{});
    default:
        return dots(std::integral_constant<int, mostInputs>{});
    }
}

// Weight rows `rowBytes` apart, `count` of them, each against the group of
// activation rows; the type and the group's size are resolved once for all
// the weight rows, and the rows a few ahead are fetched into the caches
// while one is summed (quantised rows are only a few hundred bytes).
void dotsGroup(QuantizedKernels version, TensorType type, const std::uint8_t* p, std::int64_t rowBytes,
    std::int64_t count, const ActivationBlock* x, std::int64_t stride, int inputs, std::int64_t blocks, float* out,
    std::int64_t ldo)
{
    constexpr std::int64_t ahead = 8;
    const auto each = [&](auto dots) {
        for (std::int64_t j = 0; j < count; ++j) {
            if (count > 1) {
                const std::uint8_t* next = p + std::min(j + ahead, count - 1) * rowBytes;
                for (std::int64_t at = 0; at < rowBytes; at += 64)
                    __builtin_prefetch(next + at, 0, 3);
            }
            dots(p + j * rowBytes, out + j);
        }
    };
#if defined(__x86_64__)
    const auto run = [&](auto kernel) {
        return withType(type, [&](auto t) { withInputs(inputs, [&](auto n) { kernel(t, n); }); });
    };
    if (version == QuantizedKernels::Vnni && run([&](auto t, auto n) {
            each([&](const std::uint8_t* row, float* results) {
                dotsVnni<decltype(t)::value, decltype(n)::value>(row, x, stride, blocks, results, ldo);
            });
        }))
        return;
    if (version == QuantizedKernels::Avx2 && run([&](auto t, auto n) {
            each([&](const std::uint8_t* row, float* results) {
                dotsAvx2<decltype(t)::value, decltype(n)::value>(row, x, stride, blocks, results, ldo);
            });
        }))
        return;
#endif
    each([&](const std::uint8_t* row, float* results) {
        dotsScalar(type, row, x, stride, inputs, blocks, results, ldo);
    });
}

QuantizedKernels bestVersion()
{
    static const QuantizedKernels version = quantizedKernelsUseVnni() ? QuantizedKernels::Vnni
        : quantizedKernelsUseAvx2()                                   ? QuantizedKernels::Avx2
                                                                      : QuantizedKernels::Portable;
    return version;
}

} // namespace

void quantizedDotsWith(QuantizedKernels version, TensorType type, const void* rows, std::int64_t rowBytes,
    std::int64_t count, const ActivationBlock* x, std::int64_t stride, int inputs, std::int64_t blocks, float* out,
    std::int64_t ldo)
{
    const auto* p = static_cast<const std::uint8_t*>(rows);
    for (int first = 0; first < inputs; first += mostInputs)
        dotsGroup(version, type, p, rowBytes, count, x + first * stride, stride, std::min(mostInputs, inputs - first),
            blocks, out + first * ldo, ldo);
}

void quantizedDotsWith(QuantizedKernels version, TensorType type, const void* row, const ActivationBlock* x,
    std::int64_t stride, int inputs, std::int64_t blocks, float* out, std::int64_t ldo)
{
    quantizedDotsWith(version, type, row, 0, 1, x, stride, inputs, blocks, out, ldo);
}

float quantizedDotWith(
    QuantizedKernels version, TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    float result = 0;
    quantizedDotsWith(version, type, row, x, blocks, 1, blocks, &result, 1);
    return result;
}

float quantizedDot(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    return quantizedDotWith(bestVersion(), type, row, x, blocks);
}

void quantizedDots(TensorType type, const void* row, const ActivationBlock* x, std::int64_t stride, int inputs,
    std::int64_t blocks, float* out, std::int64_t ldo)
{
    quantizedDotsWith(bestVersion(), type, row, x, stride, inputs, blocks, out, ldo);
}

void quantizedDots(TensorType type, const void* rows, std::int64_t rowBytes, std::int64_t count,
    const ActivationBlock* x, std::int64_t stride, int inputs, std::int64_t blocks, float* out, std::int64_t ldo)
{
    quantizedDotsWith(bestVersion(), type, rows, rowBytes, count, x, stride, inputs, blocks, out, ldo);
}

void quantizedRowDotsWith(QuantizedKernels version, TensorType type, const void* rows, std::int64_t rowBytes,
    std::int64_t count, const ActivationBlock* x, std::int64_t blocks, float* out)
{
    const auto* p = static_cast<const std::uint8_t*>(rows);
    std::int64_t j = 0;
#if defined(__x86_64__)
    constexpr int group = 4;
    const auto groups = [&](auto kernel) {
        withType(type, [&](auto t) {
            for (; j + group <= count; j += group)
                kernel(t, p + j * rowBytes, out + j);
        });
    };
    if (version == QuantizedKernels::Vnni)
        groups([&](auto t, const std::uint8_t* first, float* results) {
            dotsVnni<decltype(t)::value, 1, group>(first, x, blocks, blocks, results, 1, rowBytes);
        });
    else if (version == QuantizedKernels::Avx2)
        groups([&](auto t, const std::uint8_t* first, float* results) {
            dotsAvx2<decltype(t)::value, 1, group>(first, x, blocks, blocks, results, 1, rowBytes);
        });
#endif
    dotsGroup(version, type, p + j * rowBytes, rowBytes, count - j, x, blocks, 1, blocks, out + j, 1);
}

void quantizedRowDots(TensorType type, const void* rows, std::int64_t rowBytes, std::int64_t count,
    const ActivationBlock* x, std::int64_t blocks, float* out)
{
    quantizedRowDotsWith(bestVersion(), type, rows, rowBytes, count, x, blocks, out);
}

} // namespace WhisperRuntime::Detail
