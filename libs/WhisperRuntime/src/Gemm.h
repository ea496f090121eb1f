#pragma once

#include "Kernels.h"
#include "TensorType.h"

#include <cstddef>
#include <cstdint>

// Our own blocked matrix product for the encoder, so that its speed does not
// depend on which kernels the BLAS picks for the processor, and so that
// weights stored in half precision or quantised stay so in memory: they are
// converted to floats a tile at a time as the product uses them.
namespace WhisperRuntime::Detail::Gemm {

// The right-hand operand: rows of `rowBytes` bytes each, in a stored type.
// With `rowsAreOutputs` (a weight matrix, one row per output) the product is
// A B^T; otherwise B holds one row of floats per inner index and the product
// is A B.
struct Operand {
    const std::byte* data = nullptr;
    std::int64_t rowBytes = 0;
    TensorType type = TensorType::F32;
    bool rowsAreOutputs = true;

    // The operand whose output 0 is this one's output `first`.
    Operand outputsFrom(std::int64_t first) const
    {
        Operand o = *this;
        o.data += rowsAreOutputs ? first * rowBytes : first * std::int64_t(sizeof(float));
        return o;
    }
};

// A weight matrix (rows are outputs) of `inputs` values per row.
inline Operand weights(const void* data, TensorType type, std::int64_t inputs)
{
    return {static_cast<const std::byte*>(data), rowBytes(type, inputs), type, true};
}

// A row-major float matrix used as it stands (rows are the inner index).
inline Operand floats(const float* data, std::int64_t rowStride)
{
    return {reinterpret_cast<const std::byte*>(data), rowStride * std::int64_t(sizeof(float)), TensorType::F32, false};
}

// The left-hand operand: rows of floats, read where they lie. Stored row by
// row, A(i, p) is data[i * stride + p]; `transposed`, it is stored column by
// column and A(i, p) is data[p * stride + i].
struct Floats {
    const float* data = nullptr;
    std::int64_t stride = 0;
    bool transposed = false;
};

// C = alpha A op(B), or C += alpha A op(B) with `accumulate`. A is m rows of
// k floats, C m rows of n floats (row stride ldc). For quantised B, k is a
// multiple of their block size. Runs in the calling thread; callers split C
// among their threads.
void multiply(int m, int n, int k, float alpha, const Floats& a, const Operand& b, float* c, std::int64_t ldc,
    bool accumulate);

// The same on the kernels of one instruction set, which the processor must
// support, so that the versions can be held against each other.
void multiplyWith(Kernels::InstructionSet set, int m, int n, int k, float alpha, const Floats& a, const Operand& b,
    float* c, std::int64_t ldc, bool accumulate);

} // namespace WhisperRuntime::Detail::Gemm
