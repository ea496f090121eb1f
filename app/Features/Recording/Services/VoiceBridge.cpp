/*
 * Records one microphone as the mono "voice" track. Starting opens a record stream on the
 * connection's loop and waits until it settles; the stream feeds the drain, whose chunk handler
 * writes to the file and gives out a level. The stream's callbacks become health events. Starting
 * again first drops the former stream, and stopping empties the stream before the drain.
 */
#include "Features/Recording/Services/VoiceBridge.h"

#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/Levels.h"
#include "Features/Recording/Services/PulseRecordStream.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace Recording {

struct VoiceBridge::Impl {
    PulseConnection& server;
    const std::atomic<bool>& isPaused;
    std::optional<Core::Channel<Health::Event>> health;
    // Declared before `stream` and so destroyed after it, because the stream holds a reference to
    // the drain.
    Drain drain;
    // Made and dropped with the loop locked.
    std::unique_ptr<PulseRecordStream> stream;

    Impl(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& writer, Drain::LevelHandler levels,
        std::optional<Core::Channel<Health::Event>> health)
        : server(server)
        , isPaused(isPaused)
        , health(health)
        , drain(
              TrackID { QStringLiteral("voice") },
              [&writer, levels = std::move(levels)](const AudioChunk& chunk) {
                  writer.write(chunk);
                  // The level is worked out here as mean power, which is why the drain's own level
                  // handler is left empty.
                  if (levels)
                      levels(meanPowerLevel(chunk));
              },
              {}, health)
    {
    }

    void report(Health::Event event)
    {
        if (health)
            health->push(std::move(event));
    }

    PulseRecordStream::Handlers handlers()
    {
        PulseRecordStream::Handlers handlers;
        // Capturing plain `this` holds because the stream that owns these handlers is itself a
        // member and is dropped before the rest of Impl goes.
        handlers.suspended = [this](bool suspended) {
            if (suspended)
                report(Health::Interrupted {});
            else
                report(Health::InterruptionEnded {});
        };
        handlers.ended = [this](int error) {
            // The stream may not move, so the server ends it when its
            // microphone goes away.
            if (error == PA_ERR_KILLED)
                report(Health::DeviceDisconnected {});
            else
                report(Health::RuntimeError { std::make_exception_ptr(RecordingError(QString::fromUtf8(pa_strerror(error)))) });
        };
        return handlers;
    }

    // `keepRest`: what the server captured before now is read first, so
    // the track ends with what was said up to the stop.
    void dropStream(bool keepRest)
    {
        // The first `start` and a repeated `stop` end here, without taking the lock.
        if (!stream)
            return;
        pa_threaded_mainloop_lock(server.mainloop());
        // During a pause the rest is left unread, so that it does not end up in the track.
        if (keepRest && !isPaused.load(std::memory_order_relaxed))
            readRest(server, { stream.get() });
        stream.reset();
        pa_threaded_mainloop_unlock(server.mainloop());
    }
};

VoiceBridge::VoiceBridge(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& fileWriter,
    Drain::LevelHandler levels, std::optional<Core::Channel<Health::Event>> health)
    : d(std::make_unique<Impl>(server, isPaused, fileWriter, std::move(levels), std::move(health)))
{
}

VoiceBridge::~VoiceBridge()
{
    stop();
}

void VoiceBridge::start(const QString& device)
{
    d->dropStream(false);
    d->drain.start();
    // Fixed before the context is asked for, so time spent reaching the server leaves less for the
    // stream to settle.
    const auto until = std::chrono::steady_clock::now() + PulseConnection::timeout;
    QString error;
    bool ready = false;
    const bool reached = d->server.withContext([&](pa_context* context) {
        d->stream = std::make_unique<PulseRecordStream>(d->server.mainloop(), d->drain, d->isPaused, 1, d->handlers());
        if (d->stream->connect(context, device, PA_INVALID_INDEX, true, &error)) {
            d->server.waitLocked([&] { return d->stream->isSettled(); }, until);
            ready = d->stream->isReady();
            // A stream that settled without being ready has an error of its own; one that has not
            // settled ran into the deadline.
            if (!ready)
                error = d->stream->isSettled() ? d->stream->errorText() : QStringLiteral("the sound server did not answer in time");
        }
        // Dropped while the loop is still locked, and only after its error text was copied.
        if (!ready)
            d->stream.reset();
    });
    if (ready)
        return;
    // A failed start leaves neither a stream nor a running drain behind, so it can be tried again.
    d->drain.stop();
    if (!reached)
        throw RecordingError(QStringLiteral("No audio server is running"));
    throw RecordingError(QStringLiteral("The microphone %1 cannot be recorded (%2). Choose another microphone in the settings.")
                             .arg(device, error));
}

void VoiceBridge::stop()
{
    // The stream goes first: reading its rest can still hand chunks to the drain, which must be
    // running to write them.
    d->dropStream(true);
    d->drain.stop();
}

} // namespace Recording
