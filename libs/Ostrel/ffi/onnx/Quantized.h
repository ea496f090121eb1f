#pragma once

// The operators of dynamically quantized models: activations quantized to
// eight bits as they go, products of eight-bit operands summed exactly in
// 32-bit integers, the weights read in their stored eight-bit form.

#include "Operators.h"

namespace OstrelFfi::Onnx::Quantized {

void dynamicQuantizeLinear(const Node&, const Inputs&, std::vector<Value>&);
void dequantizeLinear(const Node&, const Inputs&, std::vector<Value>&);
void matMulInteger(const Node&, const Inputs&, std::vector<Value>&);
void convInteger(const Node&, const Inputs&, std::vector<Value>&);

// C (m x n, row-major) = sum over k of (A[i][k] - za[i]) (B[k][j] - zb[j])
// for A m x k and B k x n of eight-bit values, each signed or not; za
// holds m zero points, zb n. Split over the run's threads.
void integerProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const std::uint8_t* b, bool bSigned, const std::int32_t* zb, std::int32_t* c);

} // namespace OstrelFfi::Onnx::Quantized
