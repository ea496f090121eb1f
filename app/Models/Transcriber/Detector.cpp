#include "Models/Transcriber/Detector.h"

#include "Processing/Diarization/ONNX.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Processing/AudioExport/AudioExporter.h"
#include "Processing/Transcoder/Transcoder.h"
#include "Models/Transcriber/MainHop.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/Link.h"
#include "Utilities/Insomnia/Insomnia.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QHash>
#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <future>
#include <span>
#include <thread>

namespace {
Q_LOGGING_CATEGORY(lcDiarize, "orvanta.diarize")

using Stage = Model::TranscribeStatus::Stage;
using TranscriberMain::await;
using TranscriberMain::onMain;

void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw Core::CancelledError();
}

std::vector<Store::StoredSegment> storedSegments(const std::shared_ptr<Store::JobStore>& store)
{
    std::vector<Store::StoredSegment> segments;
    const Store::LinkableJob job = await(store->job());
    for (const Store::LinkableSegment& segment : job.segments())
        segments.push_back(segment.stored());
    return segments;
}

} // namespace

namespace Speakers {

void Detector::detect(std::stop_token stop) const
{
    if (stop.stop_requested())
        return;
    struct Readiness {
        bool transcoded = false;
        bool transcribed = false;
        bool ready = false;
        std::shared_ptr<Store::JobStore> store;
    };
    const Readiness state = onMain([job = job] {
        return Readiness{
            job->isTranscoded(), job->isTranscribed(), job->isReadyToRecognizeSpeakers(), job->store()};
    });
    std::optional<std::pair<QString, QString>> failure;
    if (!state.transcoded) {
        failure = {QStringLiteral("Unable to detect speakers: audio is unprocessed"),
            QStringLiteral("Unable to detect speakers: the job hasn't been transcoded")};
    } else if (!state.transcribed) {
        failure = {QStringLiteral("Unable to detect speakers: no transcription"),
            QStringLiteral("Unable to detect speakers: the job hasn't been transcribed")};
    } else if (!state.ready) {
        failure = {QStringLiteral("Unable to detect speakers: no configuration"),
            QStringLiteral("Inconsistent state: not ready to detect speakers")};
    } else {
        bool hasSegments = false;
        try {
            hasSegments = !storedSegments(state.store).empty();
        } catch (const std::exception& e) {
            qCWarning(lcDiarize) << "Unable to read the job's segments:" << e.what();
        }
        if (!hasSegments)
            failure = {QStringLiteral("Unable to detect speakers: no transcription"),
                QStringLiteral("No segments to recognise speakers from")};
    }
    if (failure) {
        onMain([job = job, detail = failure->first] { job->status()->progress(Stage::failed, detail); });
        qCCritical(lcDiarize).noquote() << failure->second;
        return;
    }
    if (stop.stop_requested())
        return;
    Insomnia::shared().cantSleep(QStringLiteral("Detecting speakers in the audio"), [&] { doMuxDetect(stop); });
}

void Detector::setProgress(double value) const
{
    Core::postToMain([job = job, value] { job->status()->progress(value); });
}

void Detector::doMuxDetect(std::stop_token stop) const
{
    try {
        checkCancellation(stop);
        onMain([job = job] {
            job->status()->progress(Stage::detectingSpeakers);
            job->status()->progress(0.0, QStringLiteral("Speaker diarization..."));
        });
        const auto downloading = [job = job](double fraction) {
            Core::postToMain(
                [job, fraction] { job->status()->progress(fraction, QStringLiteral("Downloading assets...")); });
        };
        const auto ensureModel = [&](ONNX model, const std::function<void(const QString&)>& load) {
            checkCancellation(stop);
            if (!model.isPresent())
                downloading(0.0);
            return model.ensureLoadable(load, downloading, stop);
        };
        const QString segmentation
            = ensureModel(ONNX::segmentation, [](const QString& path) { Ostrel::segment({}, 16000, path); });
        const std::uint32_t maxSpeakers = onMain([job = job] { return job->maxSpeakers(); });
        std::optional<Ostrel::SpeakersDetector> detector;
        ensureModel(ONNX::embedding, [&](const QString& path) {
            if (segmenter)
                detector.emplace(segmenter, path, std::int64_t(maxSpeakers), similarityThreshold);
            else
                detector.emplace(segmentation, path, std::int64_t(maxSpeakers), similarityThreshold);
        });

        const QString wav = prepareAudio(0.3, stop);
        setProgress(0.3);
        checkCancellation(stop);
        const std::vector<Ostrel::Segment> regions = detectSegments(wav, *detector, stop);
        const std::vector<Store::StoredSegment> segments = storedSegments(job->store());
        checkCancellation(stop);
        setProgress(0.5);
        const auto report = [this](double value) { setProgress(value); };
        const std::vector<SegmentDetectionCandidate> candidates
            = chooseRegions(mapSegments(segments, regions, 0.5f, 0.05f, report), stop);
        setProgress(0.55);
        Voices voices;
        voices.measure = [&](const std::vector<std::span<const std::int16_t>>& pieces) {
            return detector->computeEmbeddings(pieces);
        };
        voices.match = [&](const std::vector<float>& embedding) -> std::optional<std::uint32_t> {
            try {
                const std::uint32_t id = detector->speakerOf(embedding);
                // 0 is the registry's "no speaker".
                return id == 0 ? std::nullopt : std::optional<std::uint32_t>(id);
            } catch (const std::exception& e) {
                qCWarning(lcDiarize) << "No voice for a region:" << e.what();
                return std::nullopt;
            }
        };
        const std::vector<SegmentSpeaker> found
            = detectSpeakers(candidates, regions, voices, 0.55f, 0.45f, report, stop);
        checkCancellation(stop);
        assign(found);
        onMain([job = job] { job->status()->progress(Stage::done); });
    } catch (const std::exception& e) {
        if (stop.stop_requested()) {
            qCCritical(lcDiarize) << "Speaker diarization was cancelled";
            onMain([job = job] { job->status()->progress(Stage::cancelled); });
        } else {
            qCCritical(lcDiarize).noquote() << "Unable to detect speakers:" << e.what();
            onMain([job = job] {
                job->status()->progress(Stage::failed, QStringLiteral("failure while detecting speakers"));
            });
        }
    }
    onMain([job = job] { job->transcript()->setFinishedRecognizingSpeakers(true); });
}

QString Detector::prepareAudio(double share, std::stop_token stop) const
{
    struct AudioState {
        QList<::Audio::AudioItem> items;
        std::optional<Store::LinkableArtefact> first;
        bool compatible = false;
    };
    const AudioState audio = onMain([job = job] {
        const QList<Store::LinkableArtefact>& originals = job->originals();
        return AudioState{job->audio()->items(),
            originals.isEmpty() ? std::nullopt : std::optional<Store::LinkableArtefact>(originals.first()),
            job->audio()->isCompatible()};
    });
    if (audio.items.size() == 1 && audio.first) {
        if (const auto transcoding = audio.first->link(Store::TranscodingLink()))
            return transcoding->binaryPath();
    }
    std::unique_ptr<::Audio::ExportingStrategy> strategy;
    if (audio.compatible) {
        qCDebug(lcDiarize) << "Supported audio: using native exporter";
        strategy = ::Audio::NativeExportingStrategyFactory().build();
    } else {
        qCDebug(lcDiarize) << "Unsupported audio: using FFmpeg exporter";
        strategy = ::Audio::FfmpegFallbackExportingStrategyFactory().build();
    }
    ::Audio::Exporter exporter(std::move(strategy));
    const auto artefacts = job->store()->artefacts();
    const Store::CustomArtefactKind kind(QStringLiteral("mux"));
    const Store::LinkableArtefact mux = artefacts->newArtefact(kind, QStringLiteral("mux"), QStringLiteral("m4a"));
    const Store::LinkableArtefact wav = artefacts->newArtefact(kind, QStringLiteral("wav"), QStringLiteral("wav"));
    checkCancellation(stop);

    qCInfo(lcDiarize) << "Muxing...";
    Core::Channel<float> mixing = exporter.exportItems(audio.items, mux.binaryPath(), stop);
    {
        std::stop_callback stopMixing(stop, [mixing]() mutable { mixing.cancel(); });
        while (const std::optional<float> fraction = mixing.next())
            setProgress(double(*fraction) * (share * 0.5));
    }
    checkCancellation(stop);
    // The export's last report may fall short of the end on short media.
    setProgress(share * 0.5);

    qCInfo(lcDiarize) << "Transcoding...";
    Transcoder::Conversion conversion = Transcoder::transcode(mux.binaryPath(), wav.binaryPath());
    {
        std::stop_callback stopConverting(stop, [channel = conversion.progress]() mutable { channel.cancel(); });
        while (const std::optional<TranscoderProgress> step = conversion.progress.next())
            setProgress(share * 0.5 + share * 0.5 * double(step->progress) / 100.0);
    }
    checkCancellation(stop);
    return wav.binaryPath();
}

std::vector<Ostrel::Segment> Detector::detectSegments(
    const QString& wav, Ostrel::SpeakersDetector& detector, std::stop_token stop) const
{
    std::promise<std::vector<Ostrel::Segment>> promise;
    std::future<std::vector<Ostrel::Segment>> regions = promise.get_future();
    // Segmentation cannot be interrupted; it runs on a worker of its own, so a
    // stop shows at once while the run waits for it to return.
    std::thread worker([&] {
        try {
            checkCancellation(stop);
            const Ostrel::WavAudio audio = Ostrel::readWav(wav);
            checkCancellation(stop);
            promise.set_value(detector.extractSegments(audio.samples));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    {
        std::stop_callback stopping(stop, [job = job] {
            Core::postToMain(
                [job] { job->status()->progress(Stage::detectingSpeakers, QStringLiteral("Stopping...")); });
        });
        worker.join();
    }
    return regions.get();
}

std::vector<SegmentMapping> Detector::mapSegments(const std::vector<Store::StoredSegment>& segments,
    const std::vector<Ostrel::Segment>& regions, float progressStart, float progressSize, const Progress& progress)
{
    std::vector<SegmentMapping> mappings;
    if (regions.empty())
        return mappings;
    QHash<QString, std::size_t> positions;
    // Every segment that any region overlaps gets an entry, in the segments'
    // order, so equal starts keep the stored order later.
    std::vector<std::optional<std::size_t>> entryOf(segments.size());
    std::vector<std::vector<SegmentMappingScore>> scores(segments.size());
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const Ostrel::Segment& region = regions[k];
        const auto regionStart = std::int64_t(region.start * 1000.0);
        const auto regionEnd = std::int64_t(region.end * 1000.0);
        bool matched = false;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const Store::StoredSegment& segment = segments[s];
            const std::int64_t overlap = std::min(segment.end, regionEnd) - std::max(segment.start, regionStart);
            if (overlap < 1)
                continue;
            scores[s].push_back(SegmentMappingScore{(overlap * 100) / (segment.end - segment.start), k});
            matched = true;
        }
        if (!matched)
            qCInfo(lcDiarize, "Candidate does not match any segment: start=%f, end=%f, samples=%ld", region.start,
                region.end, long(region.samples.size()));
        if (progress)
            progress(double(progressStart + progressSize * float(k + 1) / float(regions.size())));
    }
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (!scores[s].empty())
            mappings.push_back(SegmentMapping{segments[s], std::move(scores[s])});
    }
    return mappings;
}

std::vector<SegmentDetectionCandidate> Detector::chooseRegions(
    std::vector<SegmentMapping> mappings, std::stop_token stop)
{
    std::stable_sort(mappings.begin(), mappings.end(),
        [](const SegmentMapping& a, const SegmentMapping& b) { return a.segment.start < b.segment.start; });
    std::vector<SegmentDetectionCandidate> candidates;
    for (const SegmentMapping& mapping : mappings) {
        checkCancellation(stop);
        if (mapping.scores.empty())
            continue;
        const SegmentMappingScore* best = &mapping.scores.front();
        for (const SegmentMappingScore& score : mapping.scores) {
            if (score.score > best->score)
                best = &score;
        }
        candidates.push_back(SegmentDetectionCandidate{mapping.segment, best->candidate});
    }
    checkCancellation(stop);
    return candidates;
}

std::vector<SegmentSpeaker> Detector::detectSpeakers(const std::vector<SegmentDetectionCandidate>& candidates,
    const std::vector<Ostrel::Segment>& regions, const Voices& voices, float progressStart, float progressSize,
    const Progress& progress, std::stop_token stop)
{
    // The distinct regions, in the order the candidates first name them.
    std::vector<std::span<const std::int16_t>> pieces;
    QHash<std::size_t, std::size_t> pieceOf;
    for (const SegmentDetectionCandidate& candidate : candidates) {
        if (pieceOf.contains(candidate.target))
            continue;
        pieceOf.insert(candidate.target, pieces.size());
        pieces.emplace_back(regions.at(candidate.target).samples);
    }
    Ostrel::BatchedEmbeddings embeddings(std::move(pieces), voices.measure, voices.batchSamples);
    std::vector<SegmentSpeaker> found;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        checkCancellation(stop);
        const SegmentDetectionCandidate& candidate = candidates[k];
        const Ostrel::PieceEmbedding& measured = embeddings.at(pieceOf.value(candidate.target));
        std::optional<std::uint32_t> speaker;
        if (measured.embedding)
            speaker = voices.match(*measured.embedding);
        else
            qCWarning(lcDiarize).noquote() << "No voice for a region:" << measured.failure;
        found.push_back(SegmentSpeaker{candidate.segment, speaker});
        if (progress)
            progress(double(progressStart + progressSize * float(k + 1) / float(candidates.size())));
    }
    return found;
}

void Detector::assign(const std::vector<SegmentSpeaker>& found) const
{
    await(onMain([job = job, &found] {
        const Model::TranscriptPtr& transcript = job->transcript();
        QList<Model::TagPtr> speakers;
        QHash<std::uint32_t, Model::TagPtr> byNumber;
        QHash<QString, Model::TagPtr> assignments;
        for (const SegmentSpeaker& entry : found) {
            if (!transcript->segment(entry.segment.id)) {
                qCCritical(lcDiarize, "Unable to update segment, id=%s not found", qUtf8Printable(entry.segment.id));
                continue;
            }
            if (!entry.speaker) {
                assignments.insert(entry.segment.id, Model::Tags::defaultTag());
                continue;
            }
            Model::TagPtr tag = byNumber.value(*entry.speaker);
            if (!tag) {
                tag = std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("Speaker %1").arg(*entry.speaker));
                byNumber.insert(*entry.speaker, tag);
                speakers.append(tag);
            }
            assignments.insert(entry.segment.id, tag);
        }
        return transcript->replaceSpeakers(speakers, assignments);
    }));
    // The closing pass: a segment whose speaker is not among the job's
    // speakers is "Unknown".
    onMain([job = job] {
        const Model::TranscriptPtr& transcript = job->transcript();
        for (const Model::VisibleSegmentPtr& segment : transcript->visibleSegments()) {
            const Model::TagPtr& tag = segment->tag();
            if (tag && (tag->isUnknown() || transcript->tags()->find(tag->id())))
                continue;
            segment->setTag(Model::Tags::defaultTag());
        }
    });
}

} // namespace Speakers
