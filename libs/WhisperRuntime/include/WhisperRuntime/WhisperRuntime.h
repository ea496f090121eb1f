#pragma once

// CPU inference of whisper speech-recognition models stored in the GGML model
// file format ("ggml-*.bin").
//
// The library is used through two opaque handles: a `Context` holds a loaded
// model (read-only once loaded, so several states may share it), a `State`
// holds everything one transcription run needs (spectrogram, caches, results).
// Parameters come from a defaults function and are then adjusted field by
// field; callbacks receive a user-data pointer. One state serves one run at a
// time; different states of the same context may run on different threads.
//
// Times are given in units of 10 ms (centiseconds) measured from the first
// sample handed to `fullWithState`, the unit in which the model's timestamp
// tokens are expressed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WhisperRuntime {

struct Context;
struct State;

using Token = std::int32_t;

// Samples per second of the audio the models take (mono, 32-bit float).
inline constexpr int SampleRate = 16000;

// ---------------------------------------------------------------------------
// Loading

struct ContextParams {
    // Accepted for callers that carry this option. Attention is always
    // computed in blocks of queries here, without the full score matrix, so
    // it changes nothing.
    bool flashAttention = false;
};

ContextParams contextDefaultParams();

// Loads a model file. Returns null when the file cannot be used, with a
// sentence saying why in `*error` (when given): a missing or unreadable file,
// a file that is not a whisper model, or a truncated or corrupt one.
Context* initFromFile(const std::string& path, const ContextParams& params, std::string* error = nullptr);

// Same as `initFromFile` for a model held in memory; the bytes are copied.
Context* initFromBuffer(const void* data, std::size_t size, const ContextParams& params, std::string* error = nullptr);

// A decoding state for the context. Returns null (with `*error`) when its
// buffers cannot be allocated.
State* initState(Context* context, std::string* error = nullptr);

void freeContext(Context* context);
void freeState(State* state);

struct ContextDeleter {
    void operator()(Context* context) const { freeContext(context); }
};
struct StateDeleter {
    void operator()(State* state) const { freeState(state); }
};
using ContextPtr = std::unique_ptr<Context, ContextDeleter>;
using StatePtr = std::unique_ptr<State, StateDeleter>;

// ---------------------------------------------------------------------------
// The model

struct ModelInfo {
    int vocabularySize = 0;
    int audioContext = 0;
    int audioState = 0;
    int audioHeads = 0;
    int audioLayers = 0;
    int textContext = 0;
    int textState = 0;
    int textHeads = 0;
    int textLayers = 0;
    int melBins = 0;
    int fileType = 0; // the file's declared weight type, quantisation version removed
    bool multilingual = false;
    std::int64_t weightBytes = 0; // bytes of tensor data held in memory
};

ModelInfo modelInfo(const Context* context);

// Text of a token as raw bytes (byte-level tokens need not be whole UTF-8
// characters). Special tokens have names such as "<|endoftext|>" or "<|1.20|>".
// Null for an id outside the vocabulary.
const char* tokenText(const Context* context, Token token);

// Splits text into tokens of the model's vocabulary (used for prompts).
std::vector<Token> tokenize(const Context* context, const std::string& text);

// Ids of the special tokens; -1 for a null context.

Token tokenEndOfText(const Context* context);
Token tokenStartOfTranscript(const Context* context);
Token tokenPrevious(const Context* context);
Token tokenNoSpeech(const Context* context);
Token tokenNoTimestamps(const Context* context);
Token tokenTimestampBegin(const Context* context); // "<|0.00|>"; each following id is 0.02 s later
Token tokenTranslate(const Context* context);
Token tokenTranscribe(const Context* context);
Token tokenLanguage(const Context* context, int languageId); // -1 when the model lacks that language

// Languages, in the order of the model's language tokens.
int languageMaxId(); // the largest id (large-v3 models know one language more than the others)
// Id of a language given by code ("de", "iw") or English name ("german"); -1 when unknown.
int languageId(const std::string& codeOrName);
const char* languageCode(int id); // null for an unknown id
const char* languageName(int id);

// ---------------------------------------------------------------------------
// Full transcription

enum class SamplingStrategy {
    Greedy,
    BeamSearch,
};

struct TokenData {
    Token id = 0;
    Token timestampId = 0; // the most probable timestamp token at this step
    float probability = 0; // of `id`
    float logProbability = 0;
    float timestampProbability = 0; // of `timestampId` among timestamp tokens
    float timestampProbabilitySum = 0; // of all timestamp tokens
    std::int64_t t0 = -1; // with token timestamps, in 10 ms units; -1 otherwise
    std::int64_t t1 = -1;
};

// Called as segments are produced; `newSegments` is the number of segments
// added at the end of the state's segment list since the previous call.
using NewSegmentCallback = void (*)(Context* context, State* state, int newSegments, void* userData);
// Progress of the run in percent (0 to 100).
using ProgressCallback = void (*)(Context* context, State* state, int progress, void* userData);
// Asked before each window of audio (at most 30 s) is encoded; false ends the
// run at once. The run then still reports success with the segments it has.
using EncoderBeginCallback = bool (*)(Context* context, State* state, void* userData);

struct FullParams {
    SamplingStrategy strategy = SamplingStrategy::Greedy;

    int threadCount = 4;
    int maxTextContext = 16384; // tokens of previous text given as prompt (capped at half the text context)
    int offsetMs = 0; // start of the audio to transcribe
    int durationMs = 0; // length of the audio to transcribe; 0 for all of it

    bool translate = false; // translate into English instead of transcribing
    bool noContext = true; // do not use the text of a previous run as prompt
    bool noTimestamps = false; // decode without timestamp tokens (each window is one segment)
    bool singleSegment = false; // one segment per window
    bool printSpecial = false; // keep special tokens in segment texts

    bool tokenTimestamps = false; // estimate the times of every token
    float timestampProbabilityThreshold = 0.01f;
    float timestampProbabilitySumThreshold = 0.01f;
    int maxSegmentLength = 0; // in bytes of text, with token timestamps; 0 for no limit
    bool splitOnWord = false; // with `maxSegmentLength`, split only before a word
    int maxTokensPerSegment = 0; // 0 for no limit

    std::string initialPrompt; // text the decoder is conditioned on
    std::vector<Token> promptTokens; // tokens the decoder is conditioned on, after the initial prompt

    std::string language = "en"; // a code or name, or "auto" to detect it

    bool suppressBlank = true; // no space or end of text as first token
    bool suppressNonSpeechTokens = false; // no music symbols, brackets and the like

    float temperature = 0.0f; // 0 chooses the most probable token
    float maxInitialTimestamp = 1.0f; // seconds
    float lengthPenalty = -1.0f; // > 0: ((5 + length) / 6)^penalty; otherwise the length
    float temperatureIncrement = 0.2f; // step of the temperature fallback; 0 disables it
    float entropyThreshold = 2.4f; // a result whose token entropy is below this repeats itself
    float logProbThreshold = -1.0f; // a result whose average log probability is below this failed
    float noSpeechThreshold = 0.6f; // with a failing log probability: the window holds no speech

    struct {
        int bestOf = 5; // candidates sampled at temperatures above 0
    } greedy;
    struct {
        int beamSize = 5;
    } beamSearch;

    NewSegmentCallback newSegmentCallback = nullptr;
    void* newSegmentUserData = nullptr;
    ProgressCallback progressCallback = nullptr;
    void* progressUserData = nullptr;
    EncoderBeginCallback encoderBeginCallback = nullptr;
    void* encoderBeginUserData = nullptr;
};

FullParams fullDefaultParams(SamplingStrategy strategy);

// Transcribes 16 kHz mono samples: log-mel spectrogram, language detection
// when asked, then 30-second windows encoded and decoded one after the other.
// Returns 0 on success (also when the encoder-begin callback stopped the run),
// a negative number on failure; `stateError` then says what went wrong.
int fullWithState(Context* context, State* state, const FullParams& params, const float* samples, int sampleCount);

std::string stateError(const State* state);

int fullSegmentCount(const State* state);
const char* fullSegmentText(const State* state, int segment); // null for an index out of range
std::int64_t fullSegmentT0(const State* state, int segment); // 10 ms units
std::int64_t fullSegmentT1(const State* state, int segment);
float fullSegmentNoSpeechProbability(const State* state, int segment);
int fullTokenCount(const State* state, int segment);
TokenData fullTokenData(const State* state, int segment, int token);
int fullLanguageId(const State* state); // the language used by the last run (detected for "auto")
// How probable each language was when the last run detected it ("auto"),
// indexed by language id (languageMaxId() + 1 values summing to 1; languages
// the model lacks are 0). Empty when the run was given its language.
std::vector<float> fullLanguageProbabilities(const State* state);

// ---------------------------------------------------------------------------
// Lower-level steps, for tools and tests

// Computes the log-mel spectrogram of the samples into the state.
int pcmToMel(Context* context, State* state, const float* samples, int sampleCount, int threadCount);
int melFrameCount(const State* state); // frames of 10 ms, padding included
// Runs the encoder over the window of the spectrogram starting at `frameOffset`.
int encode(Context* context, State* state, int frameOffset, int threadCount);
// Detects the spoken language of the window at `frameOffset` of the state's
// spectrogram (see `pcmToMel`), encoding it first when needed: returns the
// id of the most probable language, or a negative number on failure (an
// English-only model, no spectrogram; see `stateError`). With
// `probabilities`, fills in each language's probability as
// `fullLanguageProbabilities` gives them.
int detectLanguage(
    Context* context, State* state, int frameOffset, int threadCount, std::vector<float>* probabilities = nullptr);
// Feeds tokens at positions `pastCount`... to the decoder of sequence 0 and
// computes the logits after the last one (see `logits`).
int decode(Context* context, State* state, const Token* tokens, int tokenCount, int pastCount, int threadCount);
const float* logits(const State* state); // vocabulary-size values

// ---------------------------------------------------------------------------
// Timings

struct Timings {
    double loadMs = 0;
    double melMs = 0;
    double encodeMs = 0;
    double decodeMs = 0; // one token per sequence at a time
    double promptMs = 0; // prompts fed to the decoder
    double sampleMs = 0; // logit filters and token choice
    int encodeCount = 0;
    int decodeCount = 0; // decoder steps
    int promptCount = 0;
    int sampleCount = 0;
    int fallbackCount = 0; // decodings repeated at a higher temperature
};

Timings timings(const Context* context, const State* state);
void resetTimings(State* state);
std::string formatTimings(const Timings& timings);

// The processor features the kernels run on, on this machine (for example
// "AVX2 FMA F16C"), chosen when the library is first used.
std::string cpuFeatures();

} // namespace WhisperRuntime
