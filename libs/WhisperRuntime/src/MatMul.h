#pragma once

#include "AlignedBuffer.h"
#include "Model.h"

#include <initializer_list>

namespace WhisperRuntime::Detail {

class ThreadPool;

// What the matrix products need besides their operands: the pool that runs
// them and scratch for weights converted to floats.
struct Compute {
    ThreadPool& pool;
    FloatBuffer& weightScratch;
};

// Y = X W^T + b for one or more linear layers sharing the input: the
// outputs of the layers are placed side by side in each row of Y (row
// stride `ldy`). X has `rows` rows of `inputs` values with stride `ldx`.
void linear(Compute& compute, const float* x, int rows, int ldx, std::initializer_list<const Linear*> layers, float* y,
    int ldy);

// Same for a bare weight tensor without bias.
void linear(Compute& compute, const float* x, int rows, int ldx, const Tensor& weight, float* y, int ldy);

// C = alpha * A op(B) + beta C, row-major, through the BLAS in the calling
// thread.
void sgemm(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
    float beta, float* c, int ldc);

// The same with the rows of A and C split over the pool.
void parallelSgemm(ThreadPool& pool, bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
    const float* b, int ldb, float beta, float* c, int ldc);

// Products with fewer rows than this use our own kernels, which read each
// weight once without converting the matrix; larger ones go through sgemm.
inline constexpr int gemmMinimumRows = 24;

} // namespace WhisperRuntime::Detail
