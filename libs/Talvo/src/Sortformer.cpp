#include "Talvo/Sortformer.h"

#include "Core/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>

namespace Talvo {

QString variantName(SortformerVariant variant)
{
    switch (variant) {
    case SortformerVariant::default_:
        return QStringLiteral("SortformerV2");
    case SortformerVariant::lowLatency:
        return QStringLiteral("SortformerNvidiaLowV2");
    case SortformerVariant::highLatency:
        return QStringLiteral("SortformerNvidiaHighV2");
    }
    return {};
}

QString variantQualifier(SortformerVariant variant)
{
    switch (variant) {
    case SortformerVariant::default_:
        return QStringLiteral("Default");
    case SortformerVariant::lowLatency:
        return QStringLiteral("Low Latency");
    case SortformerVariant::highLatency:
        return QStringLiteral("High Latency");
    }
    return {};
}

QString variantModelFile(SortformerVariant variant)
{
    return variantName(variant) + QStringLiteral(".mlmodelc");
}

SortformerStreamingSettings SortformerStreamingSettings::preset(SortformerVariant variant)
{
    SortformerStreamingSettings s;
    switch (variant) {
    case SortformerVariant::default_:
        break;
    case SortformerVariant::lowLatency:
        s.fifoLength = 188;
        s.speakerCacheUpdatePeriod = 144;
        break;
    case SortformerVariant::highLatency:
        s.chunkLength = 340;
        s.rightContext = 40;
        s.speakerCacheUpdatePeriod = 340;
        break;
    }
    return s;
}

namespace {

// Linux has no Core ML, so no Sortformer diarizer can run here. The model
// folder still follows the package's layout under the data folder, so that
// the catalogue's file checks have a place to look.
class LinuxDiarizerBackend final : public DiarizerBackend {
public:
    bool isSupported() const override { return false; }

    QString modelPath(SortformerVariant variant) const override
    {
        const auto home = qEnvironmentVariable("ORVANTA_HOME");
        const auto data = home.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Orvanta")
                                         : home + QStringLiteral("/data");
        return data + QStringLiteral("/models/sortformer/") + variantModelFile(variant);
    }

    std::unique_ptr<Models> loadModels(const SortformerStreamingSettings&) override
    {
        throw Core::Error(QStringLiteral("Sortformer needs Core ML, which is not available on Linux"));
    }

    std::unique_ptr<Diarizer> makeDiarizer(const SortformerStreamingSettings&, const SortformerPostProcessing&) override
    {
        throw Core::Error(QStringLiteral("Sortformer needs Core ML, which is not available on Linux"));
    }
};

} // namespace

std::shared_ptr<DiarizerBackend> DiarizerBackend::shared()
{
    static const std::shared_ptr<DiarizerBackend> backend = std::make_shared<LinuxDiarizerBackend>();
    return backend;
}

SortformerDetectTask::SortformerDetectTask(
    std::vector<float> samples, SortformerStreamingSettings config, std::shared_ptr<DiarizerBackend> backend)
    : samples(std::move(samples))
    , config(config)
    , m_backend(std::move(backend))
{
}

void SortformerDetectTask::cancel()
{
    m_stop.request_stop();
}

bool SortformerDetectTask::cancelled() const
{
    return m_stop.stop_requested();
}

void SortformerDetectTask::start(Core::Channel<SpeakerEngines::Update> continuation)
{
    using SpeakerEngines::Stage;
    using SpeakerEngines::Update;
    const auto total = std::int64_t(samples.size());
    // The consumer going away stops the work like a cancel.
    std::stop_callback onConsumerGone(continuation.stopToken(), [this] { m_stop.request_stop(); });
    auto check = [&] {
        if (!cancelled())
            return true;
        continuation.fail(Core::CancelledError());
        return false;
    };
    try {
        continuation.push(Update { Stage::preparing(), 0, total });
        if (!check())
            return;
        continuation.push(Update { Stage::loadingModels(), 0, total });
        auto models = m_backend->loadModels(config);
        if (!check())
            return;
        continuation.push(Update { Stage::initializing(), 0, total });
        auto diarizer = m_backend->makeDiarizer(config, SortformerPostProcessing());
        diarizer->initialize(*models);
        if (!check())
            return;
        continuation.push(Update { Stage::detecting(), 0, total });
        const auto timeline = diarizer->process(
            samples,
            [&](std::int64_t processed, std::int64_t all, std::int64_t) {
                continuation.push(Update { Stage::detecting(), processed, all });
            },
            m_stop.get_token());
        if (!check())
            return;

        std::vector<Speakers::Speaker> speakers;
        for (const auto& speaker : timeline) {
            for (const auto& segment : speaker) {
                // In single precision, as the diarizer's frame times are.
                const float start = segment.frameDuration * float(segment.startFrame) * 1000.0f;
                const float end = segment.frameDuration * float(segment.endFrame) * 1000.0f;
                speakers.push_back(Speakers::Speaker { segment.speakerIndex, segment.label, std::int64_t(start),
                    std::int64_t(end) });
            }
        }
        std::stable_sort(speakers.begin(), speakers.end(),
            [](const auto& a, const auto& b) { return a.startMillis < b.startMillis; });
        continuation.push(Update { Stage::done(std::move(speakers)), total, total });
        continuation.finish();
    } catch (...) {
        if (cancelled())
            continuation.fail(Core::CancelledError());
        else
            continuation.fail(std::current_exception());
    }
}

SortformerEngine::SortformerEngine(SortformerStreamingSettings config, std::shared_ptr<DiarizerBackend> backend)
    : config(config)
    , m_backend(std::move(backend))
{
}

std::shared_ptr<SpeakerEngines::DetectTask> SortformerEngine::detect(std::vector<float> samples) const
{
    return std::make_shared<SortformerDetectTask>(std::move(samples), config, m_backend);
}

SortformerDownloader::SortformerDownloader(SortformerVariant variant, std::shared_ptr<DiarizerBackend> backend)
    : variant(variant)
    , m_backend(std::move(backend))
{
}

void SortformerDownloader::start(Core::Channel<Brelin::DownloadUpdate> updates)
{
    updates.push(Brelin::DownloadUpdate::progress(0.0));
    try {
        m_backend->loadModels(SortformerStreamingSettings::preset(variant));
    } catch (...) {
        updates.fail(std::current_exception());
        return;
    }
    updates.push(Brelin::DownloadUpdate::progress(1.0));
    updates.push(Brelin::DownloadUpdate::success());
    updates.finish();
}

bool SortformerDownloader::downloaded() const
{
    return QFileInfo::exists(m_backend->modelPath(variant));
}

void SortformerDownloader::remove() const
{
    const QFileInfo item(m_backend->modelPath(variant));
    if (!item.exists() && !item.isSymLink())
        return;
    const bool removed = item.isDir() && !item.isSymLink() ? QDir(item.filePath()).removeRecursively()
                                                           : QFile::remove(item.filePath());
    if (!removed)
        throw Core::Error(QStringLiteral("Unable to remove the Sortformer model at %1.").arg(item.filePath()));
}

SortformerSpeakerModel::SortformerSpeakerModel(
    SortformerVariant variant, bool isCancellable, std::shared_ptr<DiarizerBackend> backend)
    : variant(variant)
    , m_isCancellable(isCancellable)
    , m_backend(std::move(backend))
{
}

QString SortformerSpeakerModel::id() const
{
    return QStringLiteral("sortformer-") + variantName(variant);
}

QString SortformerSpeakerModel::name() const
{
    return QStringLiteral("Sortformer (") + variantQualifier(variant) + QStringLiteral(")");
}

QString SortformerSpeakerModel::description() const
{
    return QStringLiteral("Nvidia Sortformer streaming speaker diarization");
}

// Nothing can fetch a model this system cannot run.
bool SortformerSpeakerModel::isDownloadable() const
{
    return m_backend->isSupported();
}

bool SortformerSpeakerModel::isDownloaded() const
{
    return SortformerDownloader(variant, m_backend).downloaded();
}

Brelin::AnyDownloader SortformerSpeakerModel::downloader() const
{
    return Brelin::AnyDownloader(SortformerDownloader(variant, m_backend));
}

SortformerEngine SortformerSpeakerModel::sortformerEngine() const
{
    return SortformerEngine(SortformerStreamingSettings::preset(variant), m_backend);
}

SpeakerEngines::AnyEngine SortformerSpeakerModel::engine() const
{
    return SpeakerEngines::AnyEngine(std::make_shared<SortformerEngine>(sortformerEngine()));
}

void SortformerSpeakerModel::remove() const
{
    SortformerDownloader(variant, m_backend).remove();
}

bool SortformerSpeakerModel::runsHere() const
{
    return m_backend->isSupported();
}

std::size_t SortformerSpeakerModel::hashValue() const
{
    return qHash(id());
}

namespace SpeakerModelValues {
SortformerSpeakerModel sortformerDefault()
{
    return SortformerSpeakerModel(SortformerVariant::default_);
}
SortformerSpeakerModel sortformerLowLatency()
{
    return SortformerSpeakerModel(SortformerVariant::lowLatency);
}
SortformerSpeakerModel sortformerHighLatency()
{
    return SortformerSpeakerModel(SortformerVariant::highLatency);
}
} // namespace SpeakerModelValues

} // namespace Talvo
