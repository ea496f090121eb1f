#include "Transformer.h"

#include "Half.h"
#include "Kernels.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace WhisperRuntime::Detail {

namespace {

void layerNormRows(ThreadPool& pool, const float* x, float* y, int rows, int width, const Norm& norm)
{
    pool.parallelFor(rows, 8, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r)
            Kernels::layerNorm(x + r * width, y + r * width, width, norm.weight.data(), norm.bias.data());
    });
}

void addRows(ThreadPool& pool, const float* x, float* y, std::int64_t count)
{
    pool.parallelFor(
        count, 16384, [&](std::int64_t begin, std::int64_t end) { Kernels::add(x + begin, y + begin, end - begin); });
}

void geluRows(ThreadPool& pool, float* x, std::int64_t count)
{
    pool.parallelFor(
        count, 16384, [&](std::int64_t begin, std::int64_t end) { Kernels::gelu(x + begin, end - begin); });
}

// A convolution of kernel 3 and padding 1 over `length` input positions,
// as a product of the unrolled input with the weight matrix.
void convolution(Compute& compute, const float* input, std::int64_t inputRowStride, std::int64_t inputColumnStride,
    int channels, int length, int stride, const Tensor& weight, const std::vector<float>& bias, FloatBuffer& columns,
    float* output)
{
    const int outputs = int(weight.ne[2]);
    const int outLength = length / stride;
    const int width = channels * 3;
    float* unrolled = columns.ensure(std::size_t(outLength) * std::size_t(width));
    compute.pool.parallelFor(outLength, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t t = begin; t < end; ++t) {
            float* row = unrolled + t * width;
            for (int k = 0; k < 3; ++k) {
                const std::int64_t position = t * stride + k - 1;
                const bool inside = position >= 0 && position < length;
                for (int c = 0; c < channels; ++c)
                    row[c * 3 + k] = inside ? input[c * inputRowStride + position * inputColumnStride] : 0.0f;
            }
        }
    });
    // The weights are a matrix of one row of channels x 3 values per output.
    parallelProduct(compute.pool, unrolled, outLength, width, Gemm::weights(weight.data.data(), weight.type, width),
        outputs, width, bias.data(), output, outputs);
    geluRows(compute.pool, output, std::int64_t(outLength) * outputs);
}

// Rows of `width` floats to half precision, head by head: all rows of the
// first head's columns, then the next head's.
void toHalfByHeads(ThreadPool& pool, const float* source, std::int64_t sourceStride, std::uint16_t* destination,
    int rows, int width, int heads)
{
    const int headWidth = width / heads;
    pool.parallelFor(rows, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r)
            for (int h = 0; h < heads; ++h)
                floatToHalfRow(source + r * sourceStride + h * headWidth,
                    destination + (std::int64_t(h) * rows + r) * headWidth, headWidth);
    });
}

} // namespace

void multiHeadAttention(Compute& compute, const float* q, int ldq, const float* k, int ldk, const float* v, int ldv,
    int queries, int keys, int width, int heads, float* out, int ldo)
{
    const int headWidth = width / heads;
    const float scale = 1.0f / std::sqrt(float(headWidth));
    // Per head and block of queries, the keys are taken a block at a time:
    // scores, their exponentials against the largest score so far, and the
    // values they weigh. Sums made against an earlier maximum are scaled down
    // when a larger one turns up, and the output is divided by the total at
    // the end, so that only one block of scores is ever held. The scores are
    // formed keys by queries, from the keys where they lie and the block's
    // queries turned once into columns: nothing is rearranged per block of
    // keys, the softmax runs down the columns in vectors, and the scores
    // serve as the transposed left-hand side of the product with the values.
    // The blocks are multiples of every kernel's rows, as are the 1500
    // positions of a window.
    constexpr int queryBlock = 96;
    constexpr int keyBlock = 240;
    const int blocks = (queries + queryBlock - 1) / queryBlock;
    compute.pool.run(heads * blocks, [&](int task) {
        thread_local FloatBuffer scoreBuffer, queryBuffer, columnState;
        const int column = (task / blocks) * headWidth;
        const int first = (task % blocks) * queryBlock;
        const int count = std::min(queryBlock, queries - first);
        float* scores = scoreBuffer.ensure(std::size_t(keyBlock) * queryBlock);
        float* columnQueries = queryBuffer.ensure(std::size_t(headWidth) * queryBlock);
        for (int r = 0; r < count; ++r) {
            const float* row = q + std::int64_t(first + r) * ldq + column;
            for (int d = 0; d < headWidth; ++d)
                columnQueries[d * queryBlock + r] = row[d] * scale;
        }
        float* maximum = columnState.ensure(3 * queryBlock);
        float* total = maximum + queryBlock;
        float* shrink = total + queryBlock;
        std::fill(maximum, maximum + count, -std::numeric_limits<float>::infinity());
        std::fill(total, total + count, 0.0f);
        float* o = out + std::int64_t(first) * ldo + column;
        for (int at = 0; at < keys; at += keyBlock) {
            const int n = std::min(keyBlock, keys - at);
            Gemm::multiply(n, count, headWidth, 1.0f, {k + std::int64_t(at) * ldk + column, ldk},
                Gemm::floats(columnQueries, queryBlock), scores, queryBlock, false);
            Kernels::exponentiateColumns(scores, n, count, queryBlock, maximum, total, shrink);
            if (at > 0) {
                for (int r = 0; r < count; ++r)
                    Kernels::scale(o + std::int64_t(r) * ldo, shrink[r], headWidth);
            }
            Gemm::multiply(count, headWidth, n, 1.0f, {scores, queryBlock, true},
                Gemm::floats(v + std::int64_t(at) * ldv + column, ldv), o, ldo, at > 0);
        }
        for (int r = 0; r < count; ++r)
            Kernels::scale(o + std::int64_t(r) * ldo, total[r] > 0.0f ? 1.0f / total[r] : 0.0f, headWidth);
    });
}

void runEncoder(const Model& model, Compute& compute, const MelSpectrogram& mel, int frameOffset,
    EncoderScratch& scratch, FloatBuffer& output)
{
    const HyperParameters& hp = model.hyper;
    const int positions = hp.audioContext;
    const int frames = 2 * positions;
    const int width = hp.audioState;
    ThreadPool& pool = compute.pool;

    // The window of the spectrogram, frame-major, zeros past its end.
    float* window = scratch.h.ensure(std::size_t(frames) * std::size_t(hp.melBins));
    pool.parallelFor(hp.melBins, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t b = begin; b < end; ++b) {
            for (int t = 0; t < frames; ++t) {
                const std::int64_t frame = std::int64_t(frameOffset) + t;
                window[std::int64_t(t) * hp.melBins + b]
                    = frame < mel.frames ? mel.data[std::size_t(b * mel.frames + frame)] : 0.0f;
            }
        }
    });

    float* conv = scratch.mlp.ensure(std::size_t(positions) * std::size_t(width) * 4);
    convolution(
        compute, window, 1, hp.melBins, hp.melBins, frames, 1, *model.conv1Weight, model.conv1Bias, scratch.qkv, conv);
    float* x = scratch.x.ensure(std::size_t(positions) * std::size_t(width));
    convolution(compute, conv, 1, width, width, frames, 2, *model.conv2Weight, model.conv2Bias, scratch.qkv, x);
    addRows(pool, model.encoderPosition.data(), x, std::int64_t(positions) * width);

    float* h = scratch.h.ensure(std::size_t(positions) * std::size_t(width));
    float* qkv = scratch.qkv.ensure(std::size_t(positions) * std::size_t(width) * 3);
    float* attention = scratch.attention.ensure(std::size_t(positions) * std::size_t(width));
    float* mlp = scratch.mlp.ensure(std::size_t(positions) * std::size_t(width) * 4);
    for (const EncoderLayer& layer : model.encoderLayers) {
        layerNormRows(pool, x, h, positions, width, layer.attentionNorm);
        linear(compute, h, positions, width, {&layer.query, &layer.key, &layer.value}, qkv, 3 * width);
        multiHeadAttention(compute, qkv, 3 * width, qkv + width, 3 * width, qkv + 2 * width, 3 * width, positions,
            positions, width, hp.audioHeads, attention, width);
        linear(compute, attention, positions, width, {&layer.out}, h, width);
        addRows(pool, h, x, std::int64_t(positions) * width);

        layerNormRows(pool, x, h, positions, width, layer.mlpNorm);
        linear(compute, h, positions, width, {&layer.mlpUp}, mlp, 4 * width);
        geluRows(pool, mlp, std::int64_t(positions) * 4 * width);
        linear(compute, mlp, positions, 4 * width, {&layer.mlpDown}, h, width);
        addRows(pool, h, x, std::int64_t(positions) * width);
    }
    float* out = output.ensure(std::size_t(positions) * std::size_t(width));
    layerNormRows(pool, x, out, positions, width, model.encoderNorm);
}

void KvCache::copyFrom(const KvCache& other, const HyperParameters& h, int positions, ThreadPool* pool)
{
    const std::size_t layerSize = std::size_t(h.textContext) * std::size_t(h.textState);
    const std::size_t used = std::size_t(positions) * std::size_t(h.textState);
    const auto copy = [&](int part) {
        const std::size_t offset = std::size_t(part / 2) * layerSize;
        auto& to = part % 2 ? values : keys;
        const auto& from = part % 2 ? other.values : other.keys;
        std::memcpy(to.data() + offset, from.data() + offset, used * sizeof(std::uint16_t));
    };
    if (pool) {
        pool->run(2 * h.textLayers, copy);
    } else {
        for (int part = 0; part < 2 * h.textLayers; ++part)
            copy(part);
    }
}

void computeCrossCache(
    const Model& model, Compute& compute, const float* encoderOutput, FloatBuffer& scratch, CrossCache& cache)
{
    const HyperParameters& hp = model.hyper;
    const int positions = hp.audioContext;
    const int width = hp.textState;
    const std::size_t layerSize = std::size_t(positions) * std::size_t(width);
    cache.keys.resize(layerSize * std::size_t(hp.textLayers));
    cache.values.resize(layerSize * std::size_t(hp.textLayers));
    float* kv = scratch.ensure(layerSize * 2);
    for (int l = 0; l < hp.textLayers; ++l) {
        const DecoderLayer& layer = model.decoderLayers[std::size_t(l)];
        linear(compute, encoderOutput, positions, width, {&layer.crossKey, &layer.crossValue}, kv, 2 * width);
        toHalfByHeads(compute.pool, kv, 2 * width, cache.keys.data() + std::size_t(l) * layerSize, positions, width,
            hp.textHeads);
        toHalfByHeads(compute.pool, kv + width, 2 * width, cache.values.data() + std::size_t(l) * layerSize, positions,
            width, hp.textHeads);
    }
}

void runDecoder(const Model& model, Compute& compute, const std::vector<BatchRow>& batch,
    const std::vector<KvCache*>& caches, const CrossCache& cross, bool allLogits, DecoderScratch& scratch,
    FloatBuffer& logits)
{
    const HyperParameters& hp = model.hyper;
    const int rows = int(batch.size());
    const int width = hp.textState;
    const int heads = hp.textHeads;
    const int headWidth = width / heads;
    const int context = hp.textContext;
    const int audio = hp.audioContext;
    const float scale = 1.0f / std::sqrt(float(headWidth));
    ThreadPool& pool = compute.pool;

    float* x = scratch.x.ensure(std::size_t(rows) * std::size_t(width));
    float* h = scratch.h.ensure(std::size_t(rows) * std::size_t(width));
    float* qkv = scratch.qkv.ensure(std::size_t(rows) * std::size_t(width) * 3);
    float* attention = scratch.attention.ensure(std::size_t(rows) * std::size_t(width));
    float* projected = scratch.projected.ensure(std::size_t(rows) * std::size_t(width));
    float* mlp = scratch.mlp.ensure(std::size_t(rows) * std::size_t(width) * 4);

    bool distinctSequences = true;
    for (std::size_t r = 0; r < batch.size(); ++r) {
        const BatchRow& row = batch[r];
        if (row.position < 0 || row.position >= context)
            throw std::logic_error("A decoder position lies outside the text context.");
        for (std::size_t earlier = 0; earlier < r; ++earlier)
            distinctSequences = distinctSequences && batch[earlier].sequence != row.sequence;
    }

    const Tensor& embedding = *model.tokenEmbedding;
    // A step's few rows (a search's beams) are looked up on the calling
    // thread: each takes far less than the pool's threads take to join in.
    pool.parallelFor(rows, 8, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const BatchRow& row = batch[std::size_t(r)];
            float* xr = x + r * width;
            dequantizeRow(embedding.type, embedding.row(row.token), xr, width);
            Kernels::add(model.decoderPosition.data() + std::int64_t(row.position) * width, xr, width);
        }
    });

    const std::size_t layerSize = std::size_t(context) * std::size_t(width);
    const std::size_t crossLayerSize = std::size_t(audio) * std::size_t(width);
    for (int l = 0; l < hp.textLayers; ++l) {
        const DecoderLayer& layer = model.decoderLayers[std::size_t(l)];

        // Self-attention over the sequence so far.
        layerNormRows(pool, x, h, rows, width, layer.attentionNorm);
        linear(compute, h, rows, width, {&layer.query, &layer.key, &layer.value}, qkv, 3 * width);
        const auto store = [&](int r, int column, int count) {
            const BatchRow& row = batch[std::size_t(r)];
            KvCache& cache = *caches[std::size_t(row.sequence)];
            const std::size_t at
                = std::size_t(l) * layerSize + std::size_t(row.position) * std::size_t(width) + std::size_t(column);
            floatToHalfRow(qkv + std::int64_t(r) * 3 * width + width + column, cache.keys.data() + at, count);
            floatToHalfRow(qkv + std::int64_t(r) * 3 * width + 2 * width + column, cache.values.data() + at, count);
        };
        // Rows of different sequences (a search's beams) attend only to
        // their own caches: each task stores its own head's key and value
        // before it attends, without a pass of its own over the rows for
        // the pool to wait on. Rows of one sequence read each other's, which
        // must all be stored first.
        if (!distinctSequences) {
            pool.parallelFor(rows, 1, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t r = begin; r < end; ++r)
                    store(int(r), 0, width);
            });
        }
        pool.run(rows * heads, [&](int task) {
            thread_local std::vector<float> weights;
            const int r = task / heads;
            const int head = task % heads;
            if (distinctSequences)
                store(r, head * headWidth, headWidth);
            const BatchRow& row = batch[std::size_t(r)];
            const KvCache& cache = *caches[std::size_t(row.sequence)];
            const std::size_t offset = std::size_t(l) * layerSize + std::size_t(head * headWidth);
            weights.resize(std::size_t(row.position + 1));
            Kernels::attendHalf(qkv + std::int64_t(r) * 3 * width + head * headWidth, cache.keys.data() + offset,
                cache.values.data() + offset, width, row.position + 1, headWidth, scale, weights.data(),
                attention + std::int64_t(r) * width + head * headWidth);
        });
        linear(compute, attention, rows, width, {&layer.out}, projected, width);
        Kernels::add(projected, x, std::int64_t(rows) * width);

        // Cross-attention over the encoded audio.
        layerNormRows(pool, x, h, rows, width, layer.crossNorm);
        linear(compute, h, rows, width, {&layer.crossQuery}, qkv, width);
        const std::uint16_t* crossKeys = cross.keys.data() + std::size_t(l) * crossLayerSize;
        const std::uint16_t* crossValues = cross.values.data() + std::size_t(l) * crossLayerSize;
        // Every row (a beam's query) attends over the same keys and values
        // of a head, which fit in a core's cache but not in the caches of
        // all the cores that would read them in turn: a task takes one head
        // for a group of rows, so that only the first row of the group reads
        // them from memory, and the group's queries go over them together,
        // each key and value converted once for all. Just enough groups to
        // keep every thread busy.
        const int groups = std::clamp((pool.size() + heads - 1) / heads, 1, rows);
        pool.run(heads * groups, [&](int task) {
            thread_local std::vector<float> weights;
            const int head = task / groups;
            const int group = task % groups;
            const int first = group * rows / groups;
            const int queries = (group + 1) * rows / groups - first;
            weights.resize(std::size_t(audio) * std::size_t(queries));
            const std::size_t headOffset = std::size_t(head) * std::size_t(audio) * std::size_t(headWidth);
            Kernels::attendHalfQueries(qkv + std::int64_t(first) * width + head * headWidth, width, queries,
                crossKeys + headOffset, crossValues + headOffset, headWidth, audio, headWidth, scale, weights.data(),
                attention + std::int64_t(first) * width + head * headWidth, width);
        });
        linear(compute, attention, rows, width, {&layer.crossOut}, projected, width);
        Kernels::add(projected, x, std::int64_t(rows) * width);

        // Feed-forward.
        layerNormRows(pool, x, h, rows, width, layer.mlpNorm);
        linear(compute, h, rows, width, {&layer.mlpUp}, mlp, 4 * width);
        geluRows(pool, mlp, std::int64_t(rows) * 4 * width);
        linear(compute, mlp, rows, 4 * width, {&layer.mlpDown}, projected, width);
        Kernels::add(projected, x, std::int64_t(rows) * width);
    }

    const int first = allLogits ? 0 : rows - 1;
    const int logitRows = rows - first;
    layerNormRows(pool, x + std::int64_t(first) * width, h, logitRows, width, model.decoderNorm);
    float* out = logits.ensure(std::size_t(logitRows) * std::size_t(hp.vocabularySize));
    linear(compute, h, logitRows, width, embedding, out, hp.vocabularySize);
}

} // namespace WhisperRuntime::Detail
