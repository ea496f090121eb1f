#include "Sonari/VoiceEngines/Whisper.h"

#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Work.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <thread>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcWhisper, "Sonari.Whisper")

} // namespace

// ---- configurator ----

Whisper::Configurator::Configurator(VoiceLanguage language, const Config& config)
    : full(WhisperRuntime::fullDefaultParams(WhisperRuntime::SamplingStrategy::Greedy))
    , context(WhisperRuntime::contextDefaultParams())
{
    full.threadCount = runThreadCount();
    full.language = language.code().toStdString();
    full.translate = false;
    full.noContext = true;
    full.singleSegment = false;
    full.printSpecial = false;
    full.offsetMs = 0;
    full.tokenTimestamps = true;
    full.maxSegmentLength = 1;
    full.splitOnWord = true;
    full.suppressBlank = false;
    full.lengthPenalty = 0.0f;
    config.configure(*this);
    if (!segmentStrategy)
        segmentStrategy = Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(3);
}

void Whisper::Configurator::configureSegmentationStrategy(
    const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy)
{
    segmentStrategy = strategy;
}

void Whisper::Configurator::configureEntropyThreshold(float value)
{
    full.entropyThreshold = value;
}

void Whisper::Configurator::configureDecodingStrategy(const QString& value)
{
    full.strategy = value == u"WHISPER_SAMPLING_BEAM_SEARCH" ? WhisperRuntime::SamplingStrategy::BeamSearch
                                                             : WhisperRuntime::SamplingStrategy::Greedy;
}

void Whisper::Configurator::configureFlashAttention(bool value)
{
    context.flashAttention = value;
}

void Whisper::Configurator::configureSingleSegment(bool value)
{
    full.singleSegment = value;
}

void Whisper::Configurator::configureInitialPrompt(const QString& prompt)
{
    full.initialPrompt = QString(prompt + promptSuffix).toStdString();
}

void Whisper::Configurator::configureNoTimestamps(bool value)
{
    full.noTimestamps = value;
}

void Whisper::Configurator::configureBeamSize(std::int32_t value)
{
    full.beamSearch.beamSize = value;
}

// ---- engine ----

// What the runtime's callbacks reach during one run.
struct Whisper::Run {
    Whisper* engine;
    Core::Channel<Event>* events;
    Dorvel::SegmentsBuilder* builder;

    static void onNewSegments(WhisperRuntime::Context*, WhisperRuntime::State* state, int newSegments, void* data)
    {
        auto* run = static_cast<Run*>(data);
        if (!state || !run)
            return;
        const int count = WhisperRuntime::fullSegmentCount(state);
        for (int i = std::max(0, count - newSegments); i < count; ++i) {
            const char* text = WhisperRuntime::fullSegmentText(state, i);
            if (!text)
                continue;
            const Dorvel::Token token{QString::fromUtf8(text), double(WhisperRuntime::fullSegmentT0(state, i)) * 0.01,
                double(WhisperRuntime::fullSegmentT1(state, i)) * 0.01};
            if (auto closed = run->builder->append(token))
                run->events->push(Event::didComputeSegments(run->engine->state({*closed}, 0)));
        }
    }

    static void onProgress(WhisperRuntime::Context*, WhisperRuntime::State*, int progress, void* data)
    {
        if (auto* run = static_cast<Run*>(data))
            run->events->push(Event::didProgress(run->engine->state({}, progress)));
    }

    // Asked before each window of audio is encoded.
    static bool shouldGoOn(WhisperRuntime::Context*, WhisperRuntime::State*, void* data)
    {
        auto* run = static_cast<Run*>(data);
        return run && !run->events->isCancelled();
    }
};

std::shared_ptr<Whisper> Whisper::make(AnyVoiceModel model, VoiceLanguage language, const Config& config)
{
    return std::make_shared<Whisper>(Token{}, std::move(model), language, config);
}

Whisper::Whisper(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : m_model(std::move(model))
    , m_lang(language)
    , m_configurator(language, config)
{
    if (!m_model.isDownloaded())
        throw Errors::modelUnavailable(QStringLiteral("“%1” has not been downloaded.").arg(m_model.name()));
    const QString path = m_model.localURL().toLocalFile();
    std::string reason;
    m_context.reset(WhisperRuntime::initFromFile(path.toStdString(), m_configurator.context, &reason));
    if (!m_context) {
        qCWarning(lcWhisper).noquote() << "Unable to load" << path << QString::fromStdString(reason);
        throw Errors::internalEngineError(QStringLiteral("The model file “%1” cannot be loaded: %2 Download the "
                                                         "model again.")
                                              .arg(QFileInfo(path).fileName(), QString::fromStdString(reason)));
    }
    m_state.reset(WhisperRuntime::initState(m_context.get(), &reason));
    if (!m_state) {
        qCWarning(lcWhisper).noquote() << "Unable to make a decoding state:" << QString::fromStdString(reason);
        throw Errors::internalEngineError(
            QStringLiteral("There is not enough memory to run the model: %1").arg(QString::fromStdString(reason)));
    }
}

Whisper::~Whisper()
{
    m_state.reset();
    m_context.reset();
}

State Whisper::state(QList<Dorvel::Segment> segments, int progress) const
{
    return State{m_model, m_lang, std::move(segments), progress};
}

WhisperRuntime::Timings Whisper::lastRunTimings() const
{
    std::lock_guard lock(m_timingsMutex);
    return m_lastTimings;
}

int Whisper::endedRuns() const
{
    std::lock_guard lock(m_timingsMutex);
    return m_endedRuns;
}

Core::Channel<Event> Whisper::transcribe(std::vector<float> samples)
{
    Core::Channel<Event> events;
    auto self = std::static_pointer_cast<Whisper>(shared_from_this());
    startRun([self, samples = std::move(samples), events]() mutable { self->run(samples, events); });
    return events;
}

void Whisper::run(const std::vector<float>& samples, Core::Channel<Event> events)
{
    const std::lock_guard runLock(m_runMutex);
    if (samples.size() > std::size_t(std::numeric_limits<int>::max())) {
        qCWarning(lcWhisper) << "Refused" << samples.size() << "samples: more than one run can take";
        events.fail(Errors::internalEngineError(
            QStringLiteral("The audio is too long to be transcribed in one piece (at most %1 hours).")
                .arg(std::numeric_limits<int>::max() / 16000 / 3600)));
        return;
    }

    Dorvel::SegmentsBuilder builder(*m_configurator.segmentStrategy);
    Run run{this, &events, &builder};
    WhisperRuntime::FullParams params = m_configurator.full;
    params.newSegmentCallback = &Run::onNewSegments;
    params.newSegmentUserData = &run;
    params.progressCallback = &Run::onProgress;
    params.progressUserData = &run;
    params.encoderBeginCallback = &Run::shouldGoOn;
    params.encoderBeginUserData = &run;

    WhisperRuntime::resetTimings(m_state.get());
    const int result
        = WhisperRuntime::fullWithState(m_context.get(), m_state.get(), params, samples.data(), int(samples.size()));
    const WhisperRuntime::Timings timings = WhisperRuntime::timings(m_context.get(), m_state.get());
    {
        std::lock_guard lock(m_timingsMutex);
        m_lastTimings = timings;
        ++m_endedRuns;
    }

    if (auto last = builder.complete())
        events.push(Event::didComputeSegments(state({*last}, 0)));
    if (result != 0) {
        const QString reason = QString::fromStdString(WhisperRuntime::stateError(m_state.get()));
        qCWarning(lcWhisper).noquote() << "Failed to run transcription:" << reason;
        events.fail(Errors::internalEngineError(QStringLiteral("The transcription failed: %1").arg(reason)));
        return;
    }
    qCInfo(lcWhisper).noquote() << QString::fromStdString(WhisperRuntime::formatTimings(timings));
    events.finish();
}

} // namespace Sonari::VoiceEngines
