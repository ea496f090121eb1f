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

class EmbeddingExtractor {
public:
    explicit EmbeddingExtractor(const QString& model);
    ~EmbeddingExtractor();
    std::vector<float> compute(const std::vector<std::int16_t>& samples);

private:
    std::unique_ptr<Generated::EmbeddingExtractorFfi> impl;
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
