#pragma once

// The library's operations as plain C++ functions; the C exports of
// ostrel_ffi.h wrap them. A declared failure is thrown as `Failure`, an
// internal fault (a broken argument, a misuse the library cannot recover
// from) as `InternalFault`.

#include "ostrel_ffi/OnnxRunner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OstrelFfi {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InternalFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReadWavTuple {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    bool operator==(const ReadWavTuple&) const = default;
};

struct FbankTuple {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<float> frames;
    bool operator==(const FbankTuple&) const = default;
};

struct Segment {
    double start = 0;
    double end = 0;
    std::vector<std::int16_t> samples;
    bool operator==(const Segment&) const = default;
};

ReadWavTuple readWav(const std::string& filePath);
std::vector<float> convertIntegerToFloatAudio(const std::vector<std::int16_t>& samples);
FbankTuple computeFbank(const std::vector<float>& samples);

// Window length (seconds) of the segmentation model and where its frames sit
// inside a window, in samples at 16 kHz.
inline constexpr int SegmentationWindowSeconds = 10;
inline constexpr std::int64_t SegmentationFirstFrame = 721;
inline constexpr std::int64_t SegmentationFrameStep = 270;

std::vector<Segment> segment(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate,
    const std::string& modelPath, const RunnerLoader& loader = defaultRunnerLoader());

// The longest piece of 16 kHz audio one embedding is computed over; longer
// audio is measured piece by piece.
inline constexpr int EmbeddingWindowSeconds = 10;

// The embedding of one piece of a batch, or the failure that left it without.
struct PieceEmbedding {
    std::vector<float> embedding;
    std::optional<std::string> failure;
    bool operator==(const PieceEmbedding&) const = default;
};

class EmbeddingExtractor {
public:
    explicit EmbeddingExtractor(const std::string& modelPath, const RunnerLoader& loader = defaultRunnerLoader());
    std::vector<float> compute(const std::vector<std::int16_t>& samples);
    // The embeddings of several pieces, in their order, each equal to what
    // `compute` gives for it alone: the windows of all pieces run side by
    // side. A piece whose model run or features fail gets that failure (of
    // its first failing window) and the others go on; an internal fault
    // ends the whole call.
    std::vector<PieceEmbedding> computeEach(const std::vector<std::vector<std::int16_t>>& pieces);

private:
    std::vector<PieceEmbedding> measure(const std::vector<const std::vector<std::int16_t>*>& pieces);
    std::vector<float> computeWindow(const std::vector<std::int16_t>& samples);

    std::mutex m_lock;
    bool m_poisoned = false;
    std::unique_ptr<OnnxRunner> m_runner;
};

// Speakers matched by cosine similarity. Speakers are walked in id order, so
// that equal similarities always resolve to the earliest speaker.
class EmbeddingManager {
public:
    explicit EmbeddingManager(std::uint32_t maxSpeakers);

    std::optional<std::uint32_t> searchSpeaker(const std::vector<float>& embedding, float threshold);
    std::uint32_t getBestSpeakerMatch(const std::vector<float>& embedding);
    std::map<std::uint32_t, std::vector<float>> getAllSpeakers();

private:
    template <typename F>
    auto locked(F&& body);

    std::mutex m_lock;
    bool m_poisoned = false;
    std::uint64_t m_max;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::vector<float>> m_speakers;
};

float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

} // namespace OstrelFfi
