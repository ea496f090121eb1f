#pragma once

#include "AlignedBuffer.h"
#include "Gemm.h"
#include "Model.h"

#include <initializer_list>

namespace WhisperRuntime::Detail {

class ThreadPool;

// What the matrix products need besides their operands: the pool that runs
// them.
struct Compute {
    ThreadPool& pool;
};

// Y = X W^T + b for one or more linear layers sharing the input: the
// outputs of the layers are placed side by side in each row of Y (row
// stride `ldy`). X has `rows` rows of `inputs` values with stride `ldx`.
void linear(Compute& compute, const float* x, int rows, int ldx, std::initializer_list<const Linear*> layers, float* y,
    int ldy);

// Same for a bare weight tensor without bias.
void linear(Compute& compute, const float* x, int rows, int ldx, const Tensor& weight, float* y, int ldy);

// C = alpha * A op(B) + beta C, row-major, through the BLAS in the calling
// thread (for the spectrogram's transforms).
void sgemm(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
    float beta, float* c, int ldc);

// Y = X W^T + bias over the pool, with our own blocked product: `rows` rows
// of `inputs` values times a weight matrix of `outputs` rows, converted to
// floats tile by tile as the product goes.
void parallelProduct(ThreadPool& pool, const float* x, int rows, std::int64_t ldx, const Gemm::Operand& weights,
    int outputs, int inputs, const float* bias, float* y, std::int64_t ldy);

// Products with fewer rows than this read each weight once, as matrix-vector
// products; larger ones go through the blocked product.
inline constexpr int gemmMinimumRows = 24;

} // namespace WhisperRuntime::Detail
