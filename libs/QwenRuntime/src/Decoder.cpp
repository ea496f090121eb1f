#include "Network.h"

#include "AlignedBuffer.h"
#include "AttentionKernels.h"
#include "Kernels.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace QwenRuntime::Detail {

namespace Kernels = WhisperRuntime::Detail::Kernels;
using WhisperRuntime::Detail::FloatBuffer;

namespace {

void rmsNorm(const float* x, float* y, int n, const float* weight, float epsilon)
{
    const float meanSquare = Kernels::dot(x, x, n) / float(n);
    const float factor = 1.0f / std::sqrt(meanSquare + epsilon);
    for (int i = 0; i < n; ++i)
        y[i] = x[i] * factor * weight[i];
}

float silu(float x) { return x / (1.0f + std::exp(-x)); }

} // namespace

Decoder::Decoder(const TensorStore& store, const DecoderConfig& config, bool tiedEmbeddings, int bits, int groupSize)
    : m_config(config)
{
    const int d = config.width;
    const int hw = config.headWidth;
    m_embeddings = readMatrix(store, "model.embed_tokens", bits, groupSize);
    if (m_embeddings.columns != d)
        throw Error("The token embeddings do not fit the decoder's width");
    m_config.vocabulary = int(m_embeddings.rows);
    m_head = m_embeddings;
    if (!tiedEmbeddings || store.find("lm_head.weight"))
        if (store.find("lm_head.weight"))
            m_head = readMatrix(store, "lm_head", bits, groupSize);
    for (int i = 0; i < config.layers; ++i) {
        const std::string l = "model.layers." + std::to_string(i) + ".";
        DecoderLayer layer;
        layer.inputNorm = readFloats(store, l + "input_layernorm.weight", d);
        layer.postAttentionNorm = readFloats(store, l + "post_attention_layernorm.weight", d);
        layer.queryNorm = readFloats(store, l + "self_attn.q_norm.weight", hw);
        layer.keyNorm = readFloats(store, l + "self_attn.k_norm.weight", hw);
        layer.query = readMatrix(store, l + "self_attn.q_proj", bits, groupSize);
        layer.key = readMatrix(store, l + "self_attn.k_proj", bits, groupSize);
        layer.value = readMatrix(store, l + "self_attn.v_proj", bits, groupSize);
        layer.out = readMatrix(store, l + "self_attn.o_proj", bits, groupSize);
        layer.gate = readMatrix(store, l + "mlp.gate_proj", bits, groupSize);
        layer.up = readMatrix(store, l + "mlp.up_proj", bits, groupSize);
        layer.down = readMatrix(store, l + "mlp.down_proj", bits, groupSize);
        if (layer.query.rows != std::int64_t(config.heads) * hw || layer.key.rows != std::int64_t(config.keyValueHeads) * hw
            || layer.value.rows != layer.key.rows || layer.out.columns != layer.query.rows || layer.query.columns != d
            || layer.gate.rows != config.feedForward || layer.down.columns != config.feedForward || layer.down.rows != d)
            throw Error("The decoder layer " + std::to_string(i) + " does not fit the configuration");
        m_layers.push_back(std::move(layer));
    }
    m_finalNorm = readFloats(store, "model.norm.weight", d);
    for (int i = 0; i < hw / 2; ++i)
        m_inverseFrequencies.push_back(float(std::pow(double(config.ropeTheta), -2.0 * i / hw)));
}

void Decoder::embed(std::int32_t token, float* out) const
{
    m_embeddings.rowsToFloat(std::clamp<std::int64_t>(token, 0, m_embeddings.rows - 1), 1, out);
}

void Decoder::reset(KeyValueCache& cache) const
{
    cache.length = 0;
    cache.keys.resize(m_layers.size());
    cache.values.resize(m_layers.size());
}

std::int32_t Decoder::forward(ThreadPool& pool, const float* input, int count, KeyValueCache& cache) const
{
    const int d = m_config.width;
    const int hw = m_config.headWidth;
    const int heads = m_config.heads;
    const int kvHeads = m_config.keyValueHeads;
    const int qWidth = heads * hw, kvWidth = kvHeads * hw;
    const int ff = m_config.feedForward;
    const int start = cache.length;
    const int total = start + count;
    if (cache.keys.size() != m_layers.size())
        reset(cache);

    std::vector<float> h(input, input + std::size_t(count) * d);
    std::vector<float> normed(std::size_t(count) * d), q(std::size_t(count) * qWidth), attended(q.size());
    std::vector<float> gate(std::size_t(count) * ff), up(gate.size()), projected(h.size());

    // Rotation angles of the new positions.
    const int half = hw / 2;
    std::vector<float> cosines(std::size_t(count) * half), sines(cosines.size());
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < half; ++i) {
            const float angle = float(start + p) * m_inverseFrequencies[std::size_t(i)];
            cosines[std::size_t(p) * half + i] = std::cos(angle);
            sines[std::size_t(p) * half + i] = std::sin(angle);
        }
    const auto normAndRotate = [&](float* x, const std::vector<float>& weight, int p) {
        rmsNorm(x, x, hw, weight.data(), m_config.normEpsilon);
        const float* c = cosines.data() + std::size_t(p) * half;
        const float* s = sines.data() + std::size_t(p) * half;
        for (int i = 0; i < half; ++i) {
            const float a = x[i], b = x[i + half];
            x[i] = a * c[i] - b * s[i];
            x[i + half] = b * c[i] + a * s[i];
        }
    };
    const float scale = 1.0f / std::sqrt(float(hw));
    const AttentionKernels::Attend attend = AttentionKernels::attend();

    for (std::size_t li = 0; li < m_layers.size(); ++li) {
        const DecoderLayer& layer = m_layers[li];
        std::vector<float>& keys = cache.keys[li];
        std::vector<float>& values = cache.values[li];
        if (keys.size() < std::size_t(total) * kvWidth) {
            const std::size_t grown = std::max(std::size_t(total), std::size_t(start) * 2) * std::size_t(kvWidth);
            keys.resize(grown);
            values.resize(grown);
        }
        for (int p = 0; p < count; ++p)
            rmsNorm(h.data() + std::size_t(p) * d, normed.data() + std::size_t(p) * d, d, layer.inputNorm.data(),
                m_config.normEpsilon);
        products(pool,
            {{&layer.query, q.data(), qWidth}, {&layer.key, keys.data() + std::size_t(start) * kvWidth, kvWidth},
                {&layer.value, values.data() + std::size_t(start) * kvWidth, kvWidth}},
            normed.data(), count, d);
        for (int p = 0; p < count; ++p) {
            for (int head = 0; head < heads; ++head)
                normAndRotate(q.data() + std::size_t(p) * qWidth + std::size_t(head) * hw, layer.queryNorm, p);
            for (int head = 0; head < kvHeads; ++head)
                normAndRotate(keys.data() + std::size_t(start + p) * kvWidth + std::size_t(head) * hw, layer.keyNorm, p);
        }
        // Causal attention; the query heads of a group share its key and
        // value head, and read each of its rows once for all of them.
        const int group = heads / kvHeads;
        pool.run(count * kvHeads, [&](int task) {
            thread_local FloatBuffer scoreBuffer;
            const int p = task / kvHeads, kvHead = task % kvHeads;
            const int seen = start + p + 1;
            float* scores = scoreBuffer.ensure(std::size_t(group) * std::size_t(seen));
            const std::size_t first = std::size_t(p) * qWidth + std::size_t(kvHead) * group * hw;
            attend(q.data() + first, group, keys.data() + std::size_t(kvHead) * hw,
                values.data() + std::size_t(kvHead) * hw, kvWidth, seen, hw, scale, scores, attended.data() + first);
        });
        product(pool, layer.out, attended.data(), count, qWidth, nullptr, projected.data(), d);
        Kernels::add(projected.data(), h.data(), std::int64_t(h.size()));
        for (int p = 0; p < count; ++p)
            rmsNorm(h.data() + std::size_t(p) * d, normed.data() + std::size_t(p) * d, d,
                layer.postAttentionNorm.data(), m_config.normEpsilon);
        products(pool, {{&layer.gate, gate.data(), ff}, {&layer.up, up.data(), ff}}, normed.data(), count, d);
        for (std::size_t i = 0; i < gate.size(); ++i)
            gate[i] = silu(gate[i]) * up[i];
        product(pool, layer.down, gate.data(), count, ff, nullptr, projected.data(), d);
        Kernels::add(projected.data(), h.data(), std::int64_t(h.size()));
    }
    cache.length = total;

    std::vector<float> last(static_cast<std::size_t>(d));
    rmsNorm(h.data() + std::size_t(count - 1) * d, last.data(), d, m_finalNorm.data(), m_config.normEpsilon);
    std::vector<float> logits(std::size_t(m_head.rows));
    product(pool, m_head, last.data(), 1, d, nullptr, logits.data(), std::int64_t(logits.size()));
    return std::int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

} // namespace QwenRuntime::Detail
