#include "Processing/Diarization/OstrelSpeakerModel.h"

#include "Talvo/SpeakerModels.h"

#include "Core/Error.h"
#include "Ostrel/Ostrel.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <optional>
#include <span>

namespace {
Q_LOGGING_CATEGORY(lcOstrelModel, "orvanta.diarize")

constexpr double minimumRegionMillis = 100.0;
constexpr float sameSpeakerSimilarity = 0.5f;
} // namespace

namespace Speakers {

using Talvo::SpeakerEngines::Stage;
using Talvo::SpeakerEngines::Update;

OstrelDetectTask::OstrelDetectTask(
    std::vector<float> samples, QString segmentationModel, QString embeddingModel, std::uint32_t maxSpeakers)
    : m_samples(std::move(samples))
    , m_segmentationModel(std::move(segmentationModel))
    , m_embeddingModel(std::move(embeddingModel))
    , m_maxSpeakers(maxSpeakers)
{
}

void OstrelDetectTask::start(Core::Channel<Update> continuation)
{
    const auto total = std::int64_t(m_samples.size());
    std::stop_callback onConsumerGone(continuation.stopToken(), [this] { m_stop.request_stop(); });
    const auto check = [this] {
        if (m_stop.stop_requested())
            throw Core::CancelledError();
    };
    try {
        continuation.push(Update{Stage::preparing(), 0, total});
        const std::vector<std::int16_t> samples = Ostrel::adaptSamples(m_samples);
        check();
        continuation.push(Update{Stage::loadingModels(), 0, total});
        Ostrel::SpeakersDetector detector(m_segmentationModel, m_embeddingModel, m_maxSpeakers, sameSpeakerSimilarity);
        check();
        continuation.push(Update{Stage::initializing(), 0, total});
        const std::vector<Ostrel::Segment> regions = detector.extractSegments(samples);
        check();
        continuation.push(Update{Stage::detecting(), 0, total});
        // The kept regions are measured side by side, a batch at a time, and
        // matched in time order, so ids do not depend on the thread count.
        std::vector<std::span<const std::int16_t>> pieces;
        std::vector<std::optional<std::size_t>> pieceOf;
        for (const Ostrel::Segment& region : regions) {
            const double millis = (region.end - region.start) * 1000.0;
            const bool kept = millis > minimumRegionMillis && !region.samples.empty();
            pieceOf.push_back(kept ? std::optional<std::size_t>(pieces.size()) : std::nullopt);
            if (kept)
                pieces.emplace_back(region.samples);
        }
        Ostrel::BatchedEmbeddings embeddings(std::move(pieces),
            [&](const std::vector<std::span<const std::int16_t>>& batch) { return detector.computeEmbeddings(batch); });
        std::vector<Talvo::Speakers::Speaker> speakers;
        for (std::size_t k = 0; k < regions.size(); ++k) {
            check();
            const Ostrel::Segment& region = regions[k];
            if (pieceOf[k]) {
                const Ostrel::PieceEmbedding& measured = embeddings.at(*pieceOf[k]);
                QString failure = measured.failure;
                std::uint32_t id = 0;
                if (measured.embedding) {
                    try {
                        id = detector.speakerOf(*measured.embedding);
                    } catch (const std::exception& e) {
                        failure = QString::fromUtf8(e.what());
                    }
                }
                if (!failure.isEmpty())
                    qCWarning(lcOstrelModel, "No voice for the region %f - %f: %s", region.start, region.end,
                        qUtf8Printable(failure));
                // 0 is "no speaker": the region keeps none.
                if (id != 0)
                    speakers.push_back(Talvo::Speakers::Speaker{std::int64_t(id), QStringLiteral("Speaker %1").arg(id),
                        std::int64_t(region.start * 1000.0), std::int64_t(region.end * 1000.0)});
            }
            const auto covered = std::min<std::int64_t>(total, std::int64_t(region.end * 16000.0));
            continuation.push(Update{Stage::detecting(), covered, total});
        }
        std::stable_sort(speakers.begin(), speakers.end(),
            [](const auto& a, const auto& b) { return a.startMillis < b.startMillis; });
        continuation.push(Update{Stage::done(std::move(speakers)), total, total});
        continuation.finish();
    } catch (...) {
        if (m_stop.stop_requested())
            continuation.fail(Core::CancelledError());
        else
            continuation.fail(std::current_exception());
    }
}

OstrelSpeakerEngine::OstrelSpeakerEngine(QString segmentationModel, QString embeddingModel, std::uint32_t maxSpeakers)
    : m_segmentationModel(std::move(segmentationModel))
    , m_embeddingModel(std::move(embeddingModel))
    , m_maxSpeakers(maxSpeakers)
{
}

std::shared_ptr<Talvo::SpeakerEngines::DetectTask> OstrelSpeakerEngine::detect(std::vector<float> samples) const
{
    return std::make_shared<OstrelDetectTask>(std::move(samples), m_segmentationModel, m_embeddingModel, m_maxSpeakers);
}

void OstrelModelsDownloader::start(Core::Channel<Brelin::DownloadUpdate> updates)
{
    std::stop_callback onConsumerGone(updates.stopToken(), [stop = m_stop] { stop->request_stop(); });
    try {
        const QList<ONNX> models = ONNX::all();
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (m_stop->stop_requested())
                throw Core::CancelledError();
            models.at(i).ensure(
                [&](double fraction) {
                    updates.push(Brelin::DownloadUpdate::progress((double(i) + fraction) / double(models.size())));
                },
                m_stop->get_token());
        }
        updates.push(Brelin::DownloadUpdate::success());
        updates.finish();
    } catch (...) {
        updates.fail(std::current_exception());
    }
}

bool OstrelSpeakerModel::isDownloadable() const
{
    const QList<ONNX> models = ONNX::all();
    return std::all_of(models.cbegin(), models.cend(), [](const ONNX& model) { return model.isObtainable(); });
}

bool OstrelSpeakerModel::isDownloaded() const
{
    const QList<ONNX> models = ONNX::all();
    return std::all_of(models.cbegin(), models.cend(), [](const ONNX& model) { return model.isPresent(); });
}

Brelin::AnyDownloader OstrelSpeakerModel::downloader() const
{
    return Brelin::AnyDownloader(OstrelModelsDownloader());
}

Talvo::SpeakerEngines::AnyEngine OstrelSpeakerModel::engine() const
{
    const QString segmentation = ONNX(ONNX::segmentation).ensureLoadable(
        [](const QString& path) { Ostrel::segment({}, 16000, path); });
    const QString embedding
        = ONNX(ONNX::embedding).ensureLoadable([](const QString& path) { Ostrel::EmbeddingExtractor extractor(path); });
    return Talvo::SpeakerEngines::AnyEngine(
        std::make_shared<OstrelSpeakerEngine>(segmentation, embedding, maxSpeakers));
}

void OstrelSpeakerModel::remove() const
{
    for (const ONNX& model : ONNX::all())
        model.remove();
}

QString OstrelSpeakerModel::modelFiles() const
{
    const ONNX segmentation(ONNX::segmentation);
    const ONNX embedding(ONNX::embedding);
    return QStringLiteral("%1 and %2 in %3")
        .arg(segmentation.fileName(), embedding.fileName(),
            QDir::toNativeSeparators(QFileInfo(segmentation.localPath()).absolutePath()));
}

void OstrelSpeakerModel::install()
{
    Talvo::SpeakerModels::install(Talvo::AnySpeakerModel(OstrelSpeakerModel()));
}

} // namespace Speakers
