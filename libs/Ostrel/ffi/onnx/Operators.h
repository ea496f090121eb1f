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
};

const Operator* findOperator(std::string_view name, int opset);
const std::vector<Operator>& operatorTable();

} // namespace OstrelFfi::Onnx
