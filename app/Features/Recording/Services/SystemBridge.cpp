#include "Features/Recording/Services/SystemBridge.h"

#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/PulseRecordStream.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

Q_LOGGING_CATEGORY(lcSystemBridge, "Recording.SystemBridge")

namespace Recording {

namespace {

    constexpr int channels = 2;
    constexpr pa_usec_t silenceInterval = 20 * 1000;

    QString text(const char* value)
    {
        return value ? QString::fromUtf8(value) : QString();
    }

    std::exception_ptr errorFor(const QString& message)
    {
        return std::make_exception_ptr(RecordingError(message));
    }

    const QString noOutputMessage = QStringLiteral("No audio output to record from");

} // namespace

// Everything below `running` is touched only with the connection's loop
// locked: on its thread (callbacks) or by `start` and `stop`.
struct SystemBridge::Impl : std::enable_shared_from_this<SystemBridge::Impl> {
    PulseConnection& server;
    const std::atomic<bool>& isPaused;
    std::optional<Core::Channel<Health::Event>> health;
    Drain drain;
    int eventToken = 0;

    bool running = false;
    bool started = false;
    QString target;
    std::unique_ptr<PulseRecordStream> stream;
    // All applications: the output whose monitor is recorded.
    QString followedSink;
    SilenceClock silence;
    pa_time_event* silenceTimer = nullptr;
    // Each look at the server is numbered; answers to an older one are
    // dropped, so a quick series of changes ends on the newest state.
    unsigned generation = 0;
    // The look that `start` waits for has ended.
    bool settled = false;
    bool noOutput = false;
    QString failure;

    // What an answer of the server needs to find its bridge again.
    struct Step {
        std::weak_ptr<Impl> impl;
        unsigned generation;
        bool handled = false;
        // Sink inputs: the newest stream of the application so far.
        std::uint32_t newestInput = PA_INVALID_INDEX;
        std::uint32_t newestSink = PA_INVALID_INDEX;

        // The bridge, while it still runs and this answer is the newest.
        std::shared_ptr<Impl> live() const
        {
            auto self = impl.lock();
            return self && self->running && self->generation == generation ? self : nullptr;
        }
    };

    Impl(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& writer, Drain::LevelHandler levels,
        std::optional<Core::Channel<Health::Event>> health)
        : server(server)
        , isPaused(isPaused)
        , health(health)
        , drain(
              TrackID { QStringLiteral("system") }, [&writer](const AudioChunk& chunk) { writer.write(chunk); },
              std::move(levels), health)
        , silence(drain, channels)
    {
    }

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(server.mainloop()); }

    void report(Health::Event event)
    {
        if (health)
            health->push(std::move(event));
    }

    void settle()
    {
        settled = true;
        pa_threaded_mainloop_signal(server.mainloop(), 0);
    }

    // The stream could not go on: at the start that is the start's failure,
    // later an unexpected end of the track.
    void fail(const QString& why)
    {
        stream.reset();
        if (started) {
            qCWarning(lcSystemBridge, "System audio stream stopped: %s", qUtf8Printable(why));
            report(Health::StreamDied { errorFor(why) });
        } else {
            failure = why;
        }
        settle();
    }

    // Looks at the server afresh and records what the target calls for.
    void refresh()
    {
        pa_context* context = server.contextLocked();
        if (!running || !context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        auto* step = new Step { weak_from_this(), ++generation };
        pa_operation* operation = target.isEmpty() ? pa_context_get_server_info(context, &onServerInfo, step)
                                                   : pa_context_get_sink_input_info_list(context, &onSinkInput, step);
        if (operation)
            pa_operation_unref(operation);
        else
            delete step;
    }

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata)
    {
        std::unique_ptr<Step> step(static_cast<Step*>(userdata));
        const auto self = step->live();
        if (!self)
            return;
        const QString sink = info ? text(info->default_sink_name) : QString();
        if (sink.isEmpty()) {
            self->noOutput = !self->started;
            self->fail(noOutputMessage);
            return;
        }
        if (sink == self->followedSink && self->stream) {
            self->settle();
            return;
        }
        auto* next = new Step { step->impl, step->generation };
        if (pa_operation* operation = pa_context_get_sink_info_by_name(context, sink.toUtf8().constData(), &onSink, next))
            pa_operation_unref(operation);
        else
            delete next;
    }

    // The sink to record the monitor of; for one application, with its
    // stream in `newestInput`.
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* step = static_cast<Step*>(userdata);
        const auto self = step->live();
        if (info && self && !step->handled) {
            step->handled = true;
            self->attach(text(info->monitor_source_name), step->newestInput, text(info->name));
        }
        if (eol == 0)
            return;
        if (self && !step->handled) {
            // The sink went away between the two questions; its removal
            // brings a newer look.
            if (self->target.isEmpty()) {
                self->noOutput = !self->started;
                self->fail(noOutputMessage);
            } else {
                self->detach();
            }
        }
        delete step;
    }

    static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata)
    {
        auto* step = static_cast<Step*>(userdata);
        const auto self = step->impl.lock();
        if (info && self) {
            const char* binary = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
            // Indices only grow: the highest is the newest stream.
            if (text(binary) == self->target && (step->newestInput == PA_INVALID_INDEX || info->index > step->newestInput)) {
                step->newestInput = info->index;
                step->newestSink = info->sink;
            }
        }
        if (eol == 0)
            return;
        std::unique_ptr<Step> done(step);
        const auto live = done->live();
        if (!live)
            return;
        if (done->newestInput == PA_INVALID_INDEX) {
            live->detach();
            return;
        }
        if (live->stream && live->stream->sinkInput() == done->newestInput) {
            live->settle();
            return;
        }
        auto* next = new Step { done->impl, done->generation };
        next->newestInput = done->newestInput;
        if (pa_operation* operation = pa_context_get_sink_info_by_index(context, done->newestSink, &onSink, next))
            pa_operation_unref(operation);
        else
            delete next;
    }

    void attach(const QString& monitor, std::uint32_t sinkInput, const QString& sink)
    {
        stream.reset();
        stream = std::make_unique<PulseRecordStream>(server.mainloop(), drain, isPaused, channels, handlers());
        QString error;
        if (!stream->connect(server.contextLocked(), monitor, sinkInput, true, &error)) {
            fail(error);
            return;
        }
        followedSink = sink;
        if (sinkInput == PA_INVALID_INDEX)
            qCInfo(lcSystemBridge, "Recording what %s plays", qUtf8Printable(sink));
        else
            qCInfo(lcSystemBridge, "Recording what %s plays on %s", qUtf8Printable(target), qUtf8Printable(sink));
        stopSilence();
        settle();
    }

    // The application plays nothing: its track goes on in silence.
    void detach()
    {
        stream.reset();
        followedSink.clear();
        startSilence();
        settle();
    }

    PulseRecordStream::Handlers handlers()
    {
        PulseRecordStream::Handlers handlers;
        handlers.ended = [weak = weak_from_this()](int error) {
            const auto self = weak.lock();
            if (!self)
                return;
            // The stream is dropped outside its own callback.
            struct Ended {
                std::weak_ptr<Impl> impl;
                int error;
            };
            pa_mainloop_api_once(
                self->api(),
                [](pa_mainloop_api*, void* userdata) {
                    std::unique_ptr<Ended> ended(static_cast<Ended*>(userdata));
                    if (const auto self = ended->impl.lock(); self && self->running)
                        self->streamEnded(ended->error);
                },
                new Ended { weak, error });
        };
        return handlers;
    }

    void streamEnded(int error)
    {
        if (error != PA_ERR_KILLED) {
            fail(QString::fromUtf8(pa_strerror(error)));
            return;
        }
        // Its output or the application's stream went away: follow the
        // default output, or wait for the application's next stream in
        // silence.
        stream.reset();
        followedSink.clear();
        if (!target.isEmpty())
            startSilence();
        refresh();
    }

    void startSilence()
    {
        if (silenceTimer)
            return;
        silence.restart();
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), silenceInterval);
        silenceTimer = api()->time_new(
            api(), &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
                auto* self = static_cast<Impl*>(userdata);
                self->silence.tick(self->isPaused.load(std::memory_order_relaxed));
                timeval next;
                pa_timeval_add(pa_gettimeofday(&next), silenceInterval);
                api->time_restart(event, &next);
            },
            this);
    }

    void stopSilence()
    {
        if (!silenceTimer)
            return;
        api()->time_free(silenceTimer);
        silenceTimer = nullptr;
    }

    void end()
    {
        pa_threaded_mainloop_lock(server.mainloop());
        running = false;
        started = false;
        stream.reset();
        stopSilence();
        pa_threaded_mainloop_unlock(server.mainloop());
    }
};

SystemBridge::SystemBridge(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& fileWriter,
    Drain::LevelHandler levels, std::optional<Core::Channel<Health::Event>> health)
    : d(std::make_shared<Impl>(server, isPaused, fileWriter, std::move(levels), std::move(health)))
{
}

SystemBridge::~SystemBridge()
{
    stop();
}

void SystemBridge::start(const QString& targetApp)
{
    stop();
    d->drain.start();
    const auto until = std::chrono::steady_clock::now() + PulseConnection::timeout;
    bool ok = false;
    QString why;
    const bool reached = d->server.withContext([&](pa_context*) {
        d->target = targetApp;
        d->running = true;
        d->settled = false;
        d->noOutput = false;
        d->failure.clear();
        d->refresh();
        d->server.waitLocked([&] { return d->settled && (!d->stream || d->stream->isSettled()); }, until);
        if (d->noOutput)
            why = noOutputMessage;
        else if (!d->failure.isEmpty())
            why = d->failure;
        else if (!d->settled || (d->stream && !d->stream->isSettled()))
            why = QStringLiteral("the sound server did not answer in time");
        else if (d->stream && !d->stream->isReady())
            why = d->stream->errorText();
        ok = why.isEmpty();
        d->started = ok;
    });
    if (ok) {
        const std::weak_ptr<Impl> weak = d;
        const bool allApplications = targetApp.isEmpty();
        d->eventToken = d->server.addEventHandler([weak, allApplications](const PulseConnection::Event& event) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (allApplications ? event.facility == PulseConnection::Facility::server
                                : event.facility == PulseConnection::Facility::sinkInput)
                self->refresh();
        });
        // A change between the first look and the subscription is not lost.
        pa_threaded_mainloop_lock(d->server.mainloop());
        d->refresh();
        pa_threaded_mainloop_unlock(d->server.mainloop());
        return;
    }
    d->end();
    d->drain.stop();
    if (!reached)
        throw RecordingError(QStringLiteral("No audio server is running"));
    if (why == noOutputMessage)
        throw RecordingError(noOutputMessage);
    throw RecordingError(QStringLiteral("System audio cannot be recorded (%1).").arg(why));
}

void SystemBridge::stop()
{
    if (d->eventToken) {
        d->server.removeEventHandler(d->eventToken);
        d->eventToken = 0;
    }
    d->end();
    d->drain.stop();
}

} // namespace Recording
