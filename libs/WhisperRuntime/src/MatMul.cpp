#include "MatMul.h"

#include "Gemm.h"
#include "Kernels.h"
#include "Quantized.h"
#include "ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <vector>

namespace WhisperRuntime::Detail {

namespace {

struct Part {
    const Tensor* weight;
    const float* bias;
    int outputOffset;
};

// y[j] = W[row + j] . x for `count` rows of W; `quantized` is x rounded
// for the quantised formats. Quantised weights meet all `xRows` rows of
// `quantized` at once (their results `ldy` apart in y), so that each block
// is unpacked once for every row; the other formats take x alone.
void productSlice(const Tensor& weight, std::int64_t row, std::int64_t count, const float* x,
    const ActivationBlock* quantized, int xRows, float* y, std::int64_t ldy)
{
    const std::int64_t inputs = weight.columns();
    switch (weight.type) {
    case TensorType::F32:
        for (std::int64_t j = 0; j < count; ++j)
            y[j] = Kernels::dot(reinterpret_cast<const float*>(weight.row(row + j)), x, inputs);
        break;
    case TensorType::F16:
        Kernels::dotHalfRows(reinterpret_cast<const std::uint16_t*>(weight.row(row)), inputs, count, x, inputs, y);
        break;
    default: {
        // Quantised rows are short (a few hundred bytes): the rows a few
        // ahead are fetched into the caches while this one is summed, as the
        // half-precision kernels do.
        // One activation row meets a few weight rows at once, so that
        // their sums do not wait on each other.
        const std::int64_t bytes = weight.bytesPerRow();
        const std::int64_t last = weight.rows() - 1;
        const std::int64_t blocks = inputs / quantBlock;
        if (xRows > 1) {
            // Every weight row meets all the activation rows; one call for
            // the slice, which fetches its rows ahead itself.
            quantizedDots(weight.type, weight.row(row), bytes, count, quantized, blocks, xRows, blocks, y, ldy);
            break;
        }
        constexpr std::int64_t group = 4;
        for (std::int64_t j = 0; j < count; j += group) {
            const std::int64_t n = std::min(group, count - j);
            for (std::int64_t k = 0; k < n; ++k) {
                const std::byte* ahead = weight.row(std::min(row + j + k + 8, last));
                for (std::int64_t at = 0; at < bytes; at += 64)
                    __builtin_prefetch(ahead + at, 0, 3);
            }
            quantizedRowDots(weight.type, weight.row(row + j), bytes, n, quantized, blocks, y + j);
        }
        break;
    }
    }
}

// One output value per weight row and input row, weights read once.
void smallProduct(ThreadPool& pool, const float* x, int rows, int ldx, const std::vector<Part>& parts, int totalOutputs,
    float* y, int ldy)
{
    const int inputs = int(parts.front().weight->columns());
    // Quantised weights meet the input rows rounded to 8 bits in blocks of
    // their own size, so that their products run on the stored blocks.
    thread_local std::vector<ActivationBlock> activations;
    const std::int64_t blocks = inputs / quantBlock;
    const bool anyQuantized
        = std::any_of(parts.begin(), parts.end(), [](const Part& part) { return isQuantized(part.weight->type); });
    if (anyQuantized) {
        activations.resize(std::size_t(rows) * std::size_t(blocks));
        for (int r = 0; r < rows; ++r)
            quantizeActivations(x + std::int64_t(r) * ldx, inputs, activations.data() + r * blocks);
    }
    const ActivationBlock* quantized = activations.data();
    // Weight rows are taken in slices that stay in the core's cache while
    // every input row meets them, so that each weight is read from memory once.
    // A chunk as small as a slice lets the threads that run keep taking
    // the weights of one the system holds up.
    constexpr std::int64_t slice = 32;
    pool.parallelFor(totalOutputs, slice, [&](std::int64_t begin, std::int64_t end) {
        for (const Part& part : parts) {
            const std::int64_t partEnd = std::min<std::int64_t>(end, part.outputOffset + part.weight->rows());
            for (std::int64_t first = std::max<std::int64_t>(begin, part.outputOffset); first < partEnd;
                 first += slice) {
                const std::int64_t row = first - part.outputOffset;
                const std::int64_t count = std::min(slice, partEnd - first);
                if (rows > 1 && part.weight->type == TensorType::F16) {
                    Kernels::dotHalfRowsBatch(reinterpret_cast<const std::uint16_t*>(part.weight->row(row)), inputs,
                        count, x, ldx, rows, inputs, y + first, ldy);
                } else if (isQuantized(part.weight->type)) {
                    productSlice(*part.weight, row, count, x, quantized, rows, y + first, ldy);
                } else {
                    for (int r = 0; r < rows; ++r)
                        productSlice(*part.weight, row, count, x + std::int64_t(r) * ldx, quantized + r * blocks, 1,
                            y + std::int64_t(r) * ldy + first, ldy);
                }
                if (part.bias) {
                    for (int r = 0; r < rows; ++r)
                        Kernels::add(part.bias + row, y + std::int64_t(r) * ldy + first, count);
                }
            }
        }
    });
}

void largeProduct(Compute& compute, const float* x, int rows, int ldx, const std::vector<Part>& parts, float* y, int ldy)
{
    for (const Part& part : parts) {
        const Tensor& weight = *part.weight;
        parallelProduct(compute.pool, x, rows, ldx, Gemm::weights(weight.data.data(), weight.type, weight.columns()),
            int(weight.rows()), int(weight.columns()), part.bias, y + part.outputOffset, ldy);
    }
}

void run(Compute& compute, const float* x, int rows, int ldx, const std::vector<Part>& parts, float* y, int ldy)
{
    if (rows <= 0)
        return;
    int total = 0;
    for (const Part& part : parts)
        total += int(part.weight->rows());
    if (rows < gemmMinimumRows)
        smallProduct(compute.pool, x, rows, ldx, parts, total, y, ldy);
    else
        largeProduct(compute, x, rows, ldx, parts, y, ldy);
}

} // namespace

void sgemm(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
    float beta, float* c, int ldc)
{
    // Callers run inside our own pool, one product per thread; the BLAS must
    // not start threads of its own, which would fight ours for the cores.
    // Its thread count is a process-wide setting, so it is checked on every
    // call in case another user of the library changed it.
    if (openblas_get_num_threads() != 1)
        openblas_set_num_threads(1);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b, ldb,
        beta, c, ldc);
}

namespace {

// How a product is cut into tasks: tiles of outputs times blocks of rows,
// both whole micro-panels of every kernel.
struct Split {
    int tileOutputs = 128;
    int rowsPerBlock = 0;
    int tiles = 1, rowBlocks = 1;
};

// A task's time goes with its rows times its outputs (two flops per weight
// and row), the conversion of its tile of weights (about 45 flops' worth per
// weight) and its reading of the rows of X. The product takes as many rounds
// of tasks as the threads need, plus a quarter of a task for a thread that
// the system runs late. Wide tiles read X fewer times, more tasks balance
// the threads better; the cheapest split wins.
Split splitFor(int rows, int outputs, int threads)
{
    constexpr int rowStep = 12;
    constexpr double conversionCost = 45.0, inputCost = 8.0;
    Split best;
    double bestCost = -1;
    for (const int tile : {128, 64}) {
        const int tiles = (outputs + tile - 1) / tile;
        const int most = std::max(1, std::min(threads * 4, rows / (4 * rowStep)));
        for (int blocks = 1; blocks <= most; ++blocks) {
            const int perBlock = ((rows + blocks - 1) / blocks + rowStep - 1) / rowStep * rowStep;
            const int used = (rows + perBlock - 1) / perBlock;
            const int rounds = (tiles * used + threads - 1) / threads;
            const double task = tile * (2.0 * perBlock + conversionCost) + inputCost * perBlock;
            const double cost = (rounds + (threads > 1 ? 0.25 : 0.0)) * task;
            if (bestCost < 0 || cost < bestCost) {
                best = {tile, perBlock, tiles, used};
                bestCost = cost;
            }
        }
    }
    return best;
}

} // namespace

void parallelProduct(ThreadPool& pool, const float* x, int rows, std::int64_t ldx, const Gemm::Operand& weights,
    int outputs, int inputs, const float* bias, float* y, std::int64_t ldy)
{
    // Each task converts only its own tile of the weights.
    const Split split = splitFor(rows, outputs, pool.size());
    pool.run(split.rowBlocks * split.tiles, [&](int task) {
        const int first = (task / split.tiles) * split.rowsPerBlock;
        const int count = std::min(split.rowsPerBlock, rows - first);
        const int output = (task % split.tiles) * split.tileOutputs;
        const int width = std::min(split.tileOutputs, outputs - output);
        if (count <= 0)
            return;
        float* out = y + first * ldy + output;
        Gemm::multiply(count, width, inputs, 1.0f, {x + first * ldx, ldx}, weights.outputsFrom(output), out, ldy, false);
        if (bias) {
            for (int r = 0; r < count; ++r)
                Kernels::add(bias + output, out + r * ldy, width);
        }
    });
}

void linear(
    Compute& compute, const float* x, int rows, int ldx, std::initializer_list<const Linear*> layers, float* y, int ldy)
{
    std::vector<Part> parts;
    int offset = 0;
    for (const Linear* layer : layers) {
        parts.push_back({layer->weight, layer->bias.empty() ? nullptr : layer->bias.data(), offset});
        offset += layer->outputs();
    }
    run(compute, x, rows, ldx, parts, y, ldy);
}

void linear(Compute& compute, const float* x, int rows, int ldx, const Tensor& weight, float* y, int ldy)
{
    run(compute, x, rows, ldx, {Part{&weight, nullptr, 0}}, y, ldy);
}

} // namespace WhisperRuntime::Detail
