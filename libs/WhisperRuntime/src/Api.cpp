/*
 * Implements the public functions on top of the internal model, encoder and decoder code,
 * reporting failures as null pointers or negative codes with a message. A context owns the loaded
 * model, while a state owns the spectrogram, encoder output, caches and results that one call
 * leaves for the next. Stepwise use runs pcmToMel, encode, decode and then logits; encode and
 * decode reject a call whose input has not been produced yet. fullWithState hands the whole run to
 * runFull instead, and the fullSegment functions read the segments from the state.
 */
#include "WhisperRuntime/WhisperRuntime.h"

#include "Kernels.h"
#include "Languages.h"
#include "ModelFile.h"
#include "Quantized.h"
#include "Runtime.h"

#include <chrono>
#include <cstdio>
#include <new>

namespace WhisperRuntime {

using namespace Detail;

namespace {

// Uses the steady clock, so a change of the system time cannot distort a measured interval. Only
// differences between two calls mean anything.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void setError(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
}

// Shared by both loaders, which differ only in the load callable. The callable runs inside the try
// block, so whatever it throws as a standard exception ends as a message and a null result, and
// the half-built context is freed by its unique_ptr.
template <typename Load> Context* makeContext(const ContextParams& params, std::string* error, Load load)
{
    const double start = nowMs();
    try {
        auto context = std::make_unique<Context>();
        context->model = load();
        context->params = params;
        context->loadMs = nowMs() - start;
        // Ownership passes to the caller here, who gives the context back through freeContext.
        return context.release();
    } catch (const ModelError& e) {
        setError(error, e.what());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is itself a std::exception, so this handler has to stand before the
        // general one to be reached.
        setError(error, "There is not enough memory to load the model.");
    } catch (const std::exception& e) {
        setError(error, std::string("The model could not be loaded: ") + e.what());
    }
    return nullptr;
}

const Segment* segmentAt(const State* state, int index)
{
    // The sign is tested before the cast: -1 as std::size_t would be a huge number. The segment
    // accessors go through this check and turn its null into their own neutral value.
    if (!state || index < 0 || std::size_t(index) >= state->segments.size())
        return nullptr;
    return &state->segments[std::size_t(index)];
}

// Runs a step that may fail on bad input or memory, recording why.
template <typename Step> int guarded(State* state, Step step)
{
    try {
        // Cleared first, so after a successful step stateError does not return the message of an
        // earlier failure.
        state->error.clear();
        return step();
    } catch (const std::bad_alloc&) {
        state->error = "There is not enough memory for the transcription.";
        // Lack of memory gives -2 and other exceptions give -1. A step's own return value passes
        // through unchanged, so a step should keep negative numbers for failure.
        return -2;
    } catch (const std::exception& e) {
        state->error = e.what();
        return -1;
    }
}

Compute computeFor(State& state, int threads)
{
    // Zero or negative requests run with one thread and very large ones with 256, so 0 becomes 1
    // and 1000 becomes 256.
    threads = std::clamp(threads, 1, 256);
    return Compute{state.threadPool(threads)};
}

} // namespace

ContextParams contextDefaultParams()
{
    return ContextParams{};
}

Context* initFromFile(const std::string& path, const ContextParams& params, std::string* error)
{
    return makeContext(params, error, [&] { return readModelFile(path); });
}

Context* initFromBuffer(const void* data, std::size_t size, const ContextParams& params, std::string* error)
{
    return makeContext(params, error, [&] { return readModelBuffer(data, size); });
}

State* initState(Context* context, std::string* error)
{
    if (!context) {
        setError(error, "No model is loaded.");
        return nullptr;
    }
    try {
        // A state starts with one cache, which decode and detectLanguage rely on when they take
        // caches.front() without a check. Until release, the unique_ptr frees everything if an
        // allocation fails.
        auto state = std::make_unique<State>();
        auto cache = std::make_unique<KvCache>();
        cache->allocate(context->model->hyper);
        state->caches.push_back(std::move(cache));
        // caches owns the cache and freeCaches holds a plain pointer to it. The cache is a
        // separate heap object, so the pointer stays valid when the caches vector grows.
        state->freeCaches.push_back(state->caches.back().get());
        return state.release();
    } catch (const std::bad_alloc&) {
        setError(error, "There is not enough memory for a decoding state.");
        return nullptr;
    }
}

void freeContext(Context* context)
{
    delete context;
}
void freeState(State* state)
{
    delete state;
}

ModelInfo modelInfo(const Context* context)
{
    ModelInfo info;
    if (!context)
        return info;
    const HyperParameters& h = context->model->hyper;
    info.vocabularySize = h.vocabularySize;
    info.audioContext = h.audioContext;
    info.audioState = h.audioState;
    info.audioHeads = h.audioHeads;
    info.audioLayers = h.audioLayers;
    info.textContext = h.textContext;
    info.textState = h.textState;
    info.textHeads = h.textHeads;
    info.textLayers = h.textLayers;
    info.melBins = h.melBins;
    // The thousands carry the quantisation version, and the remainder is the weight type: 2007
    // gives 7, and a plain 7 stays 7.
    info.fileType = h.fileType % 1000;
    info.multilingual = context->model->vocabulary.multilingual();
    info.weightBytes = context->model->weightBytes;
    return info;
}

const char* tokenText(const Context* context, Token token)
{
    if (!context || !context->model->vocabulary.contains(token))
        return nullptr;
    return context->model->vocabulary.text(token).c_str();
}

std::vector<Token> tokenize(const Context* context, const std::string& text)
{
    if (!context)
        return {};
    return context->model->vocabulary.tokenize(text);
}

Token tokenEndOfText(const Context* context)
{
    return context ? context->model->vocabulary.endOfText : -1;
}
Token tokenStartOfTranscript(const Context* context)
{
    return context ? context->model->vocabulary.startOfTranscript : -1;
}
Token tokenPrevious(const Context* context)
{
    return context ? context->model->vocabulary.previous : -1;
}
Token tokenNoSpeech(const Context* context)
{
    return context ? context->model->vocabulary.noSpeech : -1;
}
Token tokenNoTimestamps(const Context* context)
{
    return context ? context->model->vocabulary.noTimestamps : -1;
}
Token tokenTimestampBegin(const Context* context)
{
    return context ? context->model->vocabulary.timestampBegin : -1;
}
Token tokenTranslate(const Context* context)
{
    return context ? context->model->vocabulary.translate : -1;
}
Token tokenTranscribe(const Context* context)
{
    return context ? context->model->vocabulary.transcribe : -1;
}
Token tokenLanguage(const Context* context, int languageId)
{
    return context ? context->model->vocabulary.languageToken(languageId) : -1;
}

int languageMaxId()
{
    // Ids run from 0 to languageCount - 1, so a table indexed by language id needs one element
    // more than this value.
    return Detail::languageCount - 1;
}

int languageId(const std::string& codeOrName)
{
    return findLanguage(codeOrName.c_str());
}

const char* languageCode(int id)
{
    return id >= 0 && id < Detail::languageCount ? languages[id].code : nullptr;
}

const char* languageName(int id)
{
    return id >= 0 && id < Detail::languageCount ? languages[id].name : nullptr;
}

FullParams fullDefaultParams(SamplingStrategy strategy)
{
    FullParams params;
    params.strategy = strategy;
    return params;
}

int fullWithState(Context* context, State* state, const FullParams& params, const float* samples, int sampleCount)
{
    // Without a state there is nowhere to store a message, so a null handle gives a bare -1 and
    // leaves any earlier error text in place.
    if (!context || !state)
        return -1;
    return guarded(state, [&] { return runFull(*context, *state, params, samples, sampleCount); });
}

std::string stateError(const State* state)
{
    return state ? state->error : std::string();
}

int fullSegmentCount(const State* state)
{
    return state ? int(state->segments.size()) : 0;
}

const char* fullSegmentText(const State* state, int segment)
{
    const Segment* s = segmentAt(state, segment);
    // The pointer refers to text held in the state's segment, so it must not be used after the
    // segments are replaced or the state is freed.
    return s ? s->text.c_str() : nullptr;
}

std::int64_t fullSegmentT0(const State* state, int segment)
{
    const Segment* s = segmentAt(state, segment);
    return s ? s->t0 : 0;
}

std::int64_t fullSegmentT1(const State* state, int segment)
{
    const Segment* s = segmentAt(state, segment);
    return s ? s->t1 : 0;
}

float fullSegmentNoSpeechProbability(const State* state, int segment)
{
    const Segment* s = segmentAt(state, segment);
    return s ? s->noSpeechProbability : 0.0f;
}

int fullTokenCount(const State* state, int segment)
{
    const Segment* s = segmentAt(state, segment);
    return s ? int(s->tokens.size()) : 0;
}

TokenData fullTokenData(const State* state, int segment, int token)
{
    const Segment* s = segmentAt(state, segment);
    if (!s || token < 0 || std::size_t(token) >= s->tokens.size())
        return TokenData{};
    return s->tokens[std::size_t(token)];
}

int fullLanguageId(const State* state)
{
    return state ? state->languageId : -1;
}

std::vector<float> fullLanguageProbabilities(const State* state)
{
    return state ? state->languageProbabilities : std::vector<float>{};
}

int pcmToMel(Context* context, State* state, const float* samples, int sampleCount, int threadCount)
{
    if (!context || !state)
        return -1;
    return guarded(state, [&] {
        // Zero samples are accepted even with a null pointer; a null pointer is refused only when
        // samples are promised.
        if (sampleCount < 0 || (sampleCount > 0 && !samples))
            throw std::invalid_argument("The audio sample count is negative or the samples are missing.");
        // Declared outside the call below because the returned pointer may refer to this vector,
        // which therefore has to live until computeLogMel is done.
        std::vector<float> mended;
        samples = boundedSamples(samples, sampleCount, mended);
        const double start = nowMs();
        Compute compute = computeFor(*state, threadCount);
        computeLogMel(
            samples, sampleCount, context->model->melFilters, context->model->hyper.melBins, compute.pool, state->mel);
        // The encoder output belongs to the previous spectrogram. No valid frame offset is -1, so
        // detectLanguage will encode again instead of reusing it.
        state->encodedOffset = -1;
        state->timings.melMs += nowMs() - start;
        return 0;
    });
}

int melFrameCount(const State* state)
{
    return state ? state->mel.frames : 0;
}

int encode(Context* context, State* state, int frameOffset, int threadCount)
{
    if (!context || !state)
        return -1;
    return guarded(state, [&] {
        // The range check below would also refuse an empty spectrogram, but this one comes first
        // to give the clearer message.
        if (state->mel.frames == 0)
            throw std::invalid_argument("There is no spectrogram to encode.");
        if (frameOffset < 0 || frameOffset >= state->mel.frames)
            throw std::invalid_argument("The frame offset lies outside the spectrogram.");
        const double start = nowMs();
        Compute compute = computeFor(*state, threadCount);
        runEncoder(*context->model, compute, state->mel, frameOffset, state->encoderScratch, state->encoderOutput);
        // The decoder reads the audio through this cache, not the encoder output, so it must be
        // recomputed after each encoder run and before decode.
        computeCrossCache(*context->model, compute, state->encoderOutput.data(), state->crossScratch, state->cross);
        // Records which window the encoder output and cross cache describe, so that detectLanguage
        // can skip encoding the same window.
        state->encodedOffset = frameOffset;
        state->timings.encodeMs += nowMs() - start;
        state->timings.encodeCount += 1;
        return 0;
    });
}

int detectLanguage(Context* context, State* state, int frameOffset, int threadCount, std::vector<float>* probabilities)
{
    if (!context || !state)
        return -1;
    return guarded(state, [&] {
        const Model& model = *context->model;
        if (!model.vocabulary.multilingual())
            throw std::invalid_argument("The model knows only English; it cannot detect languages.");
        if (state->mel.frames == 0)
            throw std::invalid_argument("There is no spectrogram to detect the language of.");
        if (frameOffset < 0 || frameOffset >= state->mel.frames)
            throw std::invalid_argument("The frame offset lies outside the spectrogram.");
        Compute compute = computeFor(*state, threadCount);
        // Encodes only when another window, or none, was encoded last. After encode at offset 0,
        // detection at offset 0 reuses the result, while detection at offset 3000 runs the encoder
        // and leaves that window in the state for decode.
        if (state->encodedOffset != frameOffset) {
            const double start = nowMs();
            runEncoder(model, compute, state->mel, frameOffset, state->encoderScratch, state->encoderOutput);
            computeCrossCache(model, compute, state->encoderOutput.data(), state->crossScratch, state->cross);
            state->encodedOffset = frameOffset;
            state->timings.encodeMs += nowMs() - start;
            state->timings.encodeCount += 1;
        }
        // Timed apart from the encoder run above, so encoding counts as encode time and the
        // language step as prompt time.
        const double start = nowMs();
        // Qualified to name the internal function, which shares its name with this one. The
        // probabilities go into the state, where fullLanguageProbabilities finds them too.
        const int language
            = Detail::detectLanguage(model, compute, *state, *state->caches.front(), state->languageProbabilities);
        state->languageId = language;
        state->timings.promptMs += nowMs() - start;
        state->timings.promptCount += 1;
        // Reached only on success, so after a failure the caller's vector is as it was.
        if (probabilities)
            *probabilities = state->languageProbabilities;
        return language;
    });
}

int decode(Context* context, State* state, const Token* tokens, int tokenCount, int pastCount, int threadCount)
{
    if (!context || !state)
        return -1;
    return guarded(state, [&] {
        const Model& model = *context->model;
        // Empty keys mean that no window has been encoded for this state, so the decoder would
        // have no audio to attend to.
        if (state->cross.keys.empty())
            throw std::invalid_argument("The audio must be encoded before decoding.");
        // The last position used is pastCount + tokenCount - 1. With a text context of 448, two
        // tokens after 446 past ones just fit, and three are refused.
        if (tokenCount <= 0 || !tokens || pastCount < 0 || pastCount + tokenCount > model.hyper.textContext)
            throw std::invalid_argument("The tokens do not fit into the text context.");
        std::vector<BatchRow> batch;
        for (int i = 0; i < tokenCount; ++i) {
            // The whole batch is checked before the decoder runs, so a bad token in the middle
            // leaves the cache and logits untouched.
            if (!model.vocabulary.contains(tokens[i]))
                throw std::invalid_argument("A token lies outside the vocabulary.");
            // Positions continue after the past tokens: three tokens with a pastCount of 4 take
            // positions 4, 5 and 6. The final 0 is the sequence, matching the single cache passed
            // below.
            batch.push_back({tokens[i], pastCount + i, 0});
        }
        const double start = nowMs();
        Compute compute = computeFor(*state, threadCount);
        std::vector<KvCache*> caches{state->caches.front().get()};
        runDecoder(model, compute, batch, caches, state->cross, false, state->decoderScratch, state->logits);
        const double elapsed = nowMs() - start;
        // A single token counts as a decoding step and several at once as a prompt, so a prompt of
        // one token is booked under decoding.
        if (tokenCount == 1) {
            state->timings.decodeMs += elapsed;
            state->timings.decodeCount += 1;
        } else {
            state->timings.promptMs += elapsed;
            state->timings.promptCount += 1;
        }
        return 0;
    });
}

const float* logits(const State* state)
{
    // Points into the state's own buffer, which the next decode writes to; copy the values to keep
    // them.
    return state ? state->logits.data() : nullptr;
}

Timings timings(const Context* context, const State* state)
{
    Timings t = state ? state->timings : Timings{};
    // Load time is kept in the context and the rest in the state, so the two are joined here. That
    // is also why resetTimings does not clear the load time.
    t.loadMs = context ? context->loadMs : 0;
    return t;
}

void resetTimings(State* state)
{
    if (state)
        state->timings = Timings{};
}

std::string formatTimings(const Timings& t)
{
    // Guards the averages against division by zero: 300 ms over 2 runs gives 150, and no runs
    // gives 0.
    auto per = [](double total, int count) { return count > 0 ? total / count : 0.0; };
    char buffer[640];
    // snprintf never writes past the buffer and ends it with a null, so an overlong line would be
    // cut short.
    std::snprintf(buffer, sizeof buffer,
        "load %.2f ms; mel %.2f ms; encode %.2f ms (%d runs, %.2f ms each); prompt %.2f ms (%d runs, %.2f ms each); "
        "decode %.2f ms (%d steps, %.2f ms each); sampling %.2f ms (%d steps); fallbacks %d; total %.2f ms",
        t.loadMs, t.melMs, t.encodeMs, t.encodeCount, per(t.encodeMs, t.encodeCount), t.promptMs, t.promptCount,
        per(t.promptMs, t.promptCount), t.decodeMs, t.decodeCount, per(t.decodeMs, t.decodeCount), t.sampleMs,
        t.sampleCount, t.fallbackCount, t.loadMs + t.melMs + t.encodeMs + t.promptMs + t.decodeMs + t.sampleMs);
    return buffer;
}

std::string cpuFeatures()
{
    std::string features = Kernels::featureNames(Kernels::instructionSet());
    if (quantizedKernelsUseVnni())
        features += ", AVX-512 VNNI for quantised weights";
    return features;
}

} // namespace WhisperRuntime
