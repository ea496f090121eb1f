/*
 * Transcribes a file by decoding it to samples and relaying the events of the engine's
 * `transcribe` to the caller's channel. Decoding happens inside the run, so its errors arrive
 * through that channel too.
 */
#include "Sonari/VoiceEngines/Engine.h"

#include "Sonari/AVFileSampler.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Work.h"

#include <QLoggingCategory>

#include <stop_token>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcEngine, "Sonari.Engine")

} // namespace

Core::Channel<Event> Engine::transcribeFile(const QString& audioFile)
{
    Core::Channel<Event> events;
    // Holding `self` keeps the engine alive until the relay ends.
    startRun([self = shared_from_this(), audioFile, events]() mutable {
        std::vector<float> samples;
        try {
            samples = AVFileSampler(audioFile).readSamples(events.stopToken());
        } catch (const Core::CancelledError&) {
            events.finish();
            return;
        } catch (const Core::Error& error) {
            qCWarning(lcEngine).noquote() << error.userMessage();
            events.fail(Errors::internalEngineError(error.userMessage()));
            return;
        }
        // A stop that arrives during this call is not lost: a `stop_callback` made after the
        // request runs at once.
        Core::Channel<Event> inner = self->transcribe(std::move(samples));
        // A consumer that stops listening stops the engine's run as well.
        std::stop_callback forwardCancel(events.stopToken(), [inner]() mutable { inner.cancel(); });
        try {
            while (auto event = inner.next()) {
                if (!events.push(std::move(*event)))
                    break;
            }
        } catch (...) {
            events.fail(std::current_exception());
            return;
        }
        events.finish();
    });
    return events;
}

} // namespace Sonari::VoiceEngines
