#include "Transformer.h"
#include "Mel.h"
#include "ModelFile.h"
#include "ThreadPool.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <vector>

using namespace WhisperRuntime::Detail;
using WhisperRuntimeTestSupport::ModelShape;
using WhisperRuntimeTestSupport::RandomModelOptions;
using WhisperRuntimeTestSupport::WeightType;

namespace {

using Matrix = std::vector<std::vector<double>>;

// A forward pass written from the definition of the model, in double
// precision, without caches or batching: the reference the runtime's
// encoder and decoder are checked against.
class Reference {
public:
    explicit Reference(const Model& model)
        : m(model)
        , d(model.hyper.audioState)
    {
    }

    Matrix encode(const std::vector<float>& window) const // melBins x 3000, bin-major
    {
        const int frames = 3000, positions = 1500, bins = m.hyper.melBins;
        const auto w1 = weights(*m.conv1Weight);
        const auto w2 = weights(*m.conv2Weight);
        Matrix conv1(static_cast<std::size_t>(frames), std::vector<double>(static_cast<std::size_t>(d)));
        for (int t = 0; t < frames; ++t)
            for (int o = 0; o < d; ++o) {
                double sum = m.conv1Bias[std::size_t(o)];
                for (int c = 0; c < bins; ++c)
                    for (int k = 0; k < 3; ++k) {
                        const int at = t + k - 1;
                        if (at >= 0 && at < frames)
                            sum += w1[std::size_t(o)][std::size_t(c * 3 + k)] * window[std::size_t(c * frames + at)];
                    }
                conv1[std::size_t(t)][std::size_t(o)] = gelu(sum);
            }
        Matrix x(static_cast<std::size_t>(positions), std::vector<double>(static_cast<std::size_t>(d)));
        for (int t = 0; t < positions; ++t)
            for (int o = 0; o < d; ++o) {
                double sum = m.conv2Bias[std::size_t(o)];
                for (int c = 0; c < d; ++c)
                    for (int k = 0; k < 3; ++k) {
                        const int at = 2 * t + k - 1;
                        if (at >= 0 && at < frames)
                            sum += w2[std::size_t(o)][std::size_t(c * 3 + k)] * conv1[std::size_t(at)][std::size_t(c)];
                    }
                x[std::size_t(t)][std::size_t(o)] = gelu(sum) + m.encoderPosition[std::size_t(t * d + o)];
            }
        for (const EncoderLayer& layer : m.encoderLayers) {
            const Matrix h = norm(x, layer.attentionNorm);
            const Matrix q = apply(h, layer.query), k = apply(h, layer.key), v = apply(h, layer.value);
            add(x, apply(attention(q, k, v, m.hyper.audioHeads, false), layer.out));
            Matrix u = apply(norm(x, layer.mlpNorm), layer.mlpUp);
            for (auto& row : u)
                for (auto& value : row)
                    value = gelu(value);
            add(x, apply(u, layer.mlpDown));
        }
        return norm(x, m.encoderNorm);
    }

    // Logits after every token of the sequence.
    Matrix decode(const std::vector<std::int32_t>& tokens, const Matrix& audio) const
    {
        const auto embedding = weights(*m.tokenEmbedding);
        Matrix x;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            std::vector<double> row = embedding[std::size_t(tokens[i])];
            for (int c = 0; c < d; ++c)
                row[std::size_t(c)] += m.decoderPosition[i * std::size_t(d) + std::size_t(c)];
            x.push_back(row);
        }
        for (const DecoderLayer& layer : m.decoderLayers) {
            Matrix h = norm(x, layer.attentionNorm);
            add(x,
                apply(attention(
                          apply(h, layer.query), apply(h, layer.key), apply(h, layer.value), m.hyper.textHeads, true),
                    layer.out));
            h = norm(x, layer.crossNorm);
            add(x,
                apply(attention(apply(h, layer.crossQuery), apply(audio, layer.crossKey),
                          apply(audio, layer.crossValue), m.hyper.textHeads, false),
                    layer.crossOut));
            Matrix u = apply(norm(x, layer.mlpNorm), layer.mlpUp);
            for (auto& row : u)
                for (auto& value : row)
                    value = gelu(value);
            add(x, apply(u, layer.mlpDown));
        }
        const Matrix h = norm(x, m.decoderNorm);
        Matrix logits(h.size(), std::vector<double>(embedding.size()));
        for (std::size_t i = 0; i < h.size(); ++i)
            for (std::size_t v = 0; v < embedding.size(); ++v)
                logits[i][v] = dot(h[i], embedding[v]);
        return logits;
    }

private:
    static double gelu(double x) { return 0.5 * x * (1 + std::erf(x / std::sqrt(2.0))); }
    static double dot(const std::vector<double>& a, const std::vector<double>& b)
    {
        double s = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            s += a[i] * b[i];
        return s;
    }
    static void add(Matrix& x, const Matrix& y)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            for (std::size_t j = 0; j < x[i].size(); ++j)
                x[i][j] += y[i][j];
    }
    // Rows of the tensor, dequantised.
    static Matrix weights(const Tensor& t)
    {
        const std::int64_t columns = t.type == TensorType::F16 || t.type == TensorType::F32
            ? t.elements() / t.ne[t.dimensions - 1]
            : t.columns();
        const std::int64_t rows = t.elements() / columns;
        std::vector<float> flat(std::size_t(t.elements()));
        for (std::int64_t r = 0; r < t.rows(); ++r)
            dequantizeRow(t.type, t.row(r), flat.data() + r * t.columns(), t.columns());
        Matrix out(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(columns)));
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < columns; ++c)
                out[std::size_t(r)][std::size_t(c)] = flat[std::size_t(r * columns + c)];
        return out;
    }
    static Matrix apply(const Matrix& x, const Linear& layer)
    {
        const Matrix w = weights(*layer.weight);
        Matrix y(x.size(), std::vector<double>(w.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            for (std::size_t o = 0; o < w.size(); ++o)
                y[i][o] = dot(x[i], w[o]) + (layer.bias.empty() ? 0.0 : layer.bias[o]);
        return y;
    }
    static Matrix norm(const Matrix& x, const Norm& n)
    {
        Matrix y = x;
        for (auto& row : y) {
            double mean = 0, variance = 0;
            for (double v : row)
                mean += v;
            mean /= double(row.size());
            for (double v : row)
                variance += (v - mean) * (v - mean);
            variance /= double(row.size());
            for (std::size_t j = 0; j < row.size(); ++j)
                row[j] = (row[j] - mean) / std::sqrt(variance + 1e-5) * n.weight[j] + n.bias[j];
        }
        return y;
    }
    static Matrix attention(const Matrix& q, const Matrix& k, const Matrix& v, int heads, bool causal)
    {
        const std::size_t width = q[0].size(), hw = width / std::size_t(heads);
        Matrix out(q.size(), std::vector<double>(width, 0.0));
        for (std::size_t h = 0; h < std::size_t(heads); ++h)
            for (std::size_t i = 0; i < q.size(); ++i) {
                const std::size_t count = causal ? i + 1 : k.size();
                std::vector<double> s(count);
                double maximum = -INFINITY;
                for (std::size_t j = 0; j < count; ++j) {
                    double sum = 0;
                    for (std::size_t c = h * hw; c < (h + 1) * hw; ++c)
                        sum += q[i][c] * k[j][c];
                    s[j] = sum / std::sqrt(double(hw));
                    maximum = std::max(maximum, s[j]);
                }
                double total = 0;
                for (auto& value : s)
                    total += value = std::exp(value - maximum);
                for (std::size_t j = 0; j < count; ++j)
                    for (std::size_t c = h * hw; c < (h + 1) * hw; ++c)
                        out[i][c] += s[j] / total * v[j][c];
            }
        return out;
    }

    const Model& m;
    int d;
};

struct TransformerCase {
    WeightType type;
    int promptLength; // from 24 on, the prompt goes through the BLAS product
};

void PrintTo(const TransformerCase& c, std::ostream* os)
{
    *os << "type " << int(c.type) << ", prompt of " << c.promptLength;
}

class WhisperTransformer : public ::testing::TestWithParam<TransformerCase> { };

TEST_P(WhisperTransformer, EncoderAndCachedDecoderMatchTheReference)
{
    const TransformerCase c = GetParam();
    RandomModelOptions options;
    options.shape = ModelShape::testSized(64, 2, 1, 2);
    options.matrixType = c.type;
    options.seed = 7;
    const auto bytes = WhisperRuntimeTestSupport::makeRandomModel(options);
    const auto model = readModelBuffer(bytes.data(), bytes.size());

    // A random spectrogram window, then silence past its end.
    MelSpectrogram mel;
    mel.bins = 80;
    mel.frames = 2600;
    mel.audioFrames = 2600;
    mel.data.resize(std::size_t(80 * mel.frames));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (auto& v : mel.data)
        v = uniform(random);
    std::vector<float> window(80 * 3000, 0.0f);
    for (int b = 0; b < 80; ++b)
        for (int t = 0; t < 2400; ++t)
            window[std::size_t(b * 3000 + t)] = mel.data[std::size_t(b * mel.frames + 200 + t)];

    ThreadPool pool(4);
    FloatBuffer encoded, crossScratch, logits;
    Compute compute{pool};
    EncoderScratch encoderScratch;
    runEncoder(*model, compute, mel, 200, encoderScratch, encoded);

    Reference reference(*model);
    const Matrix audio = reference.encode(window);
    double worst = 0;
    for (int t = 0; t < 1500; ++t)
        for (int j = 0; j < 64; ++j)
            worst = std::max(worst, std::fabs(encoded.data()[t * 64 + j] - audio[std::size_t(t)][std::size_t(j)]));
    EXPECT_LT(worst, 2e-3) << "encoder output";

    CrossCache cross;
    computeCrossCache(*model, compute, encoded.data(), crossScratch, cross);

    std::vector<std::int32_t> tokens{50258, 50259, 50359};
    while (int(tokens.size()) < c.promptLength)
        tokens.push_back(std::int32_t(random() % 50000));
    const std::size_t promptLength = tokens.size();
    for (int i = 0; i < 5; ++i)
        tokens.push_back(std::int32_t(random() % 51865));
    const Matrix expected = reference.decode(tokens, audio);

    KvCache cache;
    cache.allocate(model->hyper);
    DecoderScratch scratch;
    // With quantised weights the decoder rounds its activations to 8 bits in
    // blocks, as those formats are made for, which the reference does not.
    const bool quantised = c.type != WeightType::F32 && c.type != WeightType::F16;
    const double tolerance = quantised ? 2.5e-2 : 5e-3;
    const auto compare = [&](std::size_t position, const float* got) {
        double scale = 0, error = 0;
        for (std::size_t v = 0; v < 51865; ++v) {
            scale = std::max(scale, std::fabs(expected[position][v]));
            error = std::max(error, std::fabs(got[v] - expected[position][v]));
        }
        EXPECT_LT(error, tolerance * scale) << "logits after position " << position;
    };
    std::vector<BatchRow> batch;
    for (std::size_t i = 0; i < promptLength; ++i)
        batch.push_back({tokens[i], int(i), 0});
    runDecoder(*model, compute, batch, {&cache}, cross, false, scratch, logits);
    compare(promptLength - 1, logits.data());
    for (std::size_t i = promptLength; i < tokens.size(); ++i) {
        runDecoder(*model, compute, {{tokens[i], int(i), 0}}, {&cache}, cross, true, scratch, logits);
        compare(i, logits.data());
    }
}

INSTANTIATE_TEST_SUITE_P(Weights, WhisperTransformer,
    // Every quantised type goes through the same product code; their
    // blocks are checked one by one in the dequantisation tests.
    ::testing::Values(TransformerCase{WeightType::F32, 3}, TransformerCase{WeightType::F16, 30},
        TransformerCase{WeightType::Q8_0, 3}, TransformerCase{WeightType::Q4_1, 26}));

class WhisperBatchedSequences : public ::testing::TestWithParam<int> { };

// Sequences decoded side by side give what each gives alone, however the
// pool's threads share the heads and rows among them (a beam of five, one
// to more threads than heads times rows).
TEST_P(WhisperBatchedSequences, KeepTheirOwnCaches)
{
    RandomModelOptions options;
    options.shape = ModelShape::testSized(64, 2, 1, 1);
    const auto bytes = WhisperRuntimeTestSupport::makeRandomModel(options);
    const auto model = readModelBuffer(bytes.data(), bytes.size());
    ThreadPool pool(GetParam());
    FloatBuffer encoded, crossScratch, logits;
    Compute compute{pool};
    MelSpectrogram mel{80, 3000, 3000, std::vector<float>(80 * 3000, 0.25f)};
    EncoderScratch encoderScratch;
    runEncoder(*model, compute, mel, 0, encoderScratch, encoded);
    CrossCache cross;
    computeCrossCache(*model, compute, encoded.data(), crossScratch, cross);
    DecoderScratch scratch;

    const std::vector<std::vector<std::int32_t>> sequences{{50258, 400, 17, 9000}, {50258, 3, 50364, 77},
        {50258, 50364, 1000, 2}, {50258, 9, 9, 9}, {50258, 31000, 50400, 50257}};
    std::vector<std::vector<float>> alone;
    for (const auto& sequence : sequences) {
        KvCache cache;
        cache.allocate(model->hyper);
        for (std::size_t i = 0; i < sequence.size(); ++i)
            runDecoder(*model, compute, {{sequence[i], int(i), 0}}, {&cache}, cross, true, scratch, logits);
        alone.emplace_back(logits.data(), logits.data() + 51865);
    }
    std::vector<KvCache> caches(sequences.size());
    std::vector<KvCache*> cachePointers;
    for (KvCache& cache : caches) {
        cache.allocate(model->hyper);
        cachePointers.push_back(&cache);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<BatchRow> batch;
        for (std::size_t s = 0; s < sequences.size(); ++s)
            batch.push_back({sequences[s][i], int(i), int(s)});
        runDecoder(*model, compute, batch, cachePointers, cross, true, scratch, logits);
    }
    for (std::size_t s = 0; s < sequences.size(); ++s)
        for (std::size_t v = 0; v < 51865; ++v)
            ASSERT_NEAR(logits.data()[s * 51865 + v], alone[s][v], 1e-4) << s << " " << v;
}

INSTANTIATE_TEST_SUITE_P(PoolSizes, WhisperBatchedSequences, ::testing::Values(1, 3, 4, 16));

class WhisperBeamCaches : public ::testing::TestWithParam<int> { };

// The copies are made on the calling thread alone (no pool) or shared
// among a pool's threads by layer.
TEST_P(WhisperBeamCaches, EachHypothesisGetsTheCacheOfTheOneItContinues)
{
    std::unique_ptr<ThreadPool> pool = GetParam() > 0 ? std::make_unique<ThreadPool>(GetParam()) : nullptr;
    HyperParameters h;
    h.textLayers = 2;
    h.textContext = 8;
    h.textState = 4;
    // Four caches, each filled with its own number; positions 5.. hold junk.
    std::vector<std::unique_ptr<KvCache>> storage;
    std::vector<KvCache*> caches;
    for (int i = 0; i < 4; ++i) {
        storage.push_back(std::make_unique<KvCache>());
        storage.back()->allocate(h);
        for (std::size_t at = 0; at < storage.back()->keys.size(); ++at) {
            storage.back()->keys[at] = std::uint16_t(100 + i);
            storage.back()->values[at] = std::uint16_t(200 + i);
        }
        caches.push_back(storage.back().get());
    }
    const std::vector<KvCache*> before = caches;
    std::vector<KvCache*> released;
    int acquired = 0;
    // Hypotheses 0 and 1 continue hypothesis 2, 2 and 3 continue 0; 1 and 3 end.
    reorderCaches(
        caches, {2, 2, 0, 0}, 5, h,
        [&] {
            ++acquired;
            storage.push_back(std::make_unique<KvCache>());
            storage.back()->allocate(h);
            return storage.back().get();
        },
        [&](KvCache* cache) { released.push_back(cache); }, pool.get());

    EXPECT_EQ(acquired, 2);
    EXPECT_EQ(caches[0], before[2]); // moved, not copied
    EXPECT_EQ(caches[2], before[0]);
    EXPECT_EQ((std::set<KvCache*>{released.begin(), released.end()}), (std::set<KvCache*>{before[1], before[3]}));
    EXPECT_EQ(std::set<KvCache*>(caches.begin(), caches.end()).size(), 4u);
    const int expected[4] = {2, 2, 0, 0};
    for (int k = 0; k < 4; ++k) {
        for (int layer = 0; layer < h.textLayers; ++layer) {
            for (int position = 0; position < 5; ++position) {
                for (int c = 0; c < h.textState; ++c) {
                    const std::size_t at = std::size_t((layer * h.textContext + position) * h.textState + c);
                    ASSERT_EQ(caches[std::size_t(k)]->keys[at], 100 + expected[k])
                        << k << " " << layer << " " << position;
                    ASSERT_EQ(caches[std::size_t(k)]->values[at], 200 + expected[k]);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, WhisperBeamCaches, ::testing::Values(0, 3));

} // namespace
