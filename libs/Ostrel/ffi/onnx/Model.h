#pragma once

// A loaded ONNX model: the graph's nodes in topological order over value
// slots, with every subgraph that depends on initializers alone computed once
// at load time.

#include "Operators.h"
#include "Run.h"
#include "ostrel_ffi/OnnxRunner.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace onnx {
class GraphProto;
class ModelProto;
class NodeProto;
}

namespace OstrelFfi::Onnx {

// Threads detection may use: for runs side by side (windows of a
// recording, windows of a long region), or, for a run alone, for its
// products and other large loops (the BLAS itself is kept to the calling
// thread). By default the processors the process may run on. Shared by
// every model of the process.
int threadCount();
void setThreadCount(int threads);

class Model : public OnnxRunner {
public:
    // Throws OnnxError with a description when the file cannot be used.
    static std::unique_ptr<Model> load(const std::string& path);
    static std::unique_ptr<Model> fromBytes(const std::string& bytes, const std::string& folder);
    ~Model() override;

    NamedTensors run(const NamedTensors& inputs) override;
    // The same over tensors of any supported type, outputs in graph order.
    std::vector<Value> runValues(std::vector<std::pair<std::string, Value>> inputs);
    std::vector<std::string> inputNames() const override;
    // An input's dimensions as the graph declares them, -1 where dynamic;
    // empty for a name that is no input.
    std::vector<std::int64_t> inputDims(const std::string& name) const;
    // The graph's outputs in the order `runValues` gives them.
    std::vector<std::string> outputNames() const;
    // Runs may go side by side, each with storage of its own.
    int concurrentRuns() const override;

    int opset() const { return m_opset; }
    std::size_t nodeCount() const { return m_nodes.size(); }

private:
    struct Input {
        std::string name;
        int slot;
        DataType type;
        std::vector<std::int64_t> dims; // -1 for a dynamic dimension
    };

    // One run's values by slot, and which of them exist now.
    struct Values {
        std::vector<Value> values;
        std::vector<bool> present;
    };
    struct Scope;

    Model() = default;
    // Takes the initializers' data out of `proto` as it goes, so that a
    // large model is not held twice.
    static std::unique_ptr<Model> fromProto(onnx::ModelProto& proto, const std::string& folder);
    int addSlot();
    Node makeNode(const onnx::NodeProto& node, Scope& scope, const std::string& folder);
    std::shared_ptr<Graph> makeBody(const onnx::GraphProto& graph, Scope& outer, const std::string& folder);
    void prepare();
    void foldConstants(std::vector<Node>& nodes, std::vector<const Operator*>& operators);
    const Value* valueAt(const Values& run, int slot) const;
    void runNodes(const std::vector<Node>& nodes, const std::vector<const Operator*>& operators,
        const std::vector<std::vector<int>>* release, Values& run) const;
    void runLoop(const Node& node, const Inputs& inputs, std::vector<Value>& outputs, Values& run) const;
    // Merges a Relu into the Conv or BatchNormalization before it, and a Cast
    // to float into the integer product before it.
    void fuseRelus();
    void fuseScales();
    void fuseNormalizations();
    void prepareNodes();
    void dropMerged(const std::vector<bool>& merged);
    struct Links {
        std::vector<int> readers, producer, producedAs;
    };
    Links linksOfNodes() const;

    int m_opset = 0;
    std::vector<Value> m_constants; // by slot; set where `m_known`
    std::vector<bool> m_known;
    std::vector<Node> m_nodes;                // the nodes left to run per call
    std::vector<const Operator*> m_operators; // parallel to m_nodes
    std::vector<std::vector<int>> m_release;  // slots whose last use is node i
    std::vector<Input> m_inputs;
    std::vector<std::pair<std::string, int>> m_outputs;
    int m_slots = 0;

    // Each run lends its kernels an arena that no other run uses at the same
    // time, with the storage earlier runs left in it. A run alone splits its
    // loops over the model's pool; runs side by side use no pool.
    std::unique_ptr<Arena> takeArena();
    void giveArena(std::unique_ptr<Arena> arena);
    std::mutex m_arenasLock;
    std::vector<std::unique_ptr<Arena>> m_arenas;
    std::mutex m_poolLock;
    std::unique_ptr<WhisperRuntime::Detail::ThreadPool> m_pool;
};

} // namespace OstrelFfi::Onnx
