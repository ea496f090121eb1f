#include "ostrel_sortformer/Sortformer.h"

#include "Model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace OstrelFfi::Sortformer {

namespace {

using Onnx::DataType;
using Onnx::Value;

Value floats(std::vector<std::int64_t> shape, const float* data)
{
    Value v = Value::floats(std::move(shape));
    std::copy_n(data, v.f.size(), v.f.begin());
    return v;
}

Value length(std::int64_t n)
{
    Value v = Value::ints({ 1 }, DataType::Int64);
    v.i = { n };
    return v;
}

// The indices of the `count` largest values, the earlier first among equals.
std::vector<std::int64_t> largest(const std::vector<float>& values, std::int64_t count)
{
    std::vector<std::int64_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    count = std::min<std::int64_t>(count, std::int64_t(order.size()));
    std::partial_sort(order.begin(), order.begin() + count, order.end(), [&](std::int64_t a, std::int64_t b) {
        return values[std::size_t(a)] > values[std::size_t(b)]
            || (values[std::size_t(a)] == values[std::size_t(b)] && a < b);
    });
    order.resize(std::size_t(count));
    return order;
}

struct Frames {
    std::int64_t width = 0;
    std::vector<float> embs; // [n][width]
    std::vector<float> preds; // [n][speakers]
    std::int64_t size() const { return std::int64_t(preds.size()) / speakers; }
    void append(const float* emb, const float* pred, std::int64_t n)
    {
        embs.insert(embs.end(), emb, emb + n * width);
        preds.insert(preds.end(), pred, pred + n * speakers);
    }
    void dropFront(std::int64_t n)
    {
        embs.erase(embs.begin(), embs.begin() + n * width);
        preds.erase(preds.begin(), preds.begin() + n * speakers);
    }
};

// Keeps `preset.speakerCacheLength` frames of `cache`: each speaker's frames
// scored by how surely they are that speaker alone, the newest a little
// favoured, every speaker given its share first (the strong boost) and
// none let to crowd the others out (the weak one), and a few frames per
// speaker of the recording's mean silence. The kept frames stay grouped by
// speaker, each group in arrival order.
void compress(Frames& cache, const std::vector<float>& meanSilence, const Preset& p)
{
    const auto n = cache.size();
    const auto length = std::int64_t(p.speakerCacheLength);
    const auto perSpeaker = p.speakerCacheLength / speakers - p.silenceFramesPerSpeaker;
    const auto strong = std::int64_t(std::floor(perSpeaker * p.strongBoostRate));
    const auto weak = std::int64_t(std::floor(perSpeaker * p.weakBoostRate));
    const auto minimumPositive = std::int64_t(std::floor(perSpeaker * p.minimumPositiveScoresRate));
    constexpr float negative = -std::numeric_limits<float>::infinity();
    const float logHalf = std::log(0.5f);

    // scores[s][i]: speaker-major, as the selection below reads them.
    const auto total = n + p.silenceFramesPerSpeaker;
    std::vector<std::vector<float>> scores(speakers, std::vector<float>(std::size_t(total), 0.0f));
    for (std::int64_t i = 0; i < n; ++i) {
        const float* pr = cache.preds.data() + i * speakers;
        float others = 0;
        float logP[speakers], log1P[speakers];
        for (int s = 0; s < speakers; ++s) {
            logP[s] = std::log(std::max(pr[s], p.predictionScoreThreshold));
            log1P[s] = std::log(std::max(1.0f - pr[s], p.predictionScoreThreshold));
        }
        for (int s = 0; s < speakers; ++s)
            others += log1P[s];
        for (int s = 0; s < speakers; ++s)
            scores[std::size_t(s)][std::size_t(i)] = pr[s] > 0.5f ? logP[s] - log1P[s] + others - logHalf : negative;
    }
    for (int s = 0; s < speakers; ++s) {
        auto& row = scores[std::size_t(s)];
        // Where a speaker has enough frames of its own, its overlapped ones
        // go.
        const auto positive = std::count_if(row.begin(), row.begin() + n, [](float v) { return v > 0; });
        if (positive >= minimumPositive)
            for (std::int64_t i = 0; i < n; ++i)
                if (row[std::size_t(i)] != negative && !(row[std::size_t(i)] > 0))
                    row[std::size_t(i)] = negative;
        for (std::int64_t i = length; i < n; ++i)
            row[std::size_t(i)] += p.latestScoresBoost;
        const std::vector<float> head(row.begin(), row.begin() + n);
        for (const auto i : largest(head, strong))
            row[std::size_t(i)] -= 2.0f * logHalf;
        const std::vector<float> boosted(row.begin(), row.begin() + n);
        for (const auto i : largest(boosted, weak))
            row[std::size_t(i)] -= logHalf;
        for (std::int64_t i = n; i < total; ++i)
            row[std::size_t(i)] = std::numeric_limits<float>::infinity();
    }
    std::vector<float> flat;
    flat.reserve(std::size_t(speakers * total));
    for (const auto& row : scores)
        flat.insert(flat.end(), row.begin(), row.end());
    auto chosen = largest(flat, length);
    for (auto& j : chosen)
        if (flat[std::size_t(j)] == negative)
            j = p.maxIndex;
    std::sort(chosen.begin(), chosen.end());

    Frames kept;
    kept.width = cache.width;
    kept.embs.assign(std::size_t(length * cache.width), 0.0f);
    kept.preds.assign(std::size_t(length * speakers), 0.0f);
    for (std::int64_t k = 0; k < std::int64_t(chosen.size()); ++k) {
        const auto frame = chosen[std::size_t(k)] % total;
        float* emb = kept.embs.data() + k * cache.width;
        if (chosen[std::size_t(k)] == p.maxIndex || frame >= n) {
            std::copy(meanSilence.begin(), meanSilence.end(), emb);
        } else {
            std::copy_n(cache.embs.data() + frame * cache.width, cache.width, emb);
            std::copy_n(cache.preds.data() + frame * speakers, speakers, kept.preds.data() + k * speakers);
        }
    }
    cache = std::move(kept);
}

} // namespace

struct StepModel::State {
    std::unique_ptr<Onnx::Model> graph;
    std::int64_t width = 0;
};

StepModel::StepModel()
    : m(std::make_unique<State>())
{
}

StepModel::~StepModel() = default;

std::unique_ptr<StepModel> StepModel::load(const std::string& path)
{
    if (!std::filesystem::exists(path))
        throw std::runtime_error("the speaker model " + std::filesystem::path(path).filename().string() + " is missing");
    std::unique_ptr<StepModel> model(new StepModel());
    model->m->graph = Onnx::Model::load(path);
    const auto cache = model->m->graph->inputDims("spkcache");
    if (cache.size() != 3 || cache[2] <= 0 || model->m->graph->inputDims("fifo") != cache
        || model->m->graph->inputDims("chunk").size() != 3)
        throw std::runtime_error("the speaker model is no streaming step of a known form");
    model->m->width = cache[2];
    return model;
}

std::int64_t StepModel::width() const
{
    return m->width;
}

StepModel::Output StepModel::run(const float* chunk, std::int64_t frames, const float* cache,
    std::int64_t cacheFrames, std::int64_t cacheLength, const float* fifo, std::int64_t fifoFrames,
    std::int64_t fifoLength) const
{
    std::vector<std::pair<std::string, Value>> inputs;
    inputs.emplace_back("chunk", floats({ 1, frames, melBands }, chunk));
    inputs.emplace_back("chunk_lengths", length(frames));
    inputs.emplace_back("spkcache", floats({ 1, cacheFrames, m->width }, cache));
    inputs.emplace_back("spkcache_lengths", length(cacheLength));
    inputs.emplace_back("fifo", floats({ 1, fifoFrames, m->width }, fifo));
    inputs.emplace_back("fifo_lengths", length(fifoLength));
    auto outputs = m->graph->runValues(std::move(inputs));
    if (outputs.size() < 3 || outputs[0].rank() != 3 || outputs[0].shape[2] != speakers || outputs[1].rank() != 3
        || outputs[1].shape[2] != m->width || outputs[2].i.size() != 1)
        throw std::runtime_error("the speaker model gave outputs of an unexpected form");
    Output out;
    out.predFrames = outputs[0].shape[1];
    out.preds.assign(outputs[0].f.begin(), outputs[0].f.end());
    out.embFrames = outputs[1].shape[1];
    out.embs.assign(outputs[1].f.begin(), outputs[1].f.end());
    out.embLength = std::clamp<std::int64_t>(outputs[2].i[0], 0, out.embFrames);
    return out;
}

Activity stream(const StepModel& model, const float* features, std::int64_t total, const Preset& p,
    const Progress& progress)
{
    const auto width = model.width();
    Frames cache, fifo;
    cache.width = fifo.width = width;
    std::vector<float> meanSilence(std::size_t(width), 0.0f);
    std::int64_t silentFrames = 0;
    // The state as the step takes it: fixed sizes, the valid frames first.
    std::vector<float> cacheInput(std::size_t(p.speakerCacheLength * width));
    std::vector<float> fifoInput(std::size_t(p.fifoLength * width));
    std::vector<float> chunk;
    Activity activity;
    std::int64_t start = 0, end = 0, chunks = 0;
    while (end < total) {
        const auto left = std::min<std::int64_t>(p.leftContext * subsampling, start);
        end = std::min<std::int64_t>(start + p.chunkLength * subsampling, total);
        const auto right = std::min<std::int64_t>(p.rightContext * subsampling, total - end);
        const auto frames = left + (end - start) + right;
        chunk.resize(std::size_t(frames * melBands));
        for (std::int64_t t = 0; t < frames; ++t)
            for (int b = 0; b < melBands; ++b)
                chunk[std::size_t(t * melBands + b)] = features[b * total + start - left + t];
        const auto lc = (left + subsampling / 2) / subsampling; // rounded, as the context is whole frames
        const auto rc = (right + subsampling - 1) / subsampling;
        start = end;

        std::fill(cacheInput.begin(), cacheInput.end(), 0.0f);
        std::copy(cache.embs.begin(), cache.embs.end(), cacheInput.begin());
        std::fill(fifoInput.begin(), fifoInput.end(), 0.0f);
        std::copy(fifo.embs.begin(), fifo.embs.end(), fifoInput.begin());
        const auto cached = cache.size(), queued = fifo.size();
        const auto out = model.run(chunk.data(), frames, cacheInput.data(), p.speakerCacheLength, cached,
            fifoInput.data(), p.fifoLength, queued);
        const auto valid = std::max<std::int64_t>(out.embFrames - lc - rc, 0);
        const auto n = std::clamp<std::int64_t>(out.embLength - lc, 0, valid);
        if (cached + queued + lc + n > out.predFrames)
            throw std::runtime_error("the speaker model gave fewer predictions than frames");

        // The FIFO's predictions are this step's; the cache keeps those its
        // frames had when they left the FIFO.
        const float* preds = out.preds.data();
        std::copy_n(preds + cached * speakers, queued * speakers, fifo.preds.begin());
        const float* chunkPreds = preds + (cached + queued + lc) * speakers;
        activity.values.insert(activity.values.end(), chunkPreds, chunkPreds + n * speakers);
        fifo.append(out.embs.data() + lc * width, chunkPreds, n);

        if (fifo.size() > p.fifoLength) {
            auto pop = std::max<std::int64_t>(p.speakerCacheUpdatePeriod, valid - p.fifoLength + queued);
            pop = std::min(pop, fifo.size());
            // The mean of the silent frames seen so far stands for silence
            // in the cache.
            std::int64_t silent = 0;
            std::vector<double> sum;
            for (std::int64_t i = 0; i < pop; ++i) {
                const float* pr = fifo.preds.data() + i * speakers;
                if (pr[0] + pr[1] + pr[2] + pr[3] < p.silenceThreshold) {
                    if (sum.empty())
                        sum.assign(std::size_t(width), 0.0);
                    for (std::int64_t k = 0; k < width; ++k)
                        sum[std::size_t(k)] += fifo.embs[std::size_t(i * width + k)];
                    ++silent;
                }
            }
            if (silent > 0) {
                const auto count = silentFrames + silent;
                for (std::int64_t k = 0; k < width; ++k)
                    meanSilence[std::size_t(k)] = float(
                        (double(meanSilence[std::size_t(k)]) * double(silentFrames) + sum[std::size_t(k)]) / double(count));
                silentFrames = count;
            }
            cache.append(fifo.embs.data(), fifo.preds.data(), pop);
            fifo.dropFront(pop);
            if (cache.size() > p.speakerCacheLength)
                compress(cache, meanSilence, p);
        }
        ++chunks;
        if (progress && !progress(end, total, chunks))
            break;
    }
    activity.frames = std::int64_t(activity.values.size()) / speakers;
    return activity;
}

std::vector<std::vector<Turn>> turns(const Activity& activity, float onset, float offset)
{
    std::vector<std::vector<Turn>> result(speakers);
    for (int s = 0; s < speakers; ++s) {
        std::int64_t begin = -1;
        for (std::int64_t i = 0; i < activity.frames; ++i) {
            const float v = activity.values[std::size_t(i * speakers + s)];
            if (begin < 0 && v > onset) {
                begin = i;
            } else if (begin >= 0 && v < offset) {
                result[std::size_t(s)].push_back({ s, begin, i });
                begin = -1;
            }
        }
        if (begin >= 0)
            result[std::size_t(s)].push_back({ s, begin, activity.frames });
    }
    return result;
}

} // namespace OstrelFfi::Sortformer
