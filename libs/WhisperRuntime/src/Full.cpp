#include "Runtime.h"

#include "Kernels.h"
#include "Languages.h"
#include "TokenTimes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace WhisperRuntime::Detail {

namespace {

constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
constexpr int maxDecoders = 8;
constexpr int windowFrames = windowSeconds * framesPerSecond; // 3000
// Audio left after a window that is too short to hold a word (10 ms frames).
constexpr int endMargin = 10;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Texts the decoder may not produce when non-speech tokens are
// suppressed: brackets, music notes and symbols that transcribe sounds
// rather than words (alone or after a space).
const char* const nonSpeechTexts[] = {"\"", "#", "(", ")", "*", "+", "/", ":", ";", "<", "=", ">", "@", "[", "\\", "]",
    "^", "_", "`", "{", "|", "}", "~", "\xe3\x80\x8c", "\xe3\x80\x8d", "\xe3\x80\x8e", "\xe3\x80\x8f", "<<", ">>",
    "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"", "((", "))", "(((", ")))", "[[", "]]", "{{", "}}",
    "\xe2\x99\xaa\xe2\x99\xaa", "\xe2\x99\xaa\xe2\x99\xaa\xe2\x99\xaa", "\xe2\x99\xa9", "\xe2\x99\xaa", "\xe2\x99\xab",
    "\xe2\x99\xac", "\xe2\x99\xad", "\xe2\x99\xae", "\xe2\x99\xaf"};

// log-softmax into `logProbs` and softmax into `probs`.
void normalise(const std::vector<float>& logits, std::vector<float>& logProbs, std::vector<float>& probs)
{
    const std::size_t n = logits.size();
    probs = logits;
    logProbs.resize(n);
    const float maximum = Kernels::maximum(logits.data(), std::int64_t(n));
    const float sum = Kernels::softmax(probs.data(), std::int64_t(n));
    if (maximum == negativeInfinity || !(sum > 0.0f)) {
        std::fill(logProbs.begin(), logProbs.end(), negativeInfinity);
        return;
    }
    const float logSum = maximum + std::log(sum);
    for (std::size_t i = 0; i < n; ++i)
        logProbs[i] = logits[i] - logSum; // minus infinity stays so
}

// A hypothesis chosen to give a window its text.
struct Attempt {
    Sequence sequence;
    int seekDelta = 0;
};

class FullRun {
public:
    FullRun(Context& context, State& state, const FullParams& params)
        : m_context(context)
        , m_state(state)
        , m_params(params)
        , m_model(*context.model)
        , m_vocabulary(m_model.vocabulary)
        , m_threads(std::clamp(params.threadCount, 1, 256))
        , m_pool(state.threadPool(m_threads))
        , m_compute{m_pool}
    {
    }

    int run(const float* samples, int sampleCount);

private:
    void failWith(const std::string& message) { throw std::invalid_argument(message); }
    bool askToEncode();
    void encodeWindow(int seek);
    int detectLanguage();
    void prepareSuppression();
    int decodeWindow(int seek, const std::vector<TokenId>& promptInit);
    void feed(const std::vector<BatchRow>& batch, bool allLogits, double& clock, int& counter);
    // With `continuations` above 0, also finds that many most probable
    // tokens for beam search.
    void processLogits(DecoderSlot& slot, const float* raw, float temperature, int continuations);
    TokenData sampleBest(const DecoderSlot& slot, bool greedy);
    std::vector<TokenData> sampleTop(const DecoderSlot& slot, int count) const;
    void timestampStats(const DecoderSlot& slot, TokenData& data) const;
    void score(Sequence& sequence) const;
    void updateSlot(DecoderSlot& slot, int step, int stepLimit, int seek);
    bool endsWithSingleTimestamp(const std::vector<TokenData>& tokens) const;
    void keepFailedText(const DecoderSlot& slot, std::optional<Attempt>& kept) const;
    void reassignBeams(std::vector<int>& active, int step, int promptLength);
    KvCache* takeCache();
    void emitSegments(int seek, int seekDelta, const std::vector<TokenData>& tokens, float noSpeech);
    void reportProgress(int percent);

    Context& m_context;
    State& m_state;
    const FullParams& m_params;
    const Model& m_model;
    const Vocabulary& m_vocabulary;
    int m_threads;
    ThreadPool& m_pool;
    Compute m_compute;

    int m_seekEnd = 0;
    bool m_noTimestamps = false;
    float m_noSpeechProbability = 0;
    int m_lastProgress = -1;
    std::vector<TokenId> m_suppressed; // always suppressed after the first step
    TokenId m_spaceToken = -1;
    int m_promptLength = 0;
};

bool FullRun::askToEncode()
{
    if (!m_params.encoderBeginCallback)
        return true;
    return m_params.encoderBeginCallback(&m_context, &m_state, m_params.encoderBeginUserData);
}

void FullRun::encodeWindow(int seek)
{
    if (m_state.encodedOffset == seek)
        return;
    const double start = nowMs();
    runEncoder(m_model, m_compute, m_state.mel, seek, m_state.encoderScratch, m_state.encoderOutput);
    computeCrossCache(m_model, m_compute, m_state.encoderOutput.data(), m_state.crossScratch, m_state.cross);
    m_state.encodedOffset = seek;
    m_state.timings.encodeMs += nowMs() - start;
    m_state.timings.encodeCount += 1;
}

void FullRun::feed(const std::vector<BatchRow>& batch, bool allLogits, double& clock, int& counter)
{
    const double start = nowMs();
    std::vector<KvCache*> caches(m_state.slots.size());
    for (std::size_t j = 0; j < m_state.slots.size(); ++j)
        caches[j] = m_state.slots[j].cache;
    runDecoder(m_model, m_compute, batch, caches, m_state.cross, allLogits, m_state.decoderScratch, m_state.logits);
    requireNumbers(m_state.logits.data(), (allLogits ? batch.size() : 1) * std::size_t(m_vocabulary.size()));
    clock += nowMs() - start;
    counter += 1;
}

int FullRun::detectLanguage()
{
    if (!m_state.slots[0].cache)
        m_state.slots[0].cache = takeCache();
    const double start = nowMs();
    const int best
        = Detail::detectLanguage(m_model, m_compute, m_state, *m_state.slots[0].cache, m_state.languageProbabilities);
    m_state.timings.promptMs += nowMs() - start;
    m_state.timings.promptCount += 1;
    return best;
}

void FullRun::prepareSuppression()
{
    const Vocabulary& v = m_vocabulary;
    m_suppressed
        = {v.noTimestamps, v.startOfTranscript, v.noSpeech, v.startOfLm, v.translate, v.transcribe, v.previous};
    for (int i = 0; i < v.languageCount(); ++i)
        m_suppressed.push_back(v.languageToken(i));
    if (m_params.suppressNonSpeechTokens) {
        for (const char* text : nonSpeechTexts) {
            std::string spaced(1, ' ');
            spaced.append(text);
            for (std::string_view candidate : {std::string_view(text), std::string_view(spaced)}) {
                if (const auto id = v.find(candidate))
                    m_suppressed.push_back(*id);
            }
        }
        // Hyphens and apostrophes are fine inside words, not at their start.
        for (const char* text : {" -", " '"}) {
            if (const auto id = v.find(text))
                m_suppressed.push_back(*id);
        }
    }
    if (const auto id = v.find(" "))
        m_spaceToken = *id;
}

void FullRun::processLogits(DecoderSlot& slot, const float* raw, float temperature, int continuations)
{
    const Vocabulary& v = m_vocabulary;
    const int n = v.size();
    const TokenId begin = v.timestampBegin;
    std::vector<float>& logits = slot.logits;
    logits.resize(std::size_t(n));
    // A model with broken weights must not break the ordering of tokens.
    // Without branches, so that the compiler turns it into vector code.
    float* l = logits.data();
    for (int i = 0; i < n; ++i) {
        const float v = raw[i];
        l[i] = v != v ? negativeInfinity : v;
    }
    if (temperature > 0.0f) {
        for (int i = 0; i < n; ++i)
            l[i] /= temperature;
    }
    const auto& tokens = slot.sequence.tokens;
    const bool initial = tokens.empty();
    const auto suppressRange = [&](TokenId from, TokenId to) {
        for (TokenId i = std::max(0, from); i < std::min(to, n); ++i)
            logits[std::size_t(i)] = negativeInfinity;
    };

    if (m_params.suppressBlank && initial) {
        logits[std::size_t(v.endOfText)] = negativeInfinity;
        if (m_spaceToken >= 0)
            logits[std::size_t(m_spaceToken)] = negativeInfinity;
    }
    for (TokenId id : m_suppressed)
        logits[std::size_t(id)] = negativeInfinity;

    if (m_noTimestamps) {
        suppressRange(begin, n);
    } else {
        // Timestamps come in pairs (end of one segment, start of the
        // next), except for a last one right before the end of text.
        const bool lastWasTimestamp = !tokens.empty() && tokens.back().id >= begin;
        const bool penultimateWasTimestamp = tokens.size() < 2 || tokens[tokens.size() - 2].id >= begin;
        if (lastWasTimestamp) {
            if (penultimateWasTimestamp)
                suppressRange(begin, n);
            else
                suppressRange(0, v.endOfText);
        }
        if (initial) {
            // The text starts with a timestamp, and not too late in the window.
            suppressRange(0, begin);
            if (m_params.maxInitialTimestamp > 0.0f) {
                const float step = float(windowSeconds) / float(m_model.hyper.audioContext);
                const int last = int(std::lround(m_params.maxInitialTimestamp / step));
                suppressRange(begin + last + 1, n);
            }
        }
        // Timestamps never go back; after text, the next one must be later
        // than the segment's start.
        if (slot.hasTimestamp) {
            const int lastIndex = slot.seekDelta / 2;
            suppressRange(begin, begin + lastIndex + (lastWasTimestamp ? 0 : 1));
        }
    }

    normalise(logits, slot.logProbs, slot.probs);

    if (!m_noTimestamps) {
        // When all timestamps together are more likely than any single
        // text token, a timestamp it is.
        double timestampMass = 0;
        for (int i = begin; i < n; ++i)
            timestampMass += slot.probs[std::size_t(i)];
        const float bestText = Kernels::maximum(slot.logProbs.data(), begin);
        if (timestampMass > 0 && std::log(timestampMass) > double(bestText)) {
            suppressRange(0, begin);
            normalise(logits, slot.logProbs, slot.probs);
        }
    }
    // Here, on the thread that has the slot's probabilities in its cache
    // and beside the other beams' threads, rather than one beam after
    // another while the other threads wait.
    if (continuations > 0)
        slot.continuations = sampleTop(slot, continuations);
    else
        slot.continuations.clear();
}

void FullRun::timestampStats(const DecoderSlot& slot, TokenData& data) const
{
    const TokenId begin = m_vocabulary.timestampBegin;
    double sum = 0;
    double best = 0;
    data.timestampId = begin;
    for (int i = begin; i < m_vocabulary.size(); ++i) {
        const float p = slot.probs[std::size_t(i)];
        sum += p;
        if (p > best) {
            best = p;
            data.timestampId = i;
        }
    }
    data.timestampProbability = float(best / (sum + 1e-10));
    data.timestampProbabilitySum = float(sum);
}

TokenData FullRun::sampleBest(const DecoderSlot& slot, bool greedy)
{
    TokenData data;
    timestampStats(slot, data);
    const int n = m_vocabulary.size();
    double total = 0;
    for (float p : slot.probs)
        total += p;
    if (!(total > 0)) {
        data.id = m_vocabulary.endOfText; // nothing is possible: end the text
    } else if (greedy) {
        int best = 0;
        for (int i = 1; i < n; ++i) {
            if (slot.probs[std::size_t(i)] > slot.probs[std::size_t(best)])
                best = i;
        }
        data.id = best;
    } else {
        // Inverse transform sampling with the slot's own generator, so
        // that runs repeat exactly.
        auto& random = const_cast<DecoderSlot&>(slot).random;
        const double u = double(random() >> 8) * (1.0 / 16777216.0);
        double target = u * total;
        data.id = 0;
        for (int i = 0; i < n; ++i) {
            const float p = slot.probs[std::size_t(i)];
            if (p <= 0)
                continue;
            data.id = i;
            target -= p;
            if (target < 0)
                break;
        }
    }
    data.probability = slot.probs[std::size_t(data.id)];
    data.logProbability = slot.logProbs[std::size_t(data.id)];
    if (data.id >= m_vocabulary.timestampBegin) {
        data.timestampId = data.id;
        data.timestampProbability = data.probability;
    }
    return data;
}

std::vector<TokenData> FullRun::sampleTop(const DecoderSlot& slot, int count) const
{
    TokenData stats;
    timestampStats(slot, stats);
    if (count <= 0)
        return {};
    // The `count` most probable tokens in one pass, best first and the
    // lower id first among equals: a beam asks for a handful out of the
    // whole vocabulary at every step, which sorting would make the step's
    // largest cost after the model itself.
    std::vector<int> ids;
    ids.reserve(std::size_t(count) + 1);
    // Vectors of scores that hold no candidate are passed over at once:
    // once the first few are in, only a handful in the vocabulary beat the
    // worst of them.
    const float* logProbs = slot.logProbs.data();
    const std::int64_t n = m_vocabulary.size();
    for (std::int64_t i = 0;; ++i) {
        const float worst = int(ids.size()) == count ? logProbs[ids.back()] : negativeInfinity;
        i = Kernels::firstAbove(logProbs, i, n, worst);
        if (i >= n)
            break;
        const float l = logProbs[i];
        const auto at = std::find_if(ids.begin(), ids.end(), [&](int taken) { return logProbs[taken] < l; });
        ids.insert(at, int(i));
        if (int(ids.size()) > count)
            ids.pop_back();
    }
    count = int(ids.size());
    std::vector<TokenData> result;
    for (int k = 0; k < count; ++k) {
        TokenData data = stats;
        data.id = ids[std::size_t(k)];
        data.probability = slot.probs[std::size_t(data.id)];
        data.logProbability = slot.logProbs[std::size_t(data.id)];
        if (data.id >= m_vocabulary.timestampBegin) {
            data.timestampId = data.id;
            data.timestampProbability = data.probability;
        }
        result.push_back(data);
    }
    return result;
}

void FullRun::score(Sequence& sequence) const
{
    const int length = sequence.resultLength;
    if (length == 0) {
        sequence.sumLogProbs = sequence.averageLogProb = sequence.score = 0;
        sequence.entropy = 0;
        return;
    }
    double sum = 0;
    for (int i = 0; i < length; ++i)
        sum += sequence.tokens[std::size_t(i)].logProbability;
    sequence.sumLogProbs = sum;
    sequence.averageLogProb = sum / length;
    double penalty = length;
    if (m_params.lengthPenalty > 0.0f)
        penalty = std::pow((5.0 + length) / 6.0, double(m_params.lengthPenalty));
    sequence.score = sum / penalty;

    // Entropy of the last 32 tokens: low when the text repeats itself.
    std::map<TokenId, int> counts;
    const int first = std::max(0, length - 32);
    for (int i = first; i < length; ++i)
        counts[sequence.tokens[std::size_t(i)].id] += 1;
    double entropy = 0;
    for (const auto& [id, count] : counts) {
        const double p = double(count) / double(length - first);
        entropy -= p * std::log(p);
    }
    sequence.entropy = entropy;
}

void FullRun::updateSlot(DecoderSlot& slot, int step, int stepLimit, int seek)
{
    const TokenData& token = slot.sequence.tokens.back();
    int& resultLength = slot.sequence.resultLength;
    if (token.id > m_vocabulary.timestampBegin) {
        const int delta = 2 * (token.id - m_vocabulary.timestampBegin);
        if (slot.hasTimestamp && slot.seekDelta > delta && resultLength < step) {
            slot.failed = true; // time went backwards
            return;
        }
        slot.seekDelta = delta;
        resultLength = step + 1;
        slot.hasTimestamp = true;
    }
    const bool audioEnds = slot.hasTimestamp && seek + slot.seekDelta + endMargin >= m_seekEnd;
    const bool tooLong = m_params.maxTokensPerSegment > 0 && step >= m_params.maxTokensPerSegment;
    if (token.id == m_vocabulary.endOfText || tooLong || audioEnds) {
        if (resultLength == 0 && !m_noTimestamps) {
            if (seek + slot.seekDelta + endMargin >= m_seekEnd) {
                resultLength = step + 1;
            } else {
                slot.failed = true; // text without any timestamp mid-audio
                return;
            }
        }
        if (m_params.singleSegment || m_noTimestamps) {
            resultLength = step + 1;
            slot.seekDelta = windowFrames;
        } else if (token.id == m_vocabulary.endOfText && endsWithSingleTimestamp(slot.sequence.tokens)) {
            // Text closed by one timestamp: nothing is said after it in
            // this window, which is therefore done as a whole.
            slot.seekDelta = windowFrames;
        }
        slot.completed = true;
        return;
    }
    // The step limit reached without ending: a repetition loop.
    if (step == stepLimit - 1 && (resultLength == 0 || slot.seekDelta < windowFrames / 2))
        slot.failed = true;
}

bool FullRun::endsWithSingleTimestamp(const std::vector<TokenData>& tokens) const
{
    const std::size_t n = tokens.size(); // the last one ends the text
    return n >= 3 && tokens[n - 2].id >= m_vocabulary.timestampBegin && tokens[n - 3].id < m_vocabulary.endOfText;
}

// A window whose every attempt fails still has words worth keeping: the
// failed hypothesis with the best average log-probability over all attempts
// gives them. Its text counts up to its last timestamp when it has one (the
// window then moves there, and the rest is decoded again); otherwise all of
// it does, and the window is done.
void FullRun::keepFailedText(const DecoderSlot& slot, std::optional<Attempt>& kept) const
{
    Attempt candidate{slot.sequence, slot.seekDelta};
    Sequence& sequence = candidate.sequence;
    const bool timestamped = !m_noTimestamps && !m_params.singleSegment && sequence.resultLength > 0;
    if (timestamped)
        sequence.tokens.resize(std::min<std::size_t>(sequence.tokens.size(), std::size_t(sequence.resultLength)));
    else
        candidate.seekDelta = windowFrames;
    sequence.resultLength = int(sequence.tokens.size());
    if (sequence.tokens.empty())
        return;
    score(sequence);
    if (!kept || sequence.averageLogProb > kept->sequence.averageLogProb)
        kept = std::move(candidate);
}

KvCache* FullRun::takeCache()
{
    if (!m_state.freeCaches.empty()) {
        KvCache* cache = m_state.freeCaches.back();
        m_state.freeCaches.pop_back();
        return cache;
    }
    m_state.caches.push_back(std::make_unique<KvCache>());
    m_state.caches.back()->allocate(m_model.hyper);
    return m_state.caches.back().get();
}

void FullRun::reassignBeams(std::vector<int>& active, int step, int promptLength)
{
    struct Candidate {
        int slot;
        TokenData token;
        double sum;
    };
    std::vector<Candidate> candidates;
    // Hypotheses that are still identical offer their continuations once.
    std::vector<int> distinct;
    for (int j : active) {
        const auto& tokens = m_state.slots[std::size_t(j)].sequence.tokens;
        const bool duplicate = std::any_of(distinct.begin(), distinct.end(), [&](int k) {
            const auto& other = m_state.slots[std::size_t(k)].sequence.tokens;
            return other.size() == tokens.size()
                && std::equal(other.begin(), other.end(), tokens.begin(),
                    [](const TokenData& a, const TokenData& b) { return a.id == b.id; });
        });
        if (!duplicate)
            distinct.push_back(j);
    }
    for (int j : distinct) {
        const DecoderSlot& slot = m_state.slots[std::size_t(j)];
        for (const TokenData& token : slot.continuations)
            candidates.push_back({j, token, slot.sequence.sumLogProbsAll + token.logProbability});
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.sum > b.sum; });
    if (candidates.empty()) {
        // No token is possible after any hypothesis.
        for (int j : active)
            m_state.slots[std::size_t(j)].failed = true;
        return;
    }

    // Each slot takes the next best candidate; a slot whose source is
    // another slot gets that slot's cache, moved when the source is not
    // continued itself, copied otherwise.
    std::vector<Sequence> sequences;
    std::vector<int> seekDeltas, sources;
    std::vector<bool> hasTimestamps;
    for (std::size_t k = 0; k < active.size(); ++k) {
        const Candidate& c = candidates[k % candidates.size()];
        const DecoderSlot& source = m_state.slots[std::size_t(c.slot)];
        Sequence sequence = source.sequence;
        sequence.tokens.push_back(c.token);
        sequence.sumLogProbsAll = c.sum;
        sequences.push_back(std::move(sequence));
        seekDeltas.push_back(source.seekDelta);
        hasTimestamps.push_back(source.hasTimestamp);
        sources.push_back(c.slot);
    }
    std::vector<KvCache*> caches;
    std::vector<int> sourceIndexes;
    for (std::size_t k = 0; k < active.size(); ++k) {
        caches.push_back(m_state.slots[std::size_t(active[k])].cache);
        sourceIndexes.push_back(int(std::find(active.begin(), active.end(), sources[k]) - active.begin()));
    }
    reorderCaches(
        caches, sourceIndexes, promptLength + step, m_model.hyper, [this] { return takeCache(); },
        [this](KvCache* cache) { m_state.freeCaches.push_back(cache); }, &m_pool);
    for (std::size_t k = 0; k < active.size(); ++k) {
        DecoderSlot& slot = m_state.slots[std::size_t(active[k])];
        slot.sequence = std::move(sequences[k]);
        slot.seekDelta = seekDeltas[k];
        slot.hasTimestamp = hasTimestamps[k];
        slot.cache = caches[k];
    }
}

int FullRun::decodeWindow(int seek, const std::vector<TokenId>& promptInit)
{
    const HyperParameters& hp = m_model.hyper;
    std::vector<float> temperatures;
    if (m_params.temperatureIncrement > 0.0f) {
        for (float t = m_params.temperature; t < 1.0f + 1e-6f; t += m_params.temperatureIncrement)
            temperatures.push_back(t);
    }
    if (temperatures.empty())
        temperatures.push_back(m_params.temperature);

    int best = 0;
    bool found = false;
    std::optional<Attempt> failedBest;
    std::vector<TokenId> prompt;
    for (std::size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
        const float temperature = temperatures[attempt];
        int decoders = 1;
        if (temperature > 0.0f)
            decoders = m_params.greedy.bestOf;
        else if (m_params.strategy == SamplingStrategy::BeamSearch)
            decoders = m_params.beamSearch.beamSize;
        decoders = std::clamp(decoders, 1, maxDecoders);
        const bool beam = m_params.strategy == SamplingStrategy::BeamSearch && temperature <= 0.0f;

        for (int j = 0; j < decoders; ++j) {
            DecoderSlot& slot = m_state.slots[std::size_t(j)];
            slot.sequence = Sequence{};
            slot.seekDelta = windowFrames;
            slot.hasTimestamp = slot.failed = slot.completed = false;
            if (!slot.cache)
                slot.cache = takeCache();
        }

        // The prompt: earlier text (when conditioning on it), then the task.
        prompt.clear();
        const auto& past = m_state.promptPast;
        // The earlier text, its marker and the task must fit into the text
        // context together, which the smallest contexts do not allow for half
        // of it.
        const int room = hp.textContext - 1 - int(promptInit.size());
        if (!past.empty() && temperature < 0.5f && m_params.maxTextContext > 0 && room > 0) {
            const int take = std::min({m_params.maxTextContext, hp.textContext / 2, int(past.size()), room});
            prompt.push_back(m_vocabulary.previous);
            prompt.insert(prompt.end(), past.end() - take, past.end());
        }
        prompt.insert(prompt.end(), promptInit.begin(), promptInit.end());
        m_promptLength = int(prompt.size());
        const int stepLimit = std::min(hp.textContext / 2 - 4, hp.textContext - m_promptLength);

        std::vector<BatchRow> batch;
        for (int i = 0; i < m_promptLength; ++i)
            batch.push_back({prompt[std::size_t(i)], i, 0});
        feed(batch, false, m_state.timings.promptMs, m_state.timings.promptCount);

        const double sampleStart = nowMs();
        {
            // The probability of "no speech" is read before any filter.
            std::vector<float> raw(m_state.logits.data(), m_state.logits.data() + m_vocabulary.size());
            std::vector<float> logProbs, probs;
            normalise(raw, logProbs, probs);
            m_noSpeechProbability = probs[std::size_t(m_vocabulary.noSpeech)];
        }
        // A beam narrower than one would offer no continuation at all.
        const int continuations = beam ? std::max(1, m_params.beamSearch.beamSize) : 0;
        processLogits(m_state.slots[0], m_state.logits.data(), temperature, continuations);
        for (int j = 1; j < decoders; ++j) {
            DecoderSlot& slot = m_state.slots[std::size_t(j)];
            slot.cache->copyFrom(*m_state.slots[0].cache, hp, m_promptLength, &m_pool);
            slot.logits = m_state.slots[0].logits;
            slot.logProbs = m_state.slots[0].logProbs;
            slot.probs = m_state.slots[0].probs;
            slot.continuations = m_state.slots[0].continuations;
        }
        m_state.timings.sampleMs += nowMs() - sampleStart;

        for (int step = 0; step < stepLimit; ++step) {
            const double stepStart = nowMs();
            std::vector<int> active;
            for (int j = 0; j < decoders; ++j) {
                const DecoderSlot& slot = m_state.slots[std::size_t(j)];
                if (!slot.completed && !slot.failed)
                    active.push_back(j);
            }
            if (beam) {
                reassignBeams(active, step, m_promptLength);
            } else {
                for (int j : active) {
                    DecoderSlot& slot = m_state.slots[std::size_t(j)];
                    const TokenData token = sampleBest(slot, temperature <= 1e-6f);
                    slot.sequence.tokens.push_back(token);
                    slot.sequence.sumLogProbsAll += token.logProbability;
                }
            }
            m_state.timings.sampleCount += 1;
            for (int j : active) {
                DecoderSlot& slot = m_state.slots[std::size_t(j)];
                if (!slot.failed && slot.sequence.tokens.size() == std::size_t(step) + 1)
                    updateSlot(slot, step, stepLimit, seek);
            }

            batch.clear();
            std::vector<int> fed;
            for (int j : active) {
                const DecoderSlot& slot = m_state.slots[std::size_t(j)];
                if (slot.completed || slot.failed)
                    continue;
                batch.push_back({slot.sequence.tokens.back().id, m_promptLength + step, j});
                fed.push_back(j);
            }
            m_state.timings.sampleMs += nowMs() - stepStart;
            if (batch.empty())
                break;

            feed(batch, true, m_state.timings.decodeMs, m_state.timings.decodeCount);

            const double processStart = nowMs();
            m_pool.run(int(fed.size()), [&](int k) {
                processLogits(m_state.slots[std::size_t(fed[std::size_t(k)])],
                    m_state.logits.data() + std::size_t(k) * std::size_t(m_vocabulary.size()), temperature,
                    continuations);
            });
            m_state.timings.sampleMs += nowMs() - processStart;
        }

        // The best finished hypothesis, by score.
        double bestScore = -std::numeric_limits<double>::infinity();
        best = 0;
        found = false;
        for (int j = 0; j < decoders; ++j) {
            DecoderSlot& slot = m_state.slots[std::size_t(j)];
            Sequence& sequence = slot.sequence;
            if (slot.failed) {
                keepFailedText(slot, failedBest);
                continue;
            }
            sequence.tokens.resize(std::min<std::size_t>(sequence.tokens.size(), std::size_t(sequence.resultLength)));
            score(sequence);
            if (sequence.resultLength > 32 && sequence.entropy < m_params.entropyThreshold) {
                slot.failed = true; // the text repeats itself
                keepFailedText(slot, failedBest);
                continue;
            }
            if (!found || sequence.score > bestScore) {
                bestScore = sequence.score;
                best = j;
                found = true;
            }
        }

        if (attempt + 1 == temperatures.size())
            break;
        const DecoderSlot& chosen = m_state.slots[std::size_t(best)];
        const bool lowConfidence = chosen.sequence.averageLogProb < m_params.logProbThreshold;
        // Silence scores low too; it is not decoded again.
        const bool silence = m_noSpeechProbability > m_params.noSpeechThreshold;
        if (found && !(lowConfidence && !silence))
            break;
        m_state.timings.fallbackCount += 1;
    }

    Attempt chosen;
    if (found)
        chosen = {m_state.slots[std::size_t(best)].sequence, m_state.slots[std::size_t(best)].seekDelta};
    else if (failedBest)
        chosen = std::move(*failedBest);
    else
        chosen.seekDelta = m_state.slots[std::size_t(best)].seekDelta;
    const bool noSpeech = m_noSpeechProbability > m_params.noSpeechThreshold
        && chosen.sequence.averageLogProb < m_params.logProbThreshold;

    // What was decoded conditions the next window.
    auto& past = m_state.promptPast;
    past.clear();
    if (!prompt.empty() && prompt.front() == m_vocabulary.previous)
        past.assign(prompt.begin() + 1, prompt.end() - std::ptrdiff_t(promptInit.size()));
    if (!noSpeech) {
        for (const TokenData& token : chosen.sequence.tokens)
            past.push_back(token.id);
    }

    if (!noSpeech)
        emitSegments(seek, chosen.seekDelta, chosen.sequence.tokens, m_noSpeechProbability);
    return chosen.seekDelta;
}

void FullRun::reportProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_lastProgress)
        return;
    m_lastProgress = percent;
    if (m_params.progressCallback)
        m_params.progressCallback(&m_context, &m_state, percent, m_params.progressUserData);
}

void FullRun::emitSegments(int seek, int seekDelta, const std::vector<TokenData>& tokens, float noSpeech)
{
    if (tokens.empty())
        return;
    const Vocabulary& v = m_vocabulary;
    const TokenId begin = v.timestampBegin;
    const auto timeOf = [&](TokenId id) { return std::int64_t(seek) + 2 * std::int64_t(id - begin); };
    const auto clampTime = [&](std::int64_t t) { return std::clamp<std::int64_t>(t, 0, m_seekEnd); };

    const auto add = [&](std::int64_t t0, std::int64_t t1, std::string text, std::size_t from, std::size_t to) {
        Segment segment;
        segment.t0 = clampTime(t0);
        segment.t1 = std::max(segment.t0, clampTime(t1));
        segment.text = std::move(text);
        segment.tokens.assign(tokens.begin() + std::ptrdiff_t(from), tokens.begin() + std::ptrdiff_t(to));
        segment.noSpeechProbability = noSpeech;
        int added = 1;
        if (m_params.tokenTimestamps) {
            assignTokenTimes(segment, v, seek, m_params.timestampProbabilityThreshold,
                m_params.timestampProbabilitySumThreshold, m_state.energy);
            if (m_params.maxSegmentLength > 0) {
                std::vector<Segment> pieces = wrapSegment(segment, v, m_params.maxSegmentLength, m_params.splitOnWord);
                added = int(pieces.size());
                for (Segment& piece : pieces)
                    m_state.segments.push_back(std::move(piece));
            } else {
                m_state.segments.push_back(std::move(segment));
            }
        } else {
            m_state.segments.push_back(std::move(segment));
        }
        if (added > 0 && m_params.newSegmentCallback)
            m_params.newSegmentCallback(&m_context, &m_state, added, m_params.newSegmentUserData);
    };

    std::int64_t t0 = tokens.front().id >= begin ? timeOf(tokens.front().id) : seek;
    std::string text;
    std::size_t first = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TokenId id = tokens[i].id;
        if (m_params.printSpecial || id < v.endOfText)
            text += v.text(id);
        // A timestamp after text closes a segment; the timestamps that
        // follow it open the next one.
        if (id > begin && !m_params.singleSegment && i > 0) {
            const std::int64_t t1 = timeOf(id);
            std::size_t last = i;
            while (last + 1 < tokens.size() && tokens[last + 1].id > begin)
                ++last;
            if (!text.empty())
                add(t0, t1, std::move(text), first, last + 1);
            text.clear();
            t0 = timeOf(tokens[last].id);
            i = last;
            first = last + 1;
        }
    }
    if (!text.empty())
        add(t0, std::int64_t(seek) + seekDelta, std::move(text), first, tokens.size());
}

int FullRun::run(const float* samples, int sampleCount)
{
    if (sampleCount < 0 || (sampleCount > 0 && !samples))
        failWith("The audio sample count is negative or the samples are missing.");
    const HyperParameters& hp = m_model.hyper;
    State& st = m_state;
    st.segments.clear();
    st.encodedOffset = -1;
    if (m_params.noContext)
        st.promptPast.clear();
    if (st.slots.size() < std::size_t(maxDecoders))
        st.slots.resize(std::size_t(maxDecoders));
    for (std::size_t j = 0; j < st.slots.size(); ++j)
        st.slots[j].random.seed(std::uint32_t(j));

    st.languageProbabilities.clear();
    std::vector<float> mended;
    samples = boundedSamples(samples, sampleCount, mended);
    const double melStart = nowMs();
    computeLogMel(samples, sampleCount, m_model.melFilters, hp.melBins, m_pool, st.mel);
    st.timings.melMs += nowMs() - melStart;
    if (m_params.tokenTimestamps)
        st.energy = signalEnergy(samples, sampleCount);
    else
        st.energy.clear();

    const int seekStart = std::max(0, m_params.offsetMs / 10);
    int seekEnd = st.mel.audioFrames;
    if (m_params.durationMs > 0)
        seekEnd = int(std::min<std::int64_t>(seekEnd, std::int64_t(seekStart) + m_params.durationMs / 10));
    m_seekEnd = seekEnd;
    // The first distilled models cannot predict timestamps.
    m_noTimestamps = m_params.noTimestamps || (hp.textLayers == 2 && hp.vocabularySize != Vocabulary::englishSize + 2);
    prepareSuppression();

    // Language
    const bool automatic = m_params.language.empty() || m_params.language == "auto";
    int language = 0;
    bool encodedFirst = false;
    if (automatic) {
        if (m_vocabulary.multilingual() && seekEnd > seekStart) {
            if (!askToEncode())
                return 0;
            encodeWindow(seekStart);
            encodedFirst = true;
            language = detectLanguage();
        }
    } else {
        language = findLanguage(m_params.language.c_str());
        if (language < 0)
            failWith("Unknown language \"" + m_params.language + "\".");
        if (m_vocabulary.multilingual() && language >= m_vocabulary.languageCount())
            failWith("The model does not know the language \"" + m_params.language + "\".");
    }
    st.languageId = language;

    // Prompt text given by the caller comes before the previous text.
    std::vector<TokenId> given
        = m_params.initialPrompt.empty() ? std::vector<TokenId>{} : m_vocabulary.tokenize(m_params.initialPrompt);
    for (Token token : m_params.promptTokens) {
        if (token < 0 || token >= m_vocabulary.endOfText)
            failWith("A prompt token is not a text token of the model.");
        given.push_back(token);
    }
    st.promptPast.insert(st.promptPast.begin(), given.begin(), given.end());

    std::vector<TokenId> promptInit{m_vocabulary.startOfTranscript};
    if (m_vocabulary.multilingual()) {
        promptInit.push_back(m_vocabulary.languageToken(language));
        promptInit.push_back(m_params.translate ? m_vocabulary.translate : m_vocabulary.transcribe);
    }
    if (m_noTimestamps)
        promptInit.push_back(m_vocabulary.noTimestamps);

    bool stopped = false;
    int seek = seekStart;
    bool first = true;
    while (seek < seekEnd) {
        reportProgress(int(std::int64_t(seek - seekStart) * 100 / (seekEnd - seekStart)));
        // A remainder too short for a word is not worth a window of its own.
        if (!first && seek + endMargin >= seekEnd)
            break;
        if (!(first && encodedFirst) && !askToEncode()) {
            stopped = true;
            break;
        }
        encodeWindow(seek);
        // A short last piece is decoded without the earlier text, which
        // tends to make the decoder repeat it.
        if (seek > seekStart && seek + 500 >= seekEnd)
            st.promptPast.clear();
        seek += decodeWindow(seek, promptInit);
        first = false;
    }
    if (!stopped)
        reportProgress(100);
    return 0;
}

} // namespace

int runFull(Context& context, State& state, const FullParams& params, const float* samples, int sampleCount)
{
    FullRun run(context, state, params);
    return run.run(samples, sampleCount);
}

void requireNumbers(const float* logits, std::size_t count)
{
    if (Kernels::anyNotANumber(logits, std::int64_t(count)))
        throw std::runtime_error("The model computed no usable numbers; its file is probably damaged. "
                                 "Download or convert the model again.");
}

int detectLanguage(
    const Model& model, Compute& compute, State& state, KvCache& cache, std::vector<float>& probabilities)
{
    const Vocabulary& v = model.vocabulary;
    std::vector<BatchRow> batch{{v.startOfTranscript, 0, 0}};
    runDecoder(model, compute, batch, {&cache}, state.cross, false, state.decoderScratch, state.logits);
    const float* logits = state.logits.data();
    requireNumbers(logits, std::size_t(v.size()));

    const int count = v.languageCount();
    probabilities.assign(std::size_t(languageCount), 0.0f);
    int best = 0;
    for (int i = 0; i < count; ++i) {
        probabilities[std::size_t(i)] = logits[v.languageToken(i)];
        if (probabilities[std::size_t(i)] > probabilities[std::size_t(best)])
            best = i;
    }
    Kernels::softmax(probabilities.data(), count);
    return best;
}

} // namespace WhisperRuntime::Detail
