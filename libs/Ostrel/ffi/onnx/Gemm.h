#pragma once

#include <cstdint>

namespace OstrelFfi::Onnx {

// C = A B + beta C (beta 0 or 1), row-major: A is m x k, B k x n (or, with
// transposeB, B' stored n x k), with row strides lda, ldb, ldc. On the calling thread. Processors with AVX-512 use
// our own kernel, which suits the products of the convolutions (few rows
// of A, long rows of B) and reaches about twice the speed of the BLAS's
// AVX2 kernels that Debian's OpenBLAS picks on processors it does not know;
// others go through the BLAS.
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, float beta, float* c, std::int64_t ldc, bool transposeB = false);

// y += M x for a rows x columns matrix M given as its transpose mt
// (columns x rows, row-major), as a recurrent layer steps with a matrix
// transposed once. On the calling thread, with our own kernel where `gemm`
// uses it.
void matVecTransposed(const float* mt, std::int64_t rows, std::int64_t columns, const float* x, float* y);

// Whether `gemm` uses our own kernel on this processor.
bool ownGemmKernel();

} // namespace OstrelFfi::Onnx
