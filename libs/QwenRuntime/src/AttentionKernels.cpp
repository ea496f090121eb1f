#include "AttentionKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QwenRuntime::Detail::AttentionKernels {

namespace Kernels = WhisperRuntime::Detail::Kernels;

namespace {

void attendPortable(const float* query, int queries, const float* keys, const float* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out)
{
    for (int r = 0; r < queries; ++r) {
        const float* q = query + std::int64_t(r) * width;
        float* s = scores + std::int64_t(r) * count;
        for (int j = 0; j < count; ++j) {
            float dot = 0;
            for (int i = 0; i < width; ++i)
                dot += q[i] * keys[j * stride + i];
            s[j] = dot * scale;
        }
        Kernels::softmax(s, count);
        float* o = out + std::int64_t(r) * width;
        for (int i = 0; i < width; ++i)
            o[i] = 0;
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < width; ++i)
                o[i] += s[j] * values[j * stride + i];
    }
}

#if defined(__x86_64__)
// One query at a time over eight-float pieces of its width: the sums of the
// values stay in registers over all the positions instead of going through
// memory at each.
__attribute__((target("avx2,fma"))) void attendAvx2(const float* query, int queries, const float* keys,
    const float* values, std::int64_t stride, int count, int width, float scale, float* scores, float* out)
{
    if (width % 32 != 0)
        return attendPortable(query, queries, keys, values, stride, count, width, scale, scores, out);
    for (int r = 0; r < queries; ++r) {
        const float* q = query + std::int64_t(r) * width;
        float* s = scores + std::int64_t(r) * count;
        for (int j = 0; j < count; ++j) {
            const float* k = keys + j * stride;
            __m256 a0 = _mm256_mul_ps(_mm256_loadu_ps(q), _mm256_loadu_ps(k));
            __m256 a1 = _mm256_mul_ps(_mm256_loadu_ps(q + 8), _mm256_loadu_ps(k + 8));
            for (int i = 16; i < width; i += 16) {
                a0 = _mm256_fmadd_ps(_mm256_loadu_ps(q + i), _mm256_loadu_ps(k + i), a0);
                a1 = _mm256_fmadd_ps(_mm256_loadu_ps(q + i + 8), _mm256_loadu_ps(k + i + 8), a1);
            }
            a0 = _mm256_add_ps(a0, a1);
            __m128 h = _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1));
            h = _mm_hadd_ps(h, h);
            h = _mm_hadd_ps(h, h);
            s[j] = _mm_cvtss_f32(h) * scale;
        }
        Kernels::softmax(s, count);
        float* o = out + std::int64_t(r) * width;
        for (int i = 0; i < width; i += 32) {
            __m256 o0 = _mm256_setzero_ps(), o1 = o0, o2 = o0, o3 = o0;
            for (int j = 0; j < count; ++j) {
                const float* v = values + j * stride + i;
                const __m256 w = _mm256_set1_ps(s[j]);
                o0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(v), o0);
                o1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(v + 8), o1);
                o2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(v + 16), o2);
                o3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(v + 24), o3);
            }
            _mm256_storeu_ps(o + i, o0);
            _mm256_storeu_ps(o + i + 8, o1);
            _mm256_storeu_ps(o + i + 16, o2);
            _mm256_storeu_ps(o + i + 24, o3);
        }
    }
}

// Two queries of the group at a time on a whole key row in registers, and
// their value sums in registers over all the positions.
template <int Width, int Queries>
__attribute__((target("avx512f"))) void attendFixedAvx512(const float* query, const float* keys, const float* values,
    std::int64_t stride, int count, float scale, float* scores, float* out)
{
    constexpr int vectors = Width / 16;
    __m512 q[Queries][vectors];
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            q[r][k] = _mm512_loadu_ps(query + r * Width + 16 * k);
    for (int j = 0; j < count; ++j) {
        const float* row = keys + j * stride;
        __m512 key[vectors];
        for (int k = 0; k < vectors; ++k)
            key[k] = _mm512_loadu_ps(row + 16 * k);
        for (int r = 0; r < Queries; ++r) {
            __m512 a = _mm512_mul_ps(key[0], q[r][0]);
            __m512 b = vectors > 1 ? _mm512_mul_ps(key[1], q[r][1]) : _mm512_setzero_ps();
            for (int k = 2; k < vectors; k += 2) {
                a = _mm512_fmadd_ps(key[k], q[r][k], a);
                b = _mm512_fmadd_ps(key[k + 1], q[r][k + 1], b);
            }
            scores[std::int64_t(r) * count + j] = _mm512_reduce_add_ps(_mm512_add_ps(a, b)) * scale;
        }
    }
    for (int r = 0; r < Queries; ++r)
        Kernels::softmax(scores + std::int64_t(r) * count, count);
    __m512 o[Queries][vectors];
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            o[r][k] = _mm512_setzero_ps();
    for (int j = 0; j < count; ++j) {
        const float* row = values + j * stride;
        __m512 value[vectors];
        for (int k = 0; k < vectors; ++k)
            value[k] = _mm512_loadu_ps(row + 16 * k);
        for (int r = 0; r < Queries; ++r) {
            const __m512 w = _mm512_set1_ps(scores[std::int64_t(r) * count + j]);
            for (int k = 0; k < vectors; ++k)
                o[r][k] = _mm512_fmadd_ps(w, value[k], o[r][k]);
        }
    }
    for (int r = 0; r < Queries; ++r)
        for (int k = 0; k < vectors; ++k)
            _mm512_storeu_ps(out + r * Width + 16 * k, o[r][k]);
}

template <int Width>
__attribute__((target("avx512f"))) void attendWidthAvx512(const float* query, int queries, const float* keys,
    const float* values, std::int64_t stride, int count, float scale, float* scores, float* out)
{
    int r = 0;
    for (; r + 2 <= queries; r += 2)
        attendFixedAvx512<Width, 2>(query + std::int64_t(r) * Width, keys, values, stride, count, scale,
            scores + std::int64_t(r) * count, out + std::int64_t(r) * Width);
    if (r < queries)
        attendFixedAvx512<Width, 1>(query + std::int64_t(r) * Width, keys, values, stride, count, scale,
            scores + std::int64_t(r) * count, out + std::int64_t(r) * Width);
}

void attendAvx512(const float* query, int queries, const float* keys, const float* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out)
{
    switch (width) {
    case 128:
        return attendWidthAvx512<128>(query, queries, keys, values, stride, count, scale, scores, out);
    case 64:
        return attendWidthAvx512<64>(query, queries, keys, values, stride, count, scale, scores, out);
    default:
        return attendAvx2(query, queries, keys, values, stride, count, width, scale, scores, out);
    }
}
#endif

} // namespace

Attend attendFor(InstructionSet set)
{
    if (!Kernels::supports(set))
        return nullptr;
    switch (set) {
#if defined(__x86_64__)
    case InstructionSet::Avx512:
        return attendAvx512;
    case InstructionSet::Avx2:
        return attendAvx2;
#endif
    default:
        return attendPortable;
    }
}

Attend attend()
{
    static const Attend chosen = attendFor(Kernels::instructionSet());
    return chosen;
}

} // namespace QwenRuntime::Detail::AttentionKernels
