#include "Model.h"

#include "Kernels.h"
#include "Quantized.h"
#include "ThreadPool.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <google/protobuf/io/coded_stream.h>

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <sched.h>

namespace OstrelFfi::Onnx {

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path, std::uint64_t offset = 0, std::optional<std::uint64_t> length = {})
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw OnnxError("File doesn't exist");
    if (!S_ISREG(info.st_mode))
        throw OnnxError("not a regular file");
    const auto size = std::uint64_t(info.st_size);
    if (offset > size || (length && *length > size - offset))
        throw OnnxError("external data of " + std::to_string(length.value_or(0)) + " bytes at offset "
            + std::to_string(offset) + " lies beyond the end of " + path.filename().string() + " ("
            + std::to_string(size) + " bytes)");
    const auto count = length.value_or(size - offset);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.seekg(std::streamoff(offset));
    if (!in.read(bytes.data(), std::streamsize(count)))
        throw OnnxError("unable to read " + path.filename().string());
    return bytes;
}

std::int64_t elementCount(const google::protobuf::RepeatedField<std::int64_t>& dims, const std::string& name)
{
    std::int64_t count = 1;
    for (auto d : dims) {
        if (d < 0)
            throw OnnxError("tensor " + name + " has a negative dimension");
        if (d != 0 && count > std::numeric_limits<std::int64_t>::max() / 8 / d)
            throw OnnxError("tensor " + name + " is too large");
        count *= d;
    }
    return count;
}

// External data must stay in the model's folder: a location is a relative
// path that does not climb out of it.
fs::path externalPath(const fs::path& folder, const std::string& location)
{
    const fs::path relative(location);
    if (location.empty() || relative.is_absolute())
        throw OnnxError("external data location \"" + location + "\" is not a relative path");
    for (const auto& part : relative)
        if (part == "..")
            throw OnnxError("external data location \"" + location + "\" leaves the model's folder");
    return folder / relative;
}

Value tensorValue(const onnx::TensorProto& t, const fs::path& folder)
{
    const auto count = elementCount(t.dims(), t.name());
    Value v;
    v.shape.assign(t.dims().begin(), t.dims().end());
    std::size_t width = 0;
    switch (t.data_type()) {
    case onnx::TensorProto::FLOAT:
        v.type = DataType::Float;
        width = 4;
        break;
    case onnx::TensorProto::INT64:
        v.type = DataType::Int64;
        width = 8;
        break;
    case onnx::TensorProto::INT32:
        v.type = DataType::Int32;
        width = 4;
        break;
    case onnx::TensorProto::INT8:
        v.type = DataType::Int8;
        width = 1;
        break;
    case onnx::TensorProto::UINT8:
        v.type = DataType::UInt8;
        width = 1;
        break;
    case onnx::TensorProto::BOOL:
        v.type = DataType::Bool;
        width = 1;
        break;
    default:
        throw UnsupportedModelError(
            "Unsupported ONNX tensor type " + std::to_string(t.data_type()) + " of " + t.name());
    }

    std::string raw;
    bool hasRaw = false;
    if (t.data_location() == onnx::TensorProto::EXTERNAL) {
        std::string location;
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> length;
        for (const auto& entry : t.external_data()) {
            if (entry.key() == "location")
                location = entry.value();
            else if (entry.key() == "offset")
                offset = std::stoull(entry.value());
            else if (entry.key() == "length")
                length = std::stoull(entry.value());
        }
        const auto expected = std::uint64_t(count) * width;
        if (length && *length != expected)
            throw OnnxError("external data of " + t.name() + " holds " + std::to_string(*length) + " bytes, "
                + std::to_string(expected) + " expected");
        raw = readFile(externalPath(folder, location), offset, expected);
        hasRaw = true;
    } else if (t.has_raw_data()) {
        raw = t.raw_data();
        hasRaw = true;
    }

    const auto n = std::size_t(count);
    if (hasRaw) {
        if (raw.size() != n * width)
            throw OnnxError("tensor " + t.name() + " holds " + std::to_string(raw.size()) + " bytes, "
                + std::to_string(n * width) + " expected");
        if (v.type == DataType::Float) {
            v.f.resize(n);
            std::memcpy(v.f.data(), raw.data(), n * 4);
        } else if (v.isBytes()) {
            v.q.assign(raw.begin(), raw.end());
        } else {
            v.i.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                if (width == 8) {
                    std::memcpy(&v.i[k], raw.data() + k * 8, 8);
                } else if (width == 4) {
                    std::int32_t value;
                    std::memcpy(&value, raw.data() + k * 4, 4);
                    v.i[k] = value;
                } else {
                    v.i[k] = raw[k] != 0;
                }
            }
        }
        return v;
    }
    if (v.type == DataType::Float) {
        if (std::size_t(t.float_data_size()) != n)
            throw OnnxError("tensor " + t.name() + " holds " + std::to_string(t.float_data_size()) + " values, "
                + std::to_string(n) + " expected");
        v.f.assign(t.float_data().begin(), t.float_data().end());
    } else if (t.data_type() == onnx::TensorProto::INT64) {
        if (std::size_t(t.int64_data_size()) != n)
            throw OnnxError("tensor " + t.name() + " holds the wrong number of values");
        v.i.assign(t.int64_data().begin(), t.int64_data().end());
    } else {
        if (std::size_t(t.int32_data_size()) != n)
            throw OnnxError("tensor " + t.name() + " holds the wrong number of values");
        if (v.isBytes())
            for (auto value : t.int32_data())
                v.q.push_back(std::uint8_t(value));
        else
            v.i.assign(t.int32_data().begin(), t.int32_data().end());
    }
    return v;
}

Attribute attributeOf(const onnx::AttributeProto& a, const fs::path& folder)
{
    Attribute out;
    switch (a.type()) {
    case onnx::AttributeProto::INT:
        out.kind = Attribute::Kind::Int;
        out.i = a.i();
        break;
    case onnx::AttributeProto::FLOAT:
        out.kind = Attribute::Kind::Float;
        out.f = a.f();
        break;
    case onnx::AttributeProto::STRING:
        out.kind = Attribute::Kind::String;
        out.s = a.s();
        break;
    case onnx::AttributeProto::INTS:
        out.kind = Attribute::Kind::Ints;
        out.ints.assign(a.ints().begin(), a.ints().end());
        break;
    case onnx::AttributeProto::FLOATS:
        out.kind = Attribute::Kind::Floats;
        out.floats.assign(a.floats().begin(), a.floats().end());
        break;
    case onnx::AttributeProto::TENSOR:
        out.kind = Attribute::Kind::Tensor;
        out.tensor = tensorValue(a.t(), folder);
        break;
    default:
        throw UnsupportedModelError("Unsupported ONNX attribute type of " + a.name());
    }
    return out;
}

} // namespace

namespace {

// The processors this process may run on (its affinity mask, as set by
// taskset or a container), not all the machine has.
int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

std::atomic<int>& threads()
{
    static std::atomic<int> count{processors()};
    return count;
}

} // namespace

int threadCount()
{
    return threads().load();
}

void setThreadCount(int count)
{
    threads().store(std::max(1, count));
}

Model::~Model() = default;

namespace {

void parseModel(const std::string& bytes, onnx::ModelProto& proto)
{
    google::protobuf::io::CodedInputStream stream(reinterpret_cast<const std::uint8_t*>(bytes.data()), int(std::min<std::size_t>(bytes.size(), INT32_MAX)));
    stream.SetTotalBytesLimit(INT32_MAX);
    if (bytes.size() > std::size_t(INT32_MAX) || !proto.ParseFromCodedStream(&stream) || !stream.ConsumedEntireMessage())
        throw OnnxError("the file is not an ONNX model (protobuf parsing failed)");
}

int opsetOf(const onnx::ModelProto& proto)
{
    int opset = 0;
    for (const auto& entry : proto.opset_import())
        if (entry.domain().empty() || entry.domain() == "ai.onnx")
            opset = int(entry.version());
    if (opset == 0)
        throw OnnxError("the model imports no ONNX operator set");
    return opset;
}

std::string operatorName(const onnx::NodeProto& n)
{
    const bool standard = n.domain().empty() || n.domain() == "ai.onnx";
    return standard ? n.op_type() : n.domain() + "." + n.op_type();
}

const Operator* operatorOf(const onnx::NodeProto& n, int opset)
{
    const bool standard = n.domain().empty() || n.domain() == "ai.onnx";
    const auto* op = standard ? findOperator(n.op_type(), opset) : nullptr;
    if (!op)
        throw UnsupportedModelError(
            "Unsupported ONNX operator: " + operatorName(n) + " (opset " + std::to_string(opset) + ")");
    return op;
}

// Every node's operator, those of loop bodies too, before anything else.
void checkOperators(const onnx::GraphProto& graph, int opset)
{
    for (const auto& n : graph.node()) {
        operatorOf(n, opset);
        for (const auto& a : n.attribute())
            if (a.type() == onnx::AttributeProto::GRAPH)
                checkOperators(a.g(), opset);
    }
}

// The names a graph reads that nothing in it defines: the values of the
// graph around it that a loop's body uses.
std::set<std::string> outerNames(const onnx::GraphProto& graph)
{
    std::set<std::string> defined, read;
    for (const auto& v : graph.input())
        defined.insert(v.name());
    for (const auto& t : graph.initializer())
        defined.insert(t.name());
    for (const auto& n : graph.node()) {
        for (const auto& name : n.output())
            defined.insert(name);
        for (const auto& name : n.input())
            if (!name.empty())
                read.insert(name);
        for (const auto& a : n.attribute())
            if (a.type() == onnx::AttributeProto::GRAPH)
                for (const auto& name : outerNames(a.g()))
                    read.insert(name);
    }
    for (const auto& v : graph.output())
        read.insert(v.name());
    for (const auto& name : defined)
        read.erase(name);
    return read;
}

// What a node needs before it can run: its inputs, and what its body reads
// from around it.
std::vector<std::string> dependencies(const onnx::NodeProto& n)
{
    std::vector<std::string> names;
    for (const auto& name : n.input())
        if (!name.empty())
            names.push_back(name);
    for (const auto& a : n.attribute())
        if (a.type() == onnx::AttributeProto::GRAPH)
            for (const auto& name : outerNames(a.g()))
                names.push_back(name);
    return names;
}

// A graph's nodes in topological order: a node runs once all it needs exists.
std::vector<const onnx::NodeProto*> ordered(const onnx::GraphProto& graph, std::set<std::string> available)
{
    std::vector<const onnx::NodeProto*> pending;
    for (const auto& n : graph.node())
        pending.push_back(&n);
    std::vector<const onnx::NodeProto*> order;
    while (!pending.empty()) {
        const auto before = pending.size();
        for (auto it = pending.begin(); it != pending.end();) {
            bool ready = true;
            for (const auto& name : dependencies(**it))
                if (!available.count(name))
                    ready = false;
            if (ready) {
                order.push_back(*it);
                for (const auto& name : (*it)->output())
                    available.insert(name);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (pending.size() == before)
            throw OnnxError("the graph has a cycle or an input no node produces: " + pending.front()->op_type());
    }
    return order;
}

bool holdsExternalData(const onnx::ModelProto& proto)
{
    for (const auto& t : proto.graph().initializer())
        if (t.data_location() == onnx::TensorProto::EXTERNAL)
            return true;
    return false;
}

} // namespace

std::unique_ptr<Model> Model::load(const std::string& path)
{
    try {
        const fs::path file(path);
        onnx::ModelProto proto;
        parseModel(readFile(file), proto);
        // An operator we cannot run is reported as such, before the format's
        // own checks.
        checkOperators(proto.graph(), opsetOf(proto));
        // The checks read the model in memory where it is one file, rather
        // than the file again (a quantized model is hundreds of megabytes);
        // one with external data is checked from its path, which reads its
        // graph only and finds the data files beside it.
        try {
            if (holdsExternalData(proto))
                onnx::checker::check_model(path);
            else
                onnx::checker::check_model(proto);
        } catch (const std::exception& e) {
            throw OnnxError(std::string("the model is not valid: ") + e.what());
        }
        return fromProto(proto, file.parent_path().string());
    } catch (const UnsupportedModelError& e) {
        throw UnsupportedModelError("Load model from " + path + " failed: " + e.what());
    } catch (const OnnxError& e) {
        throw OnnxError("Load model from " + path + " failed: " + e.what());
    }
}

std::unique_ptr<Model> Model::fromBytes(const std::string& bytes, const std::string& folderName)
{
    onnx::ModelProto proto;
    parseModel(bytes, proto);
    return fromProto(proto, folderName);
}

int Model::addSlot()
{
    m_constants.emplace_back();
    m_known.push_back(false);
    return m_slots++;
}

// Names in scope while a graph is read: its own, then those of the graphs
// around it. The outermost scope makes a slot for a name it meets first.
struct Model::Scope {
    Model& model;
    const Scope* outer = nullptr;
    std::map<std::string, int> names;

    int define(const std::string& name)
    {
        const auto [it, added] = names.emplace(name, -1);
        if (added)
            it->second = model.addSlot();
        return it->second;
    }
    int find(const std::string& name) const
    {
        for (const Scope* s = this; s; s = s->outer)
            if (const auto it = s->names.find(name); it != s->names.end())
                return it->second;
        return -1;
    }
    int use(const std::string& name)
    {
        const int slot = find(name);
        if (slot >= 0)
            return slot;
        if (outer)
            throw OnnxError("a loop's body reads " + name + ", which nothing produces");
        return define(name);
    }
};

Node Model::makeNode(const onnx::NodeProto& n, Scope& scope, const std::string& folder)
{
    const auto* op = operatorOf(n, m_opset);
    Node node;
    node.op = n.op_type();
    node.name = n.name();
    for (const auto& a : n.attribute()) {
        if (std::find(op->attributes.begin(), op->attributes.end(), a.name()) == op->attributes.end())
            throw UnsupportedModelError("Unsupported attribute of ONNX operator " + node.op + " (opset "
                + std::to_string(m_opset) + "): " + a.name());
        if (a.type() == onnx::AttributeProto::GRAPH)
            continue;
        node.attributes.emplace(a.name(), attributeOf(a, folder));
    }
    for (const auto& name : n.input())
        node.inputs.push_back(name.empty() ? -1 : scope.use(name));
    for (const auto& a : n.attribute()) {
        if (a.type() != onnx::AttributeProto::GRAPH)
            continue;
        if (a.name() != "body" || node.body)
            throw UnsupportedModelError("Unsupported subgraph of ONNX operator " + node.op + ": " + a.name());
        node.body = makeBody(a.g(), scope, folder);
        if (n.input_size() != int(node.body->inputs.size()))
            throw OnnxError("Loop " + node.name + " gives its body " + std::to_string(n.input_size())
                + " values for " + std::to_string(node.body->inputs.size()) + " inputs");
        if (n.output_size() + 1 != int(node.body->outputs.size()))
            throw OnnxError("Loop " + node.name + " has outputs its body does not give");
        node.inputs.insert(node.inputs.end(), node.body->captured.begin(), node.body->captured.end());
    }
    for (const auto& name : n.output())
        node.outputs.push_back(name.empty() ? -1 : scope.define(name));
    // What an operator's check refuses are values its kernel does not
    // implement, not faults of the file.
    if (op->validate) {
        try {
            op->validate(node);
        } catch (const OnnxError& e) {
            throw UnsupportedModelError(e.what());
        }
    }
    return node;
}

std::shared_ptr<Graph> Model::makeBody(const onnx::GraphProto& g, Scope& outer, const std::string& folder)
{
    auto graph = std::make_shared<Graph>();
    for (const auto& name : outerNames(g)) {
        const int slot = outer.find(name);
        if (slot < 0)
            throw OnnxError("a loop's body reads " + name + ", which nothing produces");
        graph->captured.push_back(slot);
    }
    Scope scope { *this, &outer, {} };
    std::set<std::string> available = outerNames(g);
    for (const auto& v : g.input()) {
        graph->inputs.push_back(scope.define(v.name()));
        graph->local.push_back(graph->inputs.back());
        available.insert(v.name());
    }
    for (const auto& t : g.initializer()) {
        const int slot = scope.define(t.name());
        m_constants[std::size_t(slot)] = tensorValue(t, folder);
        m_known[std::size_t(slot)] = true;
        available.insert(t.name());
    }
    for (const auto* n : ordered(g, available)) {
        graph->nodes.push_back(makeNode(*n, scope, folder));
        graph->operators.push_back(operatorOf(*n, m_opset));
        for (int slot : graph->nodes.back().outputs)
            if (slot >= 0)
                graph->local.push_back(slot);
    }
    for (const auto& v : g.output())
        graph->outputs.push_back(scope.use(v.name()));
    return graph;
}

std::unique_ptr<Model> Model::fromProto(onnx::ModelProto& proto, const std::string& folderName)
{
    const fs::path folder(folderName);
    std::unique_ptr<Model> model(new Model());
    model->m_opset = opsetOf(proto);

    const auto& graph = proto.graph();
    Scope scope { *model, nullptr, {} };
    auto& slots = scope.names;
    for (int k = 0; k < graph.initializer_size(); ++k) {
        auto& init = *proto.mutable_graph()->mutable_initializer(k);
        const int slot = scope.define(init.name());
        model->m_constants[std::size_t(slot)] = tensorValue(init, folder);
        model->m_known[std::size_t(slot)] = true;
        init.clear_raw_data();
    }
    for (const auto& input : graph.input()) {
        if (slots.count(input.name()) && model->m_known[std::size_t(slots[input.name()])])
            continue; // an initializer listed as input keeps its value
        const auto elementType = input.type().tensor_type().elem_type();
        DataType type = DataType::Float;
        if (elementType == onnx::TensorProto::INT64)
            type = DataType::Int64;
        else if (elementType == onnx::TensorProto::INT32)
            type = DataType::Int32;
        else if (elementType == onnx::TensorProto::INT8)
            type = DataType::Int8;
        else if (elementType == onnx::TensorProto::UINT8)
            type = DataType::UInt8;
        else if (elementType == onnx::TensorProto::BOOL)
            type = DataType::Bool;
        else if (elementType != onnx::TensorProto::FLOAT)
            throw UnsupportedModelError(
                "Unsupported ONNX tensor type " + std::to_string(elementType) + " of input " + input.name());
        Input in { input.name(), scope.define(input.name()), type, {} };
        for (const auto& d : input.type().tensor_type().shape().dim())
            in.dims.push_back(d.has_dim_value() ? d.dim_value() : -1);
        model->m_inputs.push_back(std::move(in));
    }

    std::set<std::string> available;
    for (const auto& [name, slot] : slots)
        available.insert(name);
    for (const auto* n : ordered(graph, available)) {
        model->m_nodes.push_back(model->makeNode(*n, scope, folder.string()));
        model->m_operators.push_back(operatorOf(*n, model->m_opset));
    }
    for (const auto& output : graph.output()) {
        if (!slots.count(output.name()))
            throw OnnxError("graph output " + output.name() + " is produced by no node");
        model->m_outputs.emplace_back(output.name(), slots[output.name()]);
    }
    model->prepare();
    return model;
}

// Computes every node whose inputs are all known at load time (the band-pass
// filters of the segmentation models, shape constants, the constants of a
// loop's body) once, and keeps the remaining nodes. A loop runs at run time
// whatever it reads.
void Model::foldConstants(std::vector<Node>& nodes, std::vector<const Operator*>& operators)
{
    std::vector<Node> remaining;
    std::vector<const Operator*> remainingOps;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        auto& node = nodes[k];
        if (node.body)
            foldConstants(node.body->nodes, node.body->operators);
        bool constant = !node.body;
        for (int slot : node.inputs)
            if (slot >= 0 && !m_known[std::size_t(slot)])
                constant = false;
        if (constant) {
            Inputs inputs;
            for (int slot : node.inputs)
                inputs.push_back(slot >= 0 ? &m_constants[std::size_t(slot)] : nullptr);
            std::vector<Value> outputs;
            try {
                operators[k]->kernel(node, inputs, outputs);
            } catch (const std::exception& e) {
                throw OnnxError(node.op + " " + node.name + ": " + e.what());
            }
            for (std::size_t o = 0; o < node.outputs.size() && o < outputs.size(); ++o) {
                if (node.outputs[o] < 0)
                    continue;
                m_constants[std::size_t(node.outputs[o])] = std::move(outputs[o]);
                m_known[std::size_t(node.outputs[o])] = true;
            }
            continue;
        }
        remaining.push_back(std::move(node));
        remainingOps.push_back(operators[k]);
    }
    nodes = std::move(remaining);
    operators = std::move(remainingOps);
}

namespace {

void markRead(const std::vector<Node>& nodes, std::vector<bool>& used)
{
    for (const auto& node : nodes) {
        for (int slot : node.inputs)
            if (slot >= 0)
                used[std::size_t(slot)] = true;
        if (node.body) {
            markRead(node.body->nodes, used);
            for (int slot : node.body->outputs)
                used[std::size_t(slot)] = true;
        }
    }
}

} // namespace

// Folds the constants, merges what can be merged, and notes after which
// node each value is last needed.
void Model::prepare()
{
    foldConstants(m_nodes, m_operators);
    fuseRelus();
    fuseScales();
    fuseNormalizations();
    prepareNodes();

    // Constants no remaining node or output reads are dropped.
    std::vector<bool> used(std::size_t(m_slots), false);
    markRead(m_nodes, used);
    for (const auto& [name, slot] : m_outputs)
        used[std::size_t(slot)] = true;
    for (int s = 0; s < m_slots; ++s)
        if (!used[std::size_t(s)])
            m_constants[std::size_t(s)] = Value();

    std::vector<int> lastUse(std::size_t(m_slots), -1);
    for (std::size_t k = 0; k < m_nodes.size(); ++k)
        for (int slot : m_nodes[k].inputs)
            if (slot >= 0)
                lastUse[std::size_t(slot)] = int(k);
    for (const auto& [name, slot] : m_outputs)
        lastUse[std::size_t(slot)] = int(m_nodes.size());
    m_release.assign(m_nodes.size(), {});
    for (int s = 0; s < m_slots; ++s)
        if (!m_known[std::size_t(s)] && lastUse[std::size_t(s)] >= 0 && lastUse[std::size_t(s)] < int(m_nodes.size()))
            m_release[std::size_t(lastUse[std::size_t(s)])].push_back(s);
}

// A BatchNormalization of constant statistics whose output only a pointwise
// Conv reads (the embedding model's dense layers normalize their growing
// input before each product) is merged into that Conv, which normalizes the
// rows of its input as its product reads them: one pass over the tensor and
// its copy go away.
void Model::fuseNormalizations()
{
    const Links links = linksOfNodes();
    const std::vector<int>& readers = links.readers;
    const std::vector<int>& producer = links.producer;
    const auto known = [&](int slot) { return slot >= 0 && m_known[std::size_t(slot)]; };
    std::vector<bool> merged(m_nodes.size(), false);
    for (auto& conv : m_nodes) {
        if (conv.op != "Conv" || conv.inputs.size() < 2 || conv.inputs[0] < 0 || !known(conv.inputs[1])
            || conv.intAttr("group", 1) != 1)
            continue;
        const auto& weights = m_constants[std::size_t(conv.inputs[1])];
        const auto spatial = weights.rank() - 2;
        if (spatial < 1 || !weights.isFloat())
            continue;
        const auto ones = std::vector<std::int64_t>(std::size_t(spatial), 1);
        const std::vector<std::int64_t> kernel(weights.shape.begin() + 2, weights.shape.end());
        if (kernel != ones || conv.intsAttr("kernel_shape", ones) != ones || conv.intsAttr("strides", ones) != ones
            || conv.intsAttr("dilations", ones) != ones
            || conv.intsAttr("pads", std::vector<std::int64_t>(std::size_t(2 * spatial), 0))
                != std::vector<std::int64_t>(std::size_t(2 * spatial), 0))
            continue;
        const auto slot = std::size_t(conv.inputs[0]);
        const int from = producer[slot];
        if (from < 0 || readers[slot] != 1 || merged[std::size_t(from)])
            continue;
        const auto& norm = m_nodes[std::size_t(from)];
        if (norm.op != "BatchNormalization" || norm.inputs.size() != 5 || norm.outputs.size() != 1
            || norm.inputs[0] < 0)
            continue;
        bool constant = true;
        for (std::size_t i = 1; i < 5; ++i)
            constant = constant && known(norm.inputs[i]) && m_constants[std::size_t(norm.inputs[i])].isFloat();
        if (!constant)
            continue;
        const auto& scale = m_constants[std::size_t(norm.inputs[1])].f;
        const auto& bias = m_constants[std::size_t(norm.inputs[2])].f;
        const auto& mean = m_constants[std::size_t(norm.inputs[3])].f;
        const auto& var = m_constants[std::size_t(norm.inputs[4])].f;
        const auto channels = weights.shape[1];
        if (std::int64_t(scale.size()) != channels || bias.size() != scale.size() || mean.size() != scale.size()
            || var.size() != scale.size())
            continue;
        // As the BatchNormalization kernel computes them.
        const float epsilon = norm.floatAttr("epsilon", 1e-5f);
        conv.inputScale.resize(scale.size());
        conv.inputShift.resize(scale.size());
        for (std::size_t c = 0; c < scale.size(); ++c) {
            const float factor = scale[c] / std::sqrt(var[c] + epsilon);
            conv.inputScale[c] = factor;
            conv.inputShift[c] = bias[c] - mean[c] * factor;
        }
        conv.reluBefore = norm.reluAfter;
        conv.inputs[0] = norm.inputs[0];
        merged[std::size_t(from)] = true;
    }
    dropMerged(merged);
}

// How the top-level nodes are linked through their slots: how many nodes and
// graph outputs read each slot, and which node, at which of its outputs,
// writes it (-1 for none).
Model::Links Model::linksOfNodes() const
{
    Links links{std::vector<int>(std::size_t(m_slots), 0), std::vector<int>(std::size_t(m_slots), -1),
        std::vector<int>(std::size_t(m_slots), -1)};
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        for (int slot : m_nodes[k].inputs)
            if (slot >= 0)
                ++links.readers[std::size_t(slot)];
        for (std::size_t o = 0; o < m_nodes[k].outputs.size(); ++o)
            if (const int slot = m_nodes[k].outputs[o]; slot >= 0) {
                links.producer[std::size_t(slot)] = int(k);
                links.producedAs[std::size_t(slot)] = int(o);
            }
    }
    for (const auto& [name, slot] : m_outputs)
        ++links.readers[std::size_t(slot)];
    return links;
}

// The nodes marked as merged into others leave the graph.
void Model::dropMerged(const std::vector<bool>& merged)
{
    std::vector<Node> kept;
    std::vector<const Operator*> keptOps;
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        if (merged[k])
            continue;
        kept.push_back(std::move(m_nodes[k]));
        keptOps.push_back(m_operators[k]);
    }
    m_nodes = std::move(kept);
    m_operators = std::move(keptOps);
}

// What kernels make from constant inputs, they make here once. A constant
// that only its node reads, and only through what was made of it, keeps its
// shape alone.
void Model::prepareNodes()
{
    const std::vector<int> readers = linksOfNodes().readers;
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        auto& node = m_nodes[k];
        if (!m_operators[k]->prepare)
            continue;
        Inputs inputs;
        for (int slot : node.inputs)
            inputs.push_back(slot >= 0 && m_known[std::size_t(slot)] ? &m_constants[std::size_t(slot)] : nullptr);
        node.prepared = m_operators[k]->prepare(node, inputs);
        if (!node.prepared)
            continue;
        for (auto index : node.prepared->valuesUnread) {
            const int slot = index < node.inputs.size() ? node.inputs[index] : -1;
            if (slot >= 0 && m_known[std::size_t(slot)] && readers[std::size_t(slot)] == 1) {
                auto& value = m_constants[std::size_t(slot)];
                Floats().swap(value.f);
                std::vector<std::uint8_t>().swap(value.q);
            }
        }
    }
}

// A Relu whose input is the only output of a Conv or BatchNormalization,
// read by nothing else, is merged into that node: the activation is applied
// while the result is still in cache, and one pass over the tensor and its
// copy go away.
void Model::fuseRelus()
{
    const Links links = linksOfNodes();
    const std::vector<int>& readers = links.readers;
    const std::vector<int>& producer = links.producer;
    std::vector<bool> merged(m_nodes.size(), false);
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        const auto& follower = m_nodes[k];
        if (follower.inputs.size() != 1 || follower.inputs[0] < 0 || follower.outputs.size() != 1)
            continue;
        const bool relu = follower.op == "Relu";
        // A Cast to float of an integer product: the product writes floats.
        const bool toFloat = follower.op == "Cast" && follower.intAttr("to", 0) == 1;
        if (!relu && !toFloat)
            continue;
        const auto slot = std::size_t(follower.inputs[0]);
        const int from = producer[slot];
        if (from < 0 || readers[slot] != 1 || m_known[slot])
            continue;
        auto& source = m_nodes[std::size_t(from)];
        if (source.outputs.size() != 1)
            continue;
        if (relu) {
            if ((source.op != "Conv" && source.op != "BatchNormalization") || source.reluAfter)
                continue;
            source.reluAfter = true;
        } else {
            if ((source.op != "MatMulInteger" && source.op != "ConvInteger") || source.floatResult)
                continue;
            source.floatResult = true;
        }
        source.outputs[0] = follower.outputs[0];
        merged[k] = true;
    }
    dropMerged(merged);
}

// A Mul by one float value that alone reads an integer product's float
// result is merged into the product, which writes its results scaled: the
// pass over the result that the dequantization's Mul makes goes away. The
// value must be one float for certain: a constant of one value, or the
// product of such constants and the scales dynamic quantization gives. The
// node that makes it is moved before the product where it came after it.
void Model::fuseScales()
{
    for (bool merged = true; merged;) {
        merged = false;
        const Links links = linksOfNodes();
        const std::vector<int>& readers = links.readers;
        const std::vector<int>& producer = links.producer;
        const std::vector<int>& producedAs = links.producedAs;
        std::vector<int> reader(std::size_t(m_slots), -1);
        for (std::size_t k = 0; k < m_nodes.size(); ++k)
            for (int slot : m_nodes[k].inputs)
                if (slot >= 0)
                    reader[std::size_t(slot)] = int(k);
        const auto oneConstant = [&](int slot) {
            return slot >= 0 && m_known[std::size_t(slot)] && m_constants[std::size_t(slot)].isFloat()
                && m_constants[std::size_t(slot)].count() == 1;
        };
        const auto quantizationScale = [&](int slot) {
            const int from = slot >= 0 ? producer[std::size_t(slot)] : -1;
            return from >= 0 && m_nodes[std::size_t(from)].op == "DynamicQuantizeLinear" && producedAs[std::size_t(slot)] == 1;
        };
        for (std::size_t p = 0; p < m_nodes.size() && !merged; ++p) {
            auto& product = m_nodes[p];
            if ((product.op != "MatMulInteger" && product.op != "ConvInteger") || !product.floatResult
                || product.scaledResult || product.outputs.size() != 1 || product.inputs.size() > 4)
                continue;
            const int result = product.outputs[0];
            if (result < 0 || readers[std::size_t(result)] != 1)
                continue;
            const int m = reader[std::size_t(result)];
            const auto& mul = m_nodes[std::size_t(m)];
            if (mul.op != "Mul" || mul.inputs.size() != 2 || mul.outputs.size() != 1)
                continue;
            const int scale = mul.inputs[0] == result ? mul.inputs[1] : mul.inputs[0];
            if (scale < 0 || scale == result)
                continue;
            int move = -1;
            if (!oneConstant(scale)) {
                const int from = producer[std::size_t(scale)];
                if (from < 0 || m_nodes[std::size_t(from)].op != "Mul" || m_nodes[std::size_t(from)].inputs.size() != 2)
                    continue;
                bool scalar = true, earlier = true;
                for (int slot : m_nodes[std::size_t(from)].inputs) {
                    scalar = scalar && (oneConstant(slot) || quantizationScale(slot));
                    earlier = earlier && (slot < 0 || m_known[std::size_t(slot)] || producer[std::size_t(slot)] < int(p));
                }
                if (!scalar || !earlier)
                    continue;
                if (from > int(p))
                    move = from;
            }
            const int output = mul.outputs[0];
            product.inputs.resize(4, -1);
            product.inputs.push_back(scale);
            product.scaledResult = true;
            product.outputs[0] = output;
            m_nodes.erase(m_nodes.begin() + m);
            m_operators.erase(m_operators.begin() + m);
            if (move >= 0) {
                // `move` lies between the product and the Mul, so it kept its place.
                auto node = std::move(m_nodes[std::size_t(move)]);
                const auto* op = m_operators[std::size_t(move)];
                m_nodes.erase(m_nodes.begin() + move);
                m_operators.erase(m_operators.begin() + move);
                m_nodes.insert(m_nodes.begin() + std::ptrdiff_t(p), std::move(node));
                m_operators.insert(m_operators.begin() + std::ptrdiff_t(p), op);
            }
            merged = true;
        }
    }
}

std::vector<std::string> Model::inputNames() const
{
    std::vector<std::string> names;
    for (const auto& in : m_inputs)
        names.push_back(in.name);
    return names;
}

NamedTensors Model::run(const NamedTensors& given)
{
    std::vector<std::pair<std::string, Value>> inputs;
    for (const auto& [name, tensor] : given) {
        if (tensor.elementCount() != std::int64_t(tensor.data.size()))
            throw OnnxError("input " + name + " holds the wrong number of values");
        Value v;
        v.shape = tensor.shape;
        v.f.assign(tensor.data.begin(), tensor.data.end());
        inputs.emplace_back(name, std::move(v));
    }
    auto values = runValues(std::move(inputs));
    NamedTensors result;
    for (std::size_t k = 0; k < m_outputs.size(); ++k) {
        auto& v = values[k];
        Tensor t;
        t.shape = v.shape;
        if (v.isFloat())
            t.data.assign(v.f.begin(), v.f.end());
        else
            t.data.assign(v.i.begin(), v.i.end());
        result.emplace_back(m_outputs[k].first, std::move(t));
    }
    return result;
}

std::vector<std::int64_t> Model::inputDims(const std::string& name) const
{
    for (const auto& in : m_inputs)
        if (in.name == name)
            return in.dims;
    return {};
}

std::vector<std::string> Model::outputNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, slot] : m_outputs)
        names.push_back(name);
    return names;
}

int Model::concurrentRuns() const
{
    return threadCount();
}

std::unique_ptr<Arena> Model::takeArena()
{
    const std::lock_guard lock(m_arenasLock);
    if (m_arenas.empty())
        return std::make_unique<Arena>();
    auto arena = std::move(m_arenas.back());
    m_arenas.pop_back();
    return arena;
}

void Model::giveArena(std::unique_ptr<Arena> arena)
{
    const std::lock_guard lock(m_arenasLock);
    m_arenas.push_back(std::move(arena));
}

std::vector<Value> Model::runValues(std::vector<std::pair<std::string, Value>> given)
{
    // The BLAS runs on the calling thread: the kernels split their products
    // over the model's own threads, which sleep when there is nothing to do,
    // so that the thread count bounds what a run occupies. (The BLAS's
    // thread count is a process-wide setting other users change too.)
    if (openblas_get_num_threads() != 1)
        openblas_set_num_threads(1);
    // A run alone holds the pool for its whole length; one of several side
    // by side already has its thread and splits nothing.
    std::unique_lock<std::mutex> pooled;
    WhisperRuntime::Detail::ThreadPool* pool = nullptr;
    if (!insideSideBySide()) {
        pooled = std::unique_lock(m_poolLock);
        const int threads = threadCount();
        if (!m_pool || m_pool->size() != threads)
            m_pool = std::make_unique<WhisperRuntime::Detail::ThreadPool>(threads);
        pool = m_pool.get();
    }
    // What an arena keeps between runs: enough for the values of a long
    // window, not the whole of an unusually long input.
    struct Lent {
        Model& model;
        std::unique_ptr<Arena> arena = model.takeArena();
        ~Lent()
        {
            arena->keepWhatWasTaken();
            arena->trim(std::size_t(256) << 20);
            model.giveArena(std::move(arena));
        }
    } lent{*this};
    const RunScope scope(*lent.arena, pool);

    Values run;
    run.values.resize(std::size_t(m_slots));
    run.present.assign(std::size_t(m_slots), false);
    auto& values = run.values;
    for (const auto& in : m_inputs) {
        Value* tensor = nullptr;
        for (auto& [name, v] : given)
            if (name == in.name)
                tensor = &v;
        if (!tensor)
            throw OnnxError("Missing input: " + in.name);
        if (tensor->type != in.type || tensor->isSequence())
            throw OnnxError(std::string("Unexpected input data type for ") + in.name + ": " + typeName(tensor->type)
                + ", expected " + typeName(in.type));
        if (tensor->shape.size() != in.dims.size())
            throw OnnxError("Invalid rank for input: " + in.name + " Got: " + std::to_string(tensor->shape.size())
                + " Expected: " + std::to_string(in.dims.size()));
        for (std::size_t d = 0; d < in.dims.size(); ++d)
            if (in.dims[d] >= 0 && tensor->shape[d] != in.dims[d])
                throw OnnxError("Got invalid dimensions for input: " + in.name + " for the index " + std::to_string(d));
        if (tensor->count() != std::int64_t(tensor->isFloat() ? tensor->f.size() : tensor->isBytes() ? tensor->q.size() : tensor->i.size()))
            throw OnnxError("input " + in.name + " holds the wrong number of values");
        values[std::size_t(in.slot)] = std::move(*tensor);
        run.present[std::size_t(in.slot)] = true;
    }

    runNodes(m_nodes, m_operators, &m_release, run);

    std::vector<Value> result;
    for (const auto& [name, slot] : m_outputs) {
        if (m_known[std::size_t(slot)] || std::count_if(m_outputs.begin(), m_outputs.end(), [&](const auto& o) { return o.second == slot; }) > 1)
            result.push_back(*valueAt(run, slot));
        else
            result.push_back(std::move(values[std::size_t(slot)]));
    }
    return result;
}

const Value* Model::valueAt(const Values& run, int slot) const
{
    if (slot < 0)
        return nullptr;
    if (m_known[std::size_t(slot)])
        return &m_constants[std::size_t(slot)];
    if (!run.present[std::size_t(slot)])
        throw OnnxError("a node reads a value that was not computed");
    return &run.values[std::size_t(slot)];
}

void Model::runNodes(const std::vector<Node>& nodes, const std::vector<const Operator*>& operators,
    const std::vector<std::vector<int>>* release, Values& run) const
{
    Inputs inputs;
    std::vector<Value> outputs;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto& node = nodes[k];
        inputs.clear();
        for (int slot : node.inputs)
            inputs.push_back(valueAt(run, slot));
        outputs.clear();
        try {
            if (node.body)
                runLoop(node, inputs, outputs, run);
            else
                operators[k]->kernel(node, inputs, outputs);
        } catch (const std::exception& e) {
            throw OnnxError("Non-zero status code returned while running " + node.op + " node. Name:'" + node.name
                + "' Status Message: " + e.what());
        }
        for (std::size_t o = 0; o < node.outputs.size() && o < outputs.size(); ++o) {
            if (node.outputs[o] < 0)
                continue;
            run.values[std::size_t(node.outputs[o])] = std::move(outputs[o]);
            run.present[std::size_t(node.outputs[o])] = true;
        }
        if (release)
            for (int slot : (*release)[k]) {
                recycle(run.values[std::size_t(slot)]);
                run.present[std::size_t(slot)] = false;
            }
    }
}

namespace {

Value scalar(std::int64_t v, DataType type)
{
    Value x = Value::ints({}, type);
    x.i[0] = v;
    return x;
}

// The tensors a scan output gathered, one per iteration, stacked along a new
// first axis.
Value stacked(const std::vector<Value>& parts)
{
    if (parts.empty())
        return Value::floats({ 0 });
    const auto& first = parts.front();
    std::vector<std::int64_t> shape { std::int64_t(parts.size()) };
    shape.insert(shape.end(), first.shape.begin(), first.shape.end());
    Value y = first.isFloat() ? uninitialisedFloats(shape) : first.isBytes() ? Value::bytes(shape, first.type)
                                                                           : Value::ints(shape, first.type);
    const auto n = std::size_t(first.count());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const auto& p = parts[k];
        if (p.shape != first.shape || p.type != first.type || p.isSequence())
            throw OnnxError("a scan output changes its shape or type between iterations");
        if (y.isFloat())
            std::copy_n(p.f.begin(), n, y.f.begin() + std::ptrdiff_t(k * n));
        else if (y.isBytes())
            std::copy_n(p.q.begin(), n, y.q.begin() + std::ptrdiff_t(k * n));
        else
            std::copy_n(p.i.begin(), n, y.i.begin() + std::ptrdiff_t(k * n));
    }
    return y;
}

} // namespace

// Loop: the body runs while its trip count and condition allow, each
// iteration given the values the one before left (the loop-carried
// values); what it gives beyond them is gathered over the iterations.
void Model::runLoop(const Node& node, const Inputs& inputs, std::vector<Value>& outputs, Values& run) const
{
    const Graph& body = *node.body;
    const auto carried = body.inputs.size() - 2;
    const auto scans = body.outputs.size() - 1 - carried;
    const Value* trips = inputs.size() > 0 ? inputs[0] : nullptr;
    const Value* condition = inputs.size() > 1 ? inputs[1] : nullptr;
    if ((trips && trips->asInts().size() != 1) || (condition && condition->asInts().size() != 1))
        throw OnnxError("Loop's trip count and condition are single values");
    const auto count = trips ? trips->i[0] : std::numeric_limits<std::int64_t>::max();
    bool going = condition ? condition->i[0] != 0 : true;

    std::vector<Value> state;
    for (std::size_t k = 0; k < carried; ++k) {
        const Value* v = 2 + k < inputs.size() ? inputs[2 + k] : nullptr;
        if (!v)
            throw OnnxError("Loop lacks the initial value of a loop-carried value");
        state.push_back(*v);
    }
    std::vector<std::vector<Value>> gathered(scans);
    const std::set<int> local(body.local.begin(), body.local.end());
    auto give = [&](int slot, Value v) {
        run.values[std::size_t(slot)] = std::move(v);
        run.present[std::size_t(slot)] = true;
    };
    // A value the body made is taken, one from around it (or one it gives
    // twice) copied.
    std::map<int, int> given;
    for (std::size_t k = 0; k < carried; ++k)
        ++given[body.outputs[1 + k]];
    auto take = [&](int slot) {
        if (local.count(slot) && !m_known[std::size_t(slot)] && given[slot] == 1)
            return std::move(run.values[std::size_t(slot)]);
        return Value(*valueAt(run, slot));
    };
    for (std::int64_t iteration = 0; going && iteration < count; ++iteration) {
        give(body.inputs[0], scalar(iteration, DataType::Int64));
        give(body.inputs[1], scalar(1, DataType::Bool));
        for (std::size_t k = 0; k < carried; ++k)
            give(body.inputs[2 + k], std::move(state[k]));
        runNodes(body.nodes, body.operators, nullptr, run);
        const auto next = valueAt(run, body.outputs[0])->asInts();
        if (next.size() != 1)
            throw OnnxError("Loop's body gives a condition that is no single value");
        going = next[0] != 0;
        for (std::size_t s = 0; s < scans; ++s)
            gathered[s].push_back(*valueAt(run, body.outputs[1 + carried + s]));
        for (std::size_t k = 0; k < carried; ++k)
            state[k] = take(body.outputs[1 + k]);
    }
    for (int slot : body.local) {
        if (m_known[std::size_t(slot)])
            continue;
        recycle(run.values[std::size_t(slot)]);
        run.present[std::size_t(slot)] = false;
    }
    for (auto& v : state)
        outputs.push_back(std::move(v));
    for (const auto& parts : gathered)
        outputs.push_back(stacked(parts));
}

} // namespace OstrelFfi::Onnx

namespace OstrelFfi {

const RunnerLoader& defaultRunnerLoader()
{
    static const RunnerLoader loader = [](const std::string& path) -> std::unique_ptr<OnnxRunner> {
        return Onnx::Model::load(path);
    };
    return loader;
}

} // namespace OstrelFfi
