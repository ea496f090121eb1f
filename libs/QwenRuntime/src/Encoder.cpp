#include "Network.h"

#include "AlignedBuffer.h"
#include "Gemm.h"
#include "Kernels.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace QwenRuntime::Detail {

using WhisperRuntime::Detail::FloatBuffer;
namespace Kernels = WhisperRuntime::Detail::Kernels;

namespace {

int halved(int n) { return (n - 1) / 2 + 1; }

// A 3x3 convolution of stride 2 and padding 1 over `channels` planes of
// height x width, then GELU: the planes' patches as the columns of a matrix,
// one product with the kernels per block of output positions, so that the
// patch matrix of a block stays small (a whole chunk's would take 14 MB per
// thread at the models' width).
void convolveLayer(const float* in, int channels, int height, int width, const std::vector<float>& kernels,
    const std::vector<float>& bias, int outputs, float* out, FloatBuffer& columns)
{
    constexpr int block = 128;
    const int h2 = halved(height), w2 = halved(width);
    const int positions = h2 * w2;
    float* col = columns.ensure(std::size_t(channels) * 9 * std::size_t(block));
    for (int o = 0; o < outputs; ++o)
        std::fill(out + std::size_t(o) * positions, out + std::size_t(o + 1) * positions, bias[std::size_t(o)]);
    for (int first = 0; first < positions; first += block) {
        const int count = std::min(block, positions - first);
        for (int c = 0; c < channels; ++c)
            for (int kh = 0; kh < 3; ++kh)
                for (int kw = 0; kw < 3; ++kw) {
                    float* row = col + (std::size_t(c) * 9 + std::size_t(kh * 3 + kw)) * std::size_t(count);
                    for (int p = 0; p < count; ++p) {
                        const int y = (first + p) / w2, x = (first + p) % w2;
                        const int sy = 2 * y + kh - 1, sx = 2 * x + kw - 1;
                        row[p] = (sy >= 0 && sy < height && sx >= 0 && sx < width)
                            ? in[(std::size_t(c) * height + std::size_t(sy)) * width + std::size_t(sx)]
                            : 0.0f;
                    }
                }
        namespace Gemm = WhisperRuntime::Detail::Gemm;
        Gemm::multiply(outputs, count, channels * 9, 1.0f, Gemm::Floats{kernels.data(), channels * 9, false},
            Gemm::floats(col, count), out + first, positions, true);
    }
    Kernels::gelu(out, std::int64_t(outputs) * positions);
}

// Kernels as rows of channels x 3 x 3, from either layout: the original
// [outputs, channels, 3, 3] or the MLX one [outputs, 3, 3, channels].
std::vector<float> readKernels(const TensorStore& store, const std::string& name, int outputs, int channels)
{
    const TensorView& t = store.get(name);
    std::vector<float> raw = readFloats(store, name, std::int64_t(outputs) * channels * 9);
    const bool channelsLast = t.shape.size() == 4 && t.shape[3] == channels && !(t.shape[2] == 3 && t.shape[3] == 3);
    if (t.shape.size() != 4 || t.shape[0] != outputs)
        throw Error("The tensor " + name + " is no 3x3 convolution of the expected size");
    if (!channelsLast)
        return raw;
    std::vector<float> out(raw.size());
    for (int o = 0; o < outputs; ++o)
        for (int k = 0; k < 9; ++k)
            for (int c = 0; c < channels; ++c)
                out[(std::size_t(o) * channels + std::size_t(c)) * 9 + std::size_t(k)]
                    = raw[(std::size_t(o) * 9 + std::size_t(k)) * channels + std::size_t(c)];
    return out;
}

void layerNormRows(ThreadPool& pool, const float* x, float* y, int rows, int width, const std::vector<float>& weight,
    const std::vector<float>& bias)
{
    pool.parallelFor(rows, 8, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r)
            Kernels::layerNorm(x + r * width, y + r * width, width, weight.data(), bias.data());
    });
}

} // namespace

Encoder::Encoder(const TensorStore& store, const EncoderConfig& config, int bits, int groupSize)
    : m_config(config)
{
    const std::string p = "audio_tower.";
    const int ch = config.convChannels;
    m_conv[0] = readKernels(store, p + "conv2d1.weight", ch, 1);
    m_conv[1] = readKernels(store, p + "conv2d2.weight", ch, ch);
    m_conv[2] = readKernels(store, p + "conv2d3.weight", ch, ch);
    for (int i = 0; i < 3; ++i)
        m_convBias[i] = readFloats(store, p + "conv2d" + std::to_string(i + 1) + ".bias", ch);
    m_bins3 = halved(halved(halved(config.melBins)));
    m_convOut = readMatrix(store, p + "conv_out", bits, groupSize);
    if (m_convOut.columns != std::int64_t(ch) * m_bins3 || m_convOut.rows != config.width)
        throw Error("The encoder's conv_out does not fit its convolutions");
    const int d = config.width;
    for (int i = 0; i < config.layers; ++i) {
        const std::string l = p + "layers." + std::to_string(i) + ".";
        EncoderLayer layer;
        layer.attentionNormWeight = readFloats(store, l + "self_attn_layer_norm.weight", d);
        layer.attentionNormBias = readFloats(store, l + "self_attn_layer_norm.bias", d);
        layer.query = readMatrix(store, l + "self_attn.q_proj", bits, groupSize);
        layer.key = readMatrix(store, l + "self_attn.k_proj", bits, groupSize);
        layer.value = readMatrix(store, l + "self_attn.v_proj", bits, groupSize);
        layer.out = readMatrix(store, l + "self_attn.out_proj", bits, groupSize);
        layer.queryBias = readFloats(store, l + "self_attn.q_proj.bias", d);
        layer.keyBias = readFloats(store, l + "self_attn.k_proj.bias", d);
        layer.valueBias = readFloats(store, l + "self_attn.v_proj.bias", d);
        layer.outBias = readFloats(store, l + "self_attn.out_proj.bias", d);
        layer.feedForwardNormWeight = readFloats(store, l + "final_layer_norm.weight", d);
        layer.feedForwardNormBias = readFloats(store, l + "final_layer_norm.bias", d);
        layer.up = readMatrix(store, l + "fc1", bits, groupSize);
        layer.down = readMatrix(store, l + "fc2", bits, groupSize);
        layer.upBias = readFloats(store, l + "fc1.bias", config.feedForward);
        layer.downBias = readFloats(store, l + "fc2.bias", d);
        if (layer.query.columns != d || layer.up.rows != config.feedForward || layer.down.rows != d)
            throw Error("The encoder layer " + std::to_string(i) + " does not fit the configuration");
        m_layers.push_back(std::move(layer));
    }
    m_postNormWeight = readFloats(store, p + "ln_post.weight", d);
    m_postNormBias = readFloats(store, p + "ln_post.bias", d);
    m_proj1 = readMatrix(store, p + "proj1", bits, groupSize);
    m_proj2 = readMatrix(store, p + "proj2", bits, groupSize);
    m_proj1Bias = readFloats(store, p + "proj1.bias", d);
    m_proj2Bias = readFloats(store, p + "proj2.bias", config.output);
    if (m_proj2.rows != config.output || m_proj1.rows != d)
        throw Error("The encoder's projector does not fit the configuration");

    // Each chunk's positions count from 0.
    const int chunkTokens = tokensFor(2 * config.window);
    m_positions.resize(std::size_t(chunkTokens) * std::size_t(d));
    const int half = d / 2;
    const double increment = std::log(10000.0) / double(half - 1);
    for (int t = 0; t < chunkTokens; ++t)
        for (int i = 0; i < half; ++i) {
            const double angle = double(t) * std::exp(-increment * i);
            m_positions[std::size_t(t) * d + std::size_t(i)] = float(std::sin(angle));
            m_positions[std::size_t(t) * d + std::size_t(half + i)] = float(std::cos(angle));
        }
}

int Encoder::tokensFor(int frames) const
{
    const int chunk = 2 * m_config.window;
    const int full = frames / chunk;
    const int rest = frames % chunk;
    return full * halved(halved(halved(chunk))) + (rest > 0 ? halved(halved(halved(rest))) : 0);
}

void Encoder::convolve(const float* mel, int frames, int first, int length, float* out) const
{
    thread_local FloatBuffer input, a, b, columns;
    const int ch = m_config.convChannels;
    const int bins = m_config.melBins;
    float* in = input.ensure(std::size_t(bins) * std::size_t(length));
    for (int f = 0; f < bins; ++f)
        std::copy(mel + std::size_t(f) * frames + first, mel + std::size_t(f) * frames + first + length,
            in + std::size_t(f) * length);
    int h = bins, w = length;
    float* x1 = a.ensure(std::size_t(ch) * halved(h) * halved(w));
    convolveLayer(in, 1, h, w, m_conv[0], m_convBias[0], ch, x1, columns);
    h = halved(h), w = halved(w);
    float* x2 = b.ensure(std::size_t(ch) * halved(h) * halved(w));
    convolveLayer(x1, ch, h, w, m_conv[1], m_convBias[1], ch, x2, columns);
    h = halved(h), w = halved(w);
    float* x3 = a.ensure(std::size_t(ch) * halved(h) * halved(w));
    convolveLayer(x2, ch, h, w, m_conv[2], m_convBias[2], ch, x3, columns);
    h = halved(h), w = halved(w);
    // Token t's features: channel by channel, each channel's bins in order.
    for (int t = 0; t < w; ++t)
        for (int c = 0; c < ch; ++c)
            for (int f = 0; f < h; ++f)
                out[std::size_t(t) * ch * h + std::size_t(c) * h + std::size_t(f)]
                    = x3[(std::size_t(c) * h + std::size_t(f)) * w + std::size_t(t)];
}

std::vector<float> Encoder::run(ThreadPool& pool, const float* mel, int frames) const
{
    const int d = m_config.width;
    const int chunk = 2 * m_config.window;
    const int chunks = (frames + chunk - 1) / chunk;
    const int tokens = tokensFor(frames);
    const int chunkTokens = tokensFor(chunk);
    const int features = m_config.convChannels * m_bins3;
    if (tokens == 0)
        return {};

    std::vector<float> convolved(std::size_t(tokens) * std::size_t(features));
    pool.run(chunks, [&](int c) {
        const int first = c * chunk;
        convolve(mel, frames, first, std::min(chunk, frames - first),
            convolved.data() + std::size_t(c) * chunkTokens * features);
    });
    std::vector<float> h(std::size_t(tokens) * std::size_t(d));
    product(pool, m_convOut, convolved.data(), tokens, features, nullptr, h.data(), d);
    convolved = {};
    for (int t = 0; t < tokens; ++t)
        Kernels::add(m_positions.data() + std::size_t(t % chunkTokens) * d, h.data() + std::size_t(t) * d, d);

    // Attention stays within windows of whole chunks.
    const int window = chunkTokens * std::max(1, m_config.windowInfer / chunk);
    const int windows = (tokens + window - 1) / window;
    const int heads = m_config.heads;
    const int hw = d / heads;
    const float scale = 1.0f / std::sqrt(float(hw));
    std::vector<float> normed(h.size()), q(h.size()), k(h.size()), v(h.size()), attended(h.size());
    std::vector<float> hidden(std::size_t(tokens) * std::size_t(m_config.feedForward));
    for (const EncoderLayer& layer : m_layers) {
        layerNormRows(pool, h.data(), normed.data(), tokens, d, layer.attentionNormWeight, layer.attentionNormBias);
        product(pool, layer.query, normed.data(), tokens, d, layer.queryBias.data(), q.data(), d);
        product(pool, layer.key, normed.data(), tokens, d, layer.keyBias.data(), k.data(), d);
        product(pool, layer.value, normed.data(), tokens, d, layer.valueBias.data(), v.data(), d);
        pool.run(windows * heads, [&](int task) {
            thread_local FloatBuffer scoreBuffer;
            const int wi = task / heads, head = task % heads;
            const int begin = wi * window, end = std::min(tokens, begin + window);
            float* scores = scoreBuffer.ensure(std::size_t(end - begin));
            for (int i = begin; i < end; ++i) {
                const float* qi = q.data() + std::size_t(i) * d + std::size_t(head) * hw;
                for (int j = begin; j < end; ++j)
                    scores[j - begin] = Kernels::dot(qi, k.data() + std::size_t(j) * d + std::size_t(head) * hw, hw) * scale;
                Kernels::softmax(scores, end - begin);
                float* o = attended.data() + std::size_t(i) * d + std::size_t(head) * hw;
                std::fill(o, o + hw, 0.0f);
                for (int j = begin; j < end; ++j)
                    Kernels::axpy(scores[j - begin], v.data() + std::size_t(j) * d + std::size_t(head) * hw, o, hw);
            }
        });
        product(pool, layer.out, attended.data(), tokens, d, layer.outBias.data(), normed.data(), d);
        Kernels::add(normed.data(), h.data(), std::int64_t(h.size()));
        layerNormRows(pool, h.data(), normed.data(), tokens, d, layer.feedForwardNormWeight, layer.feedForwardNormBias);
        product(pool, layer.up, normed.data(), tokens, d, layer.upBias.data(), hidden.data(), m_config.feedForward);
        pool.parallelFor(std::int64_t(hidden.size()), 4096,
            [&](std::int64_t b, std::int64_t e) { Kernels::gelu(hidden.data() + b, e - b); });
        product(pool, layer.down, hidden.data(), tokens, m_config.feedForward, layer.downBias.data(), normed.data(), d);
        Kernels::add(normed.data(), h.data(), std::int64_t(h.size()));
    }
    layerNormRows(pool, h.data(), normed.data(), tokens, d, m_postNormWeight, m_postNormBias);
    product(pool, m_proj1, normed.data(), tokens, d, m_proj1Bias.data(), q.data(), d);
    Kernels::gelu(q.data(), std::int64_t(q.size()));
    std::vector<float> out(std::size_t(tokens) * std::size_t(m_config.output));
    product(pool, m_proj2, q.data(), tokens, d, m_proj2Bias.data(), out.data(), m_config.output);
    return out;
}

} // namespace QwenRuntime::Detail
