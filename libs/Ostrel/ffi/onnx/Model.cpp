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
        throw OnnxError("Unsupported ONNX tensor type " + std::to_string(t.data_type()) + " of " + t.name());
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
        throw OnnxError("Unsupported ONNX attribute type of " + a.name());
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
        throw OnnxError("Unsupported ONNX operator: " + operatorName(n) + " (opset " + std::to_string(opset) + ")");
    return op;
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
        const int opset = opsetOf(proto);
        for (const auto& n : proto.graph().node())
            operatorOf(n, opset);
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

std::unique_ptr<Model> Model::fromProto(onnx::ModelProto& proto, const std::string& folderName)
{
    const fs::path folder(folderName);
    std::unique_ptr<Model> model(new Model());
    model->m_opset = opsetOf(proto);

    const auto& graph = proto.graph();
    std::map<std::string, int> slots;
    auto slotOf = [&](const std::string& name) {
        const auto [it, added] = slots.emplace(name, model->m_slots);
        if (added) {
            ++model->m_slots;
            model->m_constants.emplace_back();
            model->m_known.push_back(false);
        }
        return it->second;
    };
    for (int k = 0; k < graph.initializer_size(); ++k) {
        auto& init = *proto.mutable_graph()->mutable_initializer(k);
        const int slot = slotOf(init.name());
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
            throw OnnxError("Unsupported ONNX tensor type " + std::to_string(elementType) + " of input " + input.name());
        Input in { input.name(), slotOf(input.name()), type, {} };
        for (const auto& d : input.type().tensor_type().shape().dim())
            in.dims.push_back(d.has_dim_value() ? d.dim_value() : -1);
        model->m_inputs.push_back(std::move(in));
    }

    // Nodes in topological order: a node runs once all its inputs exist.
    std::vector<const onnx::NodeProto*> pending;
    for (const auto& n : graph.node())
        pending.push_back(&n);
    std::set<std::string> available;
    for (const auto& [name, slot] : slots)
        available.insert(name);
    std::vector<const onnx::NodeProto*> ordered;
    while (!pending.empty()) {
        const auto before = pending.size();
        for (auto it = pending.begin(); it != pending.end();) {
            bool ready = true;
            for (const auto& name : (*it)->input())
                if (!name.empty() && !available.count(name))
                    ready = false;
            if (ready) {
                ordered.push_back(*it);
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

    for (const auto* n : ordered) {
        const auto* op = operatorOf(*n, model->m_opset);
        Node node;
        node.op = n->op_type();
        node.name = n->name();
        for (const auto& a : n->attribute()) {
            if (std::find(op->attributes.begin(), op->attributes.end(), a.name()) == op->attributes.end())
                throw OnnxError("Unsupported attribute of ONNX operator " + node.op + " (opset "
                    + std::to_string(model->m_opset) + "): " + a.name());
            node.attributes.emplace(a.name(), attributeOf(a, folder));
        }
        for (const auto& name : n->input())
            node.inputs.push_back(name.empty() ? -1 : slotOf(name));
        for (const auto& name : n->output())
            node.outputs.push_back(name.empty() ? -1 : slotOf(name));
        if (op->validate)
            op->validate(node);
        model->m_nodes.push_back(std::move(node));
        model->m_operators.push_back(op);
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
// filters of the segmentation models, shape constants) once, keeps the
// remaining nodes, and notes after which node each value is last needed.
void Model::prepare()
{
    std::vector<Node> remaining;
    std::vector<const Operator*> remainingOps;
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        auto& node = m_nodes[k];
        bool constant = true;
        for (int slot : node.inputs)
            if (slot >= 0 && !m_known[std::size_t(slot)])
                constant = false;
        if (constant) {
            Inputs inputs;
            for (int slot : node.inputs)
                inputs.push_back(slot >= 0 ? &m_constants[std::size_t(slot)] : nullptr);
            std::vector<Value> outputs;
            try {
                m_operators[k]->kernel(node, inputs, outputs);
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
        remainingOps.push_back(m_operators[k]);
    }
    m_nodes = std::move(remaining);
    m_operators = std::move(remainingOps);
    fuseRelus();
    fuseScales();
    prepareWeights();

    // Constants no remaining node or output reads are dropped.
    std::vector<bool> used(std::size_t(m_slots), false);
    for (const auto& node : m_nodes)
        for (int slot : node.inputs)
            if (slot >= 0)
                used[std::size_t(slot)] = true;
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

// A Relu whose input is the only output of a Conv or BatchNormalization,
// read by nothing else, is merged into that node: the activation is applied
// while the result is still in cache, and one pass over the tensor and its
// copy go away.
void Model::fuseRelus()
{
    std::vector<int> readers(std::size_t(m_slots), 0), producer(std::size_t(m_slots), -1);
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        for (int slot : m_nodes[k].inputs)
            if (slot >= 0)
                ++readers[std::size_t(slot)];
        for (int slot : m_nodes[k].outputs)
            if (slot >= 0)
                producer[std::size_t(slot)] = int(k);
    }
    for (const auto& [name, slot] : m_outputs)
        ++readers[std::size_t(slot)];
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
        std::vector<int> readers(std::size_t(m_slots), 0), producer(std::size_t(m_slots), -1),
            producedAs(std::size_t(m_slots), -1);
        for (std::size_t k = 0; k < m_nodes.size(); ++k) {
            for (int slot : m_nodes[k].inputs)
                if (slot >= 0)
                    ++readers[std::size_t(slot)];
            for (std::size_t o = 0; o < m_nodes[k].outputs.size(); ++o)
                if (const int slot = m_nodes[k].outputs[o]; slot >= 0) {
                    producer[std::size_t(slot)] = int(k);
                    producedAs[std::size_t(slot)] = int(o);
                }
        }
        for (const auto& [name, slot] : m_outputs)
            ++readers[std::size_t(slot)];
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

// The constant weights of the integer products, prepared once in the form
// their kernel reads; the stored bytes go where nothing else reads them, so
// that the weights are not held twice. The recurrent weights of an LSTM
// are transposed once too (they stay as given for runs of several at once).
void Model::prepareWeights()
{
    std::vector<int> readers(std::size_t(m_slots), 0);
    for (const auto& node : m_nodes)
        for (int slot : node.inputs)
            if (slot >= 0)
                ++readers[std::size_t(slot)];
    for (const auto& [name, slot] : m_outputs)
        ++readers[std::size_t(slot)];
    for (auto& node : m_nodes) {
        if (node.op == "LSTM" && node.inputs.size() > 2 && node.inputs[2] >= 0 && m_known[std::size_t(node.inputs[2])]) {
            node.transposedRecurrence = Kernels::prepareRecurrence(m_constants[std::size_t(node.inputs[2])]);
            continue;
        }
        if ((node.op != "MatMulInteger" && node.op != "ConvInteger") || node.inputs.size() < 2 || node.inputs[1] < 0)
            continue;
        Inputs constants;
        for (int slot : node.inputs)
            constants.push_back(slot >= 0 && m_known[std::size_t(slot)] ? &m_constants[std::size_t(slot)] : nullptr);
        node.prepared = Quantized::prepareWeights(node, constants);
        const auto weights = std::size_t(node.inputs[1]);
        if (node.prepared && readers[weights] == 1)
            std::vector<std::uint8_t>().swap(m_constants[weights].q);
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

    std::vector<Value> values(static_cast<std::size_t>(m_slots));
    std::vector<bool> present(std::size_t(m_slots), false);
    for (const auto& in : m_inputs) {
        Value* tensor = nullptr;
        for (auto& [name, v] : given)
            if (name == in.name)
                tensor = &v;
        if (!tensor)
            throw OnnxError("Missing input: " + in.name);
        if (tensor->type != in.type)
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
        present[std::size_t(in.slot)] = true;
    }
    auto valueAt = [&](int slot) -> const Value* {
        if (slot < 0)
            return nullptr;
        if (m_known[std::size_t(slot)])
            return &m_constants[std::size_t(slot)];
        if (!present[std::size_t(slot)])
            throw OnnxError("a node reads a value that was not computed");
        return &values[std::size_t(slot)];
    };

    Inputs inputs;
    std::vector<Value> outputs;
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        const auto& node = m_nodes[k];
        inputs.clear();
        for (int slot : node.inputs)
            inputs.push_back(valueAt(slot));
        outputs.clear();
        try {
            m_operators[k]->kernel(node, inputs, outputs);
        } catch (const std::exception& e) {
            throw OnnxError("Non-zero status code returned while running " + node.op + " node. Name:'" + node.name
                + "' Status Message: " + e.what());
        }
        for (std::size_t o = 0; o < node.outputs.size() && o < outputs.size(); ++o) {
            if (node.outputs[o] < 0)
                continue;
            values[std::size_t(node.outputs[o])] = std::move(outputs[o]);
            present[std::size_t(node.outputs[o])] = true;
        }
        for (int slot : m_release[k]) {
            recycle(values[std::size_t(slot)]);
            present[std::size_t(slot)] = false;
        }
    }

    std::vector<Value> result;
    for (const auto& [name, slot] : m_outputs) {
        if (m_known[std::size_t(slot)] || std::count_if(m_outputs.begin(), m_outputs.end(), [&](const auto& o) { return o.second == slot; }) > 1)
            result.push_back(*valueAt(slot));
        else
            result.push_back(std::move(values[std::size_t(slot)]));
    }
    return result;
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
