#pragma once

#include "QwenRuntime/QwenRuntime.h"
#include "SafeTensors.h"
#include "Weights.h"

#include <cstdint>
#include <vector>

namespace QwenRuntime::Detail {

struct EncoderConfig {
    int melBins = 128;
    int width = 0; // d_model
    int layers = 0;
    int heads = 0;
    int feedForward = 0;
    int output = 0;
    int convChannels = 480;
    int window = 50; // n_window: convolution chunks are twice this many frames
    int windowInfer = 800; // frames of one attention window
};

struct DecoderConfig {
    int width = 0;
    int layers = 0;
    int heads = 0;
    int keyValueHeads = 0;
    int headWidth = 0;
    int feedForward = 0;
    int vocabulary = 0;
    float normEpsilon = 1e-6f;
    float ropeTheta = 1e6f;
};

struct EncoderLayer {
    std::vector<float> attentionNormWeight, attentionNormBias;
    Matrix query, key, value, out;
    std::vector<float> queryBias, keyBias, valueBias, outBias;
    std::vector<float> feedForwardNormWeight, feedForwardNormBias;
    Matrix up, down;
    std::vector<float> upBias, downBias;
};

// The audio encoder: three stride-2 convolutions over each chunk of the
// spectrogram, a projection, Transformer layers whose attention stays inside
// windows of chunks, and the projector into the decoder's width.
class Encoder {
public:
    Encoder(const TensorStore& store, const EncoderConfig& config, int bits, int groupSize);

    // Rows of `config.output` values, one per audio token, for a log-mel
    // spectrogram of `frames` frames stored bin by bin.
    std::vector<float> run(ThreadPool& pool, const float* mel, int frames) const;

    // Audio tokens a spectrogram of `frames` frames gives.
    int tokensFor(int frames) const;

private:
    // The convolutions of one chunk; writes `tokens` rows of channels x bins.
    void convolve(const float* mel, int frames, int first, int length, float* out) const;

    EncoderConfig m_config;
    int m_bins3 = 0; // frequency bins after the convolutions
    std::vector<float> m_conv[3], m_convBias[3];
    Matrix m_convOut;
    std::vector<EncoderLayer> m_layers;
    std::vector<float> m_postNormWeight, m_postNormBias;
    Matrix m_proj1, m_proj2;
    std::vector<float> m_proj1Bias, m_proj2Bias;
    std::vector<float> m_positions; // sinusoids, one row per position in a chunk
};

struct DecoderLayer {
    std::vector<float> inputNorm, postAttentionNorm, queryNorm, keyNorm;
    Matrix query, key, value, out, gate, up, down;
};

// The keys and values of every position seen so far, per layer.
struct KeyValueCache {
    int length = 0;
    std::vector<std::vector<float>> keys, values;
};

// The Qwen3 text decoder: grouped-query attention with rotary positions and
// per-head norms of queries and keys, SwiGLU, tied or separate output head.
class Decoder {
public:
    Decoder(const TensorStore& store, const DecoderConfig& config, bool tiedEmbeddings, int bits, int groupSize);

    const DecoderConfig& config() const { return m_config; }
    void embed(std::int32_t token, float* out) const;
    // Runs `count` rows of input embeddings at the cache's next positions,
    // appending them to the cache; returns the index of the most likely next
    // token after the last row.
    std::int32_t forward(ThreadPool& pool, const float* x, int count, KeyValueCache& cache) const;
    void reset(KeyValueCache& cache) const;

private:
    DecoderConfig m_config;
    Matrix m_embeddings, m_head;
    std::vector<DecoderLayer> m_layers;
    std::vector<float> m_finalNorm;
    std::vector<float> m_inverseFrequencies;
};

} // namespace QwenRuntime::Detail
