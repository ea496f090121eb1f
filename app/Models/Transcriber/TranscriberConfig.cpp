#include "Models/Transcriber/Transcriber.h"

#include "Models/Transcriber/AfterRunStep.h"
#include "Processing/Diarization/SpeakerEngineSource.h"
#include "Models/VoiceConfig/VoiceConfig.h"
#include "Models/Settings/Settings.h"

#include "Dorvel/TaggedStrategy.h"

#include <cmath>

namespace {

template <typename T>
T resolve(const QList<Transcriber::ConfigOverride>& overrides, T Transcriber::TranscriberConfig::*field, T fallback)
{
    const Transcriber::KeyPath path(field);
    for (const Transcriber::ConfigOverride& item : overrides) {
        if (item.keyPath == path) {
            Transcriber::TranscriberConfig probe;
            probe.*field = fallback;
            item.keyPath.assign(probe, item.value);
            return probe.*field;
        }
    }
    return fallback;
}

} // namespace

Transcriber::Errors Transcriber::Errors::fileRead()
{
    return {Case::fileRead, QStringLiteral("The audio could not be read. Transcribe the file again.")};
}

Transcriber::Errors Transcriber::Errors::inconsistentState(const QString& detail)
{
    return {Case::inconsistentState, detail};
}

Transcriber::TranscriberConfig Transcriber::config(
    const ::Settings& settings, const Sonari::VoiceModel& model, const QList<ConfigOverride>& overrides)
{
    const auto* general = settings.general();
    const QList<Transcoder::Config> transcoder{
        Transcoder::NoiseSensitivity{int(std::lround(general->noiseRemovalLevel()))}};

    TranscriberConfig result;
    result.shouldPreProcessAudio
        = resolve(overrides, &TranscriberConfig::shouldPreProcessAudio, general->audioPreProcessing());
    result.shouldDetectLanguage
        = resolve(overrides, &TranscriberConfig::shouldDetectLanguage, general->audioPreProcessing());
    result.shouldNotifyUponCompletion
        = resolve(overrides, &TranscriberConfig::shouldNotifyUponCompletion, general->showNotifications());
    result.shouldPlaySoundsUponCompletion
        = resolve(overrides, &TranscriberConfig::shouldPlaySoundsUponCompletion, general->playSound());
    // The model and the engine are asked after the override, so an override
    // cannot turn speaker detection on where it cannot run.
    result.shouldDiarize
        = resolve(overrides, &TranscriberConfig::shouldDiarize, settings.diarization()->enabledByDefault())
        && model.supportsSpeakers() && Diarization::SpeakerEngineSource::shared().isAvailable();
    result.engine = resolve(overrides, &TranscriberConfig::engine, VoiceConfig::toVoiceConfig(settings, model));
    result.transcoder = resolve(overrides, &TranscriberConfig::transcoder, transcoder);
    result.segmentationStrategy
        = resolve(overrides, &TranscriberConfig::segmentationStrategy, VoiceConfig::segmentationStrategy(settings));
    return result;
}

Transcriber::Transcriber(JobPtr job, TranscriberConfig config, ::Settings* settings)
    : Transcriber(std::move(job), std::move(config), settings, AfterRunSteps::shared())
{
}

Transcriber::Transcriber(
    JobPtr job, TranscriberConfig config, ::Settings* settings, std::shared_ptr<const AfterRunSteps> afterRun)
    : m_job(std::move(job))
    , m_config(std::move(config))
    , m_settings(settings)
    , m_afterRun(afterRun ? std::move(afterRun) : std::make_shared<const AfterRunSteps>())
{
}

double Transcriber::progressFraction(int percent, int chunkCount, int chunk, int trackCount, int track)
{
    // An engine fed a file tells how far it is in that file as one fed samples
    // does, so both count alike: the track's share of the job, the pieces done
    // and the engine's part of the current piece.
    const double n = chunkCount;
    const double total = trackCount;
    const int base = (100 / trackCount) * track;
    return (double(percent) / n / total + (100.0 / n * double(chunk) / total + double(base))) / 100.0;
}

std::vector<Talvo::Speakers::Speaker> Transcriber::mapToTrack(
    std::vector<Talvo::Speakers::Speaker> speakers, const QList<JoinedPiece>& pieces)
{
    if (pieces.isEmpty())
        return speakers;
    const auto onTrack = [&pieces](std::int64_t joined, bool isEnd) {
        // The piece holding the moment; an end that falls exactly on a seam
        // belongs to the piece it closes.
        const JoinedPiece* holder = &pieces.first();
        for (const JoinedPiece& piece : pieces) {
            const bool inside = isEnd ? joined > piece.joinedStartMillis : joined >= piece.joinedStartMillis;
            if (inside)
                holder = &piece;
            else
                break;
        }
        const std::int64_t within = std::min(std::max<std::int64_t>(joined - holder->joinedStartMillis, 0),
            std::max<std::int64_t>(holder->lengthMillis, 0));
        return holder->trackStartMillis + within;
    };
    for (Talvo::Speakers::Speaker& speaker : speakers) {
        speaker.startMillis = onTrack(speaker.startMillis, false);
        speaker.endMillis = onTrack(speaker.endMillis, true);
    }
    return speakers;
}

QList<Dorvel::Segment> Transcriber::splitByUserStrategy(const Dorvel::Segment& segment) const
{
    const auto factory = m_config.segmentationStrategy
        ? m_config.segmentationStrategy
        : Dorvel::SegmentsBuilder::SegmentationStrategyFactory::sentence();
    Dorvel::SegmentsBuilder builder(std::make_unique<Dorvel::TaggedStrategy>(factory->build(), segment.tag()));
    QList<Dorvel::Segment> pieces;
    for (const Dorvel::Token& token : segment.tokens()) {
        if (auto closed = builder.append(token))
            pieces.append(*closed);
    }
    if (auto last = builder.complete())
        pieces.append(*last);
    return pieces;
}
