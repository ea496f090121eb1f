#pragma once

// The operator table: every operator and attribute the two speaker-model
// families' exports use, with the opsets whose definition the kernels follow.
// A model that needs anything else is refused when it is loaded.

#include "Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OstrelFfi::Onnx {

struct Attribute {
    enum class Kind { Int, Float, String, Ints, Floats, Tensor } kind = Kind::Int;
    std::int64_t i = 0;
    float f = 0;
    std::string s;
    std::vector<std::int64_t> ints;
    std::vector<float> floats;
    Value tensor;
};

struct Operator;
struct Graph;

// What a kernel makes once, when the model is loaded, from constant inputs of
// its node and would otherwise make again on every run: a convolution's
// weights in the packed form its product reads, an integer product's weights
// in its kernel's layout, an LSTM's recurrent weights transposed.
struct Prepared {
    virtual ~Prepared() = default;
    // Inputs whose values the kernel reads no more (their shapes it still
    // does), so that the model need not keep them twice.
    std::vector<std::size_t> valuesUnread;
};

struct Node {
    std::string op;
    std::string name;
    std::vector<int> inputs; // value slots; -1 for an omitted optional input
    std::vector<int> outputs;
    std::map<std::string, Attribute> attributes;
    // A Relu that read this node's only output was merged into it at load
    // time (Conv and BatchNormalization only): the output is max(0, result).
    bool reluAfter = false;
    // A Cast to float that read this integer product's only output was
    // merged into it (MatMulInteger and ConvInteger): the output is float.
    bool floatResult = false;
    // A Loop's body. The values it reads from the graph around it follow
    // the node's own inputs in `inputs`, so that they are ordered, kept and
    // released as the node's inputs are.
    std::shared_ptr<Graph> body;
    // A BatchNormalization that only this pointwise Conv read was merged
    // into it at load time, with the Relu merged into that where
    // reluBefore: the Conv reads x inputScale + inputShift per channel, at
    // least 0 with reluBefore, and the normalized tensor is never stored.
    std::vector<float> inputScale, inputShift;
    bool reluBefore = false;
    // A Mul by one float value that read the float result alone was merged
    // too: the value is the product's fifth input, the output its product.
    bool scaledResult = false;
    // Set when the model is loaded, by the operator's `prepare`.
    std::shared_ptr<const Prepared> prepared;

    std::int64_t intAttr(const std::string& key, std::int64_t fallback) const;
    float floatAttr(const std::string& key, float fallback) const;
    std::string stringAttr(const std::string& key, const std::string& fallback) const;
    std::vector<std::int64_t> intsAttr(const std::string& key, std::vector<std::int64_t> fallback = {}) const;
};

// A subgraph over the model's value slots: its inputs (set by the node that
// runs it), its nodes in the order they run, and its outputs.
struct Graph {
    std::vector<int> inputs;
    std::vector<Node> nodes;
    std::vector<const Operator*> operators; // parallel to nodes
    std::vector<int> outputs;
    std::vector<int> captured; // slots of the graph around it that it reads
    std::vector<int> local;    // slots it defines: its inputs and its nodes' outputs
};

using Inputs = std::vector<const Value*>; // null for omitted optional inputs
using Kernel = std::function<void(const Node&, const Inputs&, std::vector<Value>& outputs)>;

struct Operator {
    std::string_view name;
    int sinceOpset;  // first opset with the definition implemented here
    int untilOpset;  // last opset before the definition changed
    std::vector<std::string_view> attributes;
    Kernel kernel;
    // Checks attribute values the kernel does not implement; throws OnnxError
    // (which loading reports as UnsupportedModelError).
    std::function<void(const Node&)> validate;
    // Makes the node's Prepared from its inputs known at load time (null
    // for the others), or returns null where it keeps nothing.
    std::function<std::shared_ptr<const Prepared>(const Node&, const Inputs&)> prepare;
};

const Operator* findOperator(std::string_view name, int opset);
const std::vector<Operator>& operatorTable();

} // namespace OstrelFfi::Onnx
