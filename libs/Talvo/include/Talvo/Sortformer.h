#pragma once

// The Sortformer streaming diarizer in its three variants. The diarizer
// itself comes from a DiarizerBackend; here it is the model's streaming step
// in its public ONNX export on our own inference, with the streaming loop
// around it.

#include "Talvo/SpeakerModel.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace Talvo {

enum class SortformerVariant : std::uint8_t { default_ = 0, lowLatency = 1, highLatency = 2 };

QString variantName(SortformerVariant variant);
QString variantQualifier(SortformerVariant variant);
// The variant's compiled model folder name ("<variant name>.mlmodelc").
QString variantModelFile(SortformerVariant variant);

struct SortformerStreamingSettings {
    int chunkLength = 6;
    int leftContext = 1;
    int rightContext = 7;
    int fifoLength = 40;
    int speakerCacheLength = 188;
    int speakerCacheUpdatePeriod = 31;
    int maxSpeakers = 4;
    int preEncoderWidth = 512;
    int subsamplingFactor = 8;
    int silenceFramesPerSpeaker = 3;
    bool debug = false;
    int sampleRate = 16000;
    int melWindow = 400;
    int melStride = 160;
    int melBands = 128;
    float silenceThreshold = 0.2f;
    float predictionScoreThreshold = 0.25f;
    float latestScoresBoost = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minimumPositiveScoresRate = 0.5f;
    int maxIndex = 99999;

    static SortformerStreamingSettings preset(SortformerVariant variant);
    bool operator==(const SortformerStreamingSettings&) const = default;
};

struct SortformerPostProcessing {
    float onsetThreshold = 0.5f;
    float offsetThreshold = 0.5f;
    int framesBeforeOnset = 0;
    int framesAfterOffset = 0;
    int minimumSpeechFrames = 0;
    int minimumSilenceFrames = 0;
    std::optional<int> maxStoredFrames; // none: no limit
    int speakers = 4;
    float frameDuration = 0.08f;

    bool operator==(const SortformerPostProcessing&) const = default;
};

// The on-device diarization package's operations, as the detection uses them.
class DiarizerBackend {
public:
    struct TimelineSegment {
        int speakerIndex = 0;
        int startFrame = 0;
        int endFrame = 0;
        float frameDuration = 0.08f;
        QString label;
    };
    // Finalized segments grouped by speaker, indexed by speaker.
    using Timeline = std::vector<std::vector<TimelineSegment>>;
    // Processed samples so far, total samples, chunks processed.
    using Progress = std::function<void(std::int64_t processed, std::int64_t total, std::int64_t chunks)>;

    class Models {
    public:
        virtual ~Models() = default;
    };

    class Diarizer {
    public:
        virtual ~Diarizer() = default;
        virtual void initialize(Models& models) = 0;
        // Processes the whole track; stops early (throwing) when `stop` is
        // requested.
        virtual Timeline process(const std::vector<float>& samples, const Progress& progress, std::stop_token stop) = 0;
    };

    virtual ~DiarizerBackend() = default;
    // The diarizer runs here and its files can be fetched.
    virtual bool isSupported() const = 0;
    // The model as it is published runs here, so that the transcription may
    // take it as its speaker model.
    virtual bool runsPublishedModel() const { return isSupported(); }
    // Where the variant's model files live.
    virtual QString modelPath(SortformerVariant variant) const = 0;
    // The variant's files are all in place; by default, something is at its
    // path.
    virtual bool hasModel(SortformerVariant variant) const;
    // Deletes the variant's files; nothing when there are none. Throws
    // Core::Error when they cannot be deleted.
    virtual void removeModel(SortformerVariant variant) const;
    // A downloader of the variant's files that reports its progress; none
    // where loading the models fetches them.
    virtual std::optional<Brelin::AnyDownloader> downloader(SortformerVariant) const { return std::nullopt; }
    // Why the variant's files in place were refused by our inference in this
    // session; empty when they were not.
    virtual QString refusal(SortformerVariant) const { return {}; }
    // Loads (fetching when missing) the models of a preset; throws Core::Error,
    // UnsupportedModelError when our inference does not run the files.
    virtual std::unique_ptr<Models> loadModels(const SortformerStreamingSettings& settings) = 0;
    virtual std::unique_ptr<Diarizer> makeDiarizer(
        const SortformerStreamingSettings& settings, const SortformerPostProcessing& postProcessing) = 0;

    // The backend of this system.
    static std::shared_ptr<DiarizerBackend> shared();
};

// Where the model's file is fetched from instead of its published
// repository (a folder address ending in "/"); no checksum is pinned for
// it. For tests.
void setSortformerRepository(std::function<QUrl()> address);

class SortformerDetectTask final : public SpeakerEngines::DetectTask {
public:
    SortformerDetectTask(std::vector<float> samples, SortformerStreamingSettings config,
        std::shared_ptr<DiarizerBackend> backend);

    void start(Core::Channel<SpeakerEngines::Update> continuation) override;
    // Ends the detection at its next check or progress report, and asks the
    // backend to stop processing.
    void cancel() override;

private:
    bool cancelled() const;

    std::vector<float> samples;
    SortformerStreamingSettings config;
    std::shared_ptr<DiarizerBackend> m_backend;
    std::stop_source m_stop;
};

class SortformerEngine final : public SpeakerEngines::Engine {
public:
    SortformerEngine(SortformerStreamingSettings config, std::shared_ptr<DiarizerBackend> backend);
    std::shared_ptr<SpeakerEngines::DetectTask> detect(std::vector<float> samples) const override;

    SortformerStreamingSettings config;

private:
    std::shared_ptr<DiarizerBackend> m_backend;
};

class SortformerDownloader final : public Brelin::Downloader {
public:
    SortformerDownloader(SortformerVariant variant, std::shared_ptr<DiarizerBackend> backend);
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override;
    void cancel() override { }
    bool downloaded() const;
    void remove() const;

    SortformerVariant variant;

private:
    std::shared_ptr<DiarizerBackend> m_backend;
};

class SortformerSpeakerModel final : public SpeakerModel {
public:
    explicit SortformerSpeakerModel(SortformerVariant variant, bool isCancellable = false,
        std::shared_ptr<DiarizerBackend> backend = DiarizerBackend::shared());

    QString id() const override;
    QString name() const override;
    QString description() const override;
    int sizeInMB() const override { return 240; }
    bool isDownloadable() const override;
    bool isDownloaded() const override;
    bool isCancellable() const override { return m_isCancellable; }
    Brelin::AnyDownloader downloader() const override;
    SpeakerEngines::AnyEngine engine() const override;
    SortformerEngine sortformerEngine() const;
    void remove() const override;
    bool runsHere() const override;
    QString refusal() const override;
    QString modelFiles() const override;
    std::size_t hashValue() const override;

    bool operator==(const SortformerSpeakerModel& other) const { return id() == other.id(); }

    SortformerVariant variant;

private:
    bool m_isCancellable;
    std::shared_ptr<DiarizerBackend> m_backend;
};

// The family's values.
namespace SpeakerModelValues {
SortformerSpeakerModel sortformerDefault();
SortformerSpeakerModel sortformerLowLatency();
SortformerSpeakerModel sortformerHighLatency();
} // namespace SpeakerModelValues

} // namespace Talvo
