#pragma once

// The speaker path over segmentation and embedding models: read a WAV file,
// find speech segments, turn pieces of audio into embeddings and embeddings
// into speaker ids. Every operation runs on the calling thread and checks the
// model files before it reaches the native library.

#include "Core/Error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Ostrel {

namespace Generated {
class EmbeddingExtractorFfi;
class EmbeddingManagerFfi;
} // namespace Generated

struct Segment {
    double start = 0; // seconds from the start of the audio
    double end = 0;
    std::vector<std::int16_t> samples;
    bool operator==(const Segment&) const = default;
};

struct SpeakerSegment {
    std::int64_t startMillis = 0;
    std::int64_t endMillis = 0;
    std::optional<std::uint32_t> speakerId;
    bool operator==(const SpeakerSegment&) const = default;
};

class OstrelError : public Core::Error {
public:
    enum class Case { noModel, readWav, segmentationFail, detectionFail, nativeFail, unexpected };

    OstrelError(Case kind, QString detail = {});

    Case kind() const { return m_case; }
    const QString& detail() const { return m_detail; }

private:
    Case m_case;
    QString m_detail;
};

// Model names reported by OstrelError::noModel.
inline constexpr const char* SegmentationModelName = "segmentation-3.0";
inline constexpr const char* EmbeddingModelName = "wespeaker_en_voxceleb_cam";

struct WavAudio {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
};

WavAudio readWav(const QString& file);
std::vector<Segment> segment(const std::vector<std::int16_t>& samples, std::uint32_t rate, const QString& model);
// Float samples to 16-bit: x × 32767 rounded half away from zero, clamped;
// infinities go to their bound and NaN to 0.
std::vector<std::int16_t> adaptSamples(const std::vector<float>& samples);

// The embedding of one piece of a batch; none when the library could not
// compute it, with its words on why.
struct PieceEmbedding {
    std::optional<std::vector<float>> embedding;
    QString failure;
};

class EmbeddingExtractor {
public:
    explicit EmbeddingExtractor(const QString& model);
    ~EmbeddingExtractor();
    std::vector<float> compute(const std::vector<std::int16_t>& samples);
    // The embeddings of several pieces, in their order, computed side by
    // side on the library's threads; each is what `compute` gives for it. A
    // piece that fails leaves the others; any other failure throws
    // `nativeFail`.
    std::vector<PieceEmbedding> computeEach(const std::vector<std::span<const std::int16_t>>& pieces);

private:
    std::unique_ptr<Generated::EmbeddingExtractorFfi> impl;
};

// The embeddings of pieces of audio that a caller asks for one by one, in
// order, measured ahead in batches of a few minutes of audio so that the
// library computes many short pieces side by side. A batch starts at the
// first piece not yet measured and takes pieces until it holds
// `batchSamples` samples or the pieces run out; between batches the caller
// gets control back (for progress and cancellation).
class BatchedEmbeddings {
public:
    using Measure = std::function<std::vector<PieceEmbedding>(const std::vector<std::span<const std::int16_t>>&)>;
    // Four minutes of 16 kHz audio.
    static constexpr std::size_t defaultBatchSamples = 16000 * 240;

    BatchedEmbeddings(std::vector<std::span<const std::int16_t>> pieces, Measure measure,
        std::size_t batchSamples = defaultBatchSamples);

    // Piece k's embedding; measures the batches up to it first. Throws what
    // `measure` throws (the batch is then measured again on the next call).
    const PieceEmbedding& at(std::size_t k);

private:
    std::vector<std::span<const std::int16_t>> m_pieces;
    Measure m_measure;
    std::size_t m_batchSamples;
    std::vector<PieceEmbedding> m_measured;
};

class EmbeddingManager {
public:
    explicit EmbeddingManager(std::uint32_t maxSpeakers);
    ~EmbeddingManager();
    std::map<std::uint32_t, std::vector<float>> getAllSpeakers();
    std::uint32_t getBestSpeakerMatch(const std::vector<float>& embedding);
    std::optional<std::uint32_t> searchSpeaker(const std::vector<float>& embedding, float threshold);

private:
    std::unique_ptr<Generated::EmbeddingManagerFfi> impl;
};

class SpeakersDetector {
public:
    // `speakers` must lie in 0..4294967295.
    SpeakersDetector(QString segmentsModel, QString speakersModel, std::int64_t speakers, float threshold);

    // Finds the speech segments of 16 kHz audio; by default the segmentation
    // model's. Another one serves callers that segment by other means.
    using Segmenter = std::function<std::vector<Segment>(const std::vector<std::int16_t>&)>;
    SpeakersDetector(Segmenter segmenter, QString speakersModel, std::int64_t speakers, float threshold);

    std::vector<Segment> extractSegments(const std::vector<std::int16_t>& samples);
    std::uint32_t computeEmbedding(const std::vector<std::int16_t>& samples);
    // `computeEmbedding` in two steps, so that many pieces are measured side
    // by side: their embeddings first (which leave the registry alone), then
    // the speaker of each embedding, asked in the order the speakers should
    // be numbered in. A failure of the whole batch is each piece's failure,
    // as if each had been computed alone. `speakerOf` gives 0 where the
    // registry has none and throws `nativeFail` where `computeEmbedding`
    // would.
    std::vector<PieceEmbedding> computeEmbeddings(const std::vector<std::span<const std::int16_t>>& pieces);
    std::uint32_t speakerOf(const std::vector<float>& embedding);
    std::vector<SpeakerSegment> detect(const std::vector<std::int16_t>& samples);

private:
    std::vector<Segment> segments(const std::vector<std::int16_t>& samples);

    QString segmentsModel;
    Segmenter segmenter;
    QString speakersModel;
    std::unique_ptr<EmbeddingManager> embedder;
    std::unique_ptr<EmbeddingExtractor> extractor;
    std::int64_t expectedSpeakers;
    float threshold;
};

} // namespace Ostrel
