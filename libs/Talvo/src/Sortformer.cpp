#include "Talvo/Sortformer.h"

#include "Brelin/FileSetDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Core/Error.h"

#include "ostrel_ffi/OnnxRunner.h"
#include "ostrel_sortformer/Sortformer.h"
#include "ostrel_transducer/Transducer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <thread>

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

// The model's streaming step in its public ONNX export, the same file for
// the three variants (they differ in their presets only).
const QString modelFolder = QStringLiteral("sortformer");
const QString stepFile = QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx");
const QUrl publishedRepository(
    QStringLiteral("https://huggingface.co/OpenVoiceOS-Model-Exports/sortformer-onnx/resolve/main/"));
// The checksum the repository gives for the file; a file that differs from
// it is refused.
const QByteArray stepSha256 = QByteArrayLiteral("712ec6645b2ff88bfc74969a4ea8964a673759e92ee38205c49c86253e7f7b63");

struct Repository {
    std::mutex mutex;
    std::function<QUrl()> address;
};

Repository& repository()
{
    static Repository shared;
    return shared;
}

QString folderPath()
{
    return Brelin::ModelStorage::path(modelFolder);
}

QList<Brelin::FileSetDownloader::File> stepFiles()
{
    QUrl base = publishedRepository;
    QByteArray sha256 = stepSha256;
    {
        std::lock_guard lock(repository().mutex);
        if (repository().address) {
            base = repository().address();
            sha256.clear();
        }
    }
    return { { stepFile, base.resolved(QUrl(stepFile)), -1, sha256 } };
}

OstrelFfi::Sortformer::Preset stepPreset(const SortformerStreamingSettings& s)
{
    OstrelFfi::Sortformer::Preset p;
    p.chunkLength = s.chunkLength;
    p.leftContext = s.leftContext;
    p.rightContext = s.rightContext;
    p.fifoLength = s.fifoLength;
    p.speakerCacheLength = s.speakerCacheLength;
    p.speakerCacheUpdatePeriod = s.speakerCacheUpdatePeriod;
    p.silenceFramesPerSpeaker = s.silenceFramesPerSpeaker;
    p.silenceThreshold = s.silenceThreshold;
    p.predictionScoreThreshold = s.predictionScoreThreshold;
    p.latestScoresBoost = s.latestScoresBoost;
    p.strongBoostRate = s.strongBoostRate;
    p.weakBoostRate = s.weakBoostRate;
    p.minimumPositiveScoresRate = s.minimumPositiveScoresRate;
    p.maxIndex = s.maxIndex;
    return p;
}

class StepModels final : public DiarizerBackend::Models {
public:
    explicit StepModels(std::unique_ptr<OstrelFfi::Sortformer::StepModel> step)
        : step(std::move(step))
    {
    }
    std::unique_ptr<OstrelFfi::Sortformer::StepModel> step;
};

// The streaming loop over our inference of the model's step.
class StepDiarizer final : public DiarizerBackend::Diarizer {
public:
    StepDiarizer(SortformerStreamingSettings settings, SortformerPostProcessing postProcessing)
        : m_settings(settings)
        , m_post(postProcessing)
    {
    }

    void initialize(DiarizerBackend::Models& models) override
    {
        auto* loaded = dynamic_cast<StepModels*>(&models);
        if (!loaded || !loaded->step)
            throw Core::Error(QStringLiteral("The Sortformer model is not loaded."));
        m_step = loaded->step.get();
    }

    DiarizerBackend::Timeline process(const std::vector<float>& samples, const DiarizerBackend::Progress& progress,
        std::stop_token stop) override
    {
        if (!m_step)
            throw Core::Error(QStringLiteral("The Sortformer diarizer is not initialized."));
        namespace S = OstrelFfi::Sortformer;
        const auto total = std::int64_t(samples.size());
        DiarizerBackend::Timeline timeline(std::size_t(m_post.speakers));
        if (samples.empty())
            return timeline;
        const auto features = OstrelFfi::Transducer::melFeatures(
            samples.data(), samples.size(), OstrelFfi::Transducer::Normalisation::none);
        S::Activity activity;
        try {
            activity = S::stream(*m_step, features.values.data(), features.frames, stepPreset(m_settings),
                [&](std::int64_t done, std::int64_t, std::int64_t chunks) {
                    if (progress)
                        progress(std::min(total, done * S::hopSamples), total, chunks);
                    return !stop.stop_requested();
                });
        } catch (const std::runtime_error& e) {
            throw Core::Error(QStringLiteral("Sortformer failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (stop.stop_requested())
            throw Core::CancelledError();
        const auto turns = S::turns(activity, m_post.onsetThreshold, m_post.offsetThreshold);
        for (std::size_t s = 0; s < turns.size() && s < timeline.size(); ++s)
            for (const auto& turn : turns[s])
                timeline[s].push_back({ turn.speaker, int(turn.startFrame), int(turn.endFrame), m_post.frameDuration,
                    QStringLiteral("Speaker %1").arg(turn.speaker) });
        return timeline;
    }

private:
    SortformerStreamingSettings m_settings;
    SortformerPostProcessing m_post;
    const OstrelFfi::Sortformer::StepModel* m_step = nullptr;
};

// The step files our inference refused in this session, by path, with the
// size and time of the copy refused: a file of about 490 MB is not loaded
// again for every track, yet a new download is tried.
struct Refusal {
    qint64 size = 0;
    QDateTime modified;
    QString reason;
};

struct Refusals {
    std::mutex mutex;
    QHash<QString, Refusal> byPath;
};

Refusals& refusals()
{
    static Refusals shared;
    return shared;
}

QString refusalOf(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    std::lock_guard lock(refusals().mutex);
    const auto found = refusals().byPath.constFind(path);
    if (found == refusals().byPath.constEnd() || found->size != file.size() || found->modified != file.lastModified())
        return {};
    return found->reason;
}

QString cannotBeUsed(const QString& reason)
{
    return QStringLiteral("The Sortformer model cannot be used: %1").arg(reason);
}

// Runs a downloader to its end on this thread; its error is thrown.
void fetchStep()
{
    Brelin::FileSetDownloader downloader(folderPath(), stepFiles());
    Core::Channel<Brelin::DownloadUpdate> updates;
    std::jthread transfer([&downloader, updates]() mutable { downloader.start(updates); });
    while (updates.next()) {
    }
}

// Sortformer on our own ONNX inference: the step's file under the models
// folder, fetched by the first detection that finds it missing.
class OstrelDiarizerBackend final : public DiarizerBackend {
public:
    bool isSupported() const override { return true; }

    QString modelPath(SortformerVariant) const override
    {
        try {
            return folderPath() + QLatin1Char('/') + stepFile;
        } catch (const Brelin::ModelStorage::Error&) {
            return {};
        }
    }

    bool hasModel(SortformerVariant) const override
    {
        try {
            return Brelin::FileSetDownloader::isComplete(folderPath(), { stepFile });
        } catch (const Brelin::ModelStorage::Error&) {
            return false;
        }
    }

    void removeModel(SortformerVariant) const override { Brelin::ModelStorage::remove(modelFolder); }

    std::optional<Brelin::AnyDownloader> downloader(SortformerVariant) const override
    {
        QString folder;
        try {
            folder = folderPath();
        } catch (const Brelin::ModelStorage::Error&) {
        }
        return Brelin::AnyDownloader(Brelin::FileSetDownloader(folder, stepFiles()));
    }

    QString refusal(SortformerVariant) const override
    {
        try {
            return refusalOf(folderPath() + QLatin1Char('/') + stepFile);
        } catch (const Brelin::ModelStorage::Error&) {
            return {};
        }
    }

    std::unique_ptr<Models> loadModels(const SortformerStreamingSettings&) override
    {
        if (!hasModel(SortformerVariant::default_))
            fetchStep();
        const QString path = folderPath() + QLatin1Char('/') + stepFile;
        if (const QString reason = refusalOf(path); !reason.isEmpty())
            throw UnsupportedModelError(cannotBeUsed(reason));
        // The copy about to load, as it is before the load.
        const QFileInfo file(path);
        Refusal copy { file.size(), file.lastModified(), {} };
        try {
            return std::make_unique<StepModels>(OstrelFfi::Sortformer::StepModel::load(path.toStdString()));
        } catch (const OstrelFfi::UnsupportedModelError& e) {
            copy.reason = QString::fromUtf8(e.what());
            {
                std::lock_guard lock(refusals().mutex);
                refusals().byPath.insert(path, copy);
            }
            throw UnsupportedModelError(cannotBeUsed(copy.reason));
        } catch (const std::runtime_error& e) {
            throw Core::Error(cannotBeUsed(QString::fromUtf8(e.what())));
        }
    }

    std::unique_ptr<Diarizer> makeDiarizer(
        const SortformerStreamingSettings& settings, const SortformerPostProcessing& postProcessing) override
    {
        return std::make_unique<StepDiarizer>(settings, postProcessing);
    }
};

} // namespace

void setSortformerRepository(std::function<QUrl()> address)
{
    std::lock_guard lock(repository().mutex);
    repository().address = std::move(address);
}

std::shared_ptr<DiarizerBackend> DiarizerBackend::shared()
{
    static const std::shared_ptr<DiarizerBackend> backend = std::make_shared<OstrelDiarizerBackend>();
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
    // A backend that fetches the files itself reports the fraction
    // received as it goes.
    if (auto files = m_backend->downloader(variant)) {
        files->start(std::move(updates));
        return;
    }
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
    return m_backend->hasModel(variant);
}

void SortformerDownloader::remove() const
{
    m_backend->removeModel(variant);
}

bool DiarizerBackend::hasModel(SortformerVariant variant) const
{
    return QFileInfo::exists(modelPath(variant));
}

void DiarizerBackend::removeModel(SortformerVariant variant) const
{
    const QFileInfo item(modelPath(variant));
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
    return m_backend->runsPublishedModel();
}

QString SortformerSpeakerModel::refusal() const
{
    return m_backend->refusal(variant);
}

QString SortformerSpeakerModel::modelFiles() const
{
    const QString path = m_backend->modelPath(variant);
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    return QStringLiteral("%1 in %2").arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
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
