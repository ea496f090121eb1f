#pragma once

// Streaming speaker diarization with a Sortformer model in the form of its
// public ONNX export: one streaming step (the pre-encoder, the FastConformer
// encoder, the Transformer and the speaker head) on our ONNX inference, and
// around it the streaming loop the graph leaves out: chunks with their left
// and right context, a FIFO of the latest frames, and a speaker cache kept
// to a fixed length by the arrival-order compression (each speaker keeps
// the frames that speak for it best, in the order they came).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OstrelFfi::Sortformer {

inline constexpr int speakers = 4;
inline constexpr int subsampling = 8; // feature frames per model frame
inline constexpr int melBands = 128;
inline constexpr int hopSamples = 160; // 10 ms

// The streaming configuration; lengths in model frames (80 ms).
struct Preset {
    int chunkLength = 6;
    int leftContext = 1;
    int rightContext = 7;
    int fifoLength = 40;
    int speakerCacheLength = 188;
    int speakerCacheUpdatePeriod = 31;
    int silenceFramesPerSpeaker = 3;
    float silenceThreshold = 0.2f;
    float predictionScoreThreshold = 0.25f;
    float latestScoresBoost = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minimumPositiveScoresRate = 0.5f;
    int maxIndex = 99999;
};

// The model's step, as its export takes and gives it.
class StepModel {
public:
    // Throws std::runtime_error with a description when the file is missing
    // or is no streaming step, OstrelFfi::UnsupportedModelError when our
    // inference does not run it.
    static std::unique_ptr<StepModel> load(const std::string& path);
    ~StepModel();

    // The pre-encoder's width: the size of one speaker-cache or FIFO frame.
    std::int64_t width() const;

    struct Output {
        std::vector<float> preds; // [predFrames][speakers]
        std::int64_t predFrames = 0;
        std::vector<float> embs; // [embFrames][width]
        std::int64_t embFrames = 0;
        std::int64_t embLength = 0; // the valid frames of `embs`
    };
    // `chunk` is [frames][melBands]; `cache` [cacheFrames][width] of which
    // the first `cacheLength` count, `fifo` likewise.
    Output run(const float* chunk, std::int64_t frames, const float* cache, std::int64_t cacheFrames,
        std::int64_t cacheLength, const float* fifo, std::int64_t fifoFrames, std::int64_t fifoLength) const;

private:
    StepModel();
    struct State;
    std::unique_ptr<State> m;
};

// Speaker activity per model frame: [frames][speakers], each 0 to 1.
struct Activity {
    std::int64_t frames = 0;
    std::vector<float> values;
};

// Called after each chunk with the feature frames covered so far, all of
// them, and the chunks run; a false answer stops the loop, which then
// returns the activity found so far.
using Progress = std::function<bool(std::int64_t doneFrames, std::int64_t totalFrames, std::int64_t chunks)>;

// The streaming loop over a whole recording's features, band-major
// [melBands][frames] as the transducer's front end gives them (without its
// per-band normalisation: the streaming model takes the logs as they are).
Activity stream(const StepModel& model, const float* features, std::int64_t frames, const Preset& preset,
    const Progress& progress = {});

// One speaker's stretch of activity, in model frames [start, end).
struct Turn {
    int speaker = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool operator==(const Turn&) const = default;
};

// A speaker's turn starts at a frame above `onset` and ends at the next
// below `offset` (or at the end); grouped by speaker, each in time order.
std::vector<std::vector<Turn>> turns(const Activity& activity, float onset = 0.5f, float offset = 0.5f);

} // namespace OstrelFfi::Sortformer
