#include "AffineKernels.h"

#include "Half.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QwenRuntime::Detail::AffineKernels {

namespace Kernels = WhisperRuntime::Detail::Kernels;

namespace {

constexpr int block = 128; // values of sixteen words
constexpr int pad = 16; // floats past the last row's scales that a block's load may touch

float widenScale(std::uint16_t v, bool half)
{
    if (half)
        return WhisperRuntime::Detail::halfToFloat(v);
    const std::uint32_t bits = std::uint32_t(v) << 16;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A thread's floats for the scales and biases of the rows it is on: the
// files keep them in 16 bits, and widening a row's few dozen at once costs
// less than widening each where it is used.
float* scratch(std::size_t n)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer.data();
}

void dotRowsPortable(const Rows& m, std::int64_t first, std::int64_t count, const Input& x, float* out)
{
    const float* ordered = x.ordered.data();
    const float* groupSums = x.groupSums.data();
    const std::int64_t groups = m.columns / m.groupSize;
    const std::int64_t wordsPerRow = m.columns / 8;
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t row = first + j;
        const std::uint32_t* words = m.words + row * wordsPerRow;
        const std::uint16_t* scales = m.scales + row * groups;
        const std::uint16_t* biases = m.biases + row * groups;
        float total = 0;
        for (std::int64_t w = 0; w < wordsPerRow; ++w) {
            const float* in = ordered + (w / 16) * block + w % 16;
            float partial = 0;
            for (int k = 0; k < 8; ++k)
                partial += float((words[w] >> (4 * k)) & 0xfu) * in[16 * k];
            total += widenScale(scales[w * 8 / m.groupSize], m.halfScales) * partial;
        }
        for (std::int64_t g = 0; g < groups; ++g)
            total += widenScale(biases[g], m.halfScales) * groupSums[g];
        out[j] = total;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma,f16c"))) void widenAvx2(const std::uint16_t* in, bool half, std::int64_t n, float* out)
{
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i,
            half ? _mm256_cvtph_ps(v) : _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(v), 16)));
    }
    for (; i < n; ++i)
        out[i] = widenScale(in[i], half);
}

__attribute__((target("avx2,fma,f16c"))) inline __m256 nibbleAvx2(__m256i q, int shift, __m256i mask)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q, shift), mask));
}

// Eight words (64 values) a step: each nibble shifted down, masked and
// converted, against its eight inputs that the ordering put side by side.
template <int R>
__attribute__((target("avx2,fma,f16c"))) inline void rowsAvx2(const Rows& m, const std::uint32_t* const* words,
    const float* const* scales, const float* const* biases, const float* ordered, const float* groupSums, float* out)
{
    const std::int64_t halves = m.columns / 64;
    const std::int64_t groups = m.columns / m.groupSize;
    const __m256i mask = _mm256_set1_epi32(0xf);
    alignas(32) int lanes[8];
    for (int w = 0; w < 8; ++w)
        lanes[w] = w * 8 / m.groupSize;
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256 acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = _mm256_setzero_ps();
    for (std::int64_t h = 0; h < halves; ++h) {
        const float* x = ordered + (h / 2) * block + (h % 2) * 8;
        const std::int64_t base = h * 64 / m.groupSize;
        for (int r = 0; r < R; ++r) {
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[r] + 8 * h));
            __m256 t0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(q, mask)), _mm256_loadu_ps(x));
            __m256 t1 = _mm256_mul_ps(nibbleAvx2(q, 4, mask), _mm256_loadu_ps(x + 16));
            t0 = _mm256_fmadd_ps(nibbleAvx2(q, 8, mask), _mm256_loadu_ps(x + 32), t0);
            t1 = _mm256_fmadd_ps(nibbleAvx2(q, 12, mask), _mm256_loadu_ps(x + 48), t1);
            t0 = _mm256_fmadd_ps(nibbleAvx2(q, 16, mask), _mm256_loadu_ps(x + 64), t0);
            t1 = _mm256_fmadd_ps(nibbleAvx2(q, 20, mask), _mm256_loadu_ps(x + 80), t1);
            t0 = _mm256_fmadd_ps(nibbleAvx2(q, 24, mask), _mm256_loadu_ps(x + 96), t0);
            t1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(q, 28)), _mm256_loadu_ps(x + 112), t1);
            const __m256 s = _mm256_permutevar8x32_ps(_mm256_loadu_ps(scales[r] + base), index);
            acc[r] = _mm256_fmadd_ps(_mm256_add_ps(t0, t1), s, acc[r]);
        }
    }
    for (int r = 0; r < R; ++r) {
        std::int64_t g = 0;
        for (; g + 8 <= groups; g += 8)
            acc[r] = _mm256_fmadd_ps(_mm256_loadu_ps(biases[r] + g), _mm256_loadu_ps(groupSums + g), acc[r]);
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc[r]), _mm256_extractf128_ps(acc[r], 1));
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        float total = _mm_cvtss_f32(s);
        for (; g < groups; ++g)
            total += biases[r][g] * groupSums[g];
        out[r] = total;
    }
}

__attribute__((target("avx512f"))) void widenAvx512(const std::uint16_t* in, bool half, std::int64_t n, float* out)
{
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm512_storeu_ps(out + i,
            half ? _mm512_cvtph_ps(v) : _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(v), 16)));
    }
    for (; i < n; ++i)
        out[i] = widenScale(in[i], half);
}

__attribute__((target("avx512f"))) inline __m512 nibbleAvx512(__m512i q, unsigned shift, __m512 table)
{
    return _mm512_permutexvar_ps(_mm512_srli_epi32(q, shift), table);
}

// Sixteen words (a cache line, 128 values) a step: each nibble shifted down
// and looked up as a float in a table of 0..15 (the lookup reads only the
// low four bits, so no mask and no conversion), against its sixteen inputs;
// the rows share the inputs' loads and their sums do not wait on each other.
template <int R>
__attribute__((target("avx512f"))) inline void rowsAvx512(const Rows& m, const std::uint32_t* const* words,
    const float* const* scales, const float* const* biases, const float* ordered, const float* groupSums, float* out)
{
    // A row may end in half a block (eight words), whose missing half reads
    // as zero words against the zero inputs that prepare() pads with.
    const std::int64_t blocks = (m.columns + block - 1) / block;
    const std::int64_t whole = m.columns / block;
    const std::int64_t groups = m.columns / m.groupSize;
    const __m512 table = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    alignas(64) int lanes[16];
    for (int w = 0; w < 16; ++w)
        lanes[w] = w * 8 / m.groupSize;
    const __m512i index = _mm512_load_si512(lanes);
    __m512 acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = _mm512_setzero_ps();
    for (std::int64_t b = 0; b < blocks; ++b) {
        const float* x = ordered + b * block;
        const __m512 x0 = _mm512_loadu_ps(x), x1 = _mm512_loadu_ps(x + 16), x2 = _mm512_loadu_ps(x + 32),
                     x3 = _mm512_loadu_ps(x + 48), x4 = _mm512_loadu_ps(x + 64), x5 = _mm512_loadu_ps(x + 80),
                     x6 = _mm512_loadu_ps(x + 96), x7 = _mm512_loadu_ps(x + 112);
        const std::int64_t base = b * block / m.groupSize;
        for (int r = 0; r < R; ++r) {
            const __m512i q = _mm512_maskz_loadu_epi32(b < whole ? 0xffff : 0x00ff, words[r] + 16 * b);
            _mm_prefetch(reinterpret_cast<const char*>(words[r] + 16 * b + 128), _MM_HINT_T0);
            __m512 t0 = _mm512_mul_ps(_mm512_permutexvar_ps(q, table), x0);
            __m512 t1 = _mm512_mul_ps(nibbleAvx512(q, 4, table), x1);
            t0 = _mm512_fmadd_ps(nibbleAvx512(q, 8, table), x2, t0);
            t1 = _mm512_fmadd_ps(nibbleAvx512(q, 12, table), x3, t1);
            t0 = _mm512_fmadd_ps(nibbleAvx512(q, 16, table), x4, t0);
            t1 = _mm512_fmadd_ps(nibbleAvx512(q, 20, table), x5, t1);
            t0 = _mm512_fmadd_ps(nibbleAvx512(q, 24, table), x6, t0);
            t1 = _mm512_fmadd_ps(nibbleAvx512(q, 28, table), x7, t1);
            const __m512 s = _mm512_permutexvar_ps(index, _mm512_loadu_ps(scales[r] + base));
            acc[r] = _mm512_fmadd_ps(_mm512_add_ps(t0, t1), s, acc[r]);
        }
    }
    for (int r = 0; r < R; ++r) {
        std::int64_t g = 0;
        for (; g + 16 <= groups; g += 16)
            acc[r] = _mm512_fmadd_ps(_mm512_loadu_ps(biases[r] + g), _mm512_loadu_ps(groupSums + g), acc[r]);
        if (g < groups) {
            const __mmask16 tail = __mmask16((1u << (groups - g)) - 1u);
            acc[r] = _mm512_fmadd_ps(
                _mm512_maskz_loadu_ps(tail, biases[r] + g), _mm512_maskz_loadu_ps(tail, groupSums + g), acc[r]);
        }
        out[r] = _mm512_reduce_add_ps(acc[r]);
    }
}

// The same sixteen words a step in integers: each halfword's nibbles k and
// 4 + k masked out of the word shifted by 4k, times the pair of 16-bit levels
// they meet, summed into the word's lane by one instruction (vpdpwssd); the
// lanes' sums go to floats once per block, through the groups' scales and
// the block's step.
template <int R>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void rowsVnni(const Rows& m,
    const std::uint32_t* const* words, const float* const* scales, const float* const* biases, const Input& in,
    float* out)
{
    // A row may end in half a block (eight words), whose missing half reads
    // as zero words against the zero inputs that prepare() pads with.
    const std::int64_t blocks = (m.columns + block - 1) / block;
    const std::int64_t whole = m.columns / block;
    const std::int64_t groups = m.columns / m.groupSize;
    const __m512i mask = _mm512_set1_epi32(0x000f000f);
    alignas(64) int lanes[16];
    for (int w = 0; w < 16; ++w)
        lanes[w] = w * 8 / m.groupSize;
    const __m512i index = _mm512_load_si512(lanes);
    const std::int16_t* levels = in.levels.data();
    const float* steps = in.steps.data();
    __m512 acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = _mm512_setzero_ps();
    for (std::int64_t b = 0; b < blocks; ++b) {
        const std::int16_t* x = levels + b * block;
        const __m512i x0 = _mm512_loadu_si512(x), x1 = _mm512_loadu_si512(x + 32), x2 = _mm512_loadu_si512(x + 64),
                      x3 = _mm512_loadu_si512(x + 96);
        const __m512 step = _mm512_set1_ps(steps[b]);
        const std::int64_t base = b * block / m.groupSize;
        for (int r = 0; r < R; ++r) {
            const __m512i q = _mm512_maskz_loadu_epi32(b < whole ? 0xffff : 0x00ff, words[r] + 16 * b);
            _mm_prefetch(reinterpret_cast<const char*>(words[r] + 16 * b + 128), _MM_HINT_T0);
            __m512i even = _mm512_dpwssd_epi32(_mm512_setzero_si512(), _mm512_and_si512(q, mask), x0);
            __m512i odd = _mm512_dpwssd_epi32(
                _mm512_setzero_si512(), _mm512_and_si512(_mm512_srli_epi32(q, 4), mask), x1);
            even = _mm512_dpwssd_epi32(even, _mm512_and_si512(_mm512_srli_epi32(q, 8), mask), x2);
            odd = _mm512_dpwssd_epi32(odd, _mm512_and_si512(_mm512_srli_epi32(q, 12), mask), x3);
            const __m512 s = _mm512_mul_ps(_mm512_permutexvar_ps(index, _mm512_loadu_ps(scales[r] + base)), step);
            acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(even, odd)), s, acc[r]);
        }
    }
    for (int r = 0; r < R; ++r) {
        std::int64_t g = 0;
        for (; g + 16 <= groups; g += 16)
            acc[r] = _mm512_fmadd_ps(_mm512_loadu_ps(biases[r] + g), _mm512_loadu_ps(in.groupSums.data() + g), acc[r]);
        if (g < groups) {
            const __mmask16 tail = __mmask16((1u << (groups - g)) - 1u);
            acc[r] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(tail, biases[r] + g),
                _mm512_maskz_loadu_ps(tail, in.groupSums.data() + g), acc[r]);
        }
        out[r] = _mm512_reduce_add_ps(acc[r]);
    }
}

// Walks the rows four at a time, the scales and biases of the four widened
// first in one go each (rows lie one after another, and so do their scales).
template <void (*Widen)(const std::uint16_t*, bool, std::int64_t, float*),
    template <int> class Step>
void walkRows(const Rows& m, std::int64_t first, std::int64_t count, const Input& x, float* out)
{
    const std::int64_t groups = m.columns / m.groupSize;
    const std::int64_t wordsPerRow = m.columns / 8;
    const std::int64_t span = 4 * groups + pad;
    float* widenedScales = scratch(std::size_t(2 * span));
    float* widenedBiases = widenedScales + span;
    std::fill(widenedScales, widenedScales + 2 * span, 0.0f);
    const std::uint32_t* words[4];
    const float* scales[4];
    const float* biases[4];
    for (std::int64_t j = 0; j < count; j += 4) {
        const int rows = int(std::min<std::int64_t>(4, count - j));
        const std::int64_t row = first + j;
        Widen(m.scales + row * groups, m.halfScales, rows * groups, widenedScales);
        Widen(m.biases + row * groups, m.halfScales, rows * groups, widenedBiases);
        for (int r = 0; r < rows; ++r) {
            words[r] = m.words + (row + r) * wordsPerRow;
            scales[r] = widenedScales + r * groups;
            biases[r] = widenedBiases + r * groups;
        }
        if (rows == 4)
            Step<4>::run(m, words, scales, biases, x, out + j);
        else
            for (int r = 0; r < rows; ++r)
                Step<1>::run(m, words + r, scales + r, biases + r, x, out + j + r);
    }
}

template <int R> struct Avx2Step {
    __attribute__((target("avx2,fma,f16c"))) static void run(const Rows& m, const std::uint32_t* const* w,
        const float* const* s, const float* const* b, const Input& x, float* out)
    {
        rowsAvx2<R>(m, w, s, b, x.ordered.data(), x.groupSums.data(), out);
    }
};

template <int R> struct Avx512Step {
    __attribute__((target("avx512f"))) static void run(const Rows& m, const std::uint32_t* const* w,
        const float* const* s, const float* const* b, const Input& x, float* out)
    {
        rowsAvx512<R>(m, w, s, b, x.ordered.data(), x.groupSums.data(), out);
    }
};

template <int R> struct VnniStep {
    __attribute__((target("avx512f,avx512bw,avx512vnni"))) static void run(const Rows& m,
        const std::uint32_t* const* w, const float* const* s, const float* const* b, const Input& x, float* out)
    {
        rowsVnni<R>(m, w, s, b, x, out);
    }
};

void dotRowsAvx2(const Rows& m, std::int64_t first, std::int64_t count, const Input& x, float* out)
{
    walkRows<widenAvx2, Avx2Step>(m, first, count, x, out);
}

void dotRowsAvx512(const Rows& m, std::int64_t first, std::int64_t count, const Input& x, float* out)
{
    walkRows<widenAvx512, Avx512Step>(m, first, count, x, out);
}

void dotRowsVnniVersion(const Rows& m, std::int64_t first, std::int64_t count, const Input& x, float* out)
{
    walkRows<widenAvx512, VnniStep>(m, first, count, x, out);
}
#endif

} // namespace

bool fits(std::int64_t columns, int groupSize)
{
    return groupSize >= 8 && groupSize % 8 == 0 && columns > 0 && columns % (block / 2) == 0 && columns % groupSize == 0
        && (block % groupSize == 0 || groupSize % block == 0);
}

void prepare(const float* x, std::int64_t columns, int groupSize, Input& input)
{
    const std::int64_t padded = (columns + block - 1) / block * block;
    input.ordered.assign(std::size_t(padded), 0.0f);
    input.groupSums.resize(std::size_t(columns / groupSize));
    input.levels.assign(std::size_t(padded), 0);
    input.steps.resize(std::size_t(padded / block));
    for (std::int64_t b = 0; b < columns; b += block) {
        const int length = int(std::min<std::int64_t>(block, columns - b));
        float largest = 0;
        for (int i = 0; i < length; ++i)
            largest = std::max(largest, std::fabs(x[b + i]));
        const float step = largest / 32767.0f;
        const float inverse = largest > 0 ? 32767.0f / largest : 0.0f;
        input.steps[std::size_t(b / block)] = step;
        for (int w = 0; w < length / 8; ++w)
            for (int k = 0; k < 8; ++k) {
                input.ordered[std::size_t(b + 16 * k + w)] = x[b + 8 * w + k];
                // Nibble k of the word's low half and nibble 4 + k of its
                // high half meet one pair.
                const int pair = k % 4, half = k / 4;
                const float level = std::nearbyint(x[b + 8 * w + k] * inverse);
                input.levels[std::size_t(b + 32 * pair + 2 * w + half)] =
                    std::int16_t(std::clamp(level, -32767.0f, 32767.0f));
            }
    }
    for (std::int64_t g = 0; g < columns / groupSize; ++g) {
        float sum = 0;
        for (int i = 0; i < groupSize; ++i)
            sum += x[g * groupSize + i];
        input.groupSums[std::size_t(g)] = sum;
    }
}

DotRows dotRowsFor(InstructionSet set)
{
    if (!Kernels::supports(set))
        return nullptr;
    switch (set) {
#if defined(__x86_64__)
    case InstructionSet::Avx512:
        return dotRowsAvx512;
    case InstructionSet::Avx2:
        return dotRowsAvx2;
#endif
    default:
        return dotRowsPortable;
    }
}

DotRows dotRowsVnni()
{
#if defined(__x86_64__)
    static const bool present = Kernels::supports(InstructionSet::Avx512) && __builtin_cpu_supports("avx512vnni");
    if (present)
        return dotRowsVnniVersion;
#endif
    return nullptr;
}

DotRows dotRows()
{
    static const DotRows chosen = dotRowsVnni() ? dotRowsVnni() : dotRowsFor(Kernels::instructionSet());
    return chosen;
}

} // namespace QwenRuntime::Detail::AffineKernels
