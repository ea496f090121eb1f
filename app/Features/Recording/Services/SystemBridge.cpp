#include "Features/Recording/Services/SystemBridge.h"

#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/PulseRecordStream.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include <QLoggingCategory>

#include <algorithm>
#include <map>

#include <pulse/pulseaudio.h>

Q_LOGGING_CATEGORY(lcSystemBridge, "Recording.SystemBridge")

namespace Recording {

namespace {

    constexpr int channels = 2;
    constexpr pa_usec_t mixInterval = 20 * 1000;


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
    // All applications: the monitor of the default output.
    std::unique_ptr<PulseRecordStream> stream;
    // All applications: the output whose monitor is recorded.
    QString followedSink;
    // One application: a stream per stream it plays, by sink input, mixed.
    std::map<std::uint32_t, std::unique_ptr<PulseRecordStream>> inputs;
    // One application: a stream on the default output's monitor whose audio
    // is dropped. While it asks for short fragments the server renders only
    // a little ahead, so a stream that starts is heard from its beginning
    // rather than after what was rendered before its own stream came.
    std::unique_ptr<PulseRecordStream> standby;
    QString standbySink;
    StreamMix mix;
    pa_time_event* mixTimer = nullptr;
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
        // One application: the default output, the monitor of each output
        // by index, and the application's streams with their outputs.
        QString defaultSink;
        std::map<std::uint32_t, std::pair<QString, QString>> sinks;
        std::map<std::uint32_t, std::uint32_t> found;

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
        , mix(drain, channels)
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

    // Every stream made so far answered; the first that failed, if any.
    bool streamsSettled() const
    {
        if (stream && !stream->isSettled())
            return false;
        return std::all_of(inputs.begin(), inputs.end(), [](const auto& input) { return input.second->isSettled(); });
    }
    const PulseRecordStream* unready() const
    {
        if (stream && !stream->isReady())
            return stream.get();
        for (const auto& [index, input] : inputs)
            if (!input->isReady())
                return input.get();
        return nullptr;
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
        pa_operation* operation = pa_context_get_server_info(context, &onServerInfo, step);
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
        if (!self->target.isEmpty()) {
            auto* next = new Step { step->impl, step->generation };
            next->defaultSink = sink;
            if (pa_operation* operation = pa_context_get_sink_info_list(context, &onSinkOfApplication, next))
                pa_operation_unref(operation);
            else
                delete next;
            return;
        }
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

    // All applications: the sink to record the monitor of.
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* step = static_cast<Step*>(userdata);
        const auto self = step->live();
        if (info && self && !step->handled) {
            step->handled = true;
            self->attach(text(info->monitor_source_name), text(info->name));
        }
        if (eol == 0)
            return;
        if (self && !step->handled) {
            // The sink went away between the two questions; its removal
            // brings a newer look.
            self->noOutput = !self->started;
            self->fail(noOutputMessage);
        }
        delete step;
    }

    // One application: every output, then every stream of the application.
    static void onSinkOfApplication(pa_context* context, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* step = static_cast<Step*>(userdata);
        if (info)
            step->sinks[info->index] = { text(info->name), text(info->monitor_source_name) };
        if (eol == 0)
            return;
        if (!step->live()) {
            delete step;
            return;
        }
        if (pa_operation* operation = pa_context_get_sink_input_info_list(context, &onSinkInput, step))
            pa_operation_unref(operation);
        else
            delete step;
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
    {
        auto* step = static_cast<Step*>(userdata);
        const auto self = step->impl.lock();
        if (info && self) {
            const char* binary = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
            if (text(binary) == self->target)
                step->found[info->index] = info->sink;
        }
        if (eol == 0)
            return;
        std::unique_ptr<Step> done(step);
        if (const auto live = done->live())
            live->follow(*done);
    }

    // One application: records each of its streams, drops those gone, and
    // keeps the standby on the default output.
    void follow(const Step& step)
    {
        for (auto it = inputs.begin(); it != inputs.end();) {
            if (step.found.count(it->first)) {
                ++it;
                continue;
            }
            mix.remove(it->first);
            it = inputs.erase(it);
        }
        for (const auto& [index, sinkIndex] : step.found) {
            if (inputs.count(index))
                continue;
            const auto sink = step.sinks.find(sinkIndex);
            if (sink == step.sinks.end())
                continue; // moved meanwhile: its change brings a newer look
            auto input = std::make_unique<PulseRecordStream>(
                server.mainloop(), drain, isPaused, channels, handlers(index));
            QString error;
            if (!input->connect(server.contextLocked(), sink->second.second, index, true, &error)) {
                qCWarning(lcSystemBridge, "A stream of %s cannot be recorded: %s", qUtf8Printable(target),
                    qUtf8Printable(error));
                if (!started)
                    failure = error;
                continue;
            }
            qCInfo(lcSystemBridge, "Recording what %s plays on %s", qUtf8Printable(target),
                qUtf8Printable(sink->second.first));
            inputs.emplace(index, std::move(input));
        }
        keepStandby(step.defaultSink, step.sinks);
        settle();
    }

    void keepStandby(const QString& sinkName, const std::map<std::uint32_t, std::pair<QString, QString>>& sinks)
    {
        if (standby && sinkName == standbySink)
            return;
        standby.reset();
        standbySink.clear();
        const auto sink = std::find_if(
            sinks.begin(), sinks.end(), [&](const auto& entry) { return entry.second.first == sinkName; });
        if (sinkName.isEmpty() || sink == sinks.end())
            return;
        PulseRecordStream::Handlers quiet;
        quiet.deliver = [](const float*, std::size_t) {};
        standby = std::make_unique<PulseRecordStream>(server.mainloop(), drain, isPaused, channels, std::move(quiet));
        QString error;
        if (!standby->connect(server.contextLocked(), sink->second.second, PA_INVALID_INDEX, true, &error)) {
            // Only the first moments of a new stream depend on it.
            standby.reset();
            return;
        }
        standbySink = sinkName;
    }

    void attach(const QString& monitor, const QString& sink)
    {
        stream.reset();
        stream = std::make_unique<PulseRecordStream>(
            server.mainloop(), drain, isPaused, channels, handlers(PA_INVALID_INDEX));
        QString error;
        if (!stream->connect(server.contextLocked(), monitor, PA_INVALID_INDEX, true, &error)) {
            fail(error);
            return;
        }
        followedSink = sink;
        qCInfo(lcSystemBridge, "Recording what %s plays", qUtf8Printable(sink));
        settle();
    }

    // `input`: the application's stream a recording stream follows, or
    // none for the output's monitor.
    PulseRecordStream::Handlers handlers(std::uint32_t input)
    {
        PulseRecordStream::Handlers handlers;
        if (input != PA_INVALID_INDEX)
            handlers.deliver = [this, input](const float* samples, std::size_t frames) { mix.push(input, samples, frames); };
        handlers.ended = [weak = weak_from_this(), input](int error) {
            const auto self = weak.lock();
            if (!self)
                return;
            // The stream is dropped outside its own callback.
            struct Ended {
                std::weak_ptr<Impl> impl;
                std::uint32_t input;
                int error;
            };
            pa_mainloop_api_once(
                self->api(),
                [](pa_mainloop_api*, void* userdata) {
                    std::unique_ptr<Ended> ended(static_cast<Ended*>(userdata));
                    if (const auto self = ended->impl.lock(); self && self->running)
                        self->streamEnded(ended->input, ended->error);
                },
                new Ended { weak, input, error });
        };
        return handlers;
    }

    void streamEnded(std::uint32_t input, int error)
    {
        if (input != PA_INVALID_INDEX) {
            // The application's stream went away (or its recording failed):
            // the others go on, and the track in silence without any.
            if (error != PA_ERR_KILLED) {
                qCWarning(lcSystemBridge, "A stream of %s stopped: %s", qUtf8Printable(target), pa_strerror(error));
                report(Health::StreamDied { errorFor(QString::fromUtf8(pa_strerror(error))) });
            }
            mix.remove(input);
            inputs.erase(input);
            refresh();
            return;
        }
        if (error != PA_ERR_KILLED) {
            fail(QString::fromUtf8(pa_strerror(error)));
            return;
        }
        // Its output went away: follow the default output.
        stream.reset();
        followedSink.clear();
        refresh();
    }

    void startMixing()
    {
        mix.restart(StreamMix::Clock::now().time_since_epoch());
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), mixInterval);
        mixTimer = api()->time_new(
            api(), &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
                auto* self = static_cast<Impl*>(userdata);
                self->mix.tick(
                    StreamMix::Clock::now().time_since_epoch(), self->isPaused.load(std::memory_order_relaxed));
                timeval next;
                pa_timeval_add(pa_gettimeofday(&next), mixInterval);
                api->time_restart(event, &next);
            },
            this);
    }

    void end()
    {
        pa_threaded_mainloop_lock(server.mainloop());
        // What the server captured before the stop is read and kept, and
        // the mix gives out what it holds: the track ends with what played
        // up to the stop.
        if (running && !isPaused.load(std::memory_order_relaxed)) {
            std::vector<PulseRecordStream*> streams;
            if (stream)
                streams.push_back(stream.get());
            for (const auto& [index, input] : inputs)
                streams.push_back(input.get());
            readRest(server, streams);
            if (mixTimer)
                mix.flush(StreamMix::Clock::now().time_since_epoch());
        }
        running = false;
        started = false;
        stream.reset();
        inputs.clear();
        standby.reset();
        standbySink.clear();
        if (mixTimer) {
            api()->time_free(mixTimer);
            mixTimer = nullptr;
        }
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
        if (!targetApp.isEmpty())
            d->startMixing();
        d->refresh();
        d->server.waitLocked([&] { return d->settled && d->streamsSettled(); }, until);
        if (d->noOutput)
            why = noOutputMessage;
        else if (!d->failure.isEmpty())
            why = d->failure;
        else if (!d->settled || !d->streamsSettled())
            why = QStringLiteral("the sound server did not answer in time");
        else if (const PulseRecordStream* unready = d->unready())
            why = unready->errorText();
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
            // One application: its streams come and go, and the default
            // output the standby keeps short may change.
            if (event.facility == PulseConnection::Facility::server
                || (!allApplications && event.facility == PulseConnection::Facility::sinkInput))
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
