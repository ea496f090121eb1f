#include "Sonari/VoiceEngines/Parakeet.h"

#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Work.h"

#include "ostrel_transducer/Transducer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcParakeet, "Sonari.Parakeet")

} // namespace

std::shared_ptr<Parakeet> Parakeet::make(AnyVoiceModel model, VoiceLanguage, const Config& config)
{
    return std::make_shared<Parakeet>(Token{}, std::move(model), config);
}

Parakeet::Parakeet(Token, AnyVoiceModel model, const Config& config)
    : m_model(std::move(model))
    , m_configurator(config)
{
    if (!m_model.isDownloaded())
        throw Errors::modelUnavailable(QStringLiteral("“%1” has not been downloaded.").arg(m_model.name()));
    const QString folder = m_model.localURL().toLocalFile();
    try {
        m_recogniser = OstrelFfi::Transducer::Model::load(folder.toStdString(), true);
    } catch (const std::exception& e) {
        qCWarning(lcParakeet).noquote() << "Unable to load the model in" << folder << e.what();
        throw Errors::internalEngineError(
            QStringLiteral("The files of “%1” cannot be loaded: %2 Download the model again.")
                .arg(m_model.name(), QString::fromUtf8(e.what())));
    }
}

Parakeet::~Parakeet() = default;

State Parakeet::state(QList<Dorvel::Segment> segments, int progress) const
{
    return State{m_model, VoiceLanguage::auto_, std::move(segments), progress};
}

Core::Channel<Event> Parakeet::transcribe(std::vector<float> samples)
{
    Core::Channel<Event> events;
    auto self = std::static_pointer_cast<Parakeet>(shared_from_this());
    startRun([self, samples = std::move(samples), events]() mutable {
        self->run(samples, events);
        events.finish();
    });
    return events;
}

void Parakeet::run(const std::vector<float>& samples, Core::Channel<Event>& events)
{
    const std::lock_guard runLock(m_runMutex);
    events.push(Event::didProgress(state({}, 0)));
    std::vector<OstrelFfi::Transducer::Word> words;
    try {
        words = m_recogniser->transcribe(samples, [&](double fraction) {
            // 100 is kept for the end, once the segments are made.
            const int percent = std::clamp(int(std::floor(fraction * 100.0)), 0, 99);
            if (percent > 0 && fraction < 1.0)
                events.push(Event::didProgress(state({}, percent)));
            return !events.isCancelled();
        });
    } catch (const std::exception& e) {
        qCWarning(lcParakeet).noquote() << QStringLiteral("Parakeet transcription failed: %1").arg(QString::fromUtf8(e.what()));
        return;
    }
    if (events.isCancelled())
        return;
    const auto factory = m_configurator.segmentStrategy ? m_configurator.segmentStrategy
                                                        : Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(3);
    Dorvel::SegmentsBuilder builder(*factory);
    for (const auto& word : words)
        builder.append(Dorvel::Token{u' ' + QString::fromStdString(word.text), word.start, word.end});
    builder.complete();
    events.push(Event::didProgress(state({}, 100)));
    events.push(Event::didComputeSegments(state(builder.segments(), 100)));
}

} // namespace Sonari::VoiceEngines
