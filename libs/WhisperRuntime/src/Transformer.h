#pragma once

#include "AlignedBuffer.h"
#include "MatMul.h"
#include "Mel.h"
#include "Model.h"

#include <cstdint>
#include <vector>

namespace WhisperRuntime::Detail {

// Scratch of the encoder, kept in the state so that windows after the first
// reuse it.
struct EncoderScratch {
    // The convolutions borrow `qkv` for their unrolled input and `mlp` for
    // the first one's output, which the layers need only later.
    FloatBuffer x, h, qkv, attention, mlp;
};

// Scaled dot-product attention of `queries` rows over `keys` rows, per head
// of width / heads columns. q, k, v and out are row-major with the given row
// strides; the heads sit side by side in each row. Computed in blocks of
// queries, so the scores of a block fit in a core's cache and the full
// score matrix is never held.
void multiHeadAttention(Compute& compute, const float* q, int ldq, const float* k, int ldk, const float* v, int ldv,
    int queries, int keys, int width, int heads, float* out, int ldo);

// Encodes the 3000 mel frames from `frameOffset` (zeros past the end) into
// `output`: audioContext rows of audioState values.
void runEncoder(const Model& model, Compute& compute, const MelSpectrogram& mel, int frameOffset,
    EncoderScratch& scratch, FloatBuffer& output);

// Keys and values of the decoder's self-attention for one sequence, in half
// precision: layers x textContext x textState each.
struct KvCache {
    std::vector<std::uint16_t> keys;
    std::vector<std::uint16_t> values;
    void allocate(const HyperParameters& h)
    {
        const std::size_t size = std::size_t(h.textLayers) * std::size_t(h.textContext) * std::size_t(h.textState);
        keys.assign(size, 0);
        values.assign(size, 0);
    }
    // Copies the first `positions` positions of every layer, the layers'
    // keys and values shared among the pool's threads when one is given (a
    // long hypothesis holds megabytes of them).
    void copyFrom(const KvCache& other, const HyperParameters& h, int positions, ThreadPool* pool = nullptr);
};

// Beam search: hypothesis k now continues hypothesis sources[k] (an index
// into `caches`). Afterwards caches[k] holds what caches[sources[k]] held in
// its first `positions` positions. A cache continued by several hypotheses
// is moved to the first of them and copied for the others; caches that no
// hypothesis continues are handed to `release`, copies come from `acquire`.
template <typename Acquire, typename Release>
void reorderCaches(std::vector<KvCache*>& caches, const std::vector<int>& sources, int positions,
    const HyperParameters& h, Acquire acquire, Release release, ThreadPool* pool = nullptr)
{
    const std::vector<KvCache*> old = caches;
    std::vector<bool> moved(old.size(), false);
    for (std::size_t k = 0; k < caches.size(); ++k) {
        const auto s = std::size_t(sources[k]);
        if (!moved[s]) {
            moved[s] = true;
            caches[k] = old[s];
        } else {
            caches[k] = nullptr;
        }
    }
    for (std::size_t k = 0; k < caches.size(); ++k) {
        if (caches[k])
            continue;
        caches[k] = acquire();
        caches[k]->copyFrom(*old[std::size_t(sources[k])], h, positions, pool);
    }
    for (std::size_t s = 0; s < old.size(); ++s) {
        if (!moved[s])
            release(old[s]);
    }
}

// Keys and values of the cross-attention, computed once per window from the
// encoder output: layers x audioContext x textState each, stored head by
// head (layers x heads x audioContext x head width), so that the decoder
// reads each head's keys and values as one stream from memory.
struct CrossCache {
    std::vector<std::uint16_t> keys;
    std::vector<std::uint16_t> values;
};

void computeCrossCache(
    const Model& model, Compute& compute, const float* encoderOutput, FloatBuffer& scratch, CrossCache& cache);

struct DecoderScratch {
    FloatBuffer x, h, qkv, attention, projected, mlp;
};

// One row of a decoder batch: a token at a position of a sequence. Rows of
// the same sequence must come in position order.
struct BatchRow {
    std::int32_t token = 0;
    int position = 0;
    int sequence = 0;
};

// Runs the decoder over the batch, writing each row's keys and values into
// its sequence's cache. With `allLogits`, writes vocabularySize logits per
// row into `logits`; otherwise only those of the last row.
void runDecoder(const Model& model, Compute& compute, const std::vector<BatchRow>& batch,
    const std::vector<KvCache*>& caches, const CrossCache& cross, bool allLogits, DecoderScratch& scratch,
    FloatBuffer& logits);

} // namespace WhisperRuntime::Detail
