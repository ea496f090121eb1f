#include "Weights.h"

#include "AffineKernels.h"

#include "QwenRuntime/QwenRuntime.h"

#include "AlignedBuffer.h"
#include "Gemm.h"
#include "Half.h"
#include "Kernels.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QwenRuntime::Detail {

using WhisperRuntime::Detail::FloatBuffer;
namespace Kernels = WhisperRuntime::Detail::Kernels;

namespace {

float scalarAt(ElementType type, const std::byte* base, std::int64_t i)
{
    switch (type) {
    case ElementType::BF16: {
        std::uint16_t v;
        std::memcpy(&v, base + 2 * i, 2);
        return bf16ToFloat(v);
    }
    case ElementType::F16: {
        std::uint16_t v;
        std::memcpy(&v, base + 2 * i, 2);
        return WhisperRuntime::Detail::halfToFloat(v);
    }
    case ElementType::F32: {
        float v;
        std::memcpy(&v, base + 4 * i, 4);
        return v;
    }
    case ElementType::U32:
        break;
    }
    return 0;
}

void plainRowToFloat(ElementType type, const std::byte* row, std::int64_t n, float* out)
{
    switch (type) {
    case ElementType::BF16: {
        const auto* v = reinterpret_cast<const std::uint16_t*>(row);
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = bf16ToFloat(v[i]);
        break;
    }
    case ElementType::F16:
        WhisperRuntime::Detail::halfToFloatRow(reinterpret_cast<const std::uint16_t*>(row), out, n);
        break;
    case ElementType::F32:
        std::memcpy(out, row, std::size_t(n) * sizeof(float));
        break;
    case ElementType::U32:
        break;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float dotBf16Avx2(const std::uint16_t* w, const float* x, std::int64_t n)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i lo = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
        const __m256i hi = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 8)));
        a0 = _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_slli_epi32(lo, 16)), _mm256_loadu_ps(x + i), a0);
        a1 = _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_slli_epi32(hi, 16)), _mm256_loadu_ps(x + i + 8), a1);
    }
    a0 = _mm256_add_ps(a0, a1);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1));
    s = _mm_hadd_ps(s, s);
    s = _mm_hadd_ps(s, s);
    float total = _mm_cvtss_f32(s);
    for (; i < n; ++i)
        total += bf16ToFloat(w[i]) * x[i];
    return total;
}

// The same with AVX-512: four sums of sixteen lanes, and the weights a few
// cache lines ahead fetched while these are summed.
__attribute__((target("avx512f"))) inline __m512 widenBf16x16(const std::uint16_t* p)
{
    return _mm512_castsi512_ps(
        _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), 16));
}

__attribute__((target("avx512f"))) float dotBf16Avx512(const std::uint16_t* w, const float* x, std::int64_t n)
{
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
    const auto widen = widenBf16x16;
    std::int64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __builtin_prefetch(w + i + 512, 0, 0);
        a0 = _mm512_fmadd_ps(widen(w + i), _mm512_loadu_ps(x + i), a0);
        a1 = _mm512_fmadd_ps(widen(w + i + 16), _mm512_loadu_ps(x + i + 16), a1);
        a2 = _mm512_fmadd_ps(widen(w + i + 32), _mm512_loadu_ps(x + i + 32), a2);
        a3 = _mm512_fmadd_ps(widen(w + i + 48), _mm512_loadu_ps(x + i + 48), a3);
    }
    for (; i + 16 <= n; i += 16)
        a0 = _mm512_fmadd_ps(widen(w + i), _mm512_loadu_ps(x + i), a0);
    float total = _mm512_reduce_add_ps(_mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
    for (; i < n; ++i)
        total += bf16ToFloat(w[i]) * x[i];
    return total;
}

// scale * q + bias for one group of 4-bit values, eight per word.
__attribute__((target("avx2,fma"))) void widenGroup4Avx2(
    const std::uint32_t* words, int groupSize, float scale, float bias, float* out)
{
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i mask = _mm256_set1_epi32(0xf);
    const __m256 s = _mm256_set1_ps(scale), b = _mm256_set1_ps(bias);
    for (int w = 0; w < groupSize / 8; ++w) {
        const __m256i q = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(words[w])), shifts), mask);
        _mm256_storeu_ps(out + 8 * w, _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), s, b));
    }
}

// The sum of q * x over one group of 4-bit values, eight per word.
__attribute__((target("avx2,fma"))) float groupDot4Avx2(const std::uint32_t* words, const float* x, int groupSize)
{
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i mask = _mm256_set1_epi32(0xf);
    __m256 acc = _mm256_setzero_ps();
    for (int w = 0; w < groupSize / 8; ++w) {
        const __m256i q = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(words[w])), shifts), mask);
        acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), _mm256_loadu_ps(x + 8 * w), acc);
    }
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    s = _mm_hadd_ps(s, s);
    s = _mm_hadd_ps(s, s);
    return _mm_cvtss_f32(s);
}
#endif

bool useAvx2()
{
    static const bool yes = Kernels::supports(Kernels::InstructionSet::Avx2);
    return yes;
}

bool useAvx512()
{
    static const bool yes = Kernels::supports(Kernels::InstructionSet::Avx512);
    return yes;
}

float groupDot(const std::uint32_t* words, const float* x, int groupSize, int bits)
{
#if defined(__x86_64__)
    if (bits == 4 && groupSize % 8 == 0 && useAvx2())
        return groupDot4Avx2(words, x, groupSize);
#endif
    const int perWord = 32 / bits;
    const std::uint32_t mask = (1u << bits) - 1u;
    float total = 0;
    for (int i = 0; i < groupSize; ++i)
        total += float((words[i / perWord] >> (bits * (i % perWord))) & mask) * x[i];
    return total;
}

} // namespace

void Matrix::rowsToFloat(std::int64_t first, std::int64_t count, float* out) const
{
    if (kind == Kind::Plain) {
        const std::int64_t rowBytes = columns * elementBytes(type);
        for (std::int64_t r = 0; r < count; ++r)
            plainRowToFloat(type, values + (first + r) * rowBytes, columns, out + r * columns);
        return;
    }
    const int perWord = 32 / bits;
    const std::uint32_t mask = (1u << bits) - 1u;
    const std::int64_t wordsPerRow = columns / perWord;
    const std::int64_t groups = columns / groupSize;
    for (std::int64_t r = 0; r < count; ++r) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(values) + (first + r) * wordsPerRow;
        float* o = out + r * columns;
        for (std::int64_t g = 0; g < groups; ++g) {
            const float scale = scalarAt(type, scales, (first + r) * groups + g);
            const float bias = scalarAt(type, biases, (first + r) * groups + g);
#if defined(__x86_64__)
            if (bits == 4 && groupSize % 8 == 0 && useAvx2()) {
                widenGroup4Avx2(words + g * groupSize / 8, groupSize, scale, bias, o + g * groupSize);
                continue;
            }
#endif
            for (int i = 0; i < groupSize; ++i) {
                const std::int64_t c = g * groupSize + i;
                o[c] = scale * float((words[c / perWord] >> (bits * (c % perWord))) & mask) + bias;
            }
        }
    }
}

float Matrix::dot(std::int64_t row, const float* x, const float* groupSums) const
{
    if (kind == Kind::Plain) {
        switch (type) {
        case ElementType::BF16: {
            const auto* w = reinterpret_cast<const std::uint16_t*>(values) + row * columns;
#if defined(__x86_64__)
            if (useAvx512())
                return dotBf16Avx512(w, x, columns);
            if (useAvx2())
                return dotBf16Avx2(w, x, columns);
#endif
            float total = 0;
            for (std::int64_t i = 0; i < columns; ++i)
                total += bf16ToFloat(w[i]) * x[i];
            return total;
        }
        case ElementType::F16:
            return Kernels::dotHalf(reinterpret_cast<const std::uint16_t*>(values) + row * columns, x, columns);
        case ElementType::F32:
            return Kernels::dot(reinterpret_cast<const float*>(values) + row * columns, x, columns);
        case ElementType::U32:
            return 0;
        }
    }
    // Sum over a group of (scale q + bias) x = scale (q . x) + bias sum(x).
    const std::int64_t groups = columns / groupSize;
    const std::int64_t wordsPerGroup = groupSize * bits / 32;
    const auto* words = reinterpret_cast<const std::uint32_t*>(values) + row * groups * wordsPerGroup;
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        const float scale = scalarAt(type, scales, row * groups + g);
        const float bias = scalarAt(type, biases, row * groups + g);
        total += scale * groupDot(words + g * wordsPerGroup, x + g * groupSize, groupSize, bits) + bias * groupSums[g];
    }
    return total;
}

Matrix readMatrix(const TensorStore& store, const std::string& name, int bits, int groupSize)
{
    const TensorView& weight = store.get(name + ".weight");
    Matrix m;
    if (weight.shape.size() != 2)
        throw Error("The tensor " + name + ".weight is not a matrix");
    m.rows = weight.shape[0];
    const TensorView* scales = store.find(name + ".scales");
    if (!scales) {
        if (weight.type == ElementType::U32)
            throw Error("The quantised tensor " + name + ".weight has no scales");
        m.columns = weight.shape[1];
        m.type = weight.type;
        m.values = weight.data;
        return m;
    }
    const TensorView& biases = store.get(name + ".biases");
    if (weight.type != ElementType::U32 || (bits != 2 && bits != 4 && bits != 8))
        throw Error("The tensor " + name + " is quantised in a form this runtime does not read");
    m.kind = Matrix::Kind::Affine;
    m.bits = bits;
    m.columns = weight.shape[1] * (32 / bits);
    m.groupSize = groupSize;
    if (groupSize <= 0 || m.columns % groupSize != 0 || groupSize * bits % 32 != 0 || scales->shape.size() != 2
        || scales->shape[0] != m.rows || scales->shape[1] * groupSize != m.columns || biases.shape != scales->shape
        || biases.type != scales->type || scales->type == ElementType::U32)
        throw Error("The scales or biases of " + name + " do not fit its weights");
    m.type = scales->type;
    m.values = weight.data;
    m.scales = scales->data;
    m.biases = biases.data;
    return m;
}

std::vector<float> readFloats(const TensorStore& store, const std::string& name, std::int64_t expected)
{
    const TensorView& t = store.get(name);
    if (t.type == ElementType::U32 || (expected >= 0 && t.elements() != expected))
        throw Error("The tensor " + name + " has the wrong type or size");
    std::vector<float> out(std::size_t(t.elements()));
    plainRowToFloat(t.type, t.data, t.elements(), out.data());
    return out;
}

namespace {

// The product of a few input rows with one matrix, its inputs prepared once
// so that the pool's threads can take its output rows in pieces.
class FewRows {
public:
    FewRows(const Matrix& w, const float* x, int rows, std::int64_t ldx, const float* bias, float* y, std::int64_t ldy)
        : m_w(w), m_x(x), m_rows(rows), m_ldx(ldx), m_bias(bias), m_y(y), m_ldy(ldy)
    {
        if (w.kind != Matrix::Kind::Affine)
            return;
        m_groups = w.columns / w.groupSize;
        m_packed = w.bits == 4 && AffineKernels::fits(w.columns, w.groupSize)
            && (w.type == ElementType::BF16 || w.type == ElementType::F16);
        if (m_packed) {
            // Reordered for the kernel and summed per group once, for all
            // the weight rows.
            m_inputs.resize(std::size_t(rows));
            for (int r = 0; r < rows; ++r)
                AffineKernels::prepare(x + r * ldx, w.columns, w.groupSize, m_inputs[std::size_t(r)]);
            m_dotRows = AffineKernels::dotRows();
            return;
        }
        m_sums.resize(std::size_t(rows * m_groups));
        for (int r = 0; r < rows; ++r)
            for (std::int64_t g = 0; g < m_groups; ++g) {
                float sum = 0;
                for (int i = 0; i < w.groupSize; ++i)
                    sum += x[r * ldx + g * w.groupSize + i];
                m_sums[std::size_t(r * m_groups + g)] = sum;
            }
    }

    void run(std::int64_t begin, std::int64_t end) const
    {
        for (int r = 0; r < m_rows; ++r) {
            float* out = m_y + r * m_ldy;
            const float* sums = m_sums.empty() ? nullptr : m_sums.data() + r * m_groups;
            if (m_packed) {
                const AffineKernels::Rows packed{reinterpret_cast<const std::uint32_t*>(m_w.values),
                    reinterpret_cast<const std::uint16_t*>(m_w.scales),
                    reinterpret_cast<const std::uint16_t*>(m_w.biases), m_w.type == ElementType::F16, m_w.columns,
                    m_w.groupSize};
                m_dotRows(packed, begin, end - begin, m_inputs[std::size_t(r)], out + begin);
                if (m_bias)
                    for (std::int64_t o = begin; o < end; ++o)
                        out[o] += m_bias[o];
                continue;
            }
            for (std::int64_t o = begin; o < end; ++o)
                out[o] = m_w.dot(o, m_x + r * m_ldx, sums) + (m_bias ? m_bias[o] : 0.0f);
        }
    }

private:
    const Matrix& m_w;
    const float* m_x;
    int m_rows;
    std::int64_t m_ldx;
    const float* m_bias;
    float* m_y;
    std::int64_t m_ldy;
    std::int64_t m_groups = 0;
    bool m_packed = false;
    std::vector<AffineKernels::Input> m_inputs;
    std::vector<float> m_sums;
    AffineKernels::DotRows m_dotRows = nullptr;
};

constexpr int fewRows = 4;

} // namespace

void products(ThreadPool& pool, std::initializer_list<Output> outputs, const float* x, int rows, std::int64_t ldx)
{
    if (rows <= 0)
        return;
    if (rows >= fewRows) {
        for (const Output& o : outputs)
            product(pool, *o.w, x, rows, ldx, nullptr, o.y, o.ldy);
        return;
    }
    // One job over the rows of all the matrices, so that the threads meet
    // once for all of them.
    std::vector<FewRows> parts;
    parts.reserve(outputs.size());
    std::vector<std::int64_t> starts{0};
    for (const Output& o : outputs) {
        parts.emplace_back(*o.w, x, rows, ldx, nullptr, o.y, o.ldy);
        starts.push_back(starts.back() + o.w->rows);
    }
    pool.parallelFor(starts.back(), 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::int64_t from = std::max(begin, starts[i]), to = std::min(end, starts[i + 1]);
            if (from < to)
                parts[i].run(from - starts[i], to - starts[i]);
        }
    });
}

void product(ThreadPool& pool, const Matrix& w, const float* x, int rows, std::int64_t ldx, const float* bias, float* y,
    std::int64_t ldy)
{
    if (rows <= 0)
        return;
    if (rows < fewRows) {
        const FewRows part(w, x, rows, ldx, bias, y, ldy);
        pool.parallelFor(w.rows, 16, [&](std::int64_t begin, std::int64_t end) { part.run(begin, end); });
        return;
    }
    // Tiles of output rows, each widened once into a thread's buffer and
    // multiplied with all the input rows.
    constexpr std::int64_t tile = 64;
    const std::int64_t tiles = (w.rows + tile - 1) / tile;
    pool.run(int(tiles), [&](int t) {
        thread_local FloatBuffer buffer;
        const std::int64_t first = std::int64_t(t) * tile;
        const std::int64_t count = std::min(tile, w.rows - first);
        float* widened = buffer.ensure(std::size_t(count * w.columns));
        w.rowsToFloat(first, count, widened);
        float* out = y + first;
        if (bias) {
            for (int r = 0; r < rows; ++r)
                std::copy(bias + first, bias + first + count, out + r * ldy);
        }
        // Our own blocked product rather than the BLAS, whose kernels for
        // this processor may be the oldest it has.
        namespace Gemm = WhisperRuntime::Detail::Gemm;
        Gemm::multiply(rows, int(count), int(w.columns), 1.0f, Gemm::Floats{x, ldx, false},
            Gemm::weights(widened, WhisperRuntime::Detail::TensorType::F32, w.columns), out, ldy, bias != nullptr);
    });
}

} // namespace QwenRuntime::Detail
