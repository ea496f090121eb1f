#include "Models/Transcriber/Transcriber.h"

#include "Models/Transcriber/Chunker/Chunk.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/Transcriber/TrackJob.h"

#include "Models/TrascribeJob/TranscribeJob.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTranscribe)

using TranscriberMain::await;
using TranscriberMain::onMain;

namespace {

// Whether an engine's failure on one piece would come again on every other
// (no key, a refused key, a refused format, a model not here), so the run
// need not try the rest.
bool failsEveryPiece(const std::exception_ptr& error)
{
    using Case = Sonari::VoiceEngines::Errors::Case;
    try {
        std::rethrow_exception(error);
    } catch (const Sonari::VoiceEngines::Errors& engine) {
        switch (engine.kind()) {
        case Case::apiRequestFailed:
            return engine.statusCode() == 401 || engine.statusCode() == 403;
        case Case::fileSizeTooLarge:
        case Case::internalEngineError:
            return false;
        case Case::unsupportedFileFormat:
        case Case::modelUnavailable:
        case Case::unsupportedOS:
        case Case::apiKeyMissing:
            return true;
        }
        return true;
    } catch (...) {
        return true;
    }
}

} // namespace

void Transcriber::transcript(const QList<TrackJobPtr>& tracks, std::stop_token stop)
{
    await(onMain([job = m_job] { return job->transcript()->clearSegments(); }));
    struct Choice {
        std::optional<Sonari::AnyVoiceModel> model;
        Sonari::VoiceLanguage language = Sonari::VoiceLanguage::auto_;
    };
    const Choice choice = onMain([job = m_job] {
        return Choice{job->model() ? std::optional(job->model()->model()) : std::nullopt, job->language()->detected()};
    });
    if (tracks.isEmpty())
        return;
    if (!choice.model)
        throw Errors::inconsistentState(QStringLiteral("The job has no speech model. Choose one and try again."));
    const int total = int(tracks.size());
    for (int i = 0; i < total; ++i) {
        Core::checkCancellation(stop);
        // A fresh engine for every track job; it goes when the track is done.
        const Sonari::VoiceEngines::AnyEngine engine = choice.model->engine(choice.language, m_config.engine);
        doTranscript(tracks[i], *choice.model, engine, i, total, total > 1, stop);
    }
}

void Transcriber::doTranscript(const TrackJobPtr& track, const Sonari::VoiceModel& model,
    const Sonari::VoiceEngines::AnyEngine& engine, int currentTrack, int totalTracks, bool shouldAssignTags,
    std::stop_token stop)
{
    Core::checkCancellation(stop);
    const QList<ChunkPtr> chunks = track->chunks();
    const bool requiresFile = model.requiresFile();
    const bool severalInputs = m_job->inputs().size() > 1;
    const bool detectsLanguage
        = onMain([job = m_job] { return job->language()->detected(); }) == Sonari::VoiceLanguage::auto_;
    bool languageReported = false;
    const int chunkCount = int(chunks.size());
    // A service's pieces are transcribed apart: one that fails leaves the
    // others' segments in the transcript, and the run fails at the end
    // saying how much is missing.
    std::exception_ptr firstFailure;
    int failedPieces = 0;
    for (int c = 0; c < chunkCount; ++c) {
        Core::checkCancellation(stop);
        const ChunkPtr& chunk = chunks[c];
        try {
            Core::Channel<Sonari::VoiceEngines::Event> events = requiresFile
                ? engine.transcribeFile(chunk->audioURL().toLocalFile())
                : engine.transcribe(chunk->samples());
            // Leaving the stream tells the engine to stop.
            std::stop_callback stopEngine(stop, [events]() mutable { events.cancel(); });
            // A stream that fails ends this piece with the engine's error.
            while (std::optional<Sonari::VoiceEngines::Event> event = events.next()) {
                Core::checkCancellation(stop);
                if (detectsLanguage && !languageReported && event->state.lang != Sonari::VoiceLanguage::auto_) {
                    languageReported = true;
                    onMain([job = m_job, lang = event->state.lang] { job->language()->setDetected(lang); });
                }
                if (event->kind == Sonari::VoiceEngines::Event::Kind::didProgress) {
                    const double fraction
                        = progressFraction(event->state.progress, chunkCount, c, totalTracks, currentTrack);
                    onMain([job = m_job, fraction] {
                        job->status()->progress(fraction, QStringLiteral("Transcribing..."));
                    });
                    continue;
                }
                for (Dorvel::Segment segment : event->state.segments) {
                    Core::checkCancellation(stop);
                    // A speaker chunk's offsets already tag the segment; its
                    // tags would place the words on the track a second time.
                    if ((severalInputs || shouldAssignTags) && !dynamic_cast<const SpeakerChunk*>(chunk.get()))
                        segment = chunk->applyTags(segment);
                    segment = chunk->applyOffsets(segment);
                    track->appendSegment(segment);
                    await(onMain([job = m_job, segment, source = chunk->source()] {
                        return job->transcript()->append(segment, source);
                    }));
                }
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (stop.stop_requested() || !requiresFile || chunkCount == 1 || failsEveryPiece(error))
                throw;
            qCWarning(lcTranscribe).noquote()
                << QStringLiteral("Piece %1 of %2 could not be transcribed:").arg(c + 1).arg(chunkCount)
                << Core::messageOf(error);
            if (!firstFailure)
                firstFailure = error;
            ++failedPieces;
        }
        Core::checkCancellation(stop);
    }
    if (firstFailure) {
        throw Errors::inconsistentState(
            QStringLiteral("%1 of %2 pieces of the recording could not be transcribed; the transcript keeps the "
                           "others. Transcribe again to retry. %3")
                .arg(failedPieces)
                .arg(chunkCount)
                .arg(Core::messageOf(firstFailure)));
    }
}
