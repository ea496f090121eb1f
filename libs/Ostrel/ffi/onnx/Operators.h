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

namespace Quantized {
struct Prepared;
}

struct Attribute {
    enum class Kind { Int, Float, String, Ints, Floats, Tensor } kind = Kind::Int;
    std::int64_t i = 0;
    float f = 0;
    std::string s;
    std::vector<std::int64_t> ints;
    std::vector<float> floats;
    Value tensor;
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
    // A Mul by one float value that read the float result alone was merged
    // too: the value is the product's fifth input, the output its product.
    bool scaledResult = false;
    // An integer product's constant weights in the form its kernel reads,
    // made at load time; their stored bytes may then be gone.
    std::shared_ptr<const Quantized::Prepared> prepared;
    // An LSTM's constant recurrent weights transposed, per direction, made
    // at load time, so that a run of one step does not transpose them anew.
    std::shared_ptr<const std::vector<float>> transposedRecurrence;

    std::int64_t intAttr(const std::string& key, std::int64_t fallback) const;
    float floatAttr(const std::string& key, float fallback) const;
    std::string stringAttr(const std::string& key, const std::string& fallback) const;
    std::vector<std::int64_t> intsAttr(const std::string& key, std::vector<std::int64_t> fallback = {}) const;
};

using Inputs = std::vector<const Value*>; // null for omitted optional inputs
using Kernel = std::function<void(const Node&, const Inputs&, std::vector<Value>& outputs)>;

struct Operator {
    std::string_view name;
    int sinceOpset;  // first opset with the definition implemented here
    int untilOpset;  // last opset before the definition changed
    std::vector<std::string_view> attributes;
    Kernel kernel;
    // Checks attribute values the kernel does not implement; throws OnnxError.
    std::function<void(const Node&)> validate;
};

const Operator* findOperator(std::string_view name, int opset);
const std::vector<Operator>& operatorTable();

} // namespace OstrelFfi::Onnx
