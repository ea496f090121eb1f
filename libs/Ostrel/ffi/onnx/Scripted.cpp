#include "Scripted.h"

#include "Run.h"

#include <algorithm>

namespace OstrelFfi::Onnx {

namespace {

const Value& input(const Inputs& inputs, std::size_t index)
{
    if (index >= inputs.size() || !inputs[index])
        throw OnnxError("missing input " + std::to_string(index));
    return *inputs[index];
}

Value copyOf(const Value& x)
{
    return x.isFloat() ? copyOfFloats(x) : x;
}

void sequenceConstruct(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    if (inputs.empty())
        throw OnnxError("SequenceConstruct needs at least one tensor");
    auto items = std::make_shared<std::vector<Value>>();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto& x = input(inputs, k);
        if (x.isSequence() || x.type != input(inputs, 0).type)
            throw OnnxError("the tensors of a sequence must be of one type");
        items->push_back(copyOf(x));
    }
    Value v;
    v.type = items->front().type;
    v.items = std::move(items);
    out.push_back(std::move(v));
}

void sequenceAt(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& s = input(inputs, 0);
    if (!s.isSequence())
        throw OnnxError("SequenceAt reads a sequence");
    const auto position = input(inputs, 1).asInts();
    if (position.size() != 1)
        throw OnnxError("SequenceAt takes one position");
    const auto n = std::int64_t(s.items->size());
    const auto at = position[0] < 0 ? position[0] + n : position[0];
    if (at < 0 || at >= n)
        throw OnnxError("SequenceAt position " + std::to_string(position[0]) + " outside a sequence of "
            + std::to_string(n));
    out.push_back(copyOf((*s.items)[std::size_t(at)]));
}

// data with the slices that `indices` names replaced by `updates`: each
// index tuple (the last dimension of `indices`) names one slice of data's
// trailing dimensions, written in order.
void scatterND(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& data = input(inputs, 0);
    const auto indices = input(inputs, 1).asInts();
    const auto& indexShape = input(inputs, 1).shape;
    const auto& updates = input(inputs, 2);
    if (indexShape.empty())
        throw OnnxError("ScatterND needs indices of rank 1 or more");
    const auto k = indexShape.back();
    if (k < 1 || k > data.rank())
        throw OnnxError("ScatterND index tuples of " + std::to_string(k) + " for data of rank "
            + std::to_string(data.rank()));
    if (updates.type != data.type || data.isSequence() || updates.isSequence())
        throw OnnxError("ScatterND updates of another type than its data");
    // updates.shape = indices.shape[:-1] + data.shape[k:]
    std::vector<std::int64_t> expected(indexShape.begin(), indexShape.end() - 1);
    expected.insert(expected.end(), data.shape.begin() + k, data.shape.end());
    if (updates.shape != expected)
        throw OnnxError("ScatterND updates of the wrong shape");
    std::int64_t slice = 1;
    for (auto d = std::size_t(k); d < data.shape.size(); ++d)
        slice *= data.shape[d];
    std::vector<std::int64_t> strides(std::size_t(k), slice);
    for (auto d = std::size_t(k); d-- > 1;)
        strides[d - 1] = strides[d] * data.shape[d];
    const auto tuples = k == 0 ? 0 : std::int64_t(indices.size()) / k;

    Value y = copyOf(data);
    for (std::int64_t t = 0; t < tuples; ++t) {
        std::int64_t offset = 0;
        for (std::int64_t d = 0; d < k; ++d) {
            auto at = indices[std::size_t(t * k + d)];
            const auto dim = data.shape[std::size_t(d)];
            if (at < 0)
                at += dim;
            if (at < 0 || at >= dim)
                throw OnnxError("ScatterND index " + std::to_string(indices[std::size_t(t * k + d)])
                    + " outside a dimension of " + std::to_string(dim));
            offset += at * strides[std::size_t(d)];
        }
        const auto from = std::size_t(t * slice), to = std::size_t(offset);
        if (y.isFloat())
            std::copy_n(updates.f.begin() + std::ptrdiff_t(from), slice, y.f.begin() + std::ptrdiff_t(to));
        else if (y.isBytes())
            std::copy_n(updates.q.begin() + std::ptrdiff_t(from), slice, y.q.begin() + std::ptrdiff_t(to));
        else
            std::copy_n(updates.i.begin() + std::ptrdiff_t(from), slice, y.i.begin() + std::ptrdiff_t(to));
    }
    out.push_back(std::move(y));
}

void runByTheModel(const Node& node, const Inputs&, std::vector<Value>&)
{
    throw OnnxError(node.op + " runs its body in the model, not as a kernel");
}

} // namespace

std::vector<Operator> scriptedOperators()
{
    return {
        { "Loop", 13, 18, { "body" }, runByTheModel,
            [](const Node& n) {
                if (!n.body)
                    throw OnnxError("Loop has no body");
                if (n.body->inputs.size() < 2 || n.body->outputs.size() + 1 < n.body->inputs.size())
                    throw OnnxError("Loop's body has the wrong number of inputs or outputs");
            } },
        { "ScatterND", 11, 18, { "reduction" }, scatterND,
            [](const Node& n) {
                if (n.stringAttr("reduction", "none") != "none")
                    throw OnnxError("Unsupported attribute value of ONNX operator ScatterND: reduction = "
                        + n.stringAttr("reduction", ""));
            } },
        { "SequenceAt", 11, 18, {}, sequenceAt, {} },
        { "SequenceConstruct", 11, 18, {}, sequenceConstruct, {} },
    };
}

} // namespace OstrelFfi::Onnx
