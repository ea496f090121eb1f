#pragma once

#include "Processing/Transcoder/Transcoder.h"
#include "Store/Files/LinkableArtefact.h"

#include "Core/Error.h"
#include "Dorvel/Segment.h"
#include "Dorvel/SegmentsBuilder.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceModel.h"
#include "Talvo/Speaker.h"
#include "Talvo/SpeakerEngines.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class AfterRunSteps;
class Settings;

namespace Model {
class TranscribeJob;
}

// One transcription run over one job: converts the job's audio tracks,
// cuts them into chunks, feeds them to a fresh engine of the job's speech
// model, finds speakers when asked, rebuilds the transcript and records the
// outcome. Made fresh for every run; the run is sequential code on the
// calling worker thread that hops to the main thread for the job's state and
// stops at its checks once the stop token is raised.
class Transcriber {
public:
    // The decisions of one run, made once at its start.
    struct TranscriberConfig {
        bool shouldPreProcessAudio = false;
        bool shouldDetectLanguage = false;
        bool shouldNotifyUponCompletion = true;
        bool shouldPlaySoundsUponCompletion = true;
        bool shouldDiarize = false;
        // Off for a job that goes away after the run (a watched folder's
        // temporary job): a title or summary would be lost with it.
        bool shouldGenerateTitle = true;
        bool shouldSummarize = true;
        // Carries the service key of a cloud model: never log it.
        Sonari::VoiceEngines::Config engine;
        QList<Transcoder::Config> transcoder;
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentationStrategy;
    };

    // Names one field of the configuration. Two key paths to the same field
    // are equal.
    class KeyPath {
    public:
        template <typename T>
        KeyPath(T TranscriberConfig::*field)
            : m_offset(offsetOf(field))
            , m_assign([field](TranscriberConfig& config, const std::any& value) {
                // A type test, no conversion: an integer never becomes a flag.
                if (const T* typed = std::any_cast<T>(&value)) {
                    config.*field = *typed;
                    return true;
                }
                return false;
            })
        {
        }

        friend bool operator==(const KeyPath& a, const KeyPath& b) { return a.m_offset == b.m_offset; }

        // Sets the field when `value` has its type; answers whether it did.
        bool assign(TranscriberConfig& config, const std::any& value) const { return m_assign(config, value); }

    private:
        template <typename T> static std::ptrdiff_t offsetOf(T TranscriberConfig::*field)
        {
            static const TranscriberConfig probe{};
            return reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe);
        }

        std::ptrdiff_t m_offset;
        std::function<bool(TranscriberConfig&, const std::any&)> m_assign;
    };

    // Forces one field of the configuration a caller wants otherwise.
    struct ConfigOverride {
        KeyPath keyPath;
        std::any value;
    };

    // Failures of the pipeline's own making.
    class Errors : public Core::Error {
    public:
        enum class Case { noOutputDirectory, inconsistentState, emptyInput, notSupported, fileRead };

        static Errors fileRead();
        static Errors inconsistentState(const QString& detail);

        Case kind() const { return m_case; }
        friend bool operator==(const Errors& a, const Errors& b) { return a.m_case == b.m_case; }

    private:
        Errors(Case kind, const QString& message)
            : Core::Error(message)
            , m_case(kind)
        {
        }
        Case m_case;
    };

    class ChunkErrors;
    class Chunk;
    class SimpleChunk;
    class SpeakerChunk;
    class SamplesChunk;
    class Chunker;
    class SimpleChunker;
    class DiarizingChunker;
    class DummyChunker;
    class FFMpegVADChunker;
    class OstrelChunk;
    class OstrelChunker;
    class UploadLimitChunker;
    class TrackJob;

    using ChunkPtr = std::shared_ptr<Chunk>;
    using TrackJobPtr = std::shared_ptr<TrackJob>;
    using JobPtr = std::shared_ptr<Model::TranscribeJob>;

    // The configuration for `model` from the settings, with the first
    // override of each field applied when its value has the field's type.
    // Speaker detection also needs a model that supports speakers and a
    // speaker engine that can run here. Main thread.
    static TranscriberConfig config(
        const ::Settings& settings, const Sonari::VoiceModel& model, const QList<ConfigOverride>& overrides = {});

    // A run that ends with the steps the shell set at start.
    Transcriber(JobPtr job, TranscriberConfig config, ::Settings* settings);
    // A run that ends with `afterRun` alone.
    Transcriber(
        JobPtr job, TranscriberConfig config, ::Settings* settings, std::shared_ptr<const AfterRunSteps> afterRun);

    const JobPtr& job() const { return m_job; }
    const TranscriberConfig& config() const { return m_config; }

    // The whole run. Fails only when the reset of the job fails or a
    // cancelled run cannot be recorded; the outcome of the stages is in the
    // job's status. The steps after a successful run start on their own and
    // are not waited for. Worker thread.
    void transcribe(std::stop_token stop);
    // Waits for the steps after the run that send or show something (sound,
    // notification and every after-run step it started). Worker thread.
    void waitForCompletionSteps();

    // ---- the stages, on the worker thread ----

    // The job's track jobs, converted (or found converted) and chunked.
    QList<TrackJobPtr> tracks(std::stop_token stop);
    // Every chunk of every track job through a fresh engine per track job;
    // segments reach the track jobs and the transcript as they come.
    void transcript(const QList<TrackJobPtr>& tracks, std::stop_token stop);
    // The speakers of every track job, on the tracks' own timelines.
    void speakers(const QList<TrackJobPtr>& tracks, std::stop_token stop);
    // Empties the transcript and fills it again from the track jobs.
    void resegment(const QList<TrackJobPtr>& tracks);
    // Cuts `segment` again by the user's segmentation choice, keeping its tag.
    QList<Dorvel::Segment> splitByUserStrategy(const Dorvel::Segment& segment) const;

    // The status fraction of an engine's progress `percent` on chunk `chunk`
    // of `chunkCount` of track job `track` of `trackCount`: the whole job's
    // progress, whatever the engine is fed.
    static double progressFraction(int percent, int chunkCount, int chunk, int trackCount, int track);

    // One stretch of the joined samples of a track's chunks and where it
    // lies on the track.
    struct JoinedPiece {
        std::int64_t joinedStartMillis = 0;
        std::int64_t lengthMillis = 0;
        std::int64_t trackStartMillis = 0;
    };
    // Renumbers one track's speakers to follow `lastId`, the highest number
    // of the earlier tracks (none: left as they are); a "Speaker <n>" label
    // follows its number.
    static std::vector<Talvo::Speakers::Speaker> numberAfter(
        std::vector<Talvo::Speakers::Speaker> speakers, std::optional<std::int64_t> lastId);
    // Moves speaker turns found in the joined samples back onto the track.
    static std::vector<Talvo::Speakers::Speaker> mapToTrack(
        std::vector<Talvo::Speakers::Speaker> speakers, const QList<JoinedPiece>& pieces);

    // Makes the speaker models ready as a run would: fetches the missing ones,
    // followed by the job's speaker-models download, and loads them. Throws
    // `Core::Error` saying why they cannot be had, `Core::CancelledError` once
    // `stop` is raised. For a caller that must know before it throws anything
    // away. Worker thread.
    static void ensureSpeakerModels(const JobPtr& job, std::stop_token stop);

private:
    enum class Outcome { done, cancelled, failed };

    Outcome doTranscribe(std::stop_token stop);
    // Transcribes and, when asked, detects speakers; returns why speaker
    // detection could not run, if it could not.
    std::optional<QString> doTranscribe(const QList<TrackJobPtr>& tracks, std::stop_token stop);
    void doTranscript(const TrackJobPtr& track, const Sonari::VoiceModel& model,
        const Sonari::VoiceEngines::AnyEngine& engine, int currentTrack, int totalTracks, bool shouldAssignTags,
        std::stop_token stop);
    // The track's speakers from the source's model, or from the next one that
    // runs here when this system refuses that model's files.
    void speakers(const TrackJobPtr& track, std::stop_token stop);
    void detectSpeakers(const Talvo::SpeakerEngines::AnyEngine& engine, const TrackJobPtr& track, std::stop_token stop);

    QList<TrackJobPtr> loadNewTracks(std::stop_token stop);
    QList<TrackJobPtr> loadTranscodedTracks();
    void transcode(const QList<TrackJobPtr>& tracks, std::stop_token stop);
    QList<ChunkPtr> chunk(const Store::LinkableArtefact& source, std::stop_token stop);
    // What the engine of the job's speech model takes at once, for a model
    // that sends files: bytes, and seconds of audio for an engine that
    // limits them too.
    struct UploadLimits {
        std::int64_t bytes;
        std::optional<double> seconds;
    };
    std::optional<UploadLimits> uploadLimits() const;

    void startCompletionSteps();
    void sendUsage(Outcome outcome, const QString& error);

    JobPtr m_job;
    TranscriberConfig m_config;
    QPointer<::Settings> m_settings;
    std::shared_ptr<const AfterRunSteps> m_afterRun;
    QList<QFuture<void>> m_completionSteps;
};
