#include "Kernels.h"
#include "Operators.h"
#include "Quantized.h"
#include "Run.h"
#include "Scripted.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace OstrelFfi::Onnx {

using namespace Kernels;

const char* typeName(DataType type)
{
    switch (type) {
    case DataType::Float:
        return "float";
    case DataType::Int64:
        return "int64";
    case DataType::Bool:
        return "bool";
    case DataType::Int32:
        return "int32";
    case DataType::Int8:
        return "int8";
    case DataType::UInt8:
        return "uint8";
    }
    return "?";
}

std::int64_t Node::intAttr(const std::string& key, std::int64_t fallback) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? fallback : it->second.i;
}

float Node::floatAttr(const std::string& key, float fallback) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? fallback : it->second.f;
}

std::string Node::stringAttr(const std::string& key, const std::string& fallback) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? fallback : it->second.s;
}

std::vector<std::int64_t> Node::intsAttr(const std::string& key, std::vector<std::int64_t> fallback) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? fallback : it->second.ints;
}

namespace {

const Value& in(const Inputs& inputs, std::size_t index)
{
    if (index >= inputs.size() || !inputs[index])
        throw OnnxError("missing input " + std::to_string(index));
    return *inputs[index];
}

const Value* optional(const Inputs& inputs, std::size_t index)
{
    return index < inputs.size() ? inputs[index] : nullptr;
}

std::vector<std::int64_t> stridesOf(const std::vector<std::int64_t>& shape)
{
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t d = shape.size(); d-- > 1;)
        strides[d - 1] = strides[d] * shape[d];
    return strides;
}

// A walk over an output shape in which every operand is read at its own
// strides (0 along a broadcast dimension). Dimensions of size 1 are dropped
// and neighbours that are contiguous for every operand merged, so the inner
// loop runs as long as the layout allows.
struct StridedWalk {
    std::vector<std::int64_t> dims; // outermost first; the last is the inner loop
    std::vector<std::vector<std::int64_t>> strides; // per operand, per dimension
    std::vector<std::int64_t> base; // per operand, the offset of the first element
};

StridedWalk stridedWalk(const std::vector<std::int64_t>& shape, const std::vector<std::vector<std::int64_t>>& strides,
    std::vector<std::int64_t> base = {})
{
    StridedWalk w;
    w.strides.resize(strides.size());
    w.base = base.empty() ? std::vector<std::int64_t>(strides.size(), 0) : std::move(base);
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1)
            continue;
        bool merge = !w.dims.empty();
        for (std::size_t k = 0; merge && k < strides.size(); ++k)
            merge = w.strides[k].back() == strides[k][d] * shape[d];
        if (merge) {
            w.dims.back() *= shape[d];
            for (std::size_t k = 0; k < strides.size(); ++k)
                w.strides[k].back() = strides[k][d];
            continue;
        }
        w.dims.push_back(shape[d]);
        for (std::size_t k = 0; k < strides.size(); ++k)
            w.strides[k].push_back(strides[k][d]);
    }
    if (w.dims.empty()) {
        w.dims.push_back(1);
        for (auto& s : w.strides)
            s.push_back(1);
    }
    return w;
}

// Calls run(offsets, count) for every inner run, offsets holding one element
// offset per operand; the inner strides are the walk's last ones. Large
// walks are split over the run's threads, long inner runs into pieces, so
// `run` must only write what its own elements own.
template <typename Run>
void walk(const StridedWalk& w, Run run)
{
    const auto rank = w.dims.size();
    const auto operands = w.strides.size();
    std::int64_t outer = 1;
    for (std::size_t d = 0; d + 1 < rank; ++d)
        outer *= w.dims[d];
    const auto inner = w.dims.back();
    if (outer == 0 || inner == 0)
        return;
    constexpr std::int64_t piece = 8192;
    const auto pieces = (inner + piece - 1) / piece;
    const auto length = (inner + pieces - 1) / pieces;
    parallelFor(outer * pieces, std::max<std::int64_t>(1, (std::int64_t(1) << 15) / length),
        [&](std::int64_t first, std::int64_t last) {
            // The offsets of the first inner run of this share.
            std::vector<std::int64_t> pos(rank, 0), offset(w.base);
            auto o = first / pieces;
            for (std::size_t d = rank - 1; d-- > 0;) {
                pos[d] = o % w.dims[d];
                o /= w.dims[d];
                for (std::size_t k = 0; k < operands; ++k)
                    offset[k] += pos[d] * w.strides[k][d];
            }
            std::vector<std::int64_t> at(operands);
            for (auto task = first; task < last; ++task) {
                const auto p = task % pieces;
                const auto start = p * length, count = std::min(length, inner - start);
                for (std::size_t k = 0; k < operands; ++k)
                    at[k] = offset[k] + start * w.strides[k].back();
                run(at.data(), count);
                if (p + 1 < pieces)
                    continue;
                for (std::size_t d = rank - 1; d-- > 0;) {
                    for (std::size_t k = 0; k < operands; ++k)
                        offset[k] += w.strides[k][d];
                    if (++pos[d] < w.dims[d])
                        break;
                    for (std::size_t k = 0; k < operands; ++k)
                        offset[k] -= w.strides[k][d] * w.dims[d];
                    pos[d] = 0;
                }
            }
        });
}

// The strides at which an operand of `shape` is read for an output of
// `outShape` under broadcasting.
std::vector<std::int64_t> broadcastStrides(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& outShape)
{
    const auto own = stridesOf(shape);
    const auto offset = outShape.size() - shape.size();
    std::vector<std::int64_t> strides(outShape.size(), 0);
    for (std::size_t d = offset; d < outShape.size(); ++d)
        strides[d] = shape[d - offset] == 1 ? 0 : own[d - offset];
    return strides;
}

// y[i] = op(a[i * sa], b[i * sb]) with the common stride patterns spelled
// out, so the compiler vectorises them.
template <typename T, typename R, typename F>
void combine(R* y, const T* a, std::int64_t sa, const T* b, std::int64_t sb, std::int64_t n, F op)
{
    if (sa == 1 && sb == 1) {
        for (std::int64_t i = 0; i < n; ++i)
            y[i] = op(a[i], b[i]);
    } else if (sa == 1 && sb == 0) {
        const T vb = b[0];
        for (std::int64_t i = 0; i < n; ++i)
            y[i] = op(a[i], vb);
    } else if (sa == 0 && sb == 1) {
        const T va = a[0];
        for (std::int64_t i = 0; i < n; ++i)
            y[i] = op(va, b[i]);
    } else {
        for (std::int64_t i = 0; i < n; ++i)
            y[i] = op(a[i * sa], b[i * sb]);
    }
}

// Copies x into the walk's output: operand 0 is the output, 1 the source.
template <typename T>
void stridedCopy(T* y, const T* x, const StridedWalk& w)
{
    const auto sy = w.strides[0].back(), sx = w.strides[1].back();
    const auto rank = w.dims.size();
    if (rank >= 2 && sy == 1 && sx != 1 && w.strides[1][rank - 2] == 1 && w.strides[0][rank - 2] == w.dims.back()) {
        // Matrices transposed (the source's rows become the output's
        // columns): in tiles, so that the lines read across are used up
        // while they are in cache rather than one value each.
        constexpr std::int64_t tile = 16;
        const auto rows = w.dims[rank - 2], columns = w.dims[rank - 1];
        std::int64_t outer = 1;
        for (std::size_t d = 0; d + 2 < rank; ++d)
            outer *= w.dims[d];
        const auto rowTiles = (rows + tile - 1) / tile;
        parallelFor(outer * rowTiles, std::max<std::int64_t>(1, 2048 / (tile * columns)), [&](std::int64_t first, std::int64_t last) {
            for (auto task = first; task < last; ++task) {
                auto o = task / rowTiles;
                std::int64_t offsetY = w.base[0], offsetX = w.base[1];
                for (std::size_t d = rank - 2; d-- > 0;) {
                    const auto at = o % w.dims[d];
                    o /= w.dims[d];
                    offsetY += at * w.strides[0][d];
                    offsetX += at * w.strides[1][d];
                }
                const auto r0 = (task % rowTiles) * tile, r1 = std::min(rows, r0 + tile);
                for (std::int64_t c0 = 0; c0 < columns; c0 += tile) {
                    const auto c1 = std::min(columns, c0 + tile);
                    for (auto r = r0; r < r1; ++r)
                        for (auto c = c0; c < c1; ++c)
                            y[offsetY + r * columns + c] = x[offsetX + r + c * sx];
                }
            }
        });
        return;
    }
    walk(w, [&](const std::int64_t* at, std::int64_t n) {
        T* out = y + at[0];
        const T* in = x + at[1];
        if (sy == 1 && sx == 1)
            std::copy(in, in + n, out);
        else if (sy == 1 && sx == 0)
            std::fill(out, out + n, in[0]);
        else
            for (std::int64_t i = 0; i < n; ++i)
                out[i * sy] = in[i * sx];
    });
}

// A new tensor of `shape` and x's type, filled from x read at `strides`
// (per output dimension) from element `base`.
Value stridedView(const Value& x, const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides,
    std::int64_t base = 0)
{
    Value y = x.isFloat() ? uninitialisedFloats(shape) : x.isBytes() ? Value::bytes(shape, x.type) : Value::ints(shape, x.type);
    const auto w = stridedWalk(shape, { stridesOf(shape), strides }, { 0, base });
    if (x.isFloat())
        stridedCopy(y.f.data(), x.f.data(), w);
    else if (x.isBytes())
        stridedCopy(y.q.data(), x.q.data(), w);
    else
        stridedCopy(y.i.data(), x.i.data(), w);
    return y;
}

template <typename F, typename I>
void binary(const Inputs& inputs, std::vector<Value>& out, F floatOp, I intOp, bool toBool = false)
{
    const auto& a = in(inputs, 0);
    const auto& b = in(inputs, 1);
    if (a.isFloat() != b.isFloat() || a.isBytes() || b.isBytes())
        throw OnnxError(std::string("mixed tensor types ") + typeName(a.type) + " and " + typeName(b.type));
    const auto shape = broadcastShape(a.shape, b.shape);
    Value y = a.isFloat() && !toBool ? uninitialisedFloats(shape) : Value::ints(shape, toBool ? DataType::Bool : a.type);
    const auto w = stridedWalk(shape, { stridesOf(shape), broadcastStrides(a.shape, shape), broadcastStrides(b.shape, shape) });
    const auto sa = w.strides[1].back(), sb = w.strides[2].back();
    walk(w, [&](const std::int64_t* at, std::int64_t n) {
        if (!a.isFloat())
            combine(y.i.data() + at[0], a.i.data() + at[1], sa, b.i.data() + at[2], sb, n, intOp);
        else if (toBool)
            combine(y.i.data() + at[0], a.f.data() + at[1], sa, b.f.data() + at[2], sb, n,
                [&](float va, float vb) { return std::int64_t(floatOp(va, vb)); });
        else
            combine(y.f.data() + at[0], a.f.data() + at[1], sa, b.f.data() + at[2], sb, n, floatOp);
    });
    out.push_back(std::move(y));
}

template <typename F>
Kernel unary(F op)
{
    return [op](const Node& node, const Inputs& inputs, std::vector<Value>& out) {
        const auto& x = in(inputs, 0);
        if (!x.isFloat())
            throw OnnxError(node.op + " needs a float tensor");
        Value y = uninitialisedFloats(x.shape);
        parallelFor(std::int64_t(x.f.size()), 1 << 16, [&](std::int64_t first, std::int64_t last) {
            for (auto i = first; i < last; ++i)
                y.f[std::size_t(i)] = op(x.f[std::size_t(i)], node);
        });
        out.push_back(std::move(y));
    };
}

void leakyRelu(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    if (!x.isFloat())
        throw OnnxError("LeakyRelu needs a float tensor");
    const float alpha = node.floatAttr("alpha", 0.01f);
    Value y = uninitialisedFloats(x.shape);
    for (std::size_t i = 0; i < x.f.size(); ++i)
        y.f[i] = x.f[i] >= 0 ? x.f[i] : x.f[i] * alpha;
    out.push_back(std::move(y));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    if (b == 0)
        throw OnnxError("integer division by zero");
    auto q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Copies elements of `x` selected by a per-output source index.
Value gatherElements(const Value& x, std::vector<std::int64_t> shape, const std::vector<std::int64_t>& source)
{
    Value y;
    y.type = x.type;
    y.shape = std::move(shape);
    if (x.isFloat()) {
        y.f.resize(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            y.f[i] = x.f[std::size_t(source[i])];
    } else if (x.isBytes()) {
        y.q.resize(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            y.q[i] = x.q[std::size_t(source[i])];
    } else {
        y.i.resize(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            y.i[i] = x.i[std::size_t(source[i])];
    }
    return y;
}

Value copyOf(const Value& x)
{
    return x.isFloat() ? copyOfFloats(x) : x;
}

Value reshaped(const Value& x, std::vector<std::int64_t> shape)
{
    Value y = copyOf(x);
    y.shape = std::move(shape);
    if (y.count() != x.count())
        throw OnnxError("reshape changes the element count");
    return y;
}

void identity(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    out.push_back(copyOf(in(inputs, 0)));
}

// Inference only: the input passes unchanged and the mask keeps everything.
void dropout(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    if (const auto* training = optional(inputs, 2); training && !training->i.empty() && training->i[0] != 0)
        throw OnnxError("Dropout in training mode");
    const auto& x = in(inputs, 0);
    out.push_back(copyOf(x));
    if (node.outputs.size() > 1) {
        Value mask = Value::ints(x.shape, DataType::Bool);
        std::fill(mask.i.begin(), mask.i.end(), 1);
        out.push_back(std::move(mask));
    }
}

void neg(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    Value y = copyOf(in(inputs, 0));
    if (y.type == DataType::Bool)
        throw OnnxError("Neg of a bool tensor");
    for (auto& v : y.f)
        v = -v;
    for (auto& v : y.i)
        v = -v;
    out.push_back(std::move(y));
}

void flatten(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    auto axis = node.intAttr("axis", 1);
    if (axis < 0)
        axis += x.rank();
    if (axis < 0 || axis > x.rank())
        throw OnnxError("Flatten axis out of range");
    std::int64_t outer = 1, inner = 1;
    for (std::int64_t d = 0; d < x.rank(); ++d)
        (d < axis ? outer : inner) *= x.shape[std::size_t(d)];
    out.push_back(reshaped(x, { outer, inner }));
}

// A float base with a float or integer exponent.
void power(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto& e = in(inputs, 1);
    if (!x.isFloat())
        throw OnnxError("Pow needs a float base");
    Value exponent;
    if (!e.isFloat()) {
        exponent.shape = e.shape;
        exponent.f.assign(e.i.begin(), e.i.end());
    }
    const Inputs both { &x, e.isFloat() ? &e : &exponent };
    binary(both, out, [](float a, float b) { return b == 2.0f ? a * a : std::pow(a, b); },
        std::plus<std::int64_t>());
}

// Min and Max over any number of inputs, broadcast together.
template <typename F, typename I>
Kernel extremum(F floatOp, I intOp)
{
    return [floatOp, intOp](const Node&, const Inputs& inputs, std::vector<Value>& out) {
        Value result = in(inputs, 0);
        for (std::size_t k = 1; k < inputs.size(); ++k) {
            std::vector<Value> step;
            binary(Inputs { &result, &in(inputs, k) }, step, floatOp, intOp);
            result = std::move(step.front());
        }
        out.push_back(std::move(result));
    };
}

void range(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& start = in(inputs, 0);
    const auto& limit = in(inputs, 1);
    const auto& delta = in(inputs, 2);
    if (start.type != limit.type || start.type != delta.type)
        throw OnnxError("Range inputs differ in type");
    const auto value = [](const Value& v) { return v.isFloat() ? double(v.f.at(0)) : double(v.i.at(0)); };
    const double first = value(start), step = value(delta);
    if (step == 0)
        throw OnnxError("Range with a step of 0");
    const auto count = std::int64_t(std::max(std::ceil((value(limit) - first) / step), 0.0));
    if (start.isFloat()) {
        Value y = Value::floats({ count });
        for (std::int64_t k = 0; k < count; ++k)
            y.f[std::size_t(k)] = start.f[0] + float(k) * delta.f[0];
        out.push_back(std::move(y));
    } else {
        Value y = Value::ints({ count }, start.type);
        for (std::int64_t k = 0; k < count; ++k)
            y.i[std::size_t(k)] = start.i[0] + k * delta.i[0];
        out.push_back(std::move(y));
    }
}

void tile(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto repeats = in(inputs, 1).asInts();
    if (std::int64_t(repeats.size()) != x.rank())
        throw OnnxError("Tile repeats do not match the rank");
    auto shape = x.shape;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (repeats[d] < 0)
            throw OnnxError("Tile with a negative repeat");
        shape[d] *= repeats[d];
    }
    std::int64_t total = 1;
    for (auto d : shape)
        total *= d;
    const auto strides = stridesOf(x.shape);
    std::vector<std::int64_t> source;
    source.reserve(std::size_t(total));
    std::vector<std::int64_t> pos(shape.size(), 0);
    for (std::int64_t k = 0; k < total; ++k) {
        std::int64_t at = 0;
        for (std::size_t d = 0; d < shape.size(); ++d)
            at += (pos[d] % x.shape[d]) * strides[d];
        source.push_back(at);
        for (std::size_t d = shape.size(); d-- > 0;) {
            if (++pos[d] < shape[d])
                break;
            pos[d] = 0;
        }
    }
    out.push_back(gatherElements(x, shape, source));
}

// Sizes from the attribute (before opset 13), the second input, or equal
// parts over the outputs (the last one shorter from opset 18).
void split(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto axis = std::size_t(normaliseAxis(node.intAttr("axis", 0), x.rank()));
    const auto dim = x.shape[axis];
    const auto parts = std::int64_t(node.outputs.size());
    auto sizes = node.intsAttr("split");
    if (sizes.empty())
        if (const auto* s = optional(inputs, 1))
            sizes = s->asInts();
    if (sizes.empty()) {
        if (parts == 0)
            throw OnnxError("Split without outputs");
        const auto chunk = (dim + parts - 1) / parts;
        for (std::int64_t k = 0, left = dim; k < parts; ++k, left -= chunk)
            sizes.push_back(std::clamp<std::int64_t>(left, 0, chunk));
    }
    if (std::int64_t(sizes.size()) != parts || std::accumulate(sizes.begin(), sizes.end(), std::int64_t(0)) != dim)
        throw OnnxError("Split sizes do not add up to the dimension");
    const auto strides = stridesOf(x.shape);
    std::int64_t offset = 0;
    for (auto size : sizes) {
        if (size < 0)
            throw OnnxError("Split with a negative size");
        auto shape = x.shape;
        shape[axis] = size;
        out.push_back(stridedView(x, shape, strides, offset * strides[axis]));
        offset += size;
    }
}

void transpose(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    auto perm = node.intsAttr("perm");
    if (perm.empty()) {
        perm.resize(x.shape.size());
        std::iota(perm.rbegin(), perm.rend(), 0);
    }
    if (perm.size() != x.shape.size())
        throw OnnxError("Transpose perm does not match the rank");
    std::vector<std::int64_t> shape(perm.size());
    for (std::size_t d = 0; d < perm.size(); ++d)
        shape[d] = x.shape[std::size_t(normaliseAxis(perm[d], x.rank()))];
    const auto own = stridesOf(x.shape);
    std::vector<std::int64_t> strides(perm.size());
    for (std::size_t d = 0; d < perm.size(); ++d)
        strides[d] = own[std::size_t(normaliseAxis(perm[d], x.rank()))];
    out.push_back(stridedView(x, shape, strides));
}

void reshape(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    auto shape = in(inputs, 1).asInts();
    bool allowZero = node.intAttr("allowzero", 0) != 0;
    // An empty tensor to a shape with zeros that would copy dimensions it
    // does not have is taken at its word: the exporter writes a scripted
    // slice assignment so, and PyTorch runs that with an empty slice (the
    // first step of the streaming speaker model, with no cache yet), where
    // the strict reading fails, as it does in ONNX Runtime.
    if (!allowZero && x.count() == 0 && std::count(shape.begin(), shape.end(), 0) > 0
        && std::find(shape.begin(), shape.end(), -1) == shape.end()) {
        std::int64_t copied = 1;
        for (std::size_t d = 0; d < shape.size(); ++d)
            copied *= shape[d] == 0 && d < x.shape.size() ? x.shape[d] : shape[d];
        allowZero = copied != 0;
    }
    std::int64_t known = 1;
    int unknown = -1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 0 && !allowZero) {
            if (d >= x.shape.size())
                throw OnnxError("Reshape copies a dimension the input does not have");
            shape[d] = x.shape[d];
        }
        if (shape[d] == -1) {
            if (unknown >= 0)
                throw OnnxError("Reshape has more than one -1");
            unknown = int(d);
        } else if (shape[d] < 0) {
            throw OnnxError("Reshape has a negative dimension");
        } else {
            known *= shape[d];
        }
    }
    if (unknown >= 0) {
        if (known == 0 || x.count() % known != 0)
            throw OnnxError("Reshape cannot infer the -1 dimension");
        shape[std::size_t(unknown)] = x.count() / known;
    }
    out.push_back(reshaped(x, shape));
}

// Axes given as an attribute (before opset 13, and for the reductions before
// opset 18) or as the second input.
std::vector<std::int64_t> axesOf(const Node& node, const Inputs& inputs)
{
    if (node.attributes.count("axes"))
        return node.intsAttr("axes");
    if (const auto* a = optional(inputs, 1))
        return a->asInts();
    return {};
}

void unsqueeze(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    auto axes = axesOf(node, inputs);
    if (axes.empty())
        throw OnnxError("Unsqueeze needs axes");
    const auto rank = x.rank() + std::int64_t(axes.size());
    for (auto& a : axes)
        a = normaliseAxis(a, rank);
    std::sort(axes.begin(), axes.end());
    std::vector<std::int64_t> shape;
    std::size_t next = 0;
    for (std::int64_t d = 0; d < rank; ++d) {
        if (std::binary_search(axes.begin(), axes.end(), d))
            shape.push_back(1);
        else
            shape.push_back(x.shape[next++]);
    }
    out.push_back(reshaped(x, shape));
}

void squeeze(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    auto axes = axesOf(node, inputs);
    for (auto& a : axes) {
        a = normaliseAxis(a, x.rank());
        if (x.shape[std::size_t(a)] != 1)
            throw OnnxError("Squeeze of a dimension that is not 1");
    }
    std::vector<std::int64_t> shape;
    for (std::int64_t d = 0; d < x.rank(); ++d) {
        const bool drop = axes.empty() ? x.shape[std::size_t(d)] == 1
                                       : std::find(axes.begin(), axes.end(), d) != axes.end();
        if (!drop)
            shape.push_back(x.shape[std::size_t(d)]);
    }
    out.push_back(reshaped(x, shape));
}

void concat(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& first = in(inputs, 0);
    const auto axis = normaliseAxis(node.intAttr("axis", 0), first.rank());
    auto shape = first.shape;
    shape[std::size_t(axis)] = 0;
    for (const auto* v : inputs) {
        if (!v || v->type != first.type || v->rank() != first.rank())
            throw OnnxError("Concat inputs differ in type or rank");
        for (std::int64_t d = 0; d < first.rank(); ++d)
            if (d != axis && v->shape[std::size_t(d)] != first.shape[std::size_t(d)])
                throw OnnxError("Concat inputs differ in shape");
        shape[std::size_t(axis)] += v->shape[std::size_t(axis)];
    }
    std::int64_t outer = 1;
    for (std::int64_t d = 0; d < axis; ++d)
        outer *= shape[std::size_t(d)];
    Value y = first.isFloat() ? uninitialisedFloats(shape) : Value::ints(shape, first.type);
    std::int64_t at = 0;
    for (std::int64_t o = 0; o < outer; ++o) {
        for (const auto* v : inputs) {
            const auto block = outer == 0 ? 0 : v->count() / outer;
            if (v->isFloat())
                std::copy_n(v->f.begin() + o * block, block, y.f.begin() + at);
            else
                std::copy_n(v->i.begin() + o * block, block, y.i.begin() + at);
            at += block;
        }
    }
    out.push_back(std::move(y));
}

void slice(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto starts = in(inputs, 1).asInts();
    const auto ends = in(inputs, 2).asInts();
    std::vector<std::int64_t> axes, steps;
    if (const auto* a = optional(inputs, 3))
        axes = a->asInts();
    else {
        axes.resize(starts.size());
        std::iota(axes.begin(), axes.end(), 0);
    }
    if (const auto* s = optional(inputs, 4))
        steps = s->asInts();
    else
        steps.assign(starts.size(), 1);
    if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size())
        throw OnnxError("Slice inputs differ in length");
    const auto rank = x.rank();
    std::vector<std::int64_t> begin(std::size_t(rank), 0), step(std::size_t(rank), 1), shape = x.shape;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto axis = std::size_t(normaliseAxis(axes[k], rank));
        const auto dim = x.shape[axis];
        const auto st = steps[k];
        if (st == 0)
            throw OnnxError("Slice step of 0");
        auto s = starts[k] < 0 ? starts[k] + dim : starts[k];
        auto e = ends[k] < 0 ? ends[k] + dim : ends[k];
        if (st > 0) {
            s = std::clamp<std::int64_t>(s, 0, dim);
            e = std::clamp<std::int64_t>(e, 0, dim);
            shape[axis] = e > s ? (e - s + st - 1) / st : 0;
        } else {
            s = std::clamp<std::int64_t>(s, -1, dim - 1);
            e = std::clamp<std::int64_t>(e, -1, dim - 1);
            shape[axis] = s > e ? (s - e - st - 1) / -st : 0;
        }
        begin[axis] = s;
        step[axis] = st;
    }
    auto strides = stridesOf(x.shape);
    std::int64_t base = 0;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        base += begin[d] * strides[d];
        strides[d] *= step[d];
    }
    out.push_back(stridedView(x, shape, strides, base));
}

void pad(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto pads = in(inputs, 1).asInts();
    if (node.stringAttr("mode", "constant") != "constant")
        throw OnnxError("Pad mode other than constant");
    const auto rank = std::size_t(x.rank());
    if (pads.size() != rank * 2)
        throw OnnxError("Pad pads do not match the rank");
    float fill = 0;
    std::int64_t fillInt = 0;
    if (const auto* c = optional(inputs, 2)) {
        if (c->isFloat() && !c->f.empty())
            fill = c->f[0];
        else if (!c->isFloat() && !c->i.empty())
            fillInt = c->i[0];
    }
    std::vector<std::int64_t> shape(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        shape[d] = x.shape[d] + pads[d] + pads[d + rank];
        if (pads[d] < 0 || pads[d + rank] < 0 || shape[d] < 0)
            throw OnnxError("negative Pad pads are not supported");
    }
    Value y = x.isFloat() ? uninitialisedFloats(shape) : Value::ints(shape, x.type);
    std::fill(y.f.begin(), y.f.end(), fill);
    std::fill(y.i.begin(), y.i.end(), fillInt);
    const auto outStrides = stridesOf(shape);
    std::int64_t target = 0;
    for (std::size_t d = 0; d < rank; ++d)
        target += pads[d] * outStrides[d];
    const auto w = stridedWalk(x.shape, { outStrides, stridesOf(x.shape) }, { target, 0 });
    if (x.isFloat())
        stridedCopy(y.f.data(), x.f.data(), w);
    else
        stridedCopy(y.i.data(), x.i.data(), w);
    out.push_back(std::move(y));
}

void expand(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto shape = broadcastShape(x.shape, in(inputs, 1).asInts());
    out.push_back(stridedView(x, shape, broadcastStrides(x.shape, shape)));
}

void gather(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto& indices = in(inputs, 1);
    const auto axis = normaliseAxis(node.intAttr("axis", 0), x.rank());
    const auto idx = indices.asInts();
    std::vector<std::int64_t> shape(x.shape.begin(), x.shape.begin() + axis);
    shape.insert(shape.end(), indices.shape.begin(), indices.shape.end());
    shape.insert(shape.end(), x.shape.begin() + axis + 1, x.shape.end());
    std::int64_t outer = 1, inner = 1;
    for (std::int64_t d = 0; d < axis; ++d)
        outer *= x.shape[std::size_t(d)];
    for (std::int64_t d = axis + 1; d < x.rank(); ++d)
        inner *= x.shape[std::size_t(d)];
    const auto dim = x.shape[std::size_t(axis)];
    std::vector<std::int64_t> source;
    source.reserve(std::size_t(outer * std::int64_t(idx.size()) * inner));
    for (std::int64_t o = 0; o < outer; ++o)
        for (auto k : idx) {
            const auto j = k < 0 ? k + dim : k;
            if (j < 0 || j >= dim)
                throw OnnxError("Gather index out of range");
            for (std::int64_t i = 0; i < inner; ++i)
                source.push_back((o * dim + j) * inner + i);
        }
    out.push_back(gatherElements(x, shape, source));
}

template <typename Reduce>
void reduce(const Node& node, const Inputs& inputs, std::vector<Value>& out, double start, Reduce op, bool mean)
{
    const auto& x = in(inputs, 0);
    auto axes = axesOf(node, inputs);
    const bool keep = node.intAttr("keepdims", 1) != 0;
    if (axes.empty() && node.intAttr("noop_with_empty_axes", 0) != 0) {
        out.push_back(x);
        return;
    }
    if (axes.empty()) {
        axes.resize(x.shape.size());
        std::iota(axes.begin(), axes.end(), 0);
    }
    std::vector<bool> reduced(x.shape.size(), false);
    for (auto a : axes)
        reduced[std::size_t(normaliseAxis(a, x.rank()))] = true;
    std::vector<std::int64_t> keptShape, outShape;
    for (std::size_t d = 0; d < x.shape.size(); ++d) {
        keptShape.push_back(reduced[d] ? 1 : x.shape[d]);
        if (!reduced[d] || keep)
            outShape.push_back(keptShape.back());
    }
    std::int64_t total = 1;
    for (auto d : keptShape)
        total *= d;
    std::vector<double> acc(std::size_t(total), start);
    // Axes that form one block [first, last] reduce as outer × reduced × inner.
    std::size_t first = reduced.size(), last = 0;
    for (std::size_t d = 0; d < reduced.size(); ++d)
        if (reduced[d] && x.shape[d] != 1) {
            first = std::min(first, d);
            last = d;
        }
    bool block = true;
    for (std::size_t d = first; d < last; ++d)
        block = block && (reduced[d] || x.shape[d] == 1);
    if (block && x.isFloat()) {
        std::int64_t outer = 1, span = 1, inner = 1;
        for (std::size_t d = 0; d < x.shape.size(); ++d)
            (d < first ? outer : d > last ? inner : span) *= x.shape[d];
        const float* src = x.f.data();
        for (std::int64_t o = 0; o < outer; ++o) {
            double* target = acc.data() + o * inner;
            if (inner == 1) {
                // Four partial results, so the chain of dependent operations is short.
                double part[4] = { start, start, start, start };
                std::int64_t k = 0;
                for (; k + 4 <= span; k += 4)
                    for (int j = 0; j < 4; ++j)
                        part[j] = op(part[j], double(src[k + j]));
                for (; k < span; ++k)
                    part[0] = op(part[0], double(src[k]));
                target[0] = op(target[0], op(op(part[0], part[1]), op(part[2], part[3])));
                src += span;
                continue;
            }
            for (std::int64_t k = 0; k < span; ++k, src += inner)
                for (std::int64_t i = 0; i < inner; ++i)
                    target[i] = op(target[i], double(src[i]));
        }
    }
    const auto outStrides = stridesOf(keptShape);
    std::vector<std::int64_t> pos(x.shape.size(), 0);
    for (std::int64_t i = 0; i < (block && x.isFloat() ? 0 : x.count()); ++i) {
        std::int64_t target = 0;
        for (std::size_t d = 0; d < x.shape.size(); ++d)
            if (!reduced[d])
                target += pos[d] * outStrides[d];
        acc[std::size_t(target)] = op(acc[std::size_t(target)], x.isFloat() ? double(x.f[std::size_t(i)]) : double(x.i[std::size_t(i)]));
        for (std::size_t d = x.shape.size(); d-- > 0;) {
            if (++pos[d] < x.shape[d])
                break;
            pos[d] = 0;
        }
    }
    const double count = total == 0 ? 0 : double(x.count()) / double(total);
    Value y = x.isFloat() ? Value::floats(outShape) : Value::ints(outShape);
    for (std::size_t i = 0; i < acc.size(); ++i) {
        const double v = mean ? acc[i] / count : acc[i];
        if (x.isFloat())
            y.f[i] = float(v);
        else
            y.i[i] = std::int64_t(v);
    }
    out.push_back(std::move(y));
}

DataType castTarget(std::int64_t to)
{
    switch (to) {
    case 1:
        return DataType::Float;
    case 2:
        return DataType::UInt8;
    case 3:
        return DataType::Int8;
    case 6:
        return DataType::Int32;
    case 7:
        return DataType::Int64;
    case 9:
        return DataType::Bool;
    default:
        throw OnnxError("Unsupported ONNX tensor type in Cast: " + std::to_string(to));
    }
}

// Integers to narrower integers wrap as C++ conversions do; floats to
// integers truncate toward zero.
void cast(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto to = castTarget(node.intAttr("to", 0));
    const auto n = std::size_t(x.count());
    const auto read = [&](std::size_t k) -> double {
        if (x.isFloat())
            return x.f[k];
        if (x.type == DataType::Int8)
            return x.int8s()[k];
        if (x.type == DataType::UInt8)
            return x.q[k];
        return double(x.i[k]);
    };
    if (to == DataType::Float) {
        Value y = uninitialisedFloats(x.shape);
        if (x.isFloat())
            std::copy(x.f.begin(), x.f.end(), y.f.begin());
        else if (!x.isBytes())
            std::transform(x.i.begin(), x.i.end(), y.f.begin(), [](std::int64_t v) { return float(v); });
        else
            for (std::size_t k = 0; k < n; ++k)
                y.f[k] = float(read(k));
        out.push_back(std::move(y));
        return;
    }
    const auto integer = [&](std::size_t k) -> std::int64_t {
        if (x.isFloat())
            return to == DataType::Bool ? std::int64_t(x.f[k] != 0.0f) : std::int64_t(x.f[k]);
        if (x.isBytes())
            return std::int64_t(read(k));
        return x.i[k];
    };
    if (to == DataType::Int8 || to == DataType::UInt8) {
        Value y = Value::bytes(x.shape, to);
        for (std::size_t k = 0; k < n; ++k)
            y.q[k] = std::uint8_t(integer(k));
        out.push_back(std::move(y));
        return;
    }
    Value y = Value::ints(x.shape, to);
    for (std::size_t k = 0; k < n; ++k) {
        const auto v = integer(k);
        y.i[k] = to == DataType::Bool ? std::int64_t(v != 0) : to == DataType::Int32 ? std::int64_t(std::int32_t(v)) : v;
    }
    out.push_back(std::move(y));
}

void where(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& c = in(inputs, 0);
    const auto& a = in(inputs, 1);
    const auto& b = in(inputs, 2);
    if (c.isFloat() || a.type != b.type)
        throw OnnxError("Where needs a bool condition and two tensors of one type");
    const auto shape = broadcastShape(broadcastShape(c.shape, a.shape), b.shape);
    Value y = a.isFloat() ? uninitialisedFloats(shape) : Value::ints(shape, a.type);
    const auto w = stridedWalk(shape, { stridesOf(shape), broadcastStrides(c.shape, shape),
        broadcastStrides(a.shape, shape), broadcastStrides(b.shape, shape) });
    const auto sc = w.strides[1].back(), sa = w.strides[2].back(), sb = w.strides[3].back();
    walk(w, [&](const std::int64_t* at, std::int64_t n) {
        for (std::int64_t k = 0; k < n; ++k) {
            const bool pick = c.i[std::size_t(at[1] + k * sc)] != 0;
            if (a.isFloat())
                y.f[std::size_t(at[0] + k)] = pick ? a.f[std::size_t(at[2] + k * sa)] : b.f[std::size_t(at[3] + k * sb)];
            else
                y.i[std::size_t(at[0] + k)] = pick ? a.i[std::size_t(at[2] + k * sa)] : b.i[std::size_t(at[3] + k * sb)];
        }
    });
    out.push_back(std::move(y));
}

void clip(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    if (!x.isFloat())
        throw OnnxError("Clip needs a float tensor");
    float low = -std::numeric_limits<float>::infinity(), high = std::numeric_limits<float>::infinity();
    if (const auto* m = optional(inputs, 1))
        low = m->f.at(0);
    if (const auto* m = optional(inputs, 2))
        high = m->f.at(0);
    Value y = uninitialisedFloats(x.shape);
    for (std::size_t k = 0; k < x.f.size(); ++k)
        y.f[k] = std::min(std::max(x.f[k], low), high);
    out.push_back(std::move(y));
}

void shape(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    const auto rank = x.rank();
    auto start = node.intAttr("start", 0);
    auto end = node.intAttr("end", rank);
    start = std::clamp<std::int64_t>(start < 0 ? start + rank : start, 0, rank);
    end = std::clamp<std::int64_t>(end < 0 ? end + rank : end, 0, rank);
    Value y = Value::ints({ std::max<std::int64_t>(end - start, 0) });
    for (std::int64_t d = start; d < end; ++d)
        y.i[std::size_t(d - start)] = x.shape[std::size_t(d)];
    out.push_back(std::move(y));
}

void constantOfShape(const Node& node, const Inputs& inputs, std::vector<Value>& out)
{
    const auto shape = in(inputs, 0).asInts();
    const auto it = node.attributes.find("value");
    if (it == node.attributes.end() || it->second.tensor.isFloat()) {
        Value y = Value::floats(shape);
        std::fill(y.f.begin(), y.f.end(), it == node.attributes.end() ? 0.0f : it->second.tensor.f.at(0));
        out.push_back(std::move(y));
    } else {
        Value y = Value::ints(shape, it->second.tensor.type);
        std::fill(y.i.begin(), y.i.end(), it->second.tensor.i.at(0));
        out.push_back(std::move(y));
    }
}

void constant(const Node& node, const Inputs&, std::vector<Value>& out)
{
    const auto& [key, a] = *node.attributes.begin();
    if (key == "value") {
        out.push_back(a.tensor);
    } else if (key == "value_float") {
        Value v = Value::floats({});
        v.f[0] = a.f;
        out.push_back(v);
    } else if (key == "value_floats") {
        Value v = Value::floats({ std::int64_t(a.floats.size()) });
        v.f.assign(a.floats.begin(), a.floats.end());
        out.push_back(v);
    } else if (key == "value_int") {
        Value v = Value::ints({});
        v.i[0] = a.i;
        out.push_back(v);
    } else {
        Value v = Value::ints({ std::int64_t(a.ints.size()) });
        v.i = a.ints;
        out.push_back(v);
    }
}

// Not of a bool tensor.
void logicalNot(const Node&, const Inputs& inputs, std::vector<Value>& out)
{
    const auto& x = in(inputs, 0);
    if (x.type != DataType::Bool)
        throw OnnxError("Not needs a bool tensor");
    Value y = Value::ints(x.shape, DataType::Bool);
    std::transform(x.i.begin(), x.i.end(), y.i.begin(), [](std::int64_t v) { return std::int64_t(v == 0); });
    out.push_back(std::move(y));
}

template <typename F>
Kernel comparison(F op)
{
    return [op](const Node&, const Inputs& i, std::vector<Value>& o) {
        binary(i, o, op, [op](std::int64_t a, std::int64_t b) { return std::int64_t(op(a, b)); }, true);
    };
}

template <typename F>
Kernel logical(F op)
{
    return [op](const Node& node, const Inputs& i, std::vector<Value>& o) {
        if (in(i, 0).type != DataType::Bool || in(i, 1).type != DataType::Bool)
            throw OnnxError(node.op + " needs bool tensors");
        binary(i, o, std::equal_to<float>(), [op](std::int64_t a, std::int64_t b) { return std::int64_t(op(a != 0, b != 0)); }, true);
    };
}

void requireAttribute(const Node& node, const char* key, std::int64_t value)
{
    if (node.intAttr(key, value) != value)
        throw OnnxError("Unsupported attribute value of ONNX operator " + node.op + ": " + key + " = "
            + std::to_string(node.intAttr(key, value)));
}

void requireNotSet(const Node& node)
{
    if (node.stringAttr("auto_pad", "NOTSET") != "NOTSET")
        throw OnnxError("Unsupported attribute value of ONNX operator " + node.op + ": auto_pad = "
            + node.stringAttr("auto_pad", ""));
}

std::vector<Operator> makeTable()
{
    auto arithmetic = [](auto floatOp, auto intOp) {
        return [floatOp, intOp](const Node&, const Inputs& i, std::vector<Value>& o) { binary(i, o, floatOp, intOp); };
    };
    std::vector<Operator> t = {
        { "And", 7, 18, {}, logical(std::logical_and<bool>()), {} },
        { "Abs", 6, 18, {}, unary([](float v, const Node&) { return std::fabs(v); }), {} },
        { "Add", 7, 18, {}, arithmetic(std::plus<float>(), std::plus<std::int64_t>()), {} },
        { "AveragePool", 11, 18, { "auto_pad", "ceil_mode", "count_include_pad", "kernel_shape", "pads", "strides" },
            averagePool, requireNotSet },
        { "BatchNormalization", 9, 18, { "epsilon", "momentum", "training_mode" }, batchNormalization,
            [](const Node& n) {
                requireAttribute(n, "training_mode", 0);
                if (std::any_of(n.outputs.begin() + 1, n.outputs.end(), [](int slot) { return slot >= 0; }))
                    throw OnnxError("Unsupported output of ONNX operator BatchNormalization: training statistics");
            } },
        { "Cast", 6, 18, { "to" }, cast, [](const Node& n) { castTarget(n.intAttr("to", 0)); } },
        { "Ceil", 6, 18, {}, unary([](float v, const Node&) { return std::ceil(v); }), {} },
        { "Clip", 11, 18, {}, clip, {} },
        { "Concat", 11, 18, { "axis" }, concat, {} },
        { "Constant", 11, 18, { "value", "value_float", "value_floats", "value_int", "value_ints" }, constant,
            [](const Node& n) {
                if (n.attributes.size() != 1)
                    throw OnnxError("Constant needs exactly one value");
            } },
        { "ConstantOfShape", 9, 18, { "value" }, constantOfShape, {} },
        { "Conv", 11, 18, { "auto_pad", "dilations", "group", "kernel_shape", "pads", "strides" }, conv,
            [](const Node& n) {
                requireNotSet(n);
            },
            prepareConv },
        { "ConvInteger", 10, 18, { "auto_pad", "dilations", "group", "kernel_shape", "pads", "strides" },
            Quantized::convInteger, requireNotSet, Quantized::prepareWeights },
        { "Cos", 7, 18, {}, unary([](float v, const Node&) { return std::cos(v); }), {} },
        { "DequantizeLinear", 13, 18, { "axis" }, Quantized::dequantizeLinear, {} },
        { "Div", 7, 18, {}, arithmetic(std::divides<float>(), floorDiv), {} },
        { "Dropout", 11, 18, { "ratio", "seed" }, dropout, {} },
        { "Equal", 11, 18, {},
            [](const Node&, const Inputs& i, std::vector<Value>& o) {
                binary(i, o, std::equal_to<float>(), [](std::int64_t a, std::int64_t b) { return std::int64_t(a == b); }, true);
            },
            {} },
        { "DynamicQuantizeLinear", 11, 18, {}, Quantized::dynamicQuantizeLinear, {} },
        { "Erf", 9, 18, {}, unary([](float v, const Node&) { return std::erf(v); }), {} },
        { "Exp", 6, 18, {}, unary([](float v, const Node&) { return std::exp(v); }), {} },
        { "Expand", 8, 18, {}, expand, {} },
        { "Flatten", 9, 18, { "axis" }, flatten, {} },
        { "Floor", 6, 18, {}, unary([](float v, const Node&) { return std::floor(v); }), {} },
        { "Gather", 11, 18, { "axis" }, gather, {} },
        { "Gemm", 11, 18, { "alpha", "beta", "transA", "transB" }, gemmNode, {} },
        { "Greater", 9, 18, {}, comparison(std::greater<>()), {} },
        { "GreaterOrEqual", 16, 18, {}, comparison(std::greater_equal<>()), {} },
        { "Identity", 1, 18, {}, identity, {} },
        { "InstanceNormalization", 6, 18, { "epsilon" }, instanceNormalization, {} },
        { "LSTM", 7, 18, { "direction", "hidden_size", "layout" }, lstm,
            [](const Node& n) {
                requireAttribute(n, "layout", 0);
                const auto d = n.stringAttr("direction", "forward");
                if (d != "forward" && d != "reverse" && d != "bidirectional")
                    throw OnnxError("Unsupported attribute value of ONNX operator LSTM: direction = " + d);
                if (n.inputs.size() > 4 && n.inputs[4] >= 0)
                    throw OnnxError("Unsupported input of ONNX operator LSTM: sequence_lens");
                if (n.inputs.size() > 7 && n.inputs[7] >= 0)
                    throw OnnxError("Unsupported input of ONNX operator LSTM: P");
            },
            prepareLstm },
        { "LayerNormalization", 17, 18, { "axis", "epsilon", "stash_type" }, layerNormalization,
            [](const Node& n) {
                requireAttribute(n, "stash_type", 1);
                if (n.outputs.size() > 1 && std::any_of(n.outputs.begin() + 1, n.outputs.end(), [](int slot) { return slot >= 0; }))
                    throw OnnxError("Unsupported output of ONNX operator LayerNormalization: statistics");
            } },
        { "LeakyRelu", 6, 18, { "alpha" }, leakyRelu, {} },
        { "Less", 9, 18, {}, comparison(std::less<>()), {} },
        { "LessOrEqual", 16, 18, {}, comparison(std::less_equal<>()), {} },
        { "Log", 6, 18, {}, unary([](float v, const Node&) { return std::log(v); }), {} },
        { "LogSoftmax", 11, 12, { "axis" }, logSoftmaxOfMatrix, {} },
        { "LogSoftmax", 13, 18, { "axis" }, logSoftmax, {} },
        { "MatMul", 9, 18, {}, matMul, {}, prepareMatMul },
        { "MatMulInteger", 10, 18, {}, Quantized::matMulInteger, {}, Quantized::prepareWeights },
        { "Max", 8, 18, {},
            extremum([](float a, float b) { return std::max(a, b); },
                [](std::int64_t a, std::int64_t b) { return std::max(a, b); }),
            {} },
        { "MaxPool", 11, 18, { "auto_pad", "ceil_mode", "dilations", "kernel_shape", "pads", "storage_order", "strides" },
            maxPool,
            [](const Node& n) {
                requireNotSet(n);
                if (n.outputs.size() > 1)
                    throw OnnxError("Unsupported output of ONNX operator MaxPool: Indices");
            } },
        { "Min", 8, 18, {},
            extremum([](float a, float b) { return std::min(a, b); },
                [](std::int64_t a, std::int64_t b) { return std::min(a, b); }),
            {} },
        { "Mul", 7, 18, {}, arithmetic(std::multiplies<float>(), std::multiplies<std::int64_t>()), {} },
        { "Neg", 6, 18, {}, neg, {} },
        { "Not", 1, 18, {}, logicalNot, {} },
        { "Or", 7, 18, {}, logical(std::logical_or<bool>()), {} },
        { "Pad", 11, 17, { "mode" }, pad, {} },
        { "Pow", 7, 18, {}, power, {} },
        { "Range", 11, 18, {}, range, {} },
        { "ReduceMax", 1, 18, { "axes", "keepdims", "noop_with_empty_axes" },
            [](const Node& n, const Inputs& i, std::vector<Value>& o) {
                reduce(n, i, o, -std::numeric_limits<double>::infinity(),
                    [](double a, double b) { return std::max(a, b); }, false);
            },
            {} },
        { "ReduceMean", 1, 18, { "axes", "keepdims", "noop_with_empty_axes" },
            [](const Node& n, const Inputs& i, std::vector<Value>& o) {
                reduce(n, i, o, 0.0, std::plus<double>(), true);
            },
            {} },
        { "ReduceMin", 1, 18, { "axes", "keepdims", "noop_with_empty_axes" },
            [](const Node& n, const Inputs& i, std::vector<Value>& o) {
                reduce(n, i, o, std::numeric_limits<double>::infinity(),
                    [](double a, double b) { return std::min(a, b); }, false);
            },
            {} },
        { "ReduceProd", 1, 18, { "axes", "keepdims", "noop_with_empty_axes" },
            [](const Node& n, const Inputs& i, std::vector<Value>& o) {
                reduce(n, i, o, 1.0, std::multiplies<double>(), false);
            },
            {} },
        { "ReduceSum", 1, 18, { "axes", "keepdims", "noop_with_empty_axes" },
            [](const Node& n, const Inputs& i, std::vector<Value>& o) {
                reduce(n, i, o, 0.0, std::plus<double>(), false);
            },
            {} },
        { "Relu", 6, 18, {}, unary([](float v, const Node&) { return v > 0 ? v : 0.0f; }), {} },
        { "Reshape", 5, 18, { "allowzero" }, reshape, {} },
        { "Shape", 1, 18, { "end", "start" }, shape, {} },
        { "Sigmoid", 6, 18, {}, Kernels::sigmoid, {} },
        { "Sin", 7, 18, {}, unary([](float v, const Node&) { return std::sin(v); }), {} },
        { "Slice", 10, 18, {}, slice, {} },
        { "Softmax", 11, 12, { "axis" }, softmaxOfMatrix, {} },
        { "Softmax", 13, 18, { "axis" }, softmax, {} },
        { "Split", 11, 18, { "axis", "num_outputs", "split" }, split, {} },
        { "Sqrt", 6, 18, {}, unary([](float v, const Node&) { return std::sqrt(v); }), {} },
        { "Squeeze", 11, 18, { "axes" }, squeeze, {} },
        { "Sub", 7, 18, {}, arithmetic(std::minus<float>(), std::minus<std::int64_t>()), {} },
        { "Tanh", 6, 18, {}, unary([](float v, const Node&) { return std::tanh(v); }), {} },
        { "Tile", 6, 18, {}, tile, {} },
        { "Transpose", 1, 18, { "perm" }, transpose, {} },
        { "Unsqueeze", 11, 18, { "axes" }, unsqueeze, {} },
        { "Where", 9, 18, {}, where, {} },
        { "Xor", 7, 18, {}, logical(std::not_equal_to<bool>()), {} },
    };
    for (auto& op : scriptedOperators())
        t.push_back(std::move(op));
    return t;
}

} // namespace

const std::vector<Operator>& operatorTable()
{
    static const auto table = makeTable();
    return table;
}

const Operator* findOperator(std::string_view name, int opset)
{
    for (const auto& op : operatorTable())
        if (op.name == name && opset >= op.sinceOpset && opset <= op.untilOpset)
            return &op;
    return nullptr;
}

} // namespace OstrelFfi::Onnx
