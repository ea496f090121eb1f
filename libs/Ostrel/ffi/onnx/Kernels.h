#pragma once

#include "Operators.h"

namespace OstrelFfi::Onnx::Kernels {

// Shapes and broadcasting
std::vector<std::int64_t> broadcastShape(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
std::int64_t normaliseAxis(std::int64_t axis, std::int64_t rank);

void matMul(const Node&, const Inputs&, std::vector<Value>&);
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

} // namespace OstrelFfi::Onnx::Kernels
