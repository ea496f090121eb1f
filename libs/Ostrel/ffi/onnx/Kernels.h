#pragma once

#include "Dispatch.h"
#include "Operators.h"

#include <memory>

namespace OstrelFfi::Onnx::Kernels {

// Shapes and broadcasting
std::vector<std::int64_t> broadcastShape(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
std::int64_t normaliseAxis(std::int64_t axis, std::int64_t rank);

void matMul(const Node&, const Inputs&, std::vector<Value>&);
// A MatMul's constant weights W (k x n) packed for our product, where it runs.
std::shared_ptr<const Prepared> prepareMatMul(const Node&, const Inputs&);
void conv(const Node&, const Inputs&, std::vector<Value>&);
// A convolution's constant weights packed for our kernels, where they run.
std::shared_ptr<const Prepared> prepareConv(const Node&, const Inputs&);
void maxPool(const Node&, const Inputs&, std::vector<Value>&);
void averagePool(const Node&, const Inputs&, std::vector<Value>&);
void instanceNormalization(const Node&, const Inputs&, std::vector<Value>&);
void layerNormalization(const Node&, const Inputs&, std::vector<Value>&);
void batchNormalization(const Node&, const Inputs&, std::vector<Value>&);
void logSoftmax(const Node&, const Inputs&, std::vector<Value>&);
void logSoftmaxOfMatrix(const Node&, const Inputs&, std::vector<Value>&);
void softmax(const Node&, const Inputs&, std::vector<Value>&);
void softmaxOfMatrix(const Node&, const Inputs&, std::vector<Value>&);
void gemmNode(const Node&, const Inputs&, std::vector<Value>&);
void lstm(const Node&, const Inputs&, std::vector<Value>&);
// An LSTM's constant recurrent weights R (directions x 4 hidden x hidden)
// in the transposed form its steps read: the operator's `prepare`.
std::shared_ptr<const Prepared> prepareLstm(const Node&, const Inputs&);
void sigmoid(const Node&, const Inputs&, std::vector<Value>&);

// y = f(x) over n values, in the version of one instruction set (AVX-512,
// AVX2, portable; none for VNNI, or where the processor or the ceiling
// rules the set out): the logistic function, and softmax over one row.
using ValuePass = void (*)(const float* x, std::int64_t n, float* y);
ValuePass sigmoidFor(KernelSet set);
ValuePass softmaxRowFor(KernelSet set);
// y = (x - mean) / sqrt(variance + epsilon) * scale + bias over one row of
// n values, scale and bias n each; versions as above.
using LayerNormRow = void (*)(const float* x, std::int64_t n, const float* scale, const float* bias, float epsilon, float* y);
LayerNormRow layerNormRowFor(KernelSet set);

} // namespace OstrelFfi::Onnx::Kernels
