#include "Dispatch.h"
#include "Gemm.h"
#include "Kernels.h"
#include "Run.h"

#include <cblas.h>

#include <bit>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace OstrelFfi::Onnx::Kernels {

std::vector<std::int64_t> broadcastShape(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b)
{
    const auto rank = std::max(a.size(), b.size());
    std::vector<std::int64_t> out(rank);
    for (std::size_t k = 0; k < rank; ++k) {
        const auto da = k < rank - a.size() ? 1 : a[k - (rank - a.size())];
        const auto db = k < rank - b.size() ? 1 : b[k - (rank - b.size())];
        if (da != db && da != 1 && db != 1)
            throw OnnxError("shapes cannot be broadcast together");
        out[k] = da == 1 ? db : da;
    }
    return out;
}

std::int64_t normaliseAxis(std::int64_t axis, std::int64_t rank)
{
    if (axis < -rank || axis >= std::max<std::int64_t>(rank, 1))
        throw OnnxError("axis " + std::to_string(axis) + " out of range for rank " + std::to_string(rank));
    return axis < 0 ? axis + rank : axis;
}

namespace {

const Value& need(const Inputs& in, std::size_t index, const char* what)
{
    if (index >= in.size() || !in[index])
        throw OnnxError(std::string("missing input: ") + what);
    if (!in[index]->isFloat())
        throw OnnxError(std::string("expected a float tensor for ") + what);
    return *in[index];
}

// C = A B + beta C on the calling thread; B and C may be column blocks of
// wider matrices (row strides ldb, ldc).
void gemm(bool transA, bool transB, std::int64_t m, std::int64_t n, std::int64_t k, const float* a, const float* b,
    std::int64_t ldb, float beta, float* c, std::int64_t ldc)
{
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        if (beta == 0)
            for (std::int64_t i = 0; i < m; ++i)
                std::fill_n(c + i * ldc, n, 0.0f);
        return;
    }
    cblas_sgemm(CblasRowMajor, transA ? CblasTrans : CblasNoTrans, transB ? CblasTrans : CblasNoTrans, int(m), int(n),
        int(k), 1.0f, a, transA ? int(m) : int(k), b, int(ldb), beta, c, int(ldc));
}

struct Window {
    std::vector<std::int64_t> kernel, strides, pads, dilations;
};

Window windowOf(const Node& node, std::size_t spatial, const std::vector<std::int64_t>* weightShape = nullptr)
{
    Window w;
    w.kernel = node.intsAttr("kernel_shape");
    if (w.kernel.empty() && weightShape)
        w.kernel.assign(weightShape->begin() + 2, weightShape->end());
    if (w.kernel.size() != spatial)
        throw OnnxError("kernel_shape does not match the input's rank");
    w.strides = node.intsAttr("strides", std::vector<std::int64_t>(spatial, 1));
    w.pads = node.intsAttr("pads", std::vector<std::int64_t>(spatial * 2, 0));
    w.dilations = node.intsAttr("dilations", std::vector<std::int64_t>(spatial, 1));
    if (w.strides.size() != spatial || w.pads.size() != spatial * 2 || w.dilations.size() != spatial)
        throw OnnxError("window attributes do not match the input's rank");
    for (std::size_t d = 0; d < spatial; ++d)
        if (w.kernel[d] <= 0 || w.strides[d] <= 0 || w.dilations[d] <= 0 || w.pads[d] < 0 || w.pads[d + spatial] < 0)
            throw OnnxError("invalid window attributes");
    return w;
}

std::int64_t outputLength(std::int64_t in, std::int64_t kernel, std::int64_t stride, std::int64_t padBegin,
    std::int64_t padEnd, std::int64_t dilation, bool ceil)
{
    const auto span = dilation * (kernel - 1) + 1;
    const auto room = in + padBegin + padEnd - span;
    // In ceil mode an input shorter than the kernel still gives one window.
    if (room < 0 && !(ceil && in + padBegin + padEnd > 0))
        throw OnnxError("input is shorter than the kernel");
    auto out = room < 0 ? 1 : (ceil ? (room + stride - 1) / stride : room / stride) + 1;
    // A last window that starts in the end padding is dropped.
    if (ceil && (out - 1) * stride >= in + padBegin)
        --out;
    return out;
}

void relu(float* v, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        v[i] = v[i] > 0 ? v[i] : 0.0f;
}

// One row of the column matrix: out[j] = line[(first + j) * stride + offset],
// zero where that falls outside the line.
void columnRow(float* out, const float* line, std::int64_t length, std::int64_t first, std::int64_t count,
    std::int64_t stride, std::int64_t offset)
{
    // Outputs whose source lies inside the line: [lo, hi).
    const auto start = first * stride + offset;
    std::int64_t lo = start >= 0 ? 0 : (-start + stride - 1) / stride;
    std::int64_t hi = start >= length ? 0 : (length - 1 - start) / stride + 1;
    hi = std::min(hi, count);
    lo = std::min(lo, hi);
    std::fill(out, out + lo, 0.0f);
    if (stride == 1)
        std::copy(line + start + lo, line + start + hi, out + lo);
    else
        for (std::int64_t j = lo; j < hi; ++j)
            out[j] = line[start + j * stride];
    std::fill(out + hi, out + count, 0.0f);
}

// The column matrix of output positions [first, first + count): one row per
// input channel and kernel position, zero where the window reaches into the
// padding.
void buildColumns(float* cols, const float* image, std::int64_t channels, std::int64_t inPlane, const Window& win,
    const std::vector<std::int64_t>& inSize, const std::vector<std::int64_t>& outSize, std::int64_t first,
    std::int64_t count)
{
    const auto spatial = inSize.size();
    std::int64_t kernelSize = 1;
    for (auto k : win.kernel)
        kernelSize *= k;
    std::vector<std::int64_t> kpos(spatial), opos(spatial);
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* plane = image + c * inPlane;
        for (std::int64_t kIndex = 0; kIndex < kernelSize; ++kIndex) {
            auto rest = kIndex;
            for (std::size_t d = spatial; d-- > 0;) {
                kpos[d] = rest % win.kernel[d];
                rest /= win.kernel[d];
            }
            float* row = cols + (c * kernelSize + kIndex) * count;
            if (spatial == 1) {
                columnRow(row, plane, inSize[0], first, count, win.strides[0], kpos[0] * win.dilations[0] - win.pads[0]);
                continue;
            }
            if (spatial == 2) {
                // Row by row of the output: each is one strided run of an input row.
                const auto width = outSize[1];
                const auto x0 = kpos[1] * win.dilations[1] - win.pads[1];
                for (std::int64_t p = first; p < first + count;) {
                    const auto oy = p / width, ox = p % width;
                    const auto run = std::min(width - ox, first + count - p);
                    const auto yy = oy * win.strides[0] + kpos[0] * win.dilations[0] - win.pads[0];
                    float* dst = row + (p - first);
                    if (yy < 0 || yy >= inSize[0])
                        std::fill(dst, dst + run, 0.0f);
                    else
                        columnRow(dst, plane + yy * inSize[1], inSize[1], ox, run, win.strides[1], x0);
                    p += run;
                }
                continue;
            }
            for (std::int64_t j = 0; j < count; ++j) {
                auto r = first + j;
                for (std::size_t d = spatial; d-- > 0;) {
                    opos[d] = r % outSize[d];
                    r /= outSize[d];
                }
                std::int64_t index = 0;
                bool inside = true;
                for (std::size_t d = 0; d < spatial; ++d) {
                    const auto p = opos[d] * win.strides[d] + kpos[d] * win.dilations[d] - win.pads[d];
                    if (p < 0 || p >= inSize[d]) {
                        inside = false;
                        break;
                    }
                    index = index * inSize[d] + p;
                }
                row[j] = inside ? plane[index] : 0.0f;
            }
        }
    }
}

} // namespace

namespace {

struct PreparedMatMul : Prepared {
    Floats packing;
    std::optional<PackedColumns> weights;
};

// x[..., k] W[k, n] with W prepared: the leading dimensions of x are rows of
// one product, whose columns the threads share in whole panels.
void matMulPrepared(const Value& a, const Value& b, const PackedColumns& w, std::vector<Value>& out)
{
    const auto k = b.shape[0], n = b.shape[1];
    if (a.shape.back() != k)
        throw OnnxError("MatMul inner dimensions differ");
    auto shape = a.shape;
    shape.back() = n;
    const auto m = k == 0 ? 0 : a.count() / k;
    Value y = uninitialisedFloats(shape);
    // Blocks along the longer side, as parallelGemm takes them.
    if (m > n) {
        parallelFor(m, 64, [&](std::int64_t first, std::int64_t last) {
            gemm(last - first, a.f.data() + first * k, k, w, 0.0f, y.f.data() + first * n, n);
        });
    } else {
        const auto step = w.columnStep();
        const auto panels = (n + step - 1) / step;
        parallelFor(panels, std::max<std::int64_t>(1, 64 / step), [&](std::int64_t first, std::int64_t last) {
            const auto begin = first * step, end = std::min(n, last * step);
            gemm(m, a.f.data(), k, w.columns(begin, end - begin), 0.0f, y.f.data() + begin, n);
        });
    }
    out.push_back(std::move(y));
}

} // namespace

// A linear layer's weights go into the panels our product reads once, not
// on every run: the copies cost a good part of a short input's products.
std::shared_ptr<const Prepared> prepareMatMul(const Node&, const Inputs& in)
{
    if (in.size() < 2 || !in[1] || !in[1]->isFloat() || in[1]->rank() != 2)
        return nullptr;
    const auto& w = *in[1];
    const auto size = PackedColumns::storageSize(w.shape[0], w.shape[1]);
    if (size == 0)
        return nullptr;
    auto prepared = std::make_shared<PreparedMatMul>();
    prepared->packing.resize(size);
    prepared->weights.emplace(w.shape[0], w.shape[1], w.f.data(), w.shape[1], prepared->packing.data());
    prepared->valuesUnread = { 1 };
    return prepared;
}

// MatMul with NumPy semantics: batched over broadcast leading dimensions, one
// sgemm per batch.
void matMul(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    // Only the shapes are adjusted for vectors; the data is read in place.
    const auto& a = need(in, 0, "A");
    const auto& b = need(in, 1, "B");
    if (const auto* prepared = dynamic_cast<const PreparedMatMul*>(node.prepared.get());
        prepared && b.rank() == 2 && a.rank() >= 1) {
        matMulPrepared(a, b, *prepared->weights, out);
        return;
    }
    auto shapeA = a.shape, shapeB = b.shape;
    const bool vecA = shapeA.size() == 1, vecB = shapeB.size() == 1;
    if (vecA)
        shapeA.insert(shapeA.begin(), 1);
    if (vecB)
        shapeB.push_back(1);
    if (shapeA.size() < 2 || shapeB.size() < 2)
        throw OnnxError("MatMul needs inputs of rank 1 or more");
    const auto m = shapeA[shapeA.size() - 2], k = shapeA.back();
    const auto k2 = shapeB[shapeB.size() - 2], n = shapeB.back();
    if (k != k2)
        throw OnnxError("MatMul inner dimensions differ");
    std::vector<std::int64_t> batchA(shapeA.begin(), shapeA.end() - 2), batchB(shapeB.begin(), shapeB.end() - 2);
    const auto batch = broadcastShape(batchA, batchB);
    std::int64_t batches = 1;
    for (auto d : batch)
        batches *= d;
    auto shape = batch;
    shape.push_back(m);
    shape.push_back(n);
    Value y = uninitialisedFloats(shape);
    // Offsets of each batch in A and B through broadcasting.
    auto offsetOf = [&](const std::vector<std::int64_t>& own, std::int64_t index, std::int64_t matrix) {
        std::int64_t offset = 0, stride = 1;
        for (std::int64_t d = std::int64_t(batch.size()) - 1, j = std::int64_t(own.size()) - 1; d >= 0; --d, --j) {
            const auto coordinate = index % batch[std::size_t(d)];
            index /= batch[std::size_t(d)];
            if (j >= 0) {
                if (own[std::size_t(j)] != 1)
                    offset += coordinate * stride;
                stride *= own[std::size_t(j)];
            }
        }
        return offset * matrix;
    };
    for (std::int64_t i = 0; i < batches; ++i)
        parallelGemm(m, n, k, a.f.data() + offsetOf(batchA, i, m * k), k, b.f.data() + offsetOf(batchB, i, k * n), n,
            false, y.f.data() + i * m * n, n);
    if (vecA)
        y.shape.erase(y.shape.end() - 2);
    if (vecB)
        y.shape.pop_back();
    out.push_back(std::move(y));
}

namespace {

// A pointwise convolution reads the image as it is: no columns to build.
bool pointwiseWindow(const Window& win)
{
    bool pointwise = true;
    for (std::size_t d = 0; d < win.kernel.size(); ++d)
        pointwise = pointwise && win.kernel[d] == 1 && win.strides[d] == 1 && win.dilations[d] == 1
            && win.pads[d] == 0 && win.pads[d + win.kernel.size()] == 0;
    return pointwise;
}

// Where our convolution kernel runs, a convolution with stride 1 along
// its last axis (nearly every one of the embedding model's) reads its
// columns straight from the image, output row by output row, and builds
// no column matrix: the copies cost as much as a good part of the product.
bool readsImageRows(const Window& win)
{
    const auto spatial = win.kernel.size();
    return !pointwiseWindow(win) && spatial <= 2 && win.strides[spatial - 1] == 1 && ownConvolutionKernel();
}

struct PreparedConvolution : Prepared {
    Floats packing;
    std::optional<PackedRows> weights;
};

// Convolution (group 1) of checked operands: one product per block of
// output positions, its columns read from the image by our kernel or
// built for the BLAS. `prepared`: the weights packed at load time.
void convolve(const Value& x, const Value& w, const Value* bias, const Window& win, bool reluAfter,
    std::vector<Value>& out, const PackedRows* prepared = nullptr, const RowTransform* transform = nullptr)
{
    const std::size_t spatial = std::size_t(x.rank() - 2);
    const auto batch = x.shape[0], channels = x.shape[1], filters = w.shape[0];
    std::vector<std::int64_t> outSize(spatial), inSize(spatial);
    std::int64_t columns = 1, kernelSize = 1, inPlane = 1;
    for (std::size_t d = 0; d < spatial; ++d) {
        inSize[d] = x.shape[2 + d];
        outSize[d] = outputLength(inSize[d], win.kernel[d], win.strides[d], win.pads[d], win.pads[d + spatial],
            win.dilations[d], false);
        columns *= outSize[d];
        kernelSize *= win.kernel[d];
        inPlane *= inSize[d];
    }
    std::vector<std::int64_t> shape = { batch, filters };
    shape.insert(shape.end(), outSize.begin(), outSize.end());
    Value y = uninitialisedFloats(shape);
    const auto rows = channels * kernelSize;
    const bool pointwise = pointwiseWindow(win);
    // Output positions are taken in blocks, spread over the run's threads,
    // each block one sgemm. The column matrix of a block is small enough to
    // stay in the core's cache between being written and being read by
    // sgemm (and bounded however long the input); each thread keeps its own
    // between calls, every element written before it is read, instead of
    // one being allocated and zeroed anew. A pointwise product is split only
    // as far as the threads need.
    const bool shifted = readsImageRows(win);
    // Weights that were not packed at load time are packed once per call,
    // not per block.
    Value packing = uninitialisedFloats({ prepared ? 0 : std::int64_t(PackedRows::storageSize(filters, rows, shifted)) });
    const PackedRows weights = prepared ? *prepared : PackedRows(filters, rows, w.f.data(), rows, packing.f.data(), shifted);
    const auto threads = runThreads();
    const auto rowLength = outSize[spatial - 1];
    const auto step = weights.rowStep();
    const auto rowGroups = (filters + step - 1) / step;
    std::int64_t block = std::max<std::int64_t>(256, (std::int64_t(1) << 16) / std::max<std::int64_t>(rows, 1));
    if (shifted && spatial == 2)
        block = std::max<std::int64_t>(rowLength, 1);
    else if (pointwise || shifted)
        block = threads == 1 ? std::max<std::int64_t>(columns, 1)
                             : std::max<std::int64_t>(64, (columns + 2 * threads - 1) / (2 * threads));
    // A pointwise product over few positions with filters enough for every
    // thread (the dense layers, whose weights are most of the embedding
    // model's) shares out its filters alone: each block of positions would
    // read all the weights from memory again.
    if (pointwise && threads > 1 && columns <= 1024 && rowGroups >= 2 * threads)
        block = std::max<std::int64_t>(columns, 1);
    const auto blocks = (columns + block - 1) / block;
    // A short input (the embedding model's layers after its head have 149
    // positions for 3 s) gives fewer blocks than threads: the filters are
    // shared out too, in groups as even as the steps the prepared weights
    // can be divided at allow. A product too small to repay waking threads
    // stays on the calling one.
    const auto worthwhile
        = std::max<std::int64_t>(1, filters * rows * columns / (std::int64_t(1) << 20));
    std::int64_t groups = 1;
    if (threads > 1 && blocks < 2 * threads)
        groups = std::min({ (2 * threads + blocks - 1) / blocks, std::max<std::int64_t>(1, filters / 16), rowGroups });
    const auto groupStart = [&](std::int64_t g) { return std::min(filters, g * rowGroups / groups * step); };
    const auto tasks = blocks * groups;
    const auto tasksPerChunk = std::max<std::int64_t>(1, tasks / worthwhile);
    for (std::int64_t n = 0; n < batch; ++n) {
        const float* image = x.f.data() + n * channels * inPlane;
        float* result = y.f.data() + n * filters * columns;
        parallelFor(tasks, tasksPerChunk, [&](std::int64_t firstTask, std::int64_t lastTask) {
            thread_local std::vector<float> cols;
            if (!pointwise && !shifted && cols.size() < std::size_t(rows * block))
                cols.resize(std::size_t(rows * block));
            std::int64_t built = -1;
            for (std::int64_t task = firstTask; task < lastTask; ++task) {
                const auto b = task / groups;
                const auto firstFilter = groupStart(task % groups);
                const auto filterCount = groupStart(task % groups + 1) - firstFilter;
                const auto part = weights.rows(firstFilter, filterCount);
                const auto first = b * block;
                const auto count = std::min(block, columns - first);
                float* c = result + firstFilter * columns + first;
                if (bias)
                    for (std::int64_t f = 0; f < filterCount; ++f)
                        std::fill_n(c + f * columns, count, bias->f[std::size_t(firstFilter + f)]);
                const float beta = bias ? 1.0f : 0.0f;
                if (pointwise && transform) {
                    if (!Onnx::gemm(part, count, image + first, columns, *transform, beta, c, columns))
                        throw OnnxError("a normalized input needs our product kernel");
                } else if (pointwise) {
                    Onnx::gemm(part, count, image + first, columns, beta, c, columns);
                } else if (shifted) {
                    ConvolutionRows from;
                    from.width = inSize[spatial - 1];
                    from.kernelWidth = win.kernel[spatial - 1];
                    from.dilationWidth = win.dilations[spatial - 1];
                    from.shift = first % rowLength - win.pads[spatial - 1];
                    if (spatial == 2) {
                        from.height = inSize[0];
                        from.kernelHeight = win.kernel[0];
                        from.dilationHeight = win.dilations[0];
                        from.rowStart = first / rowLength * win.strides[0] - win.pads[0];
                    }
                    convolveShifted(part, count, image, from, beta, c, columns);
                } else {
                    if (built != b)
                        buildColumns(cols.data(), image, channels, inPlane, win, inSize, outSize, first, count);
                    built = b;
                    Onnx::gemm(part, count, cols.data(), count, beta, c, columns);
                }
                if (reluAfter) // while the block's results are still in cache
                    for (std::int64_t f = 0; f < filterCount; ++f)
                        relu(c + f * columns, count);
            }
        });
    }
    recycle(packing);
    out.push_back(std::move(y));
}

// A one-dimensional convolution with stride s and no dilation is the
// stride-1 convolution of its input's phases: phase p of channel c holds
// the padded input's samples p, p + s, p + 2s, ..., and its tap q weighs
// what tap s q + p did (zero past the kernel). Our kernel then reads the
// columns of the segmentation model's filter bank from the phases, where
// the BLAS needed a column matrix as large as the kernel times the output.
bool phasesServe(const Window& win)
{
    return win.kernel.size() == 1 && win.strides[0] > 1 && win.dilations[0] == 1 && win.kernel[0] > win.strides[0]
        && ownConvolutionKernel();
}

std::int64_t phaseTaps(const Window& win)
{
    return (win.kernel[0] + win.strides[0] - 1) / win.strides[0];
}

// The weights of the phases' convolution.
Value phaseWeights(const Value& w, const Window& win)
{
    const auto stride = win.strides[0], kernel = win.kernel[0], taps = phaseTaps(win);
    const auto filters = w.shape[0], channels = w.shape[1];
    Value weights = Value::floats({ filters, channels * stride, taps });
    for (std::int64_t f = 0; f < filters; ++f)
        for (std::int64_t c = 0; c < channels; ++c)
            for (std::int64_t t = 0; t < kernel; ++t)
                weights.f[std::size_t(((f * channels + c) * stride + t % stride) * taps + t / stride)]
                    = w.f[std::size_t((f * channels + c) * kernel + t)];
    return weights;
}

Window phasesWindow(const Window& win)
{
    return Window { { phaseTaps(win) }, { 1 }, { 0, 0 }, { 1 } };
}

bool convolvePhases(const Value& x, const Value& w, const Value* bias, const Window& win, bool reluAfter,
    std::vector<Value>& out, const PackedRows* prepared)
{
    if (x.rank() != 3 || !phasesServe(win))
        return false;
    const auto stride = win.strides[0], kernel = win.kernel[0];
    const auto batch = x.shape[0], channels = x.shape[1], length = x.shape[2];
    const auto outLength = outputLength(length, kernel, stride, win.pads[0], win.pads[1], 1, false);
    if (outLength <= 0)
        return false;
    const auto taps = phaseTaps(win);
    const auto phaseLength = outLength + taps - 1;
    Value phases = uninitialisedFloats({ batch, channels * stride, phaseLength });
    for (std::int64_t plane = 0; plane < batch * channels; ++plane) {
        const float* line = x.f.data() + plane * length;
        for (std::int64_t p = 0; p < stride; ++p) {
            float* phase = phases.f.data() + (plane * stride + p) * phaseLength;
            for (std::int64_t j = 0; j < phaseLength; ++j) {
                const auto i = j * stride + p - win.pads[0];
                phase[j] = i >= 0 && i < length ? line[i] : 0.0f;
            }
        }
    }
    // Prepared weights need only the phases' shape.
    Value weights;
    if (prepared)
        weights.shape = { w.shape[0], channels * stride, taps };
    else
        weights = phaseWeights(w, win);
    convolve(phases, weights, bias, phasesWindow(win), reluAfter, out, prepared);
    recycle(phases);
    return true;
}

} // namespace

namespace {

// A depthwise convolution (one filter per channel, as the conformer's
// convolution module and the subsampling's stride-2 steps have): each
// output plane is its channel's plane filtered directly, no product to
// build.
void convolveDepthwise(const Value& x, const Value& w, const Value* bias, const Window& win, bool reluAfter, std::vector<Value>& out)
{
    const std::size_t spatial = std::size_t(x.rank() - 2);
    if (spatial > 2)
        throw OnnxError("depthwise Conv of more than two spatial dimensions");
    const auto batch = x.shape[0], channels = x.shape[1];
    // One-dimensional planes are planes one row high.
    const std::int64_t inH = spatial == 2 ? x.shape[2] : 1, inW = x.shape[x.rank() - 1];
    const std::int64_t kH = spatial == 2 ? win.kernel[0] : 1, kW = win.kernel[spatial - 1];
    const std::int64_t sH = spatial == 2 ? win.strides[0] : 1, sW = win.strides[spatial - 1];
    const std::int64_t dH = spatial == 2 ? win.dilations[0] : 1, dW = win.dilations[spatial - 1];
    const std::int64_t pH = spatial == 2 ? win.pads[0] : 0, pW = win.pads[spatial - 1];
    const std::int64_t pHEnd = spatial == 2 ? win.pads[2] : 0, pWEnd = win.pads[2 * spatial - 1];
    const auto outH = outputLength(inH, kH, sH, pH, pHEnd, dH, false);
    const auto outW = outputLength(inW, kW, sW, pW, pWEnd, dW, false);
    std::vector<std::int64_t> shape = { batch, channels };
    if (spatial == 2)
        shape.push_back(outH);
    shape.push_back(outW);
    Value y = uninitialisedFloats(shape);
    parallelFor(batch * channels, 1, [&](std::int64_t first, std::int64_t last) {
        for (auto p = first; p < last; ++p) {
            const auto c = p % channels;
            const float* src = x.f.data() + p * inH * inW;
            const float* taps = w.f.data() + c * kH * kW;
            float* dst = y.f.data() + p * outH * outW;
            const float b = bias ? bias->f[std::size_t(c)] : 0.0f;
            for (std::int64_t oy = 0; oy < outH; ++oy) {
                float* row = dst + oy * outW;
                std::fill_n(row, outW, b);
                for (std::int64_t ky = 0; ky < kH; ++ky) {
                    const auto iy = oy * sH - pH + ky * dH;
                    if (iy < 0 || iy >= inH)
                        continue;
                    const float* line = src + iy * inW;
                    for (std::int64_t kx = 0; kx < kW; ++kx) {
                        const float tap = taps[ky * kW + kx];
                        const auto offset = kx * dW - pW;
                        // The outputs whose input lies inside the line.
                        const auto from = std::clamp<std::int64_t>((-offset + sW - 1) / sW, 0, outW);
                        const auto to = std::clamp<std::int64_t>((inW - offset + sW - 1) / sW, from, outW);
                        if (sW == 1)
                            for (auto ox = from; ox < to; ++ox)
                                row[ox] += tap * line[ox + offset];
                        else
                            for (auto ox = from; ox < to; ++ox)
                                row[ox] += tap * line[ox * sW + offset];
                    }
                }
                if (reluAfter)
                    relu(row, outW);
            }
        }
    });
    out.push_back(std::move(y));
}

} // namespace

void conv(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "X");
    const auto& w = need(in, 1, "W");
    const Value* bias = in.size() > 2 ? in[2] : nullptr;
    if (x.rank() < 3 || w.rank() != x.rank())
        throw OnnxError("Conv input and weight ranks differ");
    const std::size_t spatial = std::size_t(x.rank() - 2);
    const auto win = windowOf(node, spatial, &w.shape);
    if (bias && bias->count() != w.shape[0])
        throw OnnxError("Conv bias does not match the filters");
    const auto group = node.intAttr("group", 1);
    if (group != 1) {
        if (group != x.shape[1] || w.shape[0] != group || w.shape[1] != 1)
            throw OnnxError("Conv with groups other than one per channel");
        convolveDepthwise(x, w, bias, win, node.reluAfter, out);
        return;
    }
    if (w.shape[1] != x.shape[1])
        throw OnnxError("Conv weight does not match the input's channels");
    if (bias && bias->count() != w.shape[0])
        throw OnnxError("Conv bias does not match the filters");
    const auto* prepared = static_cast<const PreparedConvolution*>(node.prepared.get());
    const PackedRows* weights = prepared ? &*prepared->weights : nullptr;
    if (!node.inputScale.empty()) {
        if (std::int64_t(node.inputScale.size()) != x.shape[1] || node.inputShift.size() != node.inputScale.size())
            throw OnnxError("the normalization merged into Conv does not match its input's channels");
        const RowTransform transform { node.inputScale.data(), node.inputShift.data(), node.reluBefore };
        if (weights && pointwiseWindow(win)) {
            convolve(x, w, bias, win, node.reluAfter, out, weights, &transform);
            return;
        }
        // Elsewhere the normalized input is made as the merged node made it.
        Value normalized = uninitialisedFloats(x.shape);
        const auto plane = x.shape[0] * x.shape[1] == 0 ? 0 : x.count() / (x.shape[0] * x.shape[1]);
        for (std::int64_t p = 0; p < x.shape[0] * x.shape[1]; ++p) {
            const auto c = std::size_t(p % x.shape[1]);
            for (std::int64_t i = 0; i < plane; ++i) {
                const float v = x.f[std::size_t(p * plane + i)] * transform.scale[c] + transform.shift[c];
                normalized.f[std::size_t(p * plane + i)] = transform.relu && !(v > 0) ? 0.0f : v;
            }
        }
        if (!convolvePhases(normalized, w, bias, win, node.reluAfter, out, weights))
            convolve(normalized, w, bias, win, node.reluAfter, out, weights);
        recycle(normalized);
        return;
    }
    if (!convolvePhases(x, w, bias, win, node.reluAfter, out, weights))
        convolve(x, w, bias, win, node.reluAfter, out, weights);
}

// The packing of the weights costs as much as a good part of a short
// input's products (the embedding model's 7 million weights, for 3 s of
// speech): done once here, each run reads the packed form alone.
std::shared_ptr<const Prepared> prepareConv(const Node& node, const Inputs& in)
{
    if (in.size() < 2 || !in[1] || !in[1]->isFloat() || in[1]->rank() < 3 || node.intAttr("group", 1) != 1)
        return nullptr;
    const auto& w = *in[1];
    Window win;
    try {
        win = windowOf(node, std::size_t(w.rank() - 2), &w.shape);
    } catch (const OnnxError&) {
        return nullptr; // the run says what is wrong
    }
    const bool phases = phasesServe(win);
    const Value weights = phases ? phaseWeights(w, win) : Value();
    const Value& packed = phases ? weights : w;
    const auto filters = packed.shape[0];
    const auto rows = filters == 0 ? 0 : packed.count() / filters;
    const bool shifted = readsImageRows(phases ? phasesWindow(win) : win);
    const auto size = PackedRows::storageSize(filters, rows, shifted);
    if (size == 0)
        return nullptr;
    auto prepared = std::make_shared<PreparedConvolution>();
    prepared->packing.resize(size);
    prepared->weights.emplace(filters, rows, packed.f.data(), rows, prepared->packing.data(), shifted);
    prepared->valuesUnread = { 1 };
    return prepared;
}

namespace {

template <typename Reduce>
void pool(const Node& node, const Inputs& in, std::vector<Value>& out, Reduce reduce)
{
    const auto& x = need(in, 0, "X");
    if (x.rank() < 3)
        throw OnnxError("pooling needs a batch, channels and at least one spatial dimension");
    const std::size_t spatial = std::size_t(x.rank() - 2);
    const auto win = windowOf(node, spatial);
    const bool ceil = node.intAttr("ceil_mode", 0) != 0;
    std::vector<std::int64_t> outSize(spatial), inSize(spatial);
    std::int64_t columns = 1, inPlane = 1;
    for (std::size_t d = 0; d < spatial; ++d) {
        inSize[d] = x.shape[2 + d];
        outSize[d] = outputLength(inSize[d], win.kernel[d], win.strides[d], win.pads[d], win.pads[d + spatial],
            win.dilations[d], ceil);
        columns *= outSize[d];
        inPlane *= inSize[d];
    }
    std::vector<std::int64_t> shape = { x.shape[0], x.shape[1] };
    shape.insert(shape.end(), outSize.begin(), outSize.end());
    Value y = uninitialisedFloats(shape);
    const auto planes = x.shape[0] * x.shape[1];
    std::vector<std::int64_t> opos(spatial), begin(spatial), end(spatial), padEnd(spatial);
    if (spatial == 1) {
        for (std::int64_t plane = 0; plane < planes; ++plane) {
            const float* src = x.f.data() + plane * inPlane;
            for (std::int64_t o = 0; o < columns; ++o) {
                begin[0] = o * win.strides[0] - win.pads[0];
                end[0] = begin[0] + (win.kernel[0] - 1) * win.dilations[0] + 1;
                padEnd[0] = std::min(end[0], inSize[0] + win.pads[1]);
                y.f[std::size_t(plane * columns + o)] = reduce(src, inSize, begin, end, padEnd, win.dilations);
            }
        }
        out.push_back(std::move(y));
        return;
    }
    for (std::int64_t plane = 0; plane < planes; ++plane) {
        const float* src = x.f.data() + plane * inPlane;
        for (std::int64_t o = 0; o < columns; ++o) {
            auto r = o;
            for (std::size_t d = spatial; d-- > 0;) {
                opos[d] = r % outSize[d];
                r /= outSize[d];
            }
            for (std::size_t d = 0; d < spatial; ++d) {
                begin[d] = opos[d] * win.strides[d] - win.pads[d];
                end[d] = begin[d] + (win.kernel[d] - 1) * win.dilations[d] + 1;
                padEnd[d] = std::min(end[d], inSize[d] + win.pads[d + spatial]);
            }
            y.f[std::size_t(plane * columns + o)] = reduce(src, inSize, begin, end, padEnd, win.dilations);
        }
    }
    out.push_back(std::move(y));
}

// Visits the in-range positions of one window, calling visit(flat index).
template <typename Visit>
std::int64_t visitWindow(const std::vector<std::int64_t>& inSize, const std::vector<std::int64_t>& begin,
    const std::vector<std::int64_t>& end, const std::vector<std::int64_t>& dilations, Visit visit)
{
    const std::size_t spatial = inSize.size();
    std::int64_t visited = 0;
    if (spatial == 1) {
        for (auto p = begin[0]; p < end[0]; p += dilations[0])
            if (p >= 0 && p < inSize[0]) {
                visit(p);
                ++visited;
            }
        return visited;
    }
    std::vector<std::int64_t> pos(begin);
    for (;;) {
        bool inside = true;
        std::int64_t index = 0;
        for (std::size_t d = 0; d < spatial; ++d) {
            if (pos[d] < 0 || pos[d] >= inSize[d])
                inside = false;
            index = index * inSize[d] + pos[d];
        }
        if (inside) {
            visit(index);
            ++visited;
        }
        std::size_t d = spatial;
        while (d-- > 0) {
            pos[d] += dilations[d];
            if (pos[d] < end[d])
                break;
            pos[d] = begin[d];
        }
        if (d == std::size_t(-1))
            break;
    }
    return visited;
}

} // namespace

void maxPool(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    // Windows that lie wholly inside a 1-D input, as the segmentation models
    // pool, need no bounds checks per position.
    const auto& x = need(in, 0, "X");
    if (x.rank() == 3 && node.intsAttr("pads", { 0, 0 }) == std::vector<std::int64_t> { 0, 0 }
        && node.intsAttr("dilations", { 1 }) == std::vector<std::int64_t> { 1 } && node.intAttr("ceil_mode", 0) == 0) {
        const auto win = windowOf(node, 1);
        const auto kernel = win.kernel[0], stride = win.strides[0], length = x.shape[2];
        if (length >= kernel) {
            const auto columns = (length - kernel) / stride + 1;
            Value y = uninitialisedFloats({ x.shape[0], x.shape[1], columns });
            for (std::int64_t plane = 0; plane < x.shape[0] * x.shape[1]; ++plane) {
                const float* src = x.f.data() + plane * length;
                float* dst = y.f.data() + plane * columns;
                for (std::int64_t o = 0; o < columns; ++o, src += stride) {
                    float best = -std::numeric_limits<float>::infinity();
                    for (std::int64_t k = 0; k < kernel; ++k)
                        best = std::max(best, src[k]);
                    dst[o] = best;
                }
            }
            out.push_back(std::move(y));
            return;
        }
    }
    pool(node, in, out, [](const float* src, const auto& inSize, const auto& begin, const auto& end, const auto&,
                            const auto& dilations) {
        float best = -std::numeric_limits<float>::infinity();
        visitWindow(inSize, begin, end, dilations, [&](std::int64_t i) { best = std::max(best, src[i]); });
        return best;
    });
}

// The divisor is the number of positions inside the input, or with
// count_include_pad the window clipped to the padded input: the last window
// of ceil mode never counts positions past the padding.
namespace {

// The sum of n consecutive values in double precision, in eight partial
// sums: one sum alone waits for each addition before the next (the
// embedding model pools its layers' outputs in windows of 100 values).
double sumOf(const float* v, std::int64_t n)
{
    double part[8] = {};
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            part[k] += double(v[i + k]);
    for (; i < n; ++i)
        part[0] += double(v[i]);
    return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

} // namespace

void averagePool(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const bool includePad = node.intAttr("count_include_pad", 0) != 0;
    pool(node, in, out, [includePad](const float* src, const auto& inSize, const auto& begin, const auto& end,
                            const auto& padEnd, const auto& dilations) {
        double sum = 0;
        std::int64_t inside = 0;
        if (inSize.size() == 1 && dilations[0] == 1) {
            const auto from = std::max<std::int64_t>(begin[0], 0), to = std::min(end[0], inSize[0]);
            inside = std::max<std::int64_t>(to - from, 0);
            sum = sumOf(src + from, inside);
        } else {
            inside = visitWindow(inSize, begin, end, dilations, [&](std::int64_t i) { sum += double(src[i]); });
        }
        std::int64_t divisor = inside;
        if (includePad) {
            divisor = 1;
            for (std::size_t d = 0; d < begin.size(); ++d)
                divisor *= (padEnd[d] - begin[d] + dilations[d] - 1) / dilations[d];
        }
        return divisor > 0 ? float(sum / double(divisor)) : 0.0f;
    });
}

void instanceNormalization(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "input");
    const auto& scale = need(in, 1, "scale");
    const auto& bias = need(in, 2, "B");
    if (x.rank() < 3 || scale.count() != x.shape[1] || bias.count() != x.shape[1])
        throw OnnxError("InstanceNormalization shapes do not match");
    const float epsilon = node.floatAttr("epsilon", 1e-5f);
    Value y = uninitialisedFloats(x.shape);
    const auto channels = x.shape[1];
    const auto plane = x.count() / (x.shape[0] * channels);
    parallelFor(x.shape[0] * channels, 1, [&](std::int64_t firstPlane, std::int64_t lastPlane) {
        for (std::int64_t p = firstPlane; p < lastPlane; ++p) {
            const float* src = x.f.data() + p * plane;
            double mean = 0, var = 0;
            for (std::int64_t i = 0; i < plane; ++i)
                mean += src[i];
            mean /= double(plane);
            for (std::int64_t i = 0; i < plane; ++i)
                var += (src[i] - mean) * (src[i] - mean);
            var /= double(plane);
            const auto c = std::size_t(p % channels);
            const float factor = float(double(scale.f[c]) / std::sqrt(var + double(epsilon)));
            float* dst = y.f.data() + p * plane;
            for (std::int64_t i = 0; i < plane; ++i)
                dst[i] = float(src[i] - mean) * factor + bias.f[c];
        }
    });
    out.push_back(std::move(y));
}

namespace {

// Sixteen running sums of each, so that the compiler can keep them in a
// vector: a single sum of a long row waits on each addition in turn.
[[gnu::always_inline]] inline void layerNormRowBody(const float* __restrict x, std::int64_t n,
    const float* __restrict scale, const float* __restrict bias, float epsilon, float* __restrict y)
{
    float sum[16] = {};
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 16; ++j)
            sum[j] += x[i + j];
    float total = 0;
    for (; i < n; ++i)
        total += x[i];
    for (int j = 0; j < 16; ++j)
        total += sum[j];
    const float mean = total / float(n);
    // The spread about the mean: one pass of sums of squares loses the
    // digits of rows far from zero.
    float squares[16] = {};
    i = 0;
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 16; ++j)
            squares[j] += (x[i + j] - mean) * (x[i + j] - mean);
    float spread = 0;
    for (; i < n; ++i)
        spread += (x[i] - mean) * (x[i] - mean);
    for (int j = 0; j < 16; ++j)
        spread += squares[j];
    const float factor = 1.0f / std::sqrt(spread / float(n) + epsilon);
    for (i = 0; i < n; ++i)
        y[i] = (x[i] - mean) * factor * scale[i] + bias[i];
}

__attribute__((target("avx512f"))) void layerNormRowAvx512(
    const float* x, std::int64_t n, const float* scale, const float* bias, float epsilon, float* y)
{
    layerNormRowBody(x, n, scale, bias, epsilon, y);
}

__attribute__((target("avx2,fma"))) void layerNormRowAvx2(
    const float* x, std::int64_t n, const float* scale, const float* bias, float epsilon, float* y)
{
    layerNormRowBody(x, n, scale, bias, epsilon, y);
}

void layerNormRowPlain(const float* x, std::int64_t n, const float* scale, const float* bias, float epsilon, float* y)
{
    layerNormRowBody(x, n, scale, bias, epsilon, y);
}

} // namespace

LayerNormRow layerNormRowFor(KernelSet set)
{
    if (!kernelsMay(set))
        return nullptr;
    return set == KernelSet::Avx512 ? layerNormRowAvx512 : set == KernelSet::Avx2 ? layerNormRowAvx2
        : set == KernelSet::Portable                                             ? layerNormRowPlain
                                                                                 : nullptr;
}

void layerNormalization(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "X");
    const auto& scale = need(in, 1, "Scale");
    const Value* bias = in.size() > 2 ? in[2] : nullptr;
    if (bias && !bias->isFloat())
        throw OnnxError("expected a float tensor for B");
    const auto axis = normaliseAxis(node.intAttr("axis", -1), x.rank());
    std::int64_t inner = 1;
    for (auto d = axis; d < x.rank(); ++d)
        inner *= x.shape[std::size_t(d)];
    // Scale and bias span the normalised dimensions (or broadcast as one value).
    if ((scale.count() != inner && scale.count() != 1) || (bias && bias->count() != inner && bias->count() != 1))
        throw OnnxError("LayerNormalization scale or bias does not match the normalised dimensions");
    const float epsilon = node.floatAttr("epsilon", 1e-5f);
    Value y = uninitialisedFloats(x.shape);
    const auto rows = inner == 0 ? 0 : x.count() / inner;
    // One value of scale or bias, or none, spread over the row once.
    std::vector<float> scales, biases;
    const float* scaleRow = scale.f.data();
    const float* biasRow = bias ? bias->f.data() : nullptr;
    if (scale.count() == 1) {
        scales.assign(std::size_t(inner), scale.f[0]);
        scaleRow = scales.data();
    }
    if (!bias || bias->count() == 1) {
        biases.assign(std::size_t(inner), bias ? bias->f[0] : 0.0f);
        biasRow = biases.data();
    }
    static const LayerNormRow normalise = [] {
        for (const auto set : { KernelSet::Avx512, KernelSet::Avx2 })
            if (const auto pass = layerNormRowFor(set))
                return pass;
        return layerNormRowFor(KernelSet::Portable);
    }();
    parallelFor(rows, std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(inner, 1)),
        [&](std::int64_t first, std::int64_t last) {
            for (auto r = first; r < last; ++r)
                normalise(x.f.data() + r * inner, inner, scaleRow, biasRow, epsilon, y.f.data() + r * inner);
        });
    out.push_back(std::move(y));
}

void batchNormalization(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "X");
    const auto& scale = need(in, 1, "scale");
    const auto& bias = need(in, 2, "B");
    const auto& mean = need(in, 3, "input_mean");
    const auto& var = need(in, 4, "input_var");
    if (x.rank() < 2)
        throw OnnxError("BatchNormalization needs channels");
    const auto channels = x.shape[1];
    for (const auto* v : { &scale, &bias, &mean, &var })
        if (v->count() != channels)
            throw OnnxError("BatchNormalization parameters do not match the channels");
    const float epsilon = node.floatAttr("epsilon", 1e-5f);
    Value y = uninitialisedFloats(x.shape);
    const auto plane = x.shape[0] * channels == 0 ? 0 : x.count() / (x.shape[0] * channels);
    // Chunks large enough that waking a thread costs less than its share.
    const auto planesPerChunk = std::max<std::int64_t>(1, (std::int64_t(1) << 16) / std::max<std::int64_t>(plane, 1));
    parallelFor(x.shape[0] * channels, planesPerChunk, [&](std::int64_t firstPlane, std::int64_t lastPlane) {
        for (std::int64_t p = firstPlane; p < lastPlane; ++p) {
            const auto c = std::size_t(p % channels);
            const float factor = scale.f[c] / std::sqrt(var.f[c] + epsilon);
            const float shift = bias.f[c] - mean.f[c] * factor;
            const float* src = x.f.data() + p * plane;
            float* dst = y.f.data() + p * plane;
            for (std::int64_t i = 0; i < plane; ++i)
                dst[i] = src[i] * factor + shift;
            if (node.reluAfter)
                relu(dst, plane);
        }
    });
    out.push_back(std::move(y));
}

namespace {

// The widest version of a pass that may run here.
ValuePass widest(ValuePass (*versions)(KernelSet))
{
    for (const auto set : { KernelSet::Avx512, KernelSet::Avx2 })
        if (const auto pass = versions(set))
            return pass;
    return versions(KernelSet::Portable);
}

// Softmax or its logarithm along one axis; before opset 13 both took the
// input as a matrix whose rows run from `axis` to the last dimension.
void softmaxAlong(const Node& node, const Inputs& in, std::vector<Value>& out, bool logarithm, bool asMatrix)
{
    const auto& x = need(in, 0, "input");
    const auto axis = normaliseAxis(node.intAttr("axis", asMatrix ? 1 : -1), x.rank());
    std::int64_t outer = 1, inner = 1, length = 1;
    for (std::int64_t d = 0; d < x.rank(); ++d) {
        const auto size = x.shape[std::size_t(d)];
        (d < axis ? outer : d == axis || asMatrix ? length : inner) *= size;
    }
    Value y = uninitialisedFloats(x.shape);
    if (!logarithm && inner == 1 && length > 0) {
        // Rows that lie contiguous, each in one vectorised pass.
        static const ValuePass row = widest(softmaxRowFor);
        parallelFor(outer, std::max<std::int64_t>(1, 4096 / length), [&](std::int64_t first, std::int64_t last) {
            for (auto o = first; o < last; ++o)
                row(x.f.data() + o * length, length, y.f.data() + o * length);
        });
        out.push_back(std::move(y));
        return;
    }
    for (std::int64_t o = 0; o < outer; ++o) {
        for (std::int64_t i = 0; i < inner; ++i) {
            const auto at = [&](std::int64_t k) { return std::size_t((o * length + k) * inner + i); };
            float top = -std::numeric_limits<float>::infinity();
            for (std::int64_t k = 0; k < length; ++k)
                top = std::max(top, x.f[at(k)]);
            double sum = 0;
            for (std::int64_t k = 0; k < length; ++k)
                sum += std::exp(double(x.f[at(k)] - top));
            if (logarithm) {
                const float logSum = float(std::log(sum));
                for (std::int64_t k = 0; k < length; ++k)
                    y.f[at(k)] = x.f[at(k)] - top - logSum;
            } else {
                for (std::int64_t k = 0; k < length; ++k)
                    y.f[at(k)] = float(std::exp(double(x.f[at(k)] - top)) / sum);
            }
        }
    }
    out.push_back(std::move(y));
}

} // namespace

void logSoftmax(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    softmaxAlong(node, in, out, true, false);
}

void logSoftmaxOfMatrix(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    softmaxAlong(node, in, out, true, true);
}

void softmax(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    softmaxAlong(node, in, out, false, false);
}

void softmaxOfMatrix(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    softmaxAlong(node, in, out, false, true);
}

// alpha * A' * B' + beta * C, with C broadcast onto the result.
void gemmNode(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& a = need(in, 0, "A");
    const auto& b = need(in, 1, "B");
    if (a.rank() != 2 || b.rank() != 2)
        throw OnnxError("Gemm needs two matrices");
    const bool transA = node.intAttr("transA", 0) != 0, transB = node.intAttr("transB", 0) != 0;
    const auto m = a.shape[transA ? 1 : 0], k = a.shape[transA ? 0 : 1];
    const auto n = b.shape[transB ? 0 : 1];
    if (b.shape[transB ? 1 : 0] != k)
        throw OnnxError("Gemm inner dimensions differ");
    const float alpha = node.floatAttr("alpha", 1.0f), beta = node.floatAttr("beta", 1.0f);
    Value y = Value::floats({ m, n });
    float keep = 0.0f;
    if (in.size() > 2 && in[2] && beta != 0.0f) {
        const auto& c = need(in, 2, "C");
        if (broadcastShape(c.shape, y.shape) != y.shape)
            throw OnnxError("Gemm's C does not broadcast to the result");
        const bool rows = c.rank() == 2 && c.shape[0] != 1;
        const bool columns = c.rank() >= 1 && c.shape.back() != 1;
        const auto stride = columns ? c.shape.back() : 1;
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j)
                y.f[std::size_t(i * n + j)] = beta * c.f[std::size_t((rows ? i : 0) * stride + (columns ? j : 0))];
        keep = 1.0f;
    }
    if (m > 0 && n > 0 && k > 0)
        cblas_sgemm(CblasRowMajor, transA ? CblasTrans : CblasNoTrans, transB ? CblasTrans : CblasNoTrans, int(m),
            int(n), int(k), alpha, a.f.data(), transA ? int(m) : int(k), b.f.data(), transB ? int(k) : int(n), keep,
            y.f.data(), int(n));
    out.push_back(std::move(y));
}

namespace {

// e^v for float, within 2 ulp of std::exp over the range where neither
// overflows, in a form the compiler vectorises: 2^n times a polynomial for
// the remainder (Cody and Waite's reduction, minimax coefficients).
[[gnu::always_inline]] inline float expApprox(float v)
{
    v = std::min(std::max(v, -87.3f), 88.3f);
    // Rounds to the nearest integer: adding 1.5 * 2^23 leaves no fraction bits.
    const float n = (v * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
    float r = v - n * 0.693359375f;
    r = r + n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    return p * std::bit_cast<float>((std::int32_t(n) + 127) << 23);
}

[[gnu::always_inline]] inline float sigmoidApprox(float v)
{
    return 1.0f / (1.0f + expApprox(-v));
}

[[gnu::always_inline]] inline float tanhApprox(float v)
{
    return 1.0f - 2.0f / (expApprox(2.0f * v) + 1.0f);
}

// One step of the cell for one state vector, in a single pass over the
// gates that the compiler vectorises: `g` holds the gates' sums without
// the bias (order i, o, f, c), `c` and `h` the states, updated in place.
[[gnu::always_inline]] inline void cellStepBody(const float* __restrict g, const float* __restrict bias,
    float* __restrict c, float* __restrict h, std::int64_t hidden)
{
    const float* gi = g;
    const float* go = g + hidden;
    const float* gf = g + 2 * hidden;
    const float* gc = g + 3 * hidden;
    const float* bi = bias;
    const float* bo = bias + hidden;
    const float* bf = bias + 2 * hidden;
    const float* bc = bias + 3 * hidden;
    for (std::int64_t k = 0; k < hidden; ++k) {
        const float cell = sigmoidApprox(gf[k] + bf[k]) * c[k] + sigmoidApprox(gi[k] + bi[k]) * tanhApprox(gc[k] + bc[k]);
        c[k] = cell;
        h[k] = sigmoidApprox(go[k] + bo[k]) * tanhApprox(cell);
    }
}

// The same pass built for the widest vectors the processor has, since the
// library as a whole is built for the oldest ones.
__attribute__((target("avx512f"))) void cellStepAvx512(
    const float* g, const float* bias, float* c, float* h, std::int64_t hidden)
{
    cellStepBody(g, bias, c, h, hidden);
}

__attribute__((target("avx2,fma"))) void cellStepAvx2(
    const float* g, const float* bias, float* c, float* h, std::int64_t hidden)
{
    cellStepBody(g, bias, c, h, hidden);
}

void cellStepPlain(const float* g, const float* bias, float* c, float* h, std::int64_t hidden)
{
    cellStepBody(g, bias, c, h, hidden);
}

// The logistic function over a run of values, and softmax over a
// contiguous row, in the same three builds.
[[gnu::always_inline]] inline void sigmoidBody(const float* __restrict x, std::int64_t n, float* __restrict y)
{
    for (std::int64_t k = 0; k < n; ++k)
        y[k] = sigmoidApprox(x[k]);
}

[[gnu::always_inline]] inline void softmaxRowBody(const float* __restrict x, std::int64_t n, float* __restrict y)
{
    float top = -std::numeric_limits<float>::infinity();
    for (std::int64_t k = 0; k < n; ++k)
        top = std::max(top, x[k]);
    float sum = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        y[k] = expApprox(x[k] - top);
        sum += y[k];
    }
    const float scale = 1.0f / sum;
    for (std::int64_t k = 0; k < n; ++k)
        y[k] *= scale;
}

__attribute__((target("avx512f"))) void sigmoidAvx512(const float* x, std::int64_t n, float* y)
{
    sigmoidBody(x, n, y);
}

__attribute__((target("avx2,fma"))) void sigmoidAvx2(const float* x, std::int64_t n, float* y)
{
    sigmoidBody(x, n, y);
}

void sigmoidPlain(const float* x, std::int64_t n, float* y)
{
    sigmoidBody(x, n, y);
}

__attribute__((target("avx512f"))) void softmaxRowAvx512(const float* x, std::int64_t n, float* y)
{
    softmaxRowBody(x, n, y);
}

__attribute__((target("avx2,fma"))) void softmaxRowAvx2(const float* x, std::int64_t n, float* y)
{
    softmaxRowBody(x, n, y);
}

void softmaxRowPlain(const float* x, std::int64_t n, float* y)
{
    softmaxRowBody(x, n, y);
}

using CellStep = void (*)(const float*, const float*, float*, float*, std::int64_t);

CellStep chooseCellStep()
{
    if (kernelsMay(KernelSet::Avx512))
        return cellStepAvx512;
    if (kernelsMay(KernelSet::Avx2))
        return cellStepAvx2;
    return cellStepPlain;
}

} // namespace

namespace {

std::vector<float> transposedRecurrence(const float* r, std::int64_t gates, std::int64_t hidden)
{
    std::vector<float> transposed(std::size_t(gates * hidden));
    for (std::int64_t g = 0; g < gates; ++g)
        for (std::int64_t k = 0; k < hidden; ++k)
            transposed[std::size_t(k * gates + g)] = r[g * hidden + k];
    return transposed;
}

} // namespace

namespace {

struct PreparedRecurrence : Prepared {
    std::vector<float> transposed; // per direction, one after the other
};

} // namespace

std::shared_ptr<const Prepared> prepareLstm(const Node&, const Inputs& inputs)
{
    const Value* r = inputs.size() > 2 ? inputs[2] : nullptr;
    if (!r || !r->isFloat() || r->rank() != 3 || std::int64_t(r->f.size()) != r->count())
        return nullptr;
    const auto dirs = r->shape[0], gates = r->shape[1], hidden = r->shape[2];
    auto all = std::make_shared<PreparedRecurrence>();
    all->transposed.reserve(std::size_t(r->count()));
    for (std::int64_t d = 0; d < dirs; ++d) {
        const auto one = transposedRecurrence(r->f.data() + d * gates * hidden, gates, hidden);
        all->transposed.insert(all->transposed.end(), one.begin(), one.end());
    }
    return all;
}

// LSTM with the default activations (sigmoid, tanh, tanh), gate order i, o,
// f, c. The input projections of all steps are one product per direction
// before the recurrence, so that each step only adds the recurrent
// projection, in place, and runs the cell's single pass over the gates.
void lstm(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "X");
    const auto& w = need(in, 1, "W");
    const auto& r = need(in, 2, "R");
    const Value* b = in.size() > 3 ? in[3] : nullptr;
    const Value* h0 = in.size() > 5 ? in[5] : nullptr;
    const Value* c0 = in.size() > 6 ? in[6] : nullptr;
    if (x.rank() != 3 || w.rank() != 3 || r.rank() != 3)
        throw OnnxError("LSTM inputs must have rank 3");
    const auto hidden = node.intAttr("hidden_size", 0);
    const auto direction = node.stringAttr("direction", "forward");
    const std::int64_t dirs = direction == "bidirectional" ? 2 : 1;
    const auto seq = x.shape[0], batch = x.shape[1], size = x.shape[2];
    if (w.shape != std::vector<std::int64_t> { dirs, 4 * hidden, size }
        || r.shape != std::vector<std::int64_t> { dirs, 4 * hidden, hidden })
        throw OnnxError("LSTM weights do not match hidden_size and the input");
    if (b && b->shape != std::vector<std::int64_t> { dirs, 8 * hidden })
        throw OnnxError("LSTM bias does not match hidden_size");
    for (const auto* s : { h0, c0 })
        if (s && s->shape != std::vector<std::int64_t> { dirs, batch, hidden })
            throw OnnxError("LSTM initial state does not match");

    Value y = uninitialisedFloats({ seq, dirs, batch, hidden });
    Value yh = Value::floats({ dirs, batch, hidden });
    Value yc = Value::floats({ dirs, batch, hidden });
    const auto gates = 4 * hidden;
    // Both directions' projections first, each one product over all
    // threads; then the directions' steps side by side.
    auto projected = std::vector<Value>();
    projected.reserve(std::size_t(dirs));
    for (std::int64_t d = 0; d < dirs; ++d) {
        projected.push_back(uninitialisedFloats({ seq * batch * gates }));
        parallelGemm(seq * batch, gates, size, x.f.data(), size, w.f.data() + d * gates * size, size, false,
            projected.back().f.data(), gates, true);
    }
    static const CellStep cellStep = chooseCellStep();
    parallelFor(dirs, 1, [&](std::int64_t firstDirection, std::int64_t lastDirection) {
        for (std::int64_t d = firstDirection; d < lastDirection; ++d) {
            const bool reverse = direction == "reverse" || d == 1;
            const float* rd = r.f.data() + d * gates * hidden;
            float* sums = projected[std::size_t(d)].f.data();
            std::vector<float> bias(std::size_t(gates), 0.0f);
            if (b)
                for (std::int64_t g = 0; g < gates; ++g)
                    bias[std::size_t(g)] = b->f[std::size_t(d * 8 * hidden + g)] + b->f[std::size_t(d * 8 * hidden + gates + g)];
            // R' once, so that each step adds whole rows of it; made when
            // the model was loaded where R is one of its constants.
            std::vector<float> transposed;
            const float* rt = nullptr;
            const auto* prepared = dynamic_cast<const PreparedRecurrence*>(node.prepared.get());
            if (batch == 1 && prepared) {
                rt = prepared->transposed.data() + d * gates * hidden;
            } else if (batch == 1) {
                transposed = transposedRecurrence(rd, gates, hidden);
                rt = transposed.data();
            }
            std::vector<float> h(static_cast<std::size_t>(batch * hidden)), c(std::size_t(batch * hidden));
            if (h0)
                std::copy_n(h0->f.data() + d * batch * hidden, batch * hidden, h.begin());
            if (c0)
                std::copy_n(c0->f.data() + d * batch * hidden, batch * hidden, c.begin());
            for (std::int64_t s = 0; s < seq; ++s) {
                const auto t = reverse ? seq - 1 - s : s;
                // Each step's projection is read only here, so the
                // recurrent part is added onto it where it lies.
                float* step = sums + t * batch * gates;
                if (batch == 1)
                    matVecTransposed(rt, gates, hidden, h.data(), step);
                else
                    gemm(false, true, batch, gates, hidden, h.data(), rd, hidden, 1.0f, step, gates);
                for (std::int64_t n = 0; n < batch; ++n)
                    cellStep(step + n * gates, bias.data(), c.data() + n * hidden, h.data() + n * hidden, hidden);
                std::copy(h.begin(), h.end(), y.f.begin() + ((t * dirs + d) * batch) * hidden);
            }
            std::copy(h.begin(), h.end(), yh.f.begin() + d * batch * hidden);
            std::copy(c.begin(), c.end(), yc.f.begin() + d * batch * hidden);
        }
    });
    for (Value& sums : projected)
        recycle(sums);
    out.push_back(std::move(y));
    out.push_back(std::move(yh));
    out.push_back(std::move(yc));
}

ValuePass sigmoidFor(KernelSet set)
{
    if (!kernelsMay(set))
        return nullptr;
    return set == KernelSet::Avx512 ? sigmoidAvx512 : set == KernelSet::Avx2 ? sigmoidAvx2
        : set == KernelSet::Portable                                        ? sigmoidPlain
                                                                            : nullptr;
}

ValuePass softmaxRowFor(KernelSet set)
{
    if (!kernelsMay(set))
        return nullptr;
    return set == KernelSet::Avx512 ? softmaxRowAvx512 : set == KernelSet::Avx2 ? softmaxRowAvx2
        : set == KernelSet::Portable                                           ? softmaxRowPlain
                                                                               : nullptr;
}

void sigmoid(const Node&, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = need(in, 0, "X");
    if (!x.isFloat())
        throw OnnxError("Sigmoid needs a float tensor");
    static const ValuePass pass = widest(sigmoidFor);
    Value y = uninitialisedFloats(x.shape);
    parallelFor(std::int64_t(x.f.size()), 1 << 15, [&](std::int64_t first, std::int64_t last) {
        pass(x.f.data() + first, last - first, y.f.data() + first);
    });
    out.push_back(std::move(y));
}

} // namespace OstrelFfi::Onnx::Kernels
