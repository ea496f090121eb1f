#pragma once

// The operators of dynamically quantized models: activations quantized to
// eight bits as they go, products of eight-bit operands summed exactly in
// 32-bit integers, the weights read in their stored eight-bit form.

#include "Dispatch.h"
#include "Operators.h"

#include <memory>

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

// An operand of many products (a layer's weights) prepared once in the
// form the version `integerProduct` runs reads, A's rows or B's columns;
// null where that version has no such form (only VNNI's has one), where
// the operand is then read as given every time.
struct Prepared;
std::shared_ptr<Prepared> prepareRows(
    std::int64_t m, std::int64_t k, const std::uint8_t* a, bool aSigned, const std::int32_t* za);
std::shared_ptr<Prepared> prepareColumns(
    std::int64_t k, std::int64_t n, const std::uint8_t* b, bool bSigned, const std::int32_t* zb);
// The weights of a MatMulInteger (B) or a ConvInteger of one group (A)
// that are constants among `constants` (null for what is not), prepared,
// their stored bytes then unread: the operators' `prepare`.
std::shared_ptr<const Onnx::Prepared> prepareWeights(const Node& node, const Inputs& constants);

// As `integerProduct`, with either operand prepared (its bytes and zero
// points then unread), and the sums written as floats times `scale` to f
// where f is given, instead of to c.
void integerProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const Prepared* preparedA, const std::uint8_t* b, bool bSigned, const std::int32_t* zb,
    const Prepared* preparedB, std::int32_t* c, float* f, float scale = 1.0f);

// The same in the version of one instruction set (AVX-512 VNNI, AVX-512,
// AVX2, portable), none where the processor or the ceiling rules it out,
// so that the versions can be held against each other. Every version gives
// the same sums.
using IntegerProduct = void (*)(std::int64_t, std::int64_t, std::int64_t, const std::uint8_t*, bool,
    const std::int32_t*, const std::uint8_t*, bool, const std::int32_t*, std::int32_t*);
IntegerProduct integerProductFor(KernelSet set);

// The two passes of dynamic quantization, in the versions there are
// (AVX-512 and portable; none for the other sets): low and high widened to
// take in x's n values, and y = saturate(round-half-even(x / scale) + zero).
using ValueRange = void (*)(const float* x, std::int64_t n, float& low, float& high);
ValueRange valueRangeFor(KernelSet set);
using QuantizeValues = void (*)(const float* x, std::int64_t n, float scale, std::uint8_t zero, std::uint8_t* y);
QuantizeValues quantizeValuesFor(KernelSet set);

} // namespace OstrelFfi::Onnx::Quantized
