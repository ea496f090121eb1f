#include "Models/Transcriber/Transcriber.h"

#include "Models/Transcriber/Chunker/Chunk.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/Transcriber/TrackJob.h"

#include "Processing/Diarization/SpeakerEngineSource.h"
#include "Models/Transcriber/SpeakerTurns.h"
#include "Models/TrascribeJob/TranscribeJob.h"

#include "Quillon/Activity.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <functional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcTranscribe)

using TranscriberMain::await;
using TranscriberMain::onMain;

namespace {

constexpr std::int64_t samplesPerMillisecond = 16;

// The speaker engine. When the models are missing it fetches them first,
// and the job's speaker-models download follows that transfer for the
// sidebar: active at each fraction received, then done, failed or cancelled.
Talvo::SpeakerEngines::AnyEngine speakerEngine(const std::shared_ptr<Model::TranscribeJob>& job, std::stop_token stop)
{
    bool fetching = false;
    const auto report = [job](std::function<void(Quillon::Activity&)> change) {
        Core::postToMain([job, change = std::move(change)] { change(*job->speakerModelsDownload()); });
    };
    try {
        Talvo::SpeakerEngines::AnyEngine engine = Diarization::SpeakerEngineSource::shared().engine(
            [&](double fraction) {
                if (!std::exchange(fetching, true))
                    report([](Quillon::Activity& download) {
                        download.progressTo(Quillon::Status::active(QStringLiteral("Downloading speaker models")));
                    });
                report([fraction](Quillon::Activity& download) { download.progressTo(fraction); });
            },
            stop);
        if (fetching)
            report([](Quillon::Activity& download) { download.progressTo(Quillon::Status::done()); });
        return engine;
    } catch (...) {
        if (fetching) {
            const bool cancelled = stop.stop_requested();
            report([cancelled](Quillon::Activity& download) {
                download.progressTo(cancelled ? Quillon::Status::cancelled() : Quillon::Status::failed());
            });
        }
        throw;
    }
}

} // namespace

void Transcriber::ensureSpeakerModels(const JobPtr& job, std::stop_token stop)
{
    speakerEngine(job, stop);
}

void Transcriber::speakers(const QList<TrackJobPtr>& tracks, std::stop_token stop)
{
    std::optional<std::int64_t> lastId;
    for (const TrackJobPtr& track : tracks) {
        Core::checkCancellation(stop);
        speakers(track, stop);
        // Each track's detector numbers its voices afresh; numbering them on
        // from the earlier tracks keeps two tracks from sharing a speaker by
        // accident.
        std::vector<Talvo::Speakers::Speaker> found = track->speakers();
        if (found.empty())
            continue;
        found = numberAfter(std::move(found), lastId);
        for (const Talvo::Speakers::Speaker& speaker : found)
            lastId = std::max(lastId.value_or(speaker.id), speaker.id);
        track->setSpeakers(std::move(found));
    }
}

std::vector<Talvo::Speakers::Speaker> Transcriber::numberAfter(
    std::vector<Talvo::Speakers::Speaker> speakers, std::optional<std::int64_t> lastId)
{
    if (!lastId || speakers.empty())
        return speakers;
    std::int64_t first = speakers.front().id;
    for (const Talvo::Speakers::Speaker& speaker : speakers)
        first = std::min(first, speaker.id);
    const std::int64_t shift = *lastId + 1 - first;
    for (Talvo::Speakers::Speaker& speaker : speakers) {
        const QString generated = QStringLiteral("Speaker %1").arg(speaker.id);
        speaker.id += shift;
        if (speaker.label == generated)
            speaker.label = QStringLiteral("Speaker %1").arg(speaker.id);
    }
    return speakers;
}

void Transcriber::speakers(const TrackJobPtr& track, std::stop_token stop)
{
    for (;;) {
        const Talvo::SpeakerEngines::AnyEngine engine = speakerEngine(m_job, stop);
        try {
            detectSpeakers(engine, track, stop);
            return;
        } catch (const Talvo::UnsupportedModelError& e) {
            // The refusal is remembered, so the source now gives the next
            // model that runs here, and no later track or job loads the
            // refused files again.
            if (!Diarization::SpeakerEngineSource::shared().isAvailable())
                throw;
            qCWarning(lcTranscribe).noquote() << "The speaker model does not run here:" << e.userMessage()
                                              << "- using" << Diarization::SpeakerEngineSource::shared().modelFiles()
                                              << "instead";
        }
    }
}

void Transcriber::detectSpeakers(
    const Talvo::SpeakerEngines::AnyEngine& engine, const TrackJobPtr& track, std::stop_token stop)
{
    const QList<ChunkPtr> chunks = track->chunks();
    std::vector<float> joined;
    QList<JoinedPiece> pieces;
    for (const ChunkPtr& chunk : chunks) {
        Core::checkCancellation(stop);
        const std::vector<float> samples = chunk->samples();
        pieces.append(JoinedPiece{std::int64_t(joined.size()) / samplesPerMillisecond,
            std::int64_t(samples.size()) / samplesPerMillisecond, chunk->start()});
        joined.insert(joined.end(), samples.begin(), samples.end());
    }

    QPointer<Quillon::Activity> activity = onMain([] { return QPointer(new Quillon::Activity()); });
    const auto dropActivity = qScopeGuard([activity] {
        Core::postToMain([activity] {
            if (activity)
                activity->deleteLater();
        });
    });
    std::shared_ptr<Talvo::SpeakerEngines::DetectTask> task = engine.detect(std::move(joined));
    Core::Channel<Talvo::SpeakerEngines::Update> updates = onMain([activity, task] { return activity->run(task); });
    std::stop_callback stopDetection(stop, [updates]() mutable { updates.cancel(); });
    while (std::optional<Talvo::SpeakerEngines::Update> update = updates.next()) {
        Core::checkCancellation(stop);
        onMain([job = m_job, done = update->done, total = update->total] {
            Model::TranscribeStatus* status = job->status();
            if (status->stage() == Model::TranscribeStatus::Stage::detectingSpeakers)
                status->progress(double(done) / double(total));
        });
        if (update->stage.kind == Talvo::SpeakerEngines::Stage::Kind::done) {
            // The detector saw the chunks end to end; its times go back onto
            // the track's timeline, where the tokens are.
            track->appendSpeakers(mapToTrack(update->stage.speakers, pieces));
            return;
        }
    }
    Core::checkCancellation(stop);
}

void Transcriber::resegment(const QList<TrackJobPtr>& tracks)
{
    await(onMain([job = m_job] { return job->transcript()->clearSegments(); }));
    for (const TrackJobPtr& track : tracks) {
        QList<Dorvel::TimeMap::TimeBlock> blocks;
        for (const Talvo::Speakers::Speaker& speaker : track->speakers())
            blocks.append(Dorvel::TimeMap::TimeBlock{speaker.label, speaker.startMillis, speaker.endMillis});
        QList<Dorvel::Segment> pieces;
        if (blocks.isEmpty()) {
            pieces = track->segments();
        } else {
            const Dorvel::SegmentsBuilder::TimeMapStrategyFactory timeMap(blocks);
            Dorvel::SegmentsBuilder builder(timeMap);
            QList<Dorvel::Segment> rebuilt;
            for (const Dorvel::Segment& segment : track->segments()) {
                for (const Dorvel::Token& token : segment.tokens()) {
                    if (auto closed = builder.append(token))
                        rebuilt.append(*closed);
                }
            }
            if (auto last = builder.complete())
                rebuilt.append(*last);
            for (const Dorvel::Segment& segment : rebuilt) {
                for (const Dorvel::Segment& turn : Diarization::SpeakerTurns::split(segment, blocks))
                    pieces.append(splitByUserStrategy(turn));
            }
        }
        const Store::LinkableArtefact audio = track->transcoding();
        for (const Dorvel::Segment& piece : pieces)
            await(onMain([job = m_job, piece, audio] { return job->transcript()->append(piece, audio); }));
    }
}
