#include "Models/Transcriber/Transcriber.h"

#include "Models/Transcriber/Chunker/Chunk.h"
#include "Models/Transcriber/Chunker/FFMpegVADChunker.h"
#include "Models/Transcriber/Chunker/SpanCutter.h"
#include "Models/Transcriber/Chunker/UploadLimitChunker.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/Transcriber/TrackJob.h"

#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Media/MediaStreams.h"
#include "Store/Model/Link.h"

#include "Utilities/Audio/AudioMap.h"

#include <QFile>
#include <QLoggingCategory>

#include <condition_variable>
#include <memory>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcTranscribe)

using TranscriberMain::onMain;
using TranscriberSpans::pathOf;

namespace {

int audioStreamCount(const QString& path)
{
    const std::optional<Media::StreamInventory> inventory = Media::probeStreams(path);
    return inventory ? int(inventory->audio.size()) : 0;
}

// The job reads its media's tracks on a worker once it is made. A run started
// before that reading has ended (a batch starts its files as soon as their
// jobs exist) waits for it; read early, the job would have no tracks and the
// run would end "done" with an empty transcript.
void waitForAudioMap(const Transcriber::JobPtr& job, std::stop_token stop)
{
    struct Loaded {
        std::mutex lock;
        std::condition_variable_any changed;
        bool done = false;
        void set()
        {
            {
                std::lock_guard guard(lock);
                done = true;
            }
            changed.notify_all();
        }
    };
    const auto loaded = std::make_shared<Loaded>();
    onMain([job, loaded] {
        Audio::AudioMap* audio = job->audio();
        if (!audio || audio->isLoaded()) {
            loaded->set();
            return;
        }
        QObject::connect(audio, &Audio::AudioMap::loaded, audio, [loaded] { loaded->set(); }, Qt::SingleShotConnection);
    });
    std::unique_lock guard(loaded->lock);
    loaded->changed.wait(guard, stop, [&] { return loaded->done; });
    guard.unlock();
    Core::checkCancellation(stop);
}

} // namespace

QList<Transcriber::TrackJobPtr> Transcriber::tracks(std::stop_token stop)
{
    QList<TrackJobPtr> result;
    const bool transcoded = onMain([job = m_job] { return job->isTranscoded(); });
    if (transcoded) {
        result = loadTranscodedTracks();
    } else {
        result = loadNewTracks(stop);
        transcode(result, stop);
    }
    for (const TrackJobPtr& track : result) {
        Core::checkCancellation(stop);
        track->appendChunks(chunk(track->transcoding(), stop));
    }
    return result;
}

QList<Transcriber::TrackJobPtr> Transcriber::loadNewTracks(std::stop_token stop)
{
    Core::checkCancellation(stop);
    waitForAudioMap(m_job, stop);
    struct Snapshot {
        QList<Store::LinkableArtefact> originals;
        bool compatible = true;
        QList<Audio::AudioItem> items;
    };
    const Snapshot snapshot = onMain([job = m_job, detect = m_config.shouldDetectLanguage] {
        // The user's requested language stays as chosen: with detection on
        // the engine is asked to find the language, which then shows as the
        // detected one.
        Model::Language& language = *job->language();
        language.setDetected(detect ? Sonari::VoiceLanguage::auto_ : language.requested());
        return Snapshot{job->originals(), job->audio()->isCompatible(), job->audio()->items()};
    });

    QList<TrackJobPtr> result;
    const std::shared_ptr<Store::JobStore> store = m_job->store();
    if (!snapshot.compatible) {
        for (const Store::LinkableArtefact& original : snapshot.originals)
            result.append(TrackJob::overOriginal(original, store));
        return result;
    }
    for (const Audio::AudioItem& item : snapshot.items) {
        Core::checkCancellation(stop);
        const auto original = std::find_if(snapshot.originals.begin(), snapshot.originals.end(),
            [&item](const Store::LinkableArtefact& o) { return pathOf(o) == item.binary; });
        if (original == snapshot.originals.end())
            continue;
        if (item.tracks.size() < 2) {
            result.append(TrackJob::overOriginal(*original, store));
            continue;
        }
        // The file is read again: a track listed when the job was opened may
        // have gone from a file changed since.
        const std::optional<Media::StreamInventory> inventory = Media::probeStreams(item.binary);
        for (qsizetype k = 0; k < item.tracks.size(); ++k) {
            Core::checkCancellation(stop);
            const Audio::TrackItem& track = item.tracks[k];
            const bool present = inventory
                && std::any_of(inventory->audio.begin(), inventory->audio.end(),
                    [&track](const Media::AudioStream& s) { return s.trackId == track.id; });
            if (!present)
                throw Errors::inconsistentState(
                    QStringLiteral("Inconsistency: unable to find previously registred track with id: %1. "
                                   "The file %2 has changed since it was added; add it again to transcribe it.")
                        .arg(track.id)
                        .arg(item.name));
            result.append(TrackJob::overTrack(int(k), track.description, *original, store));
        }
    }
    return result;
}

QList<Transcriber::TrackJobPtr> Transcriber::loadTranscodedTracks()
{
    const QList<Store::LinkableArtefact> originals = m_job->originals();
    QList<TrackJobPtr> result;
    const std::shared_ptr<Store::JobStore> store = m_job->store();
    for (const Store::LinkableArtefact& original : originals) {
        const bool compatible = onMain([job = m_job] { return job->audio()->isCompatible(); });
        if (compatible && audioStreamCount(pathOf(original)) > 1) {
            const QList<Store::LinkableArtefact> tracks = original.link(Store::LabledLink(QStringLiteral("track")));
            for (qsizetype i = 0; i < tracks.size(); ++i)
                result.append(std::make_shared<TrackJob>(int(i), store, original, tracks[i]));
            continue;
        }
        if (const std::optional<Store::LinkableArtefact> transcoding = original.link(Store::TranscodingLink()))
            result.append(std::make_shared<TrackJob>(0, store, original, *transcoding));
    }
    return result;
}

void Transcriber::transcode(const QList<TrackJobPtr>& tracks, std::stop_token stop)
{
    const qsizetype count = tracks.size();
    for (const TrackJobPtr& track : tracks) {
        Core::checkCancellation(stop);
        const double base = onMain([job = m_job] { return job->status()->progress(); });
        const QString source = pathOf(track->original());
        const QString destination = pathOf(track->transcoding());
        if (QFile::exists(destination) && !QFile::remove(destination))
            qCWarning(lcTranscribe).noquote() << "unable to delete previous result:" << destination;

        // Each conversion takes the audio stream by the track's own place
        // within its original, whatever the job's other originals hold.
        Transcoder::Conversion conversion = Transcoder::transcode(source, destination, track->id());
        Core::Channel<TranscoderProgress> progress = conversion.progress;
        std::stop_callback stopConversion(stop, [progress]() mutable { progress.cancel(); });
        while (std::optional<TranscoderProgress> value = progress.next()) {
            Core::checkCancellation(stop);
            if (value->done)
                break;
            const double fraction = base + double(value->progress) / 100.0 / double(count);
            onMain([job = m_job, fraction] { job->status()->progress(fraction); });
        }
        Core::checkCancellation(stop);
    }
}

QList<Transcriber::ChunkPtr> Transcriber::chunk(const Store::LinkableArtefact& source, std::stop_token stop)
{
    Core::checkCancellation(stop);
    // The one place that picks how a track is cut.
    std::unique_ptr<SimpleChunker> chunker;
    if (m_config.shouldPreProcessAudio)
        chunker = std::make_unique<FFMpegVADChunker>(m_job->store()->artefacts(), source, m_config.transcoder);
    else
        chunker = std::make_unique<DummyChunker>(source);
    if (const std::optional<UploadLimits> limits = uploadLimits())
        chunker = std::make_unique<UploadLimitChunker>(
            std::move(chunker), m_job->store()->artefacts(), limits->bytes, m_config.transcoder, limits->seconds);
    Core::checkCancellation(stop);
    return chunker->chunks(stop);
}

std::optional<Transcriber::UploadLimits> Transcriber::uploadLimits() const
{
    const std::optional<Sonari::AnyVoiceModel> model
        = onMain([job = m_job] { return job->model() ? std::optional(job->model()->model()) : std::nullopt; });
    // Only a model that sends files has a limit; making a local engine
    // would load its weights for nothing.
    if (!model || !model->requiresFile())
        return std::nullopt;
    const Sonari::VoiceEngines::AnyEngine engine = model->engine(Sonari::VoiceLanguage::auto_, m_config.engine);
    const std::optional<std::int64_t> bytes = engine.fileSizeLimit();
    if (!bytes)
        return std::nullopt;
    return UploadLimits{*bytes, engine.pieceDurationLimit()};
}
