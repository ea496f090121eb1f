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

// Multiplies an mr x kc panel of A (column by column) with a kc x nr panel
// of B (row by row) into the mr x nr block of C at c.
using MicroKernel = void (*)(int kc, const float* a, const float* b, float* c, std::int64_t ldc, float alpha,
    bool accumulate);

struct Kernel {
    int mr, nr;
    MicroKernel run;
};

template <int MR, int NR>
void microPortable(int kc, const float* a, const float* b, float* c, std::int64_t ldc, float alpha, bool accumulate)
{
    float sums[MR][NR] = {};
    for (int p = 0; p < kc; ++p, a += MR, b += NR)
        for (int i = 0; i < MR; ++i)
            for (int j = 0; j < NR; ++j)
                sums[i][j] += a[i] * b[j];
    for (int i = 0; i < MR; ++i)
        for (int j = 0; j < NR; ++j)
            c[i * ldc + j] = alpha * sums[i][j] + (accumulate ? c[i * ldc + j] : 0.0f);
}

#if defined(__x86_64__)
#define WR_GEMM_AVX2 __attribute__((target("avx2,fma")))
#define WR_GEMM_AVX512 __attribute__((target("avx512f,avx2,fma")))

// Six rows by two vectors: twelve accumulators, two loads of B and one
// broadcast of A, within the sixteen registers.
WR_GEMM_AVX2 void microAvx2(
    int kc, const float* a, const float* b, float* c, std::int64_t ldc, float alpha, bool accumulate)
{
    constexpr int MR = 6;
    __m256 sums[MR][2];
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i)
        sums[i][0] = sums[i][1] = _mm256_setzero_ps();
    for (int p = 0; p < kc; ++p, a += MR, b += 16) {
        const __m256 b0 = _mm256_loadu_ps(b);
        const __m256 b1 = _mm256_loadu_ps(b + 8);
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const __m256 ai = _mm256_broadcast_ss(a + i);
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

// Twelve rows by two vectors: 24 of the 32 registers accumulate.
WR_GEMM_AVX512 void microAvx512(
    int kc, const float* a, const float* b, float* c, std::int64_t ldc, float alpha, bool accumulate)
{
    constexpr int MR = 12;
    __m512 sums[MR][2];
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i)
        sums[i][0] = sums[i][1] = _mm512_setzero_ps();
    for (int p = 0; p < kc; ++p, a += MR, b += 32) {
        const __m512 b0 = _mm512_loadu_ps(b);
        const __m512 b1 = _mm512_loadu_ps(b + 16);
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const __m512 ai = _mm512_set1_ps(a[i]);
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
        return {12, 32, microAvx512};
    case Kernels::InstructionSet::Avx2:
        return {6, 16, microAvx2};
#endif
    default:
        return {4, 16, microPortable<4, 16>};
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

// Rows [first, first + count) of A, depth [depth, depth + kc), as panels of
// kc columns of mr floats, zeros past the end.
void packA(const float* a, std::int64_t lda, int first, int count, int depth, int kc, int mr, float* packed)
{
    for (int panel = 0; panel * mr < count; ++panel) {
        float* out = packed + std::int64_t(panel) * kc * mr;
        const int rows = std::min(mr, count - panel * mr);
        for (int i = 0; i < mr; ++i) {
            if (i >= rows) {
                for (int p = 0; p < kc; ++p)
                    out[p * mr + i] = 0.0f;
                continue;
            }
            const float* source = a + std::int64_t(first + panel * mr + i) * lda + depth;
            for (int p = 0; p < kc; ++p)
                out[p * mr + i] = source[p];
        }
    }
}

} // namespace

void multiplyWith(Kernels::InstructionSet set, int m, int n, int k, float alpha, const float* a, std::int64_t lda,
    const Operand& b, float* c, std::int64_t ldc, bool accumulate)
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
    thread_local FloatBuffer packedA, packedB, row, edge;
    float* pa = packedA.ensure(std::size_t(mc) * depthBlock);
    float* pb = packedB.ensure(std::size_t(nc) * depthBlock);
    float* converted = row.ensure(depthBlock);
    float* partial = edge.ensure(std::size_t(mr) * std::size_t(nr));

    for (int jc = 0; jc < n; jc += nc) {
        const int columns = std::min(nc, n - jc);
        for (int pc = 0; pc < k; pc += depthBlock) {
            const int kc = std::min(depthBlock, k - pc);
            const bool add = pc > 0 || accumulate;
            packB(b, jc, columns, pc, kc, nr, pb, converted);
            for (int ic = 0; ic < m; ic += mc) {
                const int rows = std::min(mc, m - ic);
                packA(a, lda, ic, rows, pc, kc, mr, pa);
                for (int jr = 0; jr < columns; jr += nr) {
                    const float* panelB = pb + std::int64_t(jr / nr) * kc * nr;
                    const int width = std::min(nr, columns - jr);
                    for (int ir = 0; ir < rows; ir += mr) {
                        const float* panelA = pa + std::int64_t(ir / mr) * kc * mr;
                        const int height = std::min(mr, rows - ir);
                        float* block = c + std::int64_t(ic + ir) * ldc + jc + jr;
                        if (height == mr && width == nr) {
                            kernel.run(kc, panelA, panelB, block, ldc, alpha, add);
                            continue;
                        }
                        // A block at the edge is summed aside, then only its
                        // part inside C is written.
                        kernel.run(kc, panelA, panelB, partial, nr, alpha, false);
                        for (int i = 0; i < height; ++i)
                            for (int j = 0; j < width; ++j)
                                block[i * ldc + j] = partial[i * nr + j] + (add ? block[i * ldc + j] : 0.0f);
                    }
                }
            }
        }
    }
}

void multiply(int m, int n, int k, float alpha, const float* a, std::int64_t lda, const Operand& b, float* c,
    std::int64_t ldc, bool accumulate)
{
    static const Kernels::InstructionSet set = Kernels::instructionSet();
    multiplyWith(set, m, n, k, alpha, a, lda, b, c, ldc, accumulate);
}

} // namespace WhisperRuntime::Detail::Gemm
