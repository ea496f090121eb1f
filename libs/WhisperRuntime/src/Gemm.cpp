#include "Gemm.h"

#include "AlignedBuffer.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace WhisperRuntime::Detail::Gemm {

namespace {

// Depth of one pass: a panel of B (kc x nr floats) stays in the first-level
// cache and a block of A (mc x kc) in the second while the block of C is
// summed. A multiple of the quantised block size.
constexpr int depthBlock = 256;
constexpr int rowBlock = 192;
constexpr int columnBlock = 256;

// Multiplies mr rows of A by a kc x nr panel of B (row p at b + p * ldb)
// into the mr x nr block of C at c. Rows of A are read where they lie:
// A(i, p) at a[i * lda + p], or, for the transposed form, a[p * lda + i].
using MicroKernel = void (*)(int kc, const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
    std::int64_t ldc, float alpha, bool accumulate);

struct Kernel {
    int mr, nr;
    MicroKernel rows, columns;
};

template <bool Transposed> inline float elementOf(const float* a, std::int64_t lda, int i, int p)
{
    return Transposed ? a[std::int64_t(p) * lda + i] : a[std::int64_t(i) * lda + p];
}

template <int MR, int NR, bool Transposed>
void microPortable(int kc, const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
    std::int64_t ldc, float alpha, bool accumulate)
{
    float sums[MR][NR] = {};
    for (int p = 0; p < kc; ++p, b += ldb)
        for (int i = 0; i < MR; ++i) {
            const float ai = elementOf<Transposed>(a, lda, i, p);
            for (int j = 0; j < NR; ++j)
                sums[i][j] += ai * b[j];
        }
    for (int i = 0; i < MR; ++i)
        for (int j = 0; j < NR; ++j)
            c[i * ldc + j] = alpha * sums[i][j] + (accumulate ? c[i * ldc + j] : 0.0f);
}

#if defined(__x86_64__)
#define WR_GEMM_AVX2 __attribute__((target("avx2,fma")))
#define WR_GEMM_AVX512 __attribute__((target("avx512f,avx2,fma")))

// Six rows by two vectors: twelve accumulators, two loads of B and one
// broadcast of A, within the sixteen registers.
template <bool Transposed>
WR_GEMM_AVX2 void microAvx2(int kc, const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
    std::int64_t ldc, float alpha, bool accumulate)
{
    constexpr int MR = 6;
    __m256 sums[MR][2];
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i)
        sums[i][0] = sums[i][1] = _mm256_setzero_ps();
    for (int p = 0; p < kc; ++p, b += ldb) {
        const __m256 b0 = _mm256_loadu_ps(b);
        const __m256 b1 = _mm256_loadu_ps(b + 8);
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const __m256 ai = _mm256_set1_ps(elementOf<Transposed>(a, lda, i, p));
            sums[i][0] = _mm256_fmadd_ps(ai, b0, sums[i][0]);
            sums[i][1] = _mm256_fmadd_ps(ai, b1, sums[i][1]);
        }
    }
    const __m256 factor = _mm256_set1_ps(alpha);
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i) {
        float* row = c + i * ldc;
        __m256 r0 = _mm256_mul_ps(sums[i][0], factor);
        __m256 r1 = _mm256_mul_ps(sums[i][1], factor);
        if (accumulate) {
            r0 = _mm256_add_ps(r0, _mm256_loadu_ps(row));
            r1 = _mm256_add_ps(r1, _mm256_loadu_ps(row + 8));
        }
        _mm256_storeu_ps(row, r0);
        _mm256_storeu_ps(row + 8, r1);
    }
}

// Twelve rows by two vectors: 24 of the 32 registers accumulate. The block
// of C is fetched while the sums are formed.
template <bool Transposed>
WR_GEMM_AVX512 void microAvx512(int kc, const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
    std::int64_t ldc, float alpha, bool accumulate)
{
    constexpr int MR = 12;
    __m512 sums[MR][2];
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i) {
        sums[i][0] = sums[i][1] = _mm512_setzero_ps();
        _mm_prefetch(reinterpret_cast<const char*>(c + i * ldc), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(c + i * ldc + 31), _MM_HINT_T0);
    }
    for (int p = 0; p < kc; ++p, b += ldb) {
        const __m512 b0 = _mm512_loadu_ps(b);
        const __m512 b1 = _mm512_loadu_ps(b + 16);
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const __m512 ai = _mm512_set1_ps(elementOf<Transposed>(a, lda, i, p));
            sums[i][0] = _mm512_fmadd_ps(ai, b0, sums[i][0]);
            sums[i][1] = _mm512_fmadd_ps(ai, b1, sums[i][1]);
        }
    }
    const __m512 factor = _mm512_set1_ps(alpha);
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i) {
        float* row = c + i * ldc;
        __m512 r0 = _mm512_mul_ps(sums[i][0], factor);
        __m512 r1 = _mm512_mul_ps(sums[i][1], factor);
        if (accumulate) {
            r0 = _mm512_add_ps(r0, _mm512_loadu_ps(row));
            r1 = _mm512_add_ps(r1, _mm512_loadu_ps(row + 16));
        }
        _mm512_storeu_ps(row, r0);
        _mm512_storeu_ps(row + 16, r1);
    }
}
#endif

Kernel kernelFor(Kernels::InstructionSet set)
{
    switch (set) {
#if defined(__x86_64__)
    case Kernels::InstructionSet::Avx512:
        return {12, 32, microAvx512<false>, microAvx512<true>};
    case Kernels::InstructionSet::Avx2:
        return {6, 16, microAvx2<false>, microAvx2<true>};
#endif
    default:
        return {4, 16, microPortable<4, 16, false>, microPortable<4, 16, true>};
    }
}

// Columns [first, first + count) of B, depth [depth, depth + kc), as
// ceil(count / nr) panels of kc rows of nr floats, zeros past the end.
void packB(const Operand& b, int first, int count, int depth, int kc, int nr, float* packed, float* row)
{
    const int panels = (count + nr - 1) / nr;
    if (b.rowsAreOutputs) {
        for (int j = 0; j < panels * nr; ++j) {
            float* column = packed + std::int64_t(j / nr) * kc * nr + j % nr;
            if (j >= count) {
                for (int p = 0; p < kc; ++p)
                    column[p * nr] = 0.0f;
                continue;
            }
            const std::byte* source = b.data + (first + j) * b.rowBytes + rowBytes(b.type, depth);
            if (b.type == TensorType::F32)
                std::memcpy(row, source, std::size_t(kc) * sizeof(float));
            else
                dequantizeRow(b.type, source, row, kc);
            for (int p = 0; p < kc; ++p)
                column[p * nr] = row[p];
        }
        return;
    }
    for (int panel = 0; panel < panels; ++panel) {
        const int width = std::min(nr, count - panel * nr);
        float* out = packed + std::int64_t(panel) * kc * nr;
        for (int p = 0; p < kc; ++p, out += nr) {
            const float* source = reinterpret_cast<const float*>(b.data + std::int64_t(depth + p) * b.rowBytes)
                + first + panel * nr;
            std::memcpy(out, source, std::size_t(width) * sizeof(float));
            std::fill(out + width, out + nr, 0.0f);
        }
    }
}

// The last `count` rows of A (fewer than mr, from row `first`), depth
// [depth, depth + kc), in the transposed form: mr floats per depth step,
// zeros after the rows.
void copyTailRows(const Floats& a, int first, int count, int depth, int kc, int mr, float* out)
{
    for (int p = 0; p < kc; ++p, out += mr)
        for (int i = 0; i < mr; ++i) {
            const std::int64_t row = first + i, column = depth + p;
            out[i] = i >= count    ? 0.0f
                : a.transposed ? a.data[column * a.stride + row]
                               : a.data[row * a.stride + column];
        }
}

} // namespace

void multiplyWith(Kernels::InstructionSet set, int m, int n, int k, float alpha, const Floats& a, const Operand& b,
    float* c, std::int64_t ldc, bool accumulate)
{
    if (m <= 0 || n <= 0)
        return;
    if (k <= 0) {
        for (int i = 0; i < m && !accumulate; ++i)
            std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
        return;
    }
    const Kernel kernel = kernelFor(set);
    const int mr = kernel.mr, nr = kernel.nr;
    const int mc = (rowBlock + mr - 1) / mr * mr;
    const int nc = (columnBlock + nr - 1) / nr * nr;
    thread_local FloatBuffer packedB, row, edgeRows, edge;
    float* pb = packedB.ensure(std::size_t(nc) * depthBlock);
    float* converted = row.ensure(depthBlock);
    float* tailA = edgeRows.ensure(std::size_t(mr) * depthBlock);
    float* partial = edge.ensure(std::size_t(mr) * std::size_t(nr));
    const MicroKernel run = a.transposed ? kernel.columns : kernel.rows;
    const int fullRows = m / mr * mr;
    // Whole panels of a float matrix B are read where they lie; weights,
    // which need converting, and a last narrow panel are packed.
    const bool direct = !b.rowsAreOutputs && b.type == TensorType::F32;
    const std::int64_t ldbDirect = b.rowBytes / std::int64_t(sizeof(float));

    for (int jc = 0; jc < n; jc += nc) {
        const int columns = std::min(nc, n - jc);
        const int directPanels = direct ? columns / nr : 0;
        for (int pc = 0; pc < k; pc += depthBlock) {
            const int kc = std::min(depthBlock, k - pc);
            const bool add = pc > 0 || accumulate;
            if (directPanels * nr < columns)
                packB(b, jc + directPanels * nr, columns - directPanels * nr, pc, kc, nr, pb, converted);
            if (fullRows < m)
                copyTailRows(a, fullRows, m - fullRows, pc, kc, mr, tailA);
            for (int ic = 0; ic < m; ic += mc) {
                const int rows = std::min(mc, m - ic);
                for (int jr = 0; jr < columns; jr += nr) {
                    const int panel = jr / nr;
                    const bool inPlace = panel < directPanels;
                    const float* panelB = inPlace
                        ? reinterpret_cast<const float*>(b.data + std::int64_t(pc) * b.rowBytes) + jc + jr
                        : pb + std::int64_t(panel - directPanels) * kc * nr;
                    const std::int64_t ldb = inPlace ? ldbDirect : nr;
                    const int width = std::min(nr, columns - jr);
                    for (int ir = 0; ir < rows; ir += mr) {
                        const int first = ic + ir;
                        const int height = std::min(mr, m - first);
                        const bool whole = height == mr;
                        const float* panelA = !whole ? tailA
                            : a.transposed        ? a.data + std::int64_t(pc) * a.stride + first
                                                  : a.data + std::int64_t(first) * a.stride + pc;
                        const std::int64_t lda = whole ? a.stride : mr;
                        const MicroKernel micro = whole ? run : kernel.columns;
                        float* block = c + std::int64_t(first) * ldc + jc + jr;
                        if (whole && width == nr) {
                            micro(kc, panelA, lda, panelB, ldb, block, ldc, alpha, add);
                            continue;
                        }
                        // A block at the edge is summed aside, then only its
                        // part inside C is written.
                        micro(kc, panelA, lda, panelB, ldb, partial, nr, alpha, false);
                        for (int i = 0; i < height; ++i)
                            for (int j = 0; j < width; ++j)
                                block[i * ldc + j] = partial[i * nr + j] + (add ? block[i * ldc + j] : 0.0f);
                    }
                }
            }
        }
    }
}

void multiply(int m, int n, int k, float alpha, const Floats& a, const Operand& b, float* c, std::int64_t ldc,
    bool accumulate)
{
    static const Kernels::InstructionSet set = Kernels::instructionSet();
    multiplyWith(set, m, n, k, alpha, a, b, c, ldc, accumulate);
}

} // namespace WhisperRuntime::Detail::Gemm
