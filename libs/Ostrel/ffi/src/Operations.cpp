#include "ostrel_ffi/Operations.h"

#include "Run.h"

#include <malloc.h>

#include <cfloat>
#include <cmath>

namespace OstrelFfi {

std::int64_t Tensor::elementCount() const
{
    std::int64_t count = 1;
    for (auto d : shape)
        count *= d;
    return count;
}

const Tensor* findTensor(const NamedTensors& tensors, const std::string& name)
{
    for (const auto& [n, t] : tensors)
        if (n == name)
            return &t;
    return nullptr;
}

namespace {

std::unique_ptr<OnnxRunner> load(const RunnerLoader& loader, const std::string& path)
{
    try {
        return loader(path);
    } catch (const Failure&) {
        throw;
    } catch (const InternalFault&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(e.what());
    }
}

NamedTensors run(OnnxRunner& runner, const NamedTensors& inputs)
{
    try {
        return runner.run(inputs);
    } catch (const Failure&) {
        throw;
    } catch (const InternalFault&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(e.what());
    }
}

const Tensor& output(const NamedTensors& outputs, const std::string& name)
{
    const auto* t = findTensor(outputs, name);
    if (!t)
        throw Failure("Output tensor not found");
    if (t->elementCount() != std::int64_t(t->data.size()))
        throw Failure("Failed to extract tensor");
    return *t;
}

} // namespace

// Each window is decoded on its own frame grid: frame f of window w sits at
// w × window + 721 + 270 × f samples, so frame times do not drift from window
// to window. A run still open after the last frame ends at the last sample.
std::vector<Segment> segment(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate,
    const std::string& modelPath, const RunnerLoader& loader)
{
    auto runner = load(loader, modelPath);
    if (sampleRate == 0)
        throw InternalFault("the sample rate is 0");
    if (samples.empty())
        return {};
    const std::int64_t n = std::int64_t(samples.size());
    const std::int64_t window = std::int64_t(SegmentationWindowSeconds) * sampleRate;
    const std::int64_t windows = n / window + 1;
    const double rate = sampleRate;
    const auto inputName = runner->inputNames().empty() ? std::string("input") : runner->inputNames().front();

    std::vector<Segment> segments;
    bool speaking = false;
    std::int64_t runStart = 0;
    auto emit = [&](std::int64_t end) {
        Segment s;
        s.start = double(runStart) / rate;
        s.end = double(end) / rate;
        const auto from = std::min(runStart, n - 1);
        const auto to = std::min(end, n);
        if (from < to)
            s.samples.assign(samples.begin() + from, samples.begin() + to);
        segments.push_back(std::move(s));
    };

    // The windows run side by side where the runner allows it; each keeps
    // whether its frames hold speech, read back in order afterwards, so the
    // segments and the first failure are those of one window after another.
    struct Speech {
        std::int64_t frames = 0;
        std::vector<bool> talking; // per batch row, then frame
    };
    std::vector<Speech> speech(static_cast<std::size_t>(windows));
    Onnx::sideBySide(windows, runner->concurrentRuns(), [&](std::int64_t w) {
        const std::int64_t base = w * window;
        Tensor input;
        input.shape = { 1, 1, window };
        input.data.resize(std::size_t(window));
        for (std::int64_t i = 0; i < window; ++i)
            input.data[std::size_t(i)] = base + i < n ? float(samples[std::size_t(base + i)]) : 0.0f;
        const auto outputs = run(*runner, { { inputName, std::move(input) } });
        const auto& scores = output(outputs, "output");
        if (scores.shape.size() != 3)
            throw Failure("Failed to extract tensor");
        const auto batches = scores.shape[0];
        const auto frames = scores.shape[1];
        const auto classes = scores.shape[2];
        auto& found = speech[std::size_t(w)];
        found.frames = frames;
        for (std::int64_t b = 0; b < batches; ++b) {
            for (std::int64_t f = 0; f < frames; ++f) {
                if (classes == 0)
                    throw Failure("sub_row should not be empty");
                const float* row = scores.data.data() + (b * frames + f) * classes;
                std::int64_t best = 0;
                for (std::int64_t c = 0; c < classes; ++c) {
                    if (std::isnan(row[c]))
                        throw Failure("Comparison error");
                    if (row[c] >= row[best])
                        best = c;
                }
                found.talking.push_back(best != 0);
            }
        }
    });
    // The model and the storage its runs kept go before the segments copy
    // their samples, so that both are never held at once. The runs' threads
    // freed into the allocator's pools of their own, which keep the pages
    // until they are handed back; the segments and the embeddings that
    // follow are allocated elsewhere and would add to them.
    runner.reset();
    malloc_trim(0);
    for (std::int64_t w = 0; w < windows; ++w) {
        const auto& found = speech[std::size_t(w)];
        for (std::size_t k = 0; k < found.talking.size(); ++k) {
            const auto f = std::int64_t(k) % found.frames;
            const std::int64_t position = w * window + SegmentationFirstFrame + SegmentationFrameStep * f;
            if (found.talking[k]) {
                if (!speaking) {
                    runStart = position;
                    speaking = true;
                }
            } else if (speaking) {
                emit(position);
                speaking = false;
            }
        }
    }
    if (speaking && runStart < n)
        emit(n);
    return segments;
}

EmbeddingExtractor::EmbeddingExtractor(const std::string& modelPath, const RunnerLoader& loader)
    : m_runner(load(loader, modelPath))
{
}

std::vector<float> EmbeddingExtractor::compute(const std::vector<std::int16_t>& samples)
{
    auto measured = measure({ &samples });
    if (measured.front().failure)
        throw Failure(*measured.front().failure);
    return std::move(measured.front().embedding);
}

std::vector<PieceEmbedding> EmbeddingExtractor::computeEach(const std::vector<std::vector<std::int16_t>>& pieces)
{
    std::vector<const std::vector<std::int16_t>*> all;
    all.reserve(pieces.size());
    for (const auto& piece : pieces)
        all.push_back(&piece);
    return measure(all);
}

// A long piece is measured on equal windows of at most ten seconds, whose
// embeddings, each scaled to unit length, are averaged by the windows'
// lengths: one pass over a whole region would hold its features and every
// layer's output at once (gigabytes for an hour), and the models were
// trained on pieces of a few seconds. The windows of all pieces are the
// tasks run side by side, so that many short pieces keep the threads as
// busy as one long one; each task runs wholly on one thread, which makes
// the result independent of the thread count.
std::vector<PieceEmbedding> EmbeddingExtractor::measure(const std::vector<const std::vector<std::int16_t>*>& pieces)
{
    const std::size_t longest = std::size_t(EmbeddingWindowSeconds) * 16000;
    struct Window {
        std::size_t piece;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Window> windows;
    std::vector<std::size_t> firstWindow(pieces.size() + 1);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::size_t n = pieces[p]->size();
        const std::size_t count = n <= longest ? 1 : (n + longest - 1) / longest;
        firstWindow[p] = windows.size();
        for (std::size_t w = 0; w < count; ++w)
            windows.push_back(Window { p, n * w / count, n * (w + 1) / count });
    }
    firstWindow[pieces.size()] = windows.size();

    std::vector<std::vector<float>> embeddings(windows.size());
    std::vector<std::optional<std::string>> failures(windows.size());
    {
        std::unique_lock lock(m_lock);
        if (m_poisoned)
            throw InternalFault("the extractor's lock was left by an earlier fault");
        try {
            Onnx::sideBySide(std::int64_t(windows.size()), m_runner->concurrentRuns(), [&](std::int64_t task) {
                const auto k = std::size_t(task);
                const Window& window = windows[k];
                const auto& samples = *pieces[window.piece];
                try {
                    embeddings[k] = computeWindow(window.from == 0 && window.to == samples.size()
                            ? samples
                            : std::vector<std::int16_t>(samples.begin() + std::ptrdiff_t(window.from),
                                samples.begin() + std::ptrdiff_t(window.to)));
                } catch (const Failure& e) {
                    failures[k] = e.what();
                }
            });
        } catch (const InternalFault&) {
            m_poisoned = true;
            throw;
        }
    }

    std::vector<PieceEmbedding> measured(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::size_t first = firstWindow[p];
        const std::size_t last = firstWindow[p + 1];
        for (std::size_t k = first; k < last && !measured[p].failure; ++k)
            measured[p].failure = failures[k];
        if (measured[p].failure)
            continue;
        if (last - first == 1) {
            measured[p].embedding = std::move(embeddings[first]);
            continue;
        }
        std::vector<double> sum(embeddings[first].size(), 0.0);
        for (std::size_t k = first; k < last; ++k) {
            const auto& embedding = embeddings[k];
            if (embedding.size() != sum.size())
                throw InternalFault("the embedding model gave embeddings of different lengths");
            double norm = 0;
            for (float v : embedding)
                norm += double(v) * double(v);
            const double weight = norm > 0 ? double(windows[k].to - windows[k].from) / std::sqrt(norm) : 0.0;
            for (std::size_t i = 0; i < embedding.size(); ++i)
                sum[i] += weight * double(embedding[i]);
        }
        auto& mean = measured[p].embedding;
        mean.resize(sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            mean[i] = float(sum[i] / double(pieces[p]->size()));
    }
    return measured;
}

// On the thread of a window; the caller holds the extractor's lock.
std::vector<float> EmbeddingExtractor::computeWindow(const std::vector<std::int16_t>& samples)
{
    const auto floats = convertIntegerToFloatAudio(samples);
    auto features = computeFbank(floats);
    Tensor feats;
    feats.shape = { 1, features.rows, features.cols };
    feats.data = std::move(features.frames);
    const auto outputs = run(*m_runner, { { "feats", std::move(feats) } });
    return output(outputs, "embs").data;
}

float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        throw InternalFault("embeddings of different lengths: " + std::to_string(a.size()) + " and "
            + std::to_string(b.size()));
    float ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / (std::sqrt(aa) * std::sqrt(bb));
}

EmbeddingManager::EmbeddingManager(std::uint32_t maxSpeakers)
    : m_max(maxSpeakers)
{
}

// Runs one operation under the registry's lock. A fault inside leaves the
// registry in an unknown state, so every later operation reports a fault too.
template <typename F>
auto EmbeddingManager::locked(F&& body)
{
    std::unique_lock lock(m_lock);
    if (m_poisoned)
        throw InternalFault("the speaker registry's lock was left by an earlier fault");
    try {
        return body();
    } catch (const Failure&) {
        throw;
    } catch (...) {
        m_poisoned = true;
        throw;
    }
}

std::optional<std::uint32_t> EmbeddingManager::searchSpeaker(const std::vector<float>& embedding, float threshold)
{
    return locked([&]() -> std::optional<std::uint32_t> {
        float best = threshold;
        std::optional<std::uint64_t> found;
        for (const auto& [id, stored] : m_speakers) {
            const float similarity = cosineSimilarity(embedding, stored);
            if (similarity > best) {
                best = similarity;
                found = id;
            }
        }
        if (!found && m_speakers.size() < m_max) {
            found = m_nextId++;
            m_speakers.emplace(*found, embedding);
        }
        if (!found)
            return std::nullopt;
        if (*found > UINT32_MAX)
            throw InternalFault("speaker id does not fit 32 bits");
        return static_cast<std::uint32_t>(*found);
    });
}

std::uint32_t EmbeddingManager::getBestSpeakerMatch(const std::vector<float>& embedding)
{
    return locked([&]() -> std::uint32_t {
        if (m_speakers.empty())
            throw Failure("no speakers");
        float best = -FLT_MAX;
        std::uint64_t found = 0;
        for (const auto& [id, stored] : m_speakers) {
            const float similarity = cosineSimilarity(embedding, stored);
            if (similarity > best) {
                best = similarity;
                found = id;
            }
        }
        if (found > UINT32_MAX)
            throw InternalFault("speaker id does not fit 32 bits");
        return static_cast<std::uint32_t>(found);
    });
}

std::map<std::uint32_t, std::vector<float>> EmbeddingManager::getAllSpeakers()
{
    return locked([&] {
        std::map<std::uint32_t, std::vector<float>> all;
        for (const auto& [id, stored] : m_speakers) {
            if (id > UINT32_MAX)
                throw InternalFault("speaker id does not fit 32 bits");
            all.emplace(static_cast<std::uint32_t>(id), stored);
        }
        return all;
    });
}

} // namespace OstrelFfi
