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

float dotScalar(TensorType type, const std::uint8_t* p, const ActivationBlock* x, std::int64_t blocks)
{
    const Layout layout = layoutOf(type);
    const int nibblesAt = layout.bytes - 16;
    float total = 0;
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        const ActivationBlock& a = x[b];
        std::int32_t sum = 0;
        if (type == TensorType::Q8_0) {
            for (int j = 0; j < quantBlock; ++j)
                sum += std::int32_t(std::int8_t(p[2 + j])) * a.values[j];
        } else {
            const std::uint8_t* q = p + nibblesAt;
            const std::uint32_t high = layout.fiveBits ? readU32(q - 4) : 0u;
            for (int j = 0; j < 16; ++j) {
                const int low = (q[j] & 0x0f) | int(((high >> j) & 1u) << 4);
                const int upper = (q[j] >> 4) | int(((high >> (j + 16)) & 1u) << 4);
                sum += (low - layout.centre) * a.values[j] + (upper - layout.centre) * a.values[j + 16];
            }
        }
        total += readHalf(p) * a.scale * float(sum);
        if (layout.minimum)
            total += readHalf(p + 2) * a.sum;
    }
    return total;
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

template <TensorType type>
WR_QUANT_FMA float dotAvx2(const std::uint8_t* p, const ActivationBlock* x, std::int64_t blocks)
{
    constexpr Layout layout = layoutOf(type);
    constexpr int nibblesAt = layout.bytes - 16;
    __m256 acc = _mm256_setzero_ps();
    float minimumSum = 0;
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        __m256i w;
        if constexpr (type == TensorType::Q8_0)
            w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        else if constexpr (layout.fiveBits)
            w = blockValues5(p + nibblesAt, readU32(p + nibblesAt - 4));
        else
            w = blockValues4(p + nibblesAt);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x[b].values));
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
        acc = _mm256_fmadd_ps(_mm256_set1_ps(halfAt(p) * x[b].scale), product, acc);
        if constexpr (layout.minimum)
            minimumSum += halfAt(p + 2) * x[b].sum;
    }
    return horizontalSum(acc) + minimumSum;
}

#define WR_QUANT_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

// With VNNI one instruction multiplies the bytes and sums each four of them
// to 32 bits, where the AVX2 version takes two and an extra constant.
// Centred formats subtract the centre times the activations' sum, which the
// activation block carries, instead of a second product.
template <TensorType type>
WR_QUANT_VNNI float dotVnni(const std::uint8_t* p, const ActivationBlock* x, std::int64_t blocks)
{
    constexpr Layout layout = layoutOf(type);
    constexpr int nibblesAt = layout.bytes - 16;
    __m256 acc = _mm256_setzero_ps();
    float offsetSum = 0;
    for (std::int64_t b = 0; b < blocks; ++b, p += layout.bytes) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x[b].values));
        __m256i sums;
        if constexpr (type == TensorType::Q8_0) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
            sums = _mm256_dpbusd_epi32(_mm256_setzero_si256(), _mm256_sign_epi8(w, w), _mm256_sign_epi8(a, w));
        } else if constexpr (layout.fiveBits) {
            sums = _mm256_dpbusd_epi32(_mm256_setzero_si256(), blockValues5(p + nibblesAt, readU32(p + nibblesAt - 4)), a);
        } else {
            sums = _mm256_dpbusd_epi32(_mm256_setzero_si256(), blockValues4(p + nibblesAt), a);
        }
        const float scale = halfAt(p);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(scale * x[b].scale), _mm256_cvtepi32_ps(sums), acc);
        if constexpr (layout.minimum)
            offsetSum += halfAt(p + 2) * x[b].sum;
        else if constexpr (layout.centre != 0)
            offsetSum -= scale * float(layout.centre) * x[b].sum;
    }
    return horizontalSum(acc) + offsetSum;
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

void quantizeActivations(const float* x, std::int64_t count, ActivationBlock* blocks)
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
    }
}

float quantizedDotScalar(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    return dotScalar(type, static_cast<const std::uint8_t*>(row), x, blocks);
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

} // namespace

float quantizedDotWith(
    QuantizedKernels version, TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    const auto* p = static_cast<const std::uint8_t*>(row);
    float result = 0;
#if defined(__x86_64__)
    if (version == QuantizedKernels::Vnni
        && withType(type, [&](auto t) { result = dotVnni<decltype(t)::value>(p, x, blocks); }))
        return result;
    if (version == QuantizedKernels::Avx2
        && withType(type, [&](auto t) { result = dotAvx2<decltype(t)::value>(p, x, blocks); }))
        return result;
#endif
    return dotScalar(type, p, x, blocks);
}

float quantizedDot(TensorType type, const void* row, const ActivationBlock* x, std::int64_t blocks)
{
    static const QuantizedKernels version = quantizedKernelsUseVnni() ? QuantizedKernels::Vnni
        : quantizedKernelsUseAvx2()                                    ? QuantizedKernels::Avx2
                                                                       : QuantizedKernels::Portable;
    return quantizedDotWith(version, type, row, x, blocks);
}

} // namespace WhisperRuntime::Detail
