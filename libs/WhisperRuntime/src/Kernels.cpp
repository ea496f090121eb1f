#include "Kernels.h"

#include "Half.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#define WR_HAVE_X86 1
#endif

namespace WhisperRuntime::Detail {

namespace {

// ---- portable versions -------------------------------------------------

float dotGeneric(const float* a, const float* b, std::int64_t n)
{
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

float dotHalfGeneric(const std::uint16_t* a, const float* b, std::int64_t n)
{
    float s = 0;
    for (std::int64_t i = 0; i < n; ++i)
        s += halfToFloat(a[i]) * b[i];
    return s;
}

void dotHalfRowsGeneric(
    const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* x, std::int64_t n, float* out)
{
    for (std::int64_t j = 0; j < count; ++j)
        out[j] = dotHalfGeneric(rows + j * stride, x, n);
}

void dotHalfRowsBatchGeneric(const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    for (int r = 0; r < inputs; ++r)
        dotHalfRowsGeneric(rows, stride, count, xs + r * ldx, n, out + r * ldo);
}

float softmaxGeneric(float* x, std::int64_t n);

void attendHalfGeneric(const float* query, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out)
{
    for (int t = 0; t < count; ++t)
        scores[t] = dotHalfGeneric(keys + t * stride, query, width) * scale;
    softmaxGeneric(scores, count);
    for (int c = 0; c < width; ++c)
        out[c] = 0.0f;
    for (int t = 0; t < count; ++t)
        for (int c = 0; c < width; ++c)
            out[c] += scores[t] * halfToFloat(values[t * stride + c]);
}

// Queries that share keys and values, taken one after the other with the
// given single-query version.
template <Kernels::AttendHalf Attend>
void attendHalfQueriesEach(const float* query, std::int64_t ldq, int queries, const std::uint16_t* keys,
    const std::uint16_t* values, std::int64_t stride, int count, int width, float scale, float* scores, float* out,
    std::int64_t ldo)
{
    for (int r = 0; r < queries; ++r)
        Attend(query + r * ldq, keys, values, stride, count, width, scale, scores + std::int64_t(r) * count,
            out + r * ldo);
}

void axpyGeneric(float a, const float* x, float* y, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void axpyHalfGeneric(float a, const std::uint16_t* x, float* y, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += a * halfToFloat(x[i]);
}

void scaleGeneric(float* x, float factor, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        x[i] *= factor;
}

void addGeneric(const float* x, float* y, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += x[i];
}

void layerNormGeneric(const float* x, float* y, std::int64_t n, const float* weight, const float* bias)
{
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i)
        sum += x[i];
    const float mean = float(sum / double(n));
    double squares = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double d = double(x[i]) - mean;
        squares += d * d;
    }
    const float inverse = float(1.0 / std::sqrt(squares / double(n) + 1e-5));
    for (std::int64_t i = 0; i < n; ++i)
        y[i] = (x[i] - mean) * inverse * weight[i] + bias[i];
}

float exponentiateGeneric(float* x, std::int64_t n, float shift)
{
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - shift);
        sum += x[i];
    }
    return float(sum);
}

// One column of exponentiateColumns.
void exponentiateColumn(float* x, int rows, std::int64_t stride, float& maximum, float& total, float& shrink)
{
    float largest = maximum;
    for (int r = 0; r < rows; ++r)
        largest = std::max(largest, x[r * stride]);
    // A column of nothing but -infinity stays at zero weight.
    const float shift = largest == -std::numeric_limits<float>::infinity() ? 0.0f : largest;
    shrink = std::exp(maximum - shift);
    double sum = 0;
    for (int r = 0; r < rows; ++r) {
        x[r * stride] = std::exp(x[r * stride] - shift);
        sum += x[r * stride];
    }
    total = total * shrink + float(sum);
    maximum = largest;
}

void exponentiateColumnsGeneric(
    float* x, int rows, int columns, std::int64_t stride, float* maximum, float* total, float* shrink)
{
    for (int j = 0; j < columns; ++j)
        exponentiateColumn(x + j, rows, stride, maximum[j], total[j], shrink[j]);
}

float softmaxGeneric(float* x, std::int64_t n)
{
    float maximum = -std::numeric_limits<float>::infinity();
    for (std::int64_t i = 0; i < n; ++i)
        maximum = std::max(maximum, x[i]);
    if (maximum == -std::numeric_limits<float>::infinity()) {
        std::fill(x, x + n, 0.0f);
        return 0.0f;
    }
    const float sum = exponentiateGeneric(x, n, maximum);
    const float inverse = 1.0f / sum;
    for (std::int64_t i = 0; i < n; ++i)
        x[i] *= inverse;
    return sum;
}

float maximumGeneric(const float* x, std::int64_t n)
{
    float largest = -std::numeric_limits<float>::infinity();
    for (std::int64_t i = 0; i < n; ++i)
        largest = std::max(largest, x[i]);
    return largest;
}

std::int64_t firstAboveGeneric(const float* x, std::int64_t from, std::int64_t n, float threshold)
{
    for (std::int64_t i = from; i < n; ++i) {
        if (x[i] > threshold)
            return i;
    }
    return n;
}

bool anyNotANumberGeneric(const float* x, std::int64_t n)
{
    return std::any_of(x, x + n, [](float v) { return std::isnan(v); });
}

void geluGeneric(float* x, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

void halfToFloatGeneric(const std::uint16_t* source, float* destination, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        destination[i] = halfToFloat(source[i]);
}

void floatToHalfGeneric(const float* source, std::uint16_t* destination, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        destination[i] = floatToHalf(source[i]);
}

#if WR_HAVE_X86
// ---- AVX2 + FMA + F16C ---------------------------------------------------

#define WR_AVX2 __attribute__((target("avx2,fma,f16c")))

WR_AVX2 inline float horizontalSum(__m256 v)
{
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 s = _mm_add_ps(low, high);
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

WR_AVX2 inline float horizontalMax(__m256 v)
{
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 m = _mm_max_ps(low, high);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_movehdup_ps(m));
    return _mm_cvtss_f32(m);
}

WR_AVX2 inline __m256 loadHalf8(const std::uint16_t* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// e^x for x <= 88; inputs below -87.3 give exactly 0.
WR_AVX2 inline __m256 exp8(__m256 x)
{
    const __m256 upper = _mm256_set1_ps(88.0f);
    const __m256 lower = _mm256_set1_ps(-87.3f);
    const __m256 underflow = _mm256_cmp_ps(x, lower, _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, lower), upper);
    const __m256 n = _mm256_round_ps(
        _mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 720.0f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    const __m256 result = _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
    return _mm256_andnot_ps(underflow, result);
}

WR_AVX2 float dotAvx2(const float* a, const float* b, std::int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    float s = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

WR_AVX2 float dotHalfAvx2(const std::uint16_t* a, const float* b, std::int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(loadHalf8(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(loadHalf8(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(loadHalf8(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(b + i), s0);
    float s = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        s += halfToFloat(a[i]) * b[i];
    return s;
}

WR_AVX2 void axpyAvx2(float a, const float* x, float* y, std::int64_t n)
{
    const __m256 va = _mm256_set1_ps(a);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

WR_AVX2 void axpyHalfAvx2(float a, const std::uint16_t* x, float* y, std::int64_t n)
{
    const __m256 va = _mm256_set1_ps(a);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, loadHalf8(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * halfToFloat(x[i]);
}

WR_AVX2 void scaleAvx2(float* x, float factor, std::int64_t n)
{
    const __m256 f = _mm256_set1_ps(factor);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), f));
    for (; i < n; ++i)
        x[i] *= factor;
}

WR_AVX2 void addAvx2(const float* x, float* y, std::int64_t n)
{
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += x[i];
}

WR_AVX2 void layerNormAvx2(const float* x, float* y, std::int64_t n, const float* weight, const float* bias)
{
    __m256 acc = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        acc = _mm256_add_ps(acc, _mm256_loadu_ps(x + i));
    float sum = horizontalSum(acc);
    for (; i < n; ++i)
        sum += x[i];
    const float mean = sum / float(n);

    const __m256 vmean = _mm256_set1_ps(mean);
    acc = _mm256_setzero_ps();
    i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), vmean);
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    float squares = horizontalSum(acc);
    for (; i < n; ++i)
        squares += (x[i] - mean) * (x[i] - mean);
    const float inverse = 1.0f / std::sqrt(squares / float(n) + 1e-5f);

    const __m256 vinverse = _mm256_set1_ps(inverse);
    i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 normalised = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), vmean), vinverse);
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(normalised, _mm256_loadu_ps(weight + i), _mm256_loadu_ps(bias + i)));
    }
    for (; i < n; ++i)
        y[i] = (x[i] - mean) * inverse * weight[i] + bias[i];
}

WR_AVX2 float exponentiateAvx2(float* x, std::int64_t n, float shift)
{
    const __m256 vshift = _mm256_set1_ps(shift);
    __m256 acc = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), vshift));
        _mm256_storeu_ps(x + i, e);
        acc = _mm256_add_ps(acc, e);
    }
    float sum = horizontalSum(acc);
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - shift);
        sum += x[i];
    }
    return sum;
}

WR_AVX2 float maximumAvx2(const float* x, std::int64_t n)
{
    float largest = -std::numeric_limits<float>::infinity();
    std::int64_t i = 0;
    if (n >= 32) {
        __m256 m[4];
        for (int k = 0; k < 4; ++k)
            m[k] = _mm256_set1_ps(largest);
        for (; i + 32 <= n; i += 32)
            for (int k = 0; k < 4; ++k)
                m[k] = _mm256_max_ps(m[k], _mm256_loadu_ps(x + i + 8 * k));
        largest = horizontalMax(_mm256_max_ps(_mm256_max_ps(m[0], m[1]), _mm256_max_ps(m[2], m[3])));
    }
    for (; i < n; ++i)
        largest = std::max(largest, x[i]);
    return largest;
}

WR_AVX2 std::int64_t firstAboveAvx2(const float* x, std::int64_t from, std::int64_t n, float threshold)
{
    const __m256 limit = _mm256_set1_ps(threshold);
    std::int64_t i = from;
    for (; i + 32 <= n; i += 32) {
        const __m256 a = _mm256_cmp_ps(_mm256_loadu_ps(x + i), limit, _CMP_GT_OQ);
        const __m256 b = _mm256_cmp_ps(_mm256_loadu_ps(x + i + 8), limit, _CMP_GT_OQ);
        const __m256 c = _mm256_cmp_ps(_mm256_loadu_ps(x + i + 16), limit, _CMP_GT_OQ);
        const __m256 d = _mm256_cmp_ps(_mm256_loadu_ps(x + i + 24), limit, _CMP_GT_OQ);
        if (!_mm256_testz_ps(_mm256_or_ps(_mm256_or_ps(a, b), _mm256_or_ps(c, d)), _mm256_castsi256_ps(_mm256_set1_epi32(-1))))
            break;
    }
    for (; i < n; ++i) {
        if (x[i] > threshold)
            return i;
    }
    return n;
}

WR_AVX2 bool anyNotANumberAvx2(const float* x, std::int64_t n)
{
    __m256 found = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 32; k += 8) {
            const __m256 v = _mm256_loadu_ps(x + i + k);
            found = _mm256_or_ps(found, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
        }
    }
    return _mm256_movemask_ps(found) != 0 || anyNotANumberGeneric(x + i, n - i);
}

// Eight columns at a time, in vectors across the rows.
WR_AVX2 void exponentiateColumnsAvx2(
    float* x, int rows, int columns, std::int64_t stride, float* maximum, float* total, float* shrink)
{
    const __m256 minusInfinity = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int j = 0;
    for (; j + 8 <= columns; j += 8) {
        float* column = x + j;
        const __m256 before = _mm256_loadu_ps(maximum + j);
        __m256 largest = before;
        for (int r = 0; r < rows; ++r)
            largest = _mm256_max_ps(largest, _mm256_loadu_ps(column + r * stride));
        const __m256 shift
            = _mm256_andnot_ps(_mm256_cmp_ps(largest, minusInfinity, _CMP_EQ_OQ), largest);
        const __m256 factor = exp8(_mm256_sub_ps(before, shift));
        __m256 sum = _mm256_setzero_ps();
        for (int r = 0; r < rows; ++r) {
            const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(column + r * stride), shift));
            _mm256_storeu_ps(column + r * stride, e);
            sum = _mm256_add_ps(sum, e);
        }
        _mm256_storeu_ps(total + j, _mm256_fmadd_ps(_mm256_loadu_ps(total + j), factor, sum));
        _mm256_storeu_ps(maximum + j, largest);
        _mm256_storeu_ps(shrink + j, factor);
    }
    for (; j < columns; ++j)
        exponentiateColumn(x + j, rows, stride, maximum[j], total[j], shrink[j]);
}

WR_AVX2 float softmaxAvx2(float* x, std::int64_t n)
{
    float maximum = -std::numeric_limits<float>::infinity();
    std::int64_t i = 0;
    if (n >= 8) {
        __m256 vmax = _mm256_set1_ps(maximum);
        for (; i + 8 <= n; i += 8)
            vmax = _mm256_max_ps(vmax, _mm256_loadu_ps(x + i));
        maximum = horizontalMax(vmax);
    }
    for (; i < n; ++i)
        maximum = std::max(maximum, x[i]);
    if (maximum == -std::numeric_limits<float>::infinity()) {
        std::fill(x, x + n, 0.0f);
        return 0.0f;
    }
    const float sum = exponentiateAvx2(x, n, maximum);
    scaleAvx2(x, 1.0f / sum, n);
    return sum;
}

WR_AVX2 void geluAvx2(float* x, std::int64_t n)
{
    // erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 invSqrt2 = _mm256_set1_ps(0.70710678118654752f);
    const __m256 p = _mm256_set1_ps(0.3275911f);
    const __m256 a1 = _mm256_set1_ps(0.254829592f);
    const __m256 a2 = _mm256_set1_ps(-0.284496736f);
    const __m256 a3 = _mm256_set1_ps(1.421413741f);
    const __m256 a4 = _mm256_set1_ps(-1.453152027f);
    const __m256 a5 = _mm256_set1_ps(1.061405429f);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_andnot_ps(signMask, _mm256_mul_ps(v, invSqrt2));
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(p, z, one));
        __m256 poly = _mm256_fmadd_ps(a5, t, a4);
        poly = _mm256_fmadd_ps(poly, t, a3);
        poly = _mm256_fmadd_ps(poly, t, a2);
        poly = _mm256_fmadd_ps(poly, t, a1);
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp8(_mm256_xor_ps(_mm256_mul_ps(z, z), signMask));
        const __m256 erfAbs = _mm256_fnmadd_ps(poly, e, one);
        const __m256 erfSigned = _mm256_or_ps(erfAbs, _mm256_and_ps(v, signMask));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(one, erfSigned)));
    }
    geluGeneric(x + i, n - i);
}

WR_AVX2 inline __m128 reduce4(__m256 a, __m256 b, __m256 c, __m256 d)
{
    const __m256 ab = _mm256_hadd_ps(a, b);
    const __m256 cd = _mm256_hadd_ps(c, d);
    const __m256 abcd = _mm256_hadd_ps(ab, cd);
    return _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1));
}

// Fetches the columns from `at` of the four rows two groups after the four
// at `group`: one group ahead is less than the memory's latency. They are
// fetched into every level of the cache, as a plain read would be: the same
// weights are read again at the next token, and a last-level cache of some
// hundred megabytes keeps a small model's whole decoder between tokens,
// which a fetch that bypasses it loses to memory every time.
inline void prefetchNextGroup(const std::uint16_t* group, std::int64_t stride, std::int64_t at)
{
    for (int j = 8; j < 12; ++j)
        _mm_prefetch(reinterpret_cast<const char*>(group + j * stride + at), _MM_HINT_T0);
}

// Rows are taken four at a time, so that each load of x serves four rows,
// with two accumulators per row so that the additions of one row do not
// wait on each other. Rows further on are fetched into the cache while
// these are summed: each row is short (a few kilobytes), too short for the
// hardware's prefetcher to get ahead of the reads within one row.
WR_AVX2 void dotHalfRowsAvx2(
    const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* x, std::int64_t n, float* out)
{
    std::int64_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const std::uint16_t* w = rows + r * stride;
        __m256 a[4], b[4];
        for (int j = 0; j < 4; ++j)
            a[j] = b[j] = _mm256_setzero_ps();
        std::int64_t i = 0;
        for (; i + 32 <= n; i += 32) {
            prefetchNextGroup(w, stride, i);
            for (int k = 0; k < 32; k += 16) {
                const __m256 x0 = _mm256_loadu_ps(x + i + k);
                const __m256 x1 = _mm256_loadu_ps(x + i + k + 8);
                for (int j = 0; j < 4; ++j) {
                    a[j] = _mm256_fmadd_ps(loadHalf8(w + j * stride + i + k), x0, a[j]);
                    b[j] = _mm256_fmadd_ps(loadHalf8(w + j * stride + i + k + 8), x1, b[j]);
                }
            }
        }
        for (; i + 8 <= n; i += 8) {
            const __m256 x0 = _mm256_loadu_ps(x + i);
            for (int j = 0; j < 4; ++j)
                a[j] = _mm256_fmadd_ps(loadHalf8(w + j * stride + i), x0, a[j]);
        }
        _mm_storeu_ps(out + r,
            reduce4(_mm256_add_ps(a[0], b[0]), _mm256_add_ps(a[1], b[1]), _mm256_add_ps(a[2], b[2]),
                _mm256_add_ps(a[3], b[3])));
        for (; i < n; ++i)
            for (int j = 0; j < 4; ++j)
                out[r + j] += halfToFloat(w[j * stride + i]) * x[i];
    }
    for (; r < count; ++r)
        out[r] = dotHalfAvx2(rows + r * stride, x, n);
}

// Weights meet several input rows at once (the tokens of a prompt, the
// beams of a search): each weight is converted from half precision once for
// up to four input rows, W weight rows at a time, so a batch costs little
// more than one row while the weights come from memory.
template <int W, int R>
WR_AVX2 inline void dotHalfBlockAvx2(const std::uint16_t* w, std::int64_t stride, const float* xs, std::int64_t ldx,
    std::int64_t n, float* out, std::int64_t ldo)
{
    __m256 acc[W][R];
    for (int j = 0; j < W; ++j)
        for (int q = 0; q < R; ++q)
            acc[j][q] = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if ((i & 31) == 0) {
            for (int j = 0; j < W; ++j)
                _mm_prefetch(reinterpret_cast<const char*>(w + (j + 8) * stride + i), _MM_HINT_T0);
        }
        __m256 weights[W];
        for (int j = 0; j < W; ++j)
            weights[j] = loadHalf8(w + j * stride + i);
        for (int q = 0; q < R; ++q) {
            const __m256 x = _mm256_loadu_ps(xs + q * ldx + i);
            for (int j = 0; j < W; ++j)
                acc[j][q] = _mm256_fmadd_ps(weights[j], x, acc[j][q]);
        }
    }
    for (int j = 0; j < W; ++j) {
        for (int q = 0; q < R; ++q) {
            float sum = horizontalSum(acc[j][q]);
            for (std::int64_t t = i; t < n; ++t)
                sum += halfToFloat(w[j * stride + t]) * xs[q * ldx + t];
            out[q * ldo + j] = sum;
        }
    }
}

template <int W>
WR_AVX2 inline void dotHalfRowsOfBlockAvx2(const std::uint16_t* w, std::int64_t stride, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    int r = 0;
    for (; r + 4 <= inputs; r += 4)
        dotHalfBlockAvx2<W, 4>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
    switch (inputs - r) {
    case 3:
        dotHalfBlockAvx2<W, 3>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    case 2:
        dotHalfBlockAvx2<W, 2>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    case 1:
        dotHalfBlockAvx2<W, 1>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    default:
        break;
    }
}

WR_AVX2 void dotHalfRowsBatchAvx2(const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    std::int64_t j = 0;
    for (; j + 2 <= count; j += 2)
        dotHalfRowsOfBlockAvx2<2>(rows + j * stride, stride, xs, ldx, inputs, n, out + j, ldo);
    if (j < count)
        dotHalfRowsOfBlockAvx2<1>(rows + j * stride, stride, xs, ldx, inputs, n, out + j, ldo);
}

// The heads' rows lie a whole model width apart, a stride the hardware's
// prefetcher does not follow far enough ahead: rows a few steps on are
// fetched while these are summed.
constexpr std::int64_t attendAhead = 8;

template <int Width> WR_AVX2 inline void prefetchHead(const std::uint16_t* row)
{
    for (int k = 0; k < Width; k += 32)
        _mm_prefetch(reinterpret_cast<const char*>(row + k), _MM_HINT_T0);
}

// Heads of whisper models are 64 wide; the query and the output
// accumulators stay in registers for widths up to 64.
template <int Width>
WR_AVX2 void attendHalfFixed(const float* query, const std::uint16_t* keys, const std::uint16_t* values,
    std::int64_t stride, int count, float scale, float* scores, float* out)
{
    constexpr int vectors = Width / 8;
    __m256 q[vectors];
    for (int k = 0; k < vectors; ++k)
        q[k] = _mm256_loadu_ps(query + 8 * k);
    const __m128 vscale = _mm_set1_ps(scale);
    int t = 0;
    for (; t + 4 <= count; t += 4) {
        __m256 a[4];
        for (int j = 0; j < 4; ++j) {
            const std::uint16_t* row = keys + (t + j) * stride;
            prefetchHead<Width>(row + attendAhead * stride);
            a[j] = _mm256_mul_ps(loadHalf8(row), q[0]);
            for (int k = 1; k < vectors; ++k)
                a[j] = _mm256_fmadd_ps(loadHalf8(row + 8 * k), q[k], a[j]);
        }
        _mm_storeu_ps(scores + t, _mm_mul_ps(reduce4(a[0], a[1], a[2], a[3]), vscale));
    }
    for (; t < count; ++t) {
        const std::uint16_t* row = keys + t * stride;
        __m256 a = _mm256_mul_ps(loadHalf8(row), q[0]);
        for (int k = 1; k < vectors; ++k)
            a = _mm256_fmadd_ps(loadHalf8(row + 8 * k), q[k], a);
        scores[t] = horizontalSum(a) * scale;
    }
    softmaxAvx2(scores, count);
    __m256 acc[vectors];
    for (int k = 0; k < vectors; ++k)
        acc[k] = _mm256_setzero_ps();
    for (t = 0; t < count; ++t) {
        const __m256 p = _mm256_set1_ps(scores[t]);
        const std::uint16_t* row = values + t * stride;
        prefetchHead<Width>(row + attendAhead * stride);
        for (int k = 0; k < vectors; ++k)
            acc[k] = _mm256_fmadd_ps(p, loadHalf8(row + 8 * k), acc[k]);
    }
    for (int k = 0; k < vectors; ++k)
        _mm256_storeu_ps(out + 8 * k, acc[k]);
}

void attendHalfAvx2(const float* query, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out)
{
    switch (width) {
    case 64:
        return attendHalfFixed<64>(query, keys, values, stride, count, scale, scores, out);
    case 32:
        return attendHalfFixed<32>(query, keys, values, stride, count, scale, scores, out);
    case 16:
        return attendHalfFixed<16>(query, keys, values, stride, count, scale, scores, out);
    case 128:
        return attendHalfFixed<128>(query, keys, values, stride, count, scale, scores, out);
    default:
        break;
    }
    for (int t = 0; t < count; ++t)
        scores[t] = dotHalfAvx2(keys + t * stride, query, width) * scale;
    softmaxAvx2(scores, count);
    std::fill(out, out + width, 0.0f);
    for (int t = 0; t < count; ++t)
        axpyHalfAvx2(scores[t], values + t * stride, out, width);
}

WR_AVX2 void halfToFloatAvx2(const std::uint16_t* source, float* destination, std::int64_t count)
{
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(destination + i, loadHalf8(source + i));
    for (; i < count; ++i)
        destination[i] = halfToFloat(source[i]);
}

WR_AVX2 void floatToHalfAvx2(const float* source, std::uint16_t* destination, std::int64_t count)
{
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), h);
    }
    for (; i < count; ++i)
        destination[i] = floatToHalf(source[i]);
}

// ---- AVX-512 (F, BW, VL) -------------------------------------------------

#define WR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register, which its own warnings then report.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

WR_AVX512 inline __m512 loadHalf16(const std::uint16_t* p)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The first `count` (at most 16) values at p, zeros after them; nothing
// past them is read.
WR_AVX512 inline __m512 loadHalfTail(const std::uint16_t* p, int count)
{
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(__mmask16((1u << count) - 1u), p));
}

WR_AVX512 inline __m512 loadFloatTail(const float* p, int count)
{
    return _mm512_maskz_loadu_ps(__mmask16((1u << count) - 1u), p);
}

// The attention of one query over half-precision keys and values, sixteen
// lanes wide: whisper's heads are 64 wide, a row of them four vectors.
// Each row's scores are summed apart and reduced at once, and the values
// are summed in two sets of accumulators, even and odd positions, so that
// neither waits on the one before.
template <int Width>
WR_AVX512 void attendHalfFixedAvx512(const float* query, const std::uint16_t* keys, const std::uint16_t* values,
    std::int64_t stride, int count, float scale, float* scores, float* out)
{
    constexpr int vectors = Width / 16;
    __m512 q[vectors];
    for (int k = 0; k < vectors; ++k)
        q[k] = _mm512_mul_ps(_mm512_loadu_ps(query + 16 * k), _mm512_set1_ps(scale));
    for (int t = 0; t < count; ++t) {
        const std::uint16_t* row = keys + t * stride;
        prefetchHead<Width>(row + attendAhead * stride);
        __m512 a = _mm512_mul_ps(loadHalf16(row), q[0]);
        for (int k = 1; k < vectors; ++k)
            a = _mm512_fmadd_ps(loadHalf16(row + 16 * k), q[k], a);
        scores[t] = _mm512_reduce_add_ps(a);
    }
    softmaxAvx2(scores, count);
    __m512 even[vectors], odd[vectors];
    for (int k = 0; k < vectors; ++k)
        even[k] = odd[k] = _mm512_setzero_ps();
    int t = 0;
    for (; t + 2 <= count; t += 2) {
        const std::uint16_t* row = values + t * stride;
        prefetchHead<Width>(row + attendAhead * stride);
        prefetchHead<Width>(row + (attendAhead + 1) * stride);
        const __m512 p0 = _mm512_set1_ps(scores[t]);
        const __m512 p1 = _mm512_set1_ps(scores[t + 1]);
        for (int k = 0; k < vectors; ++k) {
            even[k] = _mm512_fmadd_ps(p0, loadHalf16(row + 16 * k), even[k]);
            odd[k] = _mm512_fmadd_ps(p1, loadHalf16(row + stride + 16 * k), odd[k]);
        }
    }
    if (t < count) {
        const __m512 p0 = _mm512_set1_ps(scores[t]);
        for (int k = 0; k < vectors; ++k)
            even[k] = _mm512_fmadd_ps(p0, loadHalf16(values + t * stride + 16 * k), even[k]);
    }
    for (int k = 0; k < vectors; ++k)
        _mm512_storeu_ps(out + 16 * k, _mm512_add_ps(even[k], odd[k]));
}

void attendHalfAvx512(const float* query, const std::uint16_t* keys, const std::uint16_t* values,
    std::int64_t stride, int count, int width, float scale, float* scores, float* out)
{
    switch (width) {
    case 64:
        return attendHalfFixedAvx512<64>(query, keys, values, stride, count, scale, scores, out);
    case 32:
        return attendHalfFixedAvx512<32>(query, keys, values, stride, count, scale, scores, out);
    case 16:
        return attendHalfFixedAvx512<16>(query, keys, values, stride, count, scale, scores, out);
    case 128:
        return attendHalfFixedAvx512<128>(query, keys, values, stride, count, scale, scores, out);
    default:
        return attendHalfAvx2(query, keys, values, stride, count, width, scale, scores, out);
    }
}

// Several queries over the same keys and values (the beams of a search in
// the cross-attention): each row of keys and values is converted once for
// all of them, while every query keeps the one-query kernel's order of
// operations, so that its result is bitwise what it gets alone.
template <int Width, int Queries>
WR_AVX512 void scoreQueriesAvx512(const float* query, std::int64_t ldq, const std::uint16_t* keys,
    std::int64_t stride, int count, float scale, float* scores)
{
    constexpr int vectors = Width / 16;
    __m512 q[Queries][vectors];
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            q[r][k] = _mm512_mul_ps(_mm512_loadu_ps(query + r * ldq + 16 * k), _mm512_set1_ps(scale));
    for (int t = 0; t < count; ++t) {
        const std::uint16_t* row = keys + t * stride;
        prefetchHead<Width>(row + attendAhead * stride);
        __m512 key[vectors];
        for (int k = 0; k < vectors; ++k)
            key[k] = loadHalf16(row + 16 * k);
        for (int r = 0; r < Queries; ++r) {
            __m512 a = _mm512_mul_ps(key[0], q[r][0]);
            for (int k = 1; k < vectors; ++k)
                a = _mm512_fmadd_ps(key[k], q[r][k], a);
            scores[std::int64_t(r) * count + t] = _mm512_reduce_add_ps(a);
        }
    }
}

template <int Width, int Queries>
WR_AVX512 void weighValuesAvx512(
    const float* scores, const std::uint16_t* values, std::int64_t stride, int count, float* out, std::int64_t ldo)
{
    constexpr int vectors = Width / 16;
    __m512 even[Queries][vectors], odd[Queries][vectors];
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            even[r][k] = odd[r][k] = _mm512_setzero_ps();
    int t = 0;
    for (; t + 2 <= count; t += 2) {
        const std::uint16_t* row = values + t * stride;
        prefetchHead<Width>(row + attendAhead * stride);
        prefetchHead<Width>(row + (attendAhead + 1) * stride);
        __m512 v0[vectors], v1[vectors];
        for (int k = 0; k < vectors; ++k) {
            v0[k] = loadHalf16(row + 16 * k);
            v1[k] = loadHalf16(row + stride + 16 * k);
        }
        for (int r = 0; r < Queries; ++r) {
            const __m512 p0 = _mm512_set1_ps(scores[std::int64_t(r) * count + t]);
            const __m512 p1 = _mm512_set1_ps(scores[std::int64_t(r) * count + t + 1]);
            for (int k = 0; k < vectors; ++k) {
                even[r][k] = _mm512_fmadd_ps(p0, v0[k], even[r][k]);
                odd[r][k] = _mm512_fmadd_ps(p1, v1[k], odd[r][k]);
            }
        }
    }
    if (t < count) {
        for (int r = 0; r < Queries; ++r) {
            const __m512 p0 = _mm512_set1_ps(scores[std::int64_t(r) * count + t]);
            for (int k = 0; k < vectors; ++k)
                even[r][k] = _mm512_fmadd_ps(p0, loadHalf16(values + t * stride + 16 * k), even[r][k]);
        }
    }
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            _mm512_storeu_ps(out + r * ldo + 16 * k, _mm512_add_ps(even[r][k], odd[r][k]));
}

// Up to `Most` queries at a time, as many as the registers hold beside a
// row of keys or two of values.
template <int Width, int Most, typename Step>
WR_AVX512 inline void inGroupsAvx512(int queries, Step step)
{
    int r = 0;
    for (; r + Most <= queries; r += Most)
        step(std::integral_constant<int, Most> {}, r);
    if constexpr (Most >= 4) {
        if (queries - r >= Most / 2) {
            step(std::integral_constant<int, Most / 2> {}, r);
            r += Most / 2;
        }
    }
    for (; r < queries; ++r)
        step(std::integral_constant<int, 1> {}, r);
}

template <int Width>
WR_AVX512 void attendHalfQueriesFixedAvx512(const float* query, std::int64_t ldq, int queries,
    const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride, int count, float scale, float* scores,
    float* out, std::int64_t ldo)
{
    constexpr int vectors = Width / 16;
    constexpr int scoring = std::clamp(16 / vectors, 1, 4);
    constexpr int weighing = std::clamp(8 / vectors, 1, 2);
    inGroupsAvx512<Width, scoring>(queries, [&](auto group, int r) {
        scoreQueriesAvx512<Width, decltype(group)::value>(
            query + r * ldq, ldq, keys, stride, count, scale, scores + std::int64_t(r) * count);
    });
    for (int r = 0; r < queries; ++r)
        softmaxAvx2(scores + std::int64_t(r) * count, count);
    inGroupsAvx512<Width, weighing>(queries, [&](auto group, int r) {
        weighValuesAvx512<Width, decltype(group)::value>(
            scores + std::int64_t(r) * count, values, stride, count, out + r * ldo, ldo);
    });
}

void attendHalfQueriesAvx512(const float* query, std::int64_t ldq, int queries, const std::uint16_t* keys,
    const std::uint16_t* values, std::int64_t stride, int count, int width, float scale, float* scores, float* out,
    std::int64_t ldo)
{
    switch (width) {
    case 64:
        return attendHalfQueriesFixedAvx512<64>(query, ldq, queries, keys, values, stride, count, scale, scores, out, ldo);
    case 32:
        return attendHalfQueriesFixedAvx512<32>(query, ldq, queries, keys, values, stride, count, scale, scores, out, ldo);
    case 16:
        return attendHalfQueriesFixedAvx512<16>(query, ldq, queries, keys, values, stride, count, scale, scores, out, ldo);
    case 128:
        return attendHalfQueriesFixedAvx512<128>(
            query, ldq, queries, keys, values, stride, count, scale, scores, out, ldo);
    default:
        return attendHalfQueriesEach<attendHalfAvx2>(
            query, ldq, queries, keys, values, stride, count, width, scale, scores, out, ldo);
    }
}

// e^x for x <= 88, as exp8 on sixteen lanes.
WR_AVX512 inline __m512 exp16(__m512 x)
{
    const __m512 upper = _mm512_set1_ps(88.0f);
    const __m512 lower = _mm512_set1_ps(-87.3f);
    const __mmask16 kept = _mm512_cmp_ps_mask(x, lower, _CMP_GE_OQ);
    x = _mm512_min_ps(_mm512_max_ps(x, lower), upper);
    const __m512 n = _mm512_roundscale_ps(
        _mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 p = _mm512_set1_ps(1.0f / 720.0f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 120.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 24.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 6.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(0.5f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    const __m512i exponent = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
    return _mm512_maskz_mul_ps(kept, p, _mm512_castsi512_ps(exponent));
}

// Sixteen columns at a time: each row's part is one cache line.
WR_AVX512 void exponentiateColumnsAvx512(
    float* x, int rows, int columns, std::int64_t stride, float* maximum, float* total, float* shrink)
{
    const __m512 minusInfinity = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    int j = 0;
    for (; j + 16 <= columns; j += 16) {
        float* column = x + j;
        const __m512 before = _mm512_loadu_ps(maximum + j);
        __m512 largest = before;
        for (int r = 0; r < rows; ++r)
            largest = _mm512_max_ps(largest, _mm512_loadu_ps(column + r * stride));
        const __m512 shift
            = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(largest, minusInfinity, _CMP_NEQ_UQ), largest);
        const __m512 factor = exp16(_mm512_sub_ps(before, shift));
        __m512 sum = _mm512_setzero_ps();
        for (int r = 0; r < rows; ++r) {
            const __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(column + r * stride), shift));
            _mm512_storeu_ps(column + r * stride, e);
            sum = _mm512_add_ps(sum, e);
        }
        _mm512_storeu_ps(total + j, _mm512_fmadd_ps(_mm512_loadu_ps(total + j), factor, sum));
        _mm512_storeu_ps(maximum + j, largest);
        _mm512_storeu_ps(shrink + j, factor);
    }
    if (j < columns)
        exponentiateColumnsAvx2(x + j, rows, columns - j, stride, maximum + j, total + j, shrink + j);
}

WR_AVX512 float dotHalfAvx512(const std::uint16_t* a, const float* b, std::int64_t n)
{
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm512_fmadd_ps(loadHalf16(a + i), _mm512_loadu_ps(b + i), s0);
        s1 = _mm512_fmadd_ps(loadHalf16(a + i + 16), _mm512_loadu_ps(b + i + 16), s1);
    }
    for (; i + 16 <= n; i += 16)
        s0 = _mm512_fmadd_ps(loadHalf16(a + i), _mm512_loadu_ps(b + i), s0);
    if (i < n)
        s1 = _mm512_fmadd_ps(loadHalfTail(a + i, int(n - i)), loadFloatTail(b + i, int(n - i)), s1);
    return _mm512_reduce_add_ps(_mm512_add_ps(s0, s1));
}

// As the AVX2 version: four rows per pass, two accumulators each, the next
// four rows fetched ahead. A pass over 32 values reads one cache line of
// each row.
WR_AVX512 void dotHalfRowsAvx512(
    const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* x, std::int64_t n, float* out)
{
    std::int64_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const std::uint16_t* w = rows + r * stride;
        __m512 a[4], b[4];
        for (int j = 0; j < 4; ++j)
            a[j] = b[j] = _mm512_setzero_ps();
        std::int64_t i = 0;
        for (; i + 32 <= n; i += 32) {
            prefetchNextGroup(w, stride, i);
            const __m512 x0 = _mm512_loadu_ps(x + i);
            const __m512 x1 = _mm512_loadu_ps(x + i + 16);
            for (int j = 0; j < 4; ++j) {
                a[j] = _mm512_fmadd_ps(loadHalf16(w + j * stride + i), x0, a[j]);
                b[j] = _mm512_fmadd_ps(loadHalf16(w + j * stride + i + 16), x1, b[j]);
            }
        }
        // At most two more steps, the last one masked.
        for (; i < n; i += 16) {
            const int width = int(std::min<std::int64_t>(16, n - i));
            const __m512 x0 = loadFloatTail(x + i, width);
            for (int j = 0; j < 4; ++j)
                a[j] = _mm512_fmadd_ps(loadHalfTail(w + j * stride + i, width), x0, a[j]);
        }
        for (int j = 0; j < 4; ++j)
            out[r + j] = _mm512_reduce_add_ps(_mm512_add_ps(a[j], b[j]));
    }
    for (; r < count; ++r)
        out[r] = dotHalfAvx512(rows + r * stride, x, n);
}

template <int W, int R>
WR_AVX512 inline void dotHalfBlockAvx512(const std::uint16_t* w, std::int64_t stride, const float* xs,
    std::int64_t ldx, std::int64_t n, float* out, std::int64_t ldo)
{
    __m512 acc[W][R];
    for (int j = 0; j < W; ++j)
        for (int q = 0; q < R; ++q)
            acc[j][q] = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < n; i += 16) {
        const int width = int(std::min<std::int64_t>(16, n - i));
        if ((i & 31) == 0) {
            for (int j = 0; j < W; ++j)
                _mm_prefetch(reinterpret_cast<const char*>(w + (j + 8) * stride + i), _MM_HINT_T0);
        }
        __m512 weights[W];
        for (int j = 0; j < W; ++j)
            weights[j] = width == 16 ? loadHalf16(w + j * stride + i) : loadHalfTail(w + j * stride + i, width);
        for (int q = 0; q < R; ++q) {
            const __m512 x = width == 16 ? _mm512_loadu_ps(xs + q * ldx + i) : loadFloatTail(xs + q * ldx + i, width);
            for (int j = 0; j < W; ++j)
                acc[j][q] = _mm512_fmadd_ps(weights[j], x, acc[j][q]);
        }
    }
    for (int j = 0; j < W; ++j)
        for (int q = 0; q < R; ++q)
            out[q * ldo + j] = _mm512_reduce_add_ps(acc[j][q]);
}

template <int W>
WR_AVX512 inline void dotHalfRowsOfBlockAvx512(const std::uint16_t* w, std::int64_t stride, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    int r = 0;
    for (; r + 4 <= inputs; r += 4)
        dotHalfBlockAvx512<W, 4>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
    switch (inputs - r) {
    case 3:
        dotHalfBlockAvx512<W, 3>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    case 2:
        dotHalfBlockAvx512<W, 2>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    case 1:
        dotHalfBlockAvx512<W, 1>(w, stride, xs + r * ldx, ldx, n, out + r * ldo, ldo);
        break;
    default:
        break;
    }
}

// As the AVX2 version, with four weight rows at a time in the wider
// register file.
WR_AVX512 void dotHalfRowsBatchAvx512(const std::uint16_t* rows, std::int64_t stride, std::int64_t count,
    const float* xs, std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    std::int64_t j = 0;
    for (; j + 4 <= count; j += 4)
        dotHalfRowsOfBlockAvx512<4>(rows + j * stride, stride, xs, ldx, inputs, n, out + j, ldo);
    for (; j < count; ++j)
        dotHalfRowsOfBlockAvx512<1>(rows + j * stride, stride, xs, ldx, inputs, n, out + j, ldo);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

struct Table {
    Kernels::InstructionSet set = Kernels::InstructionSet::Portable;
    float (*dot)(const float*, const float*, std::int64_t) = dotGeneric;
    float (*dotHalf)(const std::uint16_t*, const float*, std::int64_t) = dotHalfGeneric;
    Kernels::DotHalfRows dotHalfRows = dotHalfRowsGeneric;
    Kernels::DotHalfRowsBatch dotHalfRowsBatch = dotHalfRowsBatchGeneric;
    Kernels::AttendHalf attendHalf = attendHalfGeneric;
    Kernels::AttendHalfQueries attendHalfQueries = attendHalfQueriesEach<attendHalfGeneric>;
    void (*axpy)(float, const float*, float*, std::int64_t) = axpyGeneric;
    void (*axpyHalf)(float, const std::uint16_t*, float*, std::int64_t) = axpyHalfGeneric;
    void (*scale)(float*, float, std::int64_t) = scaleGeneric;
    void (*add)(const float*, float*, std::int64_t) = addGeneric;
    void (*layerNorm)(const float*, float*, std::int64_t, const float*, const float*) = layerNormGeneric;
    float (*softmax)(float*, std::int64_t) = softmaxGeneric;
    float (*exponentiate)(float*, std::int64_t, float) = exponentiateGeneric;
    Kernels::ExponentiateColumns exponentiateColumns = exponentiateColumnsGeneric;
    void (*gelu)(float*, std::int64_t) = geluGeneric;
    float (*maximum)(const float*, std::int64_t) = maximumGeneric;
    std::int64_t (*firstAbove)(const float*, std::int64_t, std::int64_t, float) = firstAboveGeneric;
    bool (*anyNotANumber)(const float*, std::int64_t) = anyNotANumberGeneric;
    void (*halfToFloat)(const std::uint16_t*, float*, std::int64_t) = halfToFloatGeneric;
    void (*floatToHalf)(const float*, std::uint16_t*, std::int64_t) = floatToHalfGeneric;
};

bool hardwareSupports(Kernels::InstructionSet set)
{
#if WR_HAVE_X86
    __builtin_cpu_init();
    // F16C is present on every CPU with AVX2 and FMA; GCC 12 has no name for
    // it in __builtin_cpu_supports. The AVX-512 checks include the
    // operating system's saving of the wider registers.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    switch (set) {
    case Kernels::InstructionSet::Portable:
        return true;
    case Kernels::InstructionSet::Avx2:
        return avx2;
    case Kernels::InstructionSet::Avx512:
        return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return set == Kernels::InstructionSet::Portable;
#endif
}

// Read once: the goal machines lack AVX-512, and their kernels can only be
// measured on one that has it when the dispatch is held below its best.
Kernels::InstructionSet ceiling()
{
    static const Kernels::InstructionSet value = Kernels::ceilingNamed(std::getenv("ORVANTA_WHISPER_KERNELS"));
    return value;
}

bool processorSupports(Kernels::InstructionSet set)
{
    return set <= ceiling() && hardwareSupports(set);
}

Table makeTable()
{
    Table table;
#if WR_HAVE_X86
    if (processorSupports(Kernels::InstructionSet::Avx2)) {
        table.set = Kernels::InstructionSet::Avx2;
        table.dot = dotAvx2;
        table.dotHalf = dotHalfAvx2;
        table.dotHalfRows = dotHalfRowsAvx2;
        table.dotHalfRowsBatch = dotHalfRowsBatchAvx2;
        table.attendHalf = attendHalfAvx2;
        table.attendHalfQueries = attendHalfQueriesEach<attendHalfAvx2>;
        table.axpy = axpyAvx2;
        table.axpyHalf = axpyHalfAvx2;
        table.scale = scaleAvx2;
        table.add = addAvx2;
        table.layerNorm = layerNormAvx2;
        table.softmax = softmaxAvx2;
        table.exponentiate = exponentiateAvx2;
        table.exponentiateColumns = exponentiateColumnsAvx2;
        table.gelu = geluAvx2;
        table.maximum = maximumAvx2;
        table.firstAbove = firstAboveAvx2;
        table.anyNotANumber = anyNotANumberAvx2;
        table.halfToFloat = halfToFloatAvx2;
        table.floatToHalf = floatToHalfAvx2;
    }
    if (processorSupports(Kernels::InstructionSet::Avx512)) {
        table.set = Kernels::InstructionSet::Avx512;
        table.dotHalf = dotHalfAvx512;
        table.dotHalfRows = dotHalfRowsAvx512;
        table.dotHalfRowsBatch = dotHalfRowsBatchAvx512;
        table.exponentiateColumns = exponentiateColumnsAvx512;
        table.attendHalf = attendHalfAvx512;
        table.attendHalfQueries = attendHalfQueriesAvx512;
    }
#endif
    return table;
}

const Table& table()
{
    static const Table instance = makeTable();
    return instance;
}

} // namespace

void halfToFloatRow(const std::uint16_t* source, float* destination, std::int64_t count)
{
    table().halfToFloat(source, destination, count);
}

void floatToHalfRow(const float* source, std::uint16_t* destination, std::int64_t count)
{
    table().floatToHalf(source, destination, count);
}

namespace Kernels {

InstructionSet instructionSet()
{
    return table().set;
}

bool supports(InstructionSet set)
{
    return processorSupports(set);
}

InstructionSet ceilingNamed(const char* name)
{
    if (name && std::strcmp(name, "portable") == 0)
        return InstructionSet::Portable;
    if (name && std::strcmp(name, "avx2") == 0)
        return InstructionSet::Avx2;
    return InstructionSet::Avx512;
}

const char* featureNames(InstructionSet set)
{
    switch (set) {
    case InstructionSet::Avx512:
        return "AVX-512 (F, BW, VL) AVX2 FMA F16C";
    case InstructionSet::Avx2:
        return "AVX2 FMA F16C";
    case InstructionSet::Portable:
        break;
    }
    return "portable (no vector extensions)";
}

DotHalfRows dotHalfRowsFor(InstructionSet set)
{
    if (!processorSupports(set))
        return nullptr;
    switch (set) {
#if WR_HAVE_X86
    case InstructionSet::Avx512:
        return dotHalfRowsAvx512;
    case InstructionSet::Avx2:
        return dotHalfRowsAvx2;
#endif
    default:
        return dotHalfRowsGeneric;
    }
}
DotHalfRowsBatch dotHalfRowsBatchFor(InstructionSet set)
{
    if (!processorSupports(set))
        return nullptr;
    switch (set) {
#if WR_HAVE_X86
    case InstructionSet::Avx512:
        return dotHalfRowsBatchAvx512;
    case InstructionSet::Avx2:
        return dotHalfRowsBatchAvx2;
#endif
    default:
        return dotHalfRowsBatchGeneric;
    }
}
AttendHalf attendHalfFor(InstructionSet set)
{
    if (!processorSupports(set))
        return nullptr;
    switch (set) {
#if WR_HAVE_X86
    case InstructionSet::Avx512:
        return attendHalfAvx512;
    case InstructionSet::Avx2:
        return attendHalfAvx2;
#endif
    default:
        return attendHalfGeneric;
    }
}

AttendHalfQueries attendHalfQueriesFor(InstructionSet set)
{
    if (!processorSupports(set))
        return nullptr;
    switch (set) {
#if WR_HAVE_X86
    case InstructionSet::Avx512:
        return attendHalfQueriesAvx512;
    case InstructionSet::Avx2:
        return attendHalfQueriesEach<attendHalfAvx2>;
#endif
    default:
        return attendHalfQueriesEach<attendHalfGeneric>;
    }
}

ExponentiateColumns exponentiateColumnsFor(InstructionSet set)
{
    if (!processorSupports(set))
        return nullptr;
    switch (set) {
#if WR_HAVE_X86
    case InstructionSet::Avx512:
        return exponentiateColumnsAvx512;
    case InstructionSet::Avx2:
        return exponentiateColumnsAvx2;
#endif
    default:
        return exponentiateColumnsGeneric;
    }
}

void exponentiateColumns(
    float* x, int rows, int columns, std::int64_t stride, float* maximum, float* total, float* shrink)
{
    table().exponentiateColumns(x, rows, columns, stride, maximum, total, shrink);
}

float dot(const float* a, const float* b, std::int64_t n)
{
    return table().dot(a, b, n);
}
float dotHalf(const std::uint16_t* a, const float* b, std::int64_t n)
{
    return table().dotHalf(a, b, n);
}
void dotHalfRows(
    const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* x, std::int64_t n, float* out)
{
    table().dotHalfRows(rows, stride, count, x, n, out);
}
void dotHalfRowsBatch(const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo)
{
    table().dotHalfRowsBatch(rows, stride, count, xs, ldx, inputs, n, out, ldo);
}
void attendHalf(const float* query, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out)
{
    table().attendHalf(query, keys, values, stride, count, width, scale, scores, out);
}
void attendHalfQueries(const float* query, std::int64_t ldq, int queries, const std::uint16_t* keys,
    const std::uint16_t* values, std::int64_t stride, int count, int width, float scale, float* scores, float* out,
    std::int64_t ldo)
{
    table().attendHalfQueries(query, ldq, queries, keys, values, stride, count, width, scale, scores, out, ldo);
}
void axpy(float a, const float* x, float* y, std::int64_t n)
{
    table().axpy(a, x, y, n);
}
void axpyHalf(float a, const std::uint16_t* x, float* y, std::int64_t n)
{
    table().axpyHalf(a, x, y, n);
}
void scale(float* x, float factor, std::int64_t n)
{
    table().scale(x, factor, n);
}
void add(const float* x, float* y, std::int64_t n)
{
    table().add(x, y, n);
}
void layerNorm(const float* x, float* y, std::int64_t n, const float* weight, const float* bias)
{
    table().layerNorm(x, y, n, weight, bias);
}
float softmax(float* x, std::int64_t n)
{
    return table().softmax(x, n);
}
float exponentiate(float* x, std::int64_t n, float shift)
{
    return table().exponentiate(x, n, shift);
}
void gelu(float* x, std::int64_t n)
{
    table().gelu(x, n);
}
float maximum(const float* x, std::int64_t n)
{
    return table().maximum(x, n);
}
std::int64_t firstAbove(const float* x, std::int64_t from, std::int64_t n, float threshold)
{
    return table().firstAbove(x, from, n, threshold);
}
bool anyNotANumber(const float* x, std::int64_t n)
{
    return table().anyNotANumber(x, n);
}

} // namespace Kernels

} // namespace WhisperRuntime::Detail
