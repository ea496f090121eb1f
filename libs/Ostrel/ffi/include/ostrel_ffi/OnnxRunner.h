#pragma once

// The one seam between the speaker operations and model inference: load a
// model file, run it on named float tensors, read named float tensors back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace OstrelFfi {

struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> data;

    std::int64_t elementCount() const;
};

using NamedTensors = std::vector<std::pair<std::string, Tensor>>;

class OnnxRunner {
public:
    virtual ~OnnxRunner() = default;
    // Runs the model on the inputs; returns every graph output by name. Throws
    // std::runtime_error with a description when inference fails.
    virtual NamedTensors run(const NamedTensors& inputs) = 0;
    // The model's input names, in the order the graph declares them.
    virtual std::vector<std::string> inputNames() const = 0;
    // How many runs may go at once from different threads, each on a thread
    // of its own; 1 where runs must come one after another.
    virtual int concurrentRuns() const { return 1; }
};

// A model file that reads as a valid graph but asks for something our
// inference does not run: an operator, an attribute or a value of one, a
// subgraph or a tensor type. The file itself may be sound, so a caller may
// turn to another model instead of failing.
class UnsupportedModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads a model file; throws std::runtime_error with a description when the
// file cannot be loaded, UnsupportedModelError when it asks for what our
// inference does not run.
using RunnerLoader = std::function<std::unique_ptr<OnnxRunner>(const std::string& path)>;

// Our own ONNX inference, with constant folding of initializer-only
// subgraphs.
const RunnerLoader& defaultRunnerLoader();

const Tensor* findTensor(const NamedTensors& tensors, const std::string& name);

// A runner that answers from a script instead of a model: each run hands the
// inputs to the script and returns what it gives. Tests use it to drive the
// decoding around the model.
class ScriptedOnnxRunner : public OnnxRunner {
public:
    using Script = std::function<NamedTensors(const NamedTensors& inputs)>;
    explicit ScriptedOnnxRunner(Script script, std::vector<std::string> inputNames = { "input" })
        : m_script(std::move(script))
        , m_inputNames(std::move(inputNames))
    {
    }
    NamedTensors run(const NamedTensors& inputs) override { return m_script(inputs); }
    std::vector<std::string> inputNames() const override { return m_inputNames; }

private:
    Script m_script;
    std::vector<std::string> m_inputNames;
};

} // namespace OstrelFfi
