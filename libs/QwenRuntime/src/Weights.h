#pragma once

#include "SafeTensors.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace WhisperRuntime::Detail {
class ThreadPool;
}

namespace QwenRuntime::Detail {

using WhisperRuntime::Detail::ThreadPool;

inline float bf16ToFloat(std::uint16_t v)
{
    const std::uint32_t bits = std::uint32_t(v) << 16;
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}

// A weight matrix of `rows` outputs by `columns` inputs as its file stores
// it: bfloat16 (or half or single precision) rows, or rows of `bits`-bit
// values packed into 32-bit words, low bits first, with a scale and a bias
// per group of `groupSize` values (value = scale * q + bias).
struct Matrix {
    enum class Kind { Plain, Affine };
    Kind kind = Kind::Plain;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    ElementType type = ElementType::BF16; // of the values, or of the scales and biases
    const std::byte* values = nullptr;
    const std::byte* scales = nullptr;
    const std::byte* biases = nullptr;
    int bits = 16;
    int groupSize = 0;

    // Writes `count` rows from `first` as floats, `columns` apart.
    void rowsToFloat(std::int64_t first, std::int64_t count, float* out) const;
    // The dot product of row `row` with x; `groupSums` holds the sum of x
    // over each group (for the quantised kinds; may be null for the others).
    float dot(std::int64_t row, const float* x, const float* groupSums) const;
};

// Reads the matrix `name` ("model.layers.0.mlp.up_proj"): its ".weight"
// plain, or with ".scales" and ".biases" beside it quantised with the
// configured bits and group size. Throws Error.
Matrix readMatrix(const TensorStore& store, const std::string& name, int bits, int groupSize);

// A vector held as floats (norms, biases, the convolutions' weights): small
// next to the matrices, so they are widened once at load.
std::vector<float> readFloats(const TensorStore& store, const std::string& name, std::int64_t expected = -1);

// Y = X W^T (+ bias): `rows` rows of X (`columns` values each, `ldx` apart)
// into Y (`ldy` apart). Few rows read each weight once through dot
// products; more go through the BLAS on tiles of W widened as they are used.
void product(ThreadPool& pool, const Matrix& w, const float* x, int rows, std::int64_t ldx, const float* bias, float* y,
    std::int64_t ldy);

// One input's products with several matrices of its width (a layer's
// queries, keys and values), Y_i = X W_i^T, in one job of the pool where the
// rows are few, so that its threads meet once for all of them.
struct Output {
    const Matrix* w;
    float* y;
    std::int64_t ldy;
};
void products(ThreadPool& pool, std::initializer_list<Output> outputs, const float* x, int rows, std::int64_t ldx);

} // namespace QwenRuntime::Detail
