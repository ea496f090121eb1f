#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace OstrelFfi::Onnx {

// C = A B + beta C (beta 0 or 1), row-major: A is m x k, B k x n (or, with
// transposeB, B' stored n x k), with row strides lda, ldb, ldc. On the calling thread. Processors with AVX-512 use
// our own kernel unless the BLAS runs AVX-512 kernels of its own; ours
// suits the products of the convolutions (few rows of A, long rows of B)
// and reaches about twice the speed of the BLAS's AVX2 kernels. Others, and
// all where the kernels' ceiling (Dispatch.h) lies below AVX-512, go through
// the BLAS.
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, float beta, float* c, std::int64_t ldc, bool transposeB = false);

// y += M x for a rows x columns matrix M given as its transpose mt
// (columns x rows, row-major), as a recurrent layer steps with a matrix
// transposed once. On the calling thread, with our own kernel wherever the
// processor has AVX-512.
void matVecTransposed(const float* mt, std::int64_t rows, std::int64_t columns, const float* x, float* y);

// Whether `gemm` uses our own kernel on this processor.
bool ownGemmKernel();
// Whether our kernel is the faster on a processor with or without AVX-512
// whose BLAS runs the kernels it names `blasCore`.
bool ownKernelServes(bool avx512, std::string blasCore);

// Whether `convolveShifted` runs on this processor: wherever it has
// AVX-512, also where the BLAS's own AVX-512 kernels serve the other
// products, since reading the columns from the image saves the copies of
// the column matrix the BLAS needs.
bool ownConvolutionKernel();

// Where the columns of a convolution's column matrix come from, for output
// positions along one output row with stride 1 across it: B's row for
// channel ch and tap (ky, kx), at column j, is the image's value at row
// rowStart + ky dilationHeight and column j + shift + kx dilationWidth of
// plane ch (planes height x width), zero outside it. One-dimensional
// convolutions have height 1 and a kernel 1 high.
struct ConvolutionRows {
    std::int64_t height = 1;
    std::int64_t width = 0;
    std::int64_t kernelHeight = 1;
    std::int64_t kernelWidth = 1;
    std::int64_t dilationHeight = 1;
    std::int64_t dilationWidth = 1;
    std::int64_t rowStart = 0;
    std::int64_t shift = 0;
};

// Each row q of B taken as max(floor, B[q] scale[q] + shift[q]), floor 0
// with `relu`, else none: a batch normalization (and its activation) on the
// way into a pointwise convolution.
struct RowTransform {
    const float* scale;
    const float* shift;
    bool relu;
};

// A (m x k, row stride lda) prepared once for many products with it, as a
// convolution's weights over its blocks of positions: our kernel's packed
// form, in `storage` of `storageSize(m, k, shifted)` floats that the caller
// owns, where the kernel it is prepared for is ours (A may go then); else a
// view of A, which must outlive it as the storage must.
class PackedRows {
public:
    // `shifted`: prepared for `convolveShifted`, which packs wherever our
    // convolution kernel runs, not only where our product kernel does.
    static std::size_t storageSize(std::int64_t m, std::int64_t k, bool shifted = false);
    PackedRows(std::int64_t m, std::int64_t k, const float* a, std::int64_t lda, float* storage, bool shifted = false);
    // Rows [first, first + count) of A, so that threads can share the rows
    // of one product; `first` is a multiple of `rowStep()`.
    PackedRows rows(std::int64_t first, std::int64_t count) const;
    // The multiple of rows at which this prepared A may be divided.
    std::int64_t rowStep() const;

private:
    PackedRows() = default;

    friend void gemm(const PackedRows&, std::int64_t, const float*, std::int64_t, float, float*, std::int64_t);
    friend bool gemm(
        const PackedRows&, std::int64_t, const float*, std::int64_t, const RowTransform&, float, float*, std::int64_t);
    friend bool convolveShifted(
        const PackedRows&, std::int64_t, const float*, const ConvolutionRows&, float, float*, std::int64_t);

    std::int64_t m_rows = 0;
    std::int64_t m_depth = 0;
    const float* m_a = nullptr;
    std::int64_t m_lda = 0;
    const float* m_packed = nullptr;
};

// B (k x n, row stride ldb) prepared once for many products with it, as a
// linear layer's weights over the runs: our kernel's panels of B, in
// `storage` of `storageSize(k, n)` floats that the caller owns, where our
// kernel serves (B may go then); else a view of B, which must outlive it as
// the storage must.
class PackedColumns {
public:
    static std::size_t storageSize(std::int64_t k, std::int64_t n);
    PackedColumns(std::int64_t k, std::int64_t n, const float* b, std::int64_t ldb, float* storage);
    // Columns [first, first + count) of B, so that threads can share the
    // columns of one product; `first` is a multiple of `columnStep()`.
    PackedColumns columns(std::int64_t first, std::int64_t count) const;
    // The multiple of columns at which this prepared B may be divided.
    std::int64_t columnStep() const;

private:
    PackedColumns() = default;

    friend void gemm(std::int64_t, const float*, std::int64_t, const PackedColumns&, float, float*, std::int64_t);

    std::int64_t m_depth = 0;
    std::int64_t m_columns = 0;
    const float* m_b = nullptr;
    std::int64_t m_ldb = 0;
    const float* m_packed = nullptr;
};

// C = A B + beta C with B prepared, A m x k (row stride lda); as `gemm`.
void gemm(
    std::int64_t m, const float* a, std::int64_t lda, const PackedColumns& b, float beta, float* c, std::int64_t ldc);

// C = A B + beta C with A prepared; as `gemm` above.
void gemm(const PackedRows& a, std::int64_t n, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc);

// C = A T(B) + beta C with A prepared, T(B) read as the product goes and
// never stored. False, and nothing done, where our kernel is not used.
bool gemm(const PackedRows& a, std::int64_t n, const float* b, std::int64_t ldb, const RowTransform& transform,
    float beta, float* c, std::int64_t ldc);

// C = A B + beta C with B the column matrix that `rows` describes (A's depth
// = channels x kernel size), read from the image as the product goes, so
// the caller builds no column matrix. False, and nothing done, where our
// kernel is not used.
bool convolveShifted(const PackedRows& a, std::int64_t n, const float* image, const ConvolutionRows& rows, float beta,
    float* c, std::int64_t ldc);

} // namespace OstrelFfi::Onnx
