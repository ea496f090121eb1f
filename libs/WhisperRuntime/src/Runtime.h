#pragma once

#include "WhisperRuntime/WhisperRuntime.h"

#include "AlignedBuffer.h"
#include "Mel.h"
#include "Model.h"
#include "ThreadPool.h"
#include "Transformer.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace WhisperRuntime {

struct Context {
    std::unique_ptr<Detail::Model> model;
    ContextParams params;
    double loadMs = 0;
};

namespace Detail {

struct Segment {
    std::int64_t t0 = 0;
    std::int64_t t1 = 0;
    std::string text;
    std::vector<TokenData> tokens;
    float noSpeechProbability = 0;
};

struct Sequence {
    std::vector<TokenData> tokens;
    int resultLength = 0; // tokens up to and including the last timestamp that moved the window
    double sumLogProbsAll = 0; // of every token so far, for ranking beams
    double sumLogProbs = 0;
    double averageLogProb = 0;
    double entropy = 0;
    double score = 0;
};

// One hypothesis being decoded: greedy decoding has one, sampling at a
// temperature and beam search several.
struct DecoderSlot {
    Sequence sequence;
    int seekDelta = 0; // where the window moves if this hypothesis wins, in 10 ms frames
    bool hasTimestamp = false;
    bool failed = false;
    bool completed = false;
    KvCache* cache = nullptr;
    std::vector<float> logits;
    std::vector<float> logProbs;
    std::vector<float> probs;
    std::vector<TokenData> continuations; // the most probable next tokens, best first, for beam search
    std::mt19937 random;
};

} // namespace Detail

struct State {
    std::unique_ptr<Detail::ThreadPool> pool;

    Detail::MelSpectrogram mel;
    Detail::EncoderScratch encoderScratch;
    Detail::FloatBuffer encoderOutput;
    int encodedOffset = -1; // window whose encoding the cross cache holds
    Detail::FloatBuffer crossScratch;
    Detail::CrossCache cross;

    Detail::DecoderScratch decoderScratch;
    Detail::FloatBuffer logits;
    std::vector<std::unique_ptr<Detail::KvCache>> caches; // every cache ever allocated
    std::vector<Detail::KvCache*> freeCaches;
    std::vector<Detail::DecoderSlot> slots;

    std::vector<Detail::Segment> segments;
    std::vector<Token> promptPast; // text of the previous windows, as prompt for the next
    std::vector<float> energy; // smoothed magnitude of the samples
    int languageId = 0;
    std::vector<float> languageProbabilities; // of the last automatic detection

    Timings timings;
    std::string error;

    Detail::ThreadPool& threadPool(int threads)
    {
        if (!pool || pool->size() != threads)
            pool = std::make_unique<Detail::ThreadPool>(threads);
        return *pool;
    }
};

namespace Detail {

int runFull(Context& context, State& state, const FullParams& params, const float* samples, int sampleCount);

// Feeds the start of a transcript to the decoder (with `cache`, over the
// window the state's cross cache holds) and turns the logits of the language
// tokens into `probabilities`, indexed by language id. Returns the most
// probable language. Throws when the model computes no numbers.
int detectLanguage(
    const Model& model, Compute& compute, State& state, KvCache& cache, std::vector<float>& probabilities);

// Throws when the logits hold a NaN, which only broken weights produce.
void requireNumbers(const float* logits, std::size_t count);

} // namespace Detail

} // namespace WhisperRuntime
