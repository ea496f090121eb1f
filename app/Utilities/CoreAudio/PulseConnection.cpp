/*
 * Turns the sound server's asynchronous callbacks into blocking calls with a deadline, and passes
 * its change events to registered handlers. A query goes through run, which locks the loop, has
 * readyLocked connect if needed, starts the operation and sleeps in waitLocked until a callback on
 * the loop's thread signals. The context, the handlers and the retry timer are shared between that
 * thread and callers, and the loop's lock guards them. While handlers are registered, a lost
 * connection is retried by timer; otherwise the next query reconnects.
 */
#include "Utilities/CoreAudio/PulseConnection.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <map>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcPulse, "DeviceMonitor")

namespace {

using Clock = std::chrono::steady_clock;

// Null when the list or the key is missing, so callers can compare or convert the result without a
// check of their own.
QString property(pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// The state of one list request. It lives on the stack of the calling method while callbacks on
// the loop's thread fill it, so the request has to be over or cancelled before that method
// returns.
template <typename T>
struct ListQuery {
    // Woken when the answer is complete.
    pa_threaded_mainloop* loop;
    QList<T> items;
    bool done = false;
    bool failed = false;
};

// Called at the end of each list callback. The server sends eol 0 with an item, a positive eol
// after the last one and a negative eol on error. Three sources thus mean four callbacks, and only
// the fourth wakes the waiting caller. An error ends the wait too, but marks the items as
// unusable.
template <typename T>
void finish(ListQuery<T>* query, int eol)
{
    if (eol < 0)
        query->failed = true;
    if (eol != 0) {
        query->done = true;
        pa_threaded_mainloop_signal(query->loop, 0);
    }
}

} // namespace

// The connection's state and the work on it. Apart from run, which takes the lock itself, the
// methods expect the loop to be locked; PulseAudio's callbacks run on the loop's thread with the
// lock already held.
struct PulseConnection::Private {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::map<int, EventHandler> handlers;
    int nextToken = 1;
    // Keeps an absent server from being logged at every query; readyLocked clears it when it
    // brings the connection up.
    bool reportedFailure = false;
    // Whether the current server has answered since it was last lost: a
    // connection that never came up loses nothing, and telling it as a
    // removal would have every listener query (and fail) again.
    bool connected = false;
    // The pending reconnection timer, null when none is set, so that at most one is waiting at a
    // time.
    pa_time_event* retry = nullptr;

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    // Follows the context through connecting, ready and lost. A subscription belongs to one
    // context, so it is made again each time a new one becomes ready. Handlers then hear that the
    // server was added, since the devices may have changed while nothing was subscribed.
    static void onState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY && context == self->context) {
            self->connected = true;
            if (!self->handlers.empty()) {
                self->subscribe();
                self->tell({ Facility::server, Change::added, AudioServer::noIndex });
            }
        }
        // The exchange tells the loss once per successful connection: ready and then failed sends
        // one removal, while a further failed attempt sends none but still schedules the next
        // retry.
        if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && context == self->context) {
            if (std::exchange(self->connected, false))
                self->tell({ Facility::server, Change::removed, AudioServer::noIndex });
            self->scheduleRetry();
        }
        // Wakes readyLocked and run, whose conditions look at the context's state; without it they
        // would sleep on until their deadline.
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Splits the packed event type into facility and kind with the two masks. Facilities that are
    // not listed, such as cards or clients, are dropped.
    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        Facility facility;
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SOURCE: facility = Facility::source; break;
        case PA_SUBSCRIPTION_EVENT_SINK: facility = Facility::sink; break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT: facility = Facility::sinkInput; break;
        case PA_SUBSCRIPTION_EVENT_SERVER: facility = Facility::server; break;
        default: return;
        }
        // The kind that is neither new nor remove is a change, so that is the starting value.
        Change change = Change::changed;
        switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW: change = Change::added; break;
        case PA_SUBSCRIPTION_EVENT_REMOVE: change = Change::removed; break;
        default: break;
        }
        self->tell({ facility, change, index });
    }

    void tell(const Event& event)
    {
        // Iterates over a copy, so that a change to the map during the round cannot invalidate the
        // iterator.
        const auto copy = handlers;
        for (const auto& [token, handler] : copy)
            handler(event);
    }

    void subscribe()
    {
        pa_context_set_subscribe_callback(context, &Private::onEvent, this);
        const auto mask = pa_subscription_mask_t(
            PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
        // The operation's outcome is not awaited, so only our reference is given up; the request
        // itself goes on.
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    // Someone listens for changes: come back by itself once the server is
    // there again, rather than waiting for the next query.
    void scheduleRetry()
    {
        // Without handlers nobody waits for news and the next query connects by itself. A timer
        // already pending is left to run, so several failures in a row do not pile up timers.
        if (handlers.empty() || retry)
            return;
        timeval when;
        // In microseconds: one second from now.
        pa_timeval_add(pa_gettimeofday(&when), 1000 * 1000);
        retry = api()->time_new(
            api(), &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
                auto* self = static_cast<Private*>(userdata);
                // Freed and cleared before connecting, because a failure inside startConnecting
                // can reach onState, whose scheduleRetry would otherwise see a pending timer and
                // do nothing. If it did set a new one, the call below finds it and returns.
                api->time_free(event);
                self->retry = nullptr;
                if (!self->startConnecting())
                    self->scheduleRetry();
            },
            this);
    }

    // Replaces the context with a new one, since a failed or terminated context cannot be
    // connected again. True means only that the attempt is under way; onState hears how it ends.
    bool startConnecting()
    {
        if (context) {
            // The callbacks go first: disconnecting terminates the old context, and that must not
            // be told as a lost server or start a retry.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        context = pa_context_new(api(), "Orvanta");
        if (!context)
            return false;
        // Set before connecting, so that a failure during the connect call itself is noticed as
        // well.
        pa_context_set_state_callback(context, &Private::onState, this);
        // Never start a server of our own: without one the lists are empty.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reportFailure(pa_strerror(pa_context_errno(context)));
            return false;
        }
        return true;
    }

    void reportFailure(const char* reason)
    {
        if (reportedFailure)
            return;
        reportedFailure = true;
        qCWarning(lcPulse, "No audio server is running (%s); no audio devices are listed.", reason);
    }

    // Sleeps until done answers true or the deadline passes. The loop must be locked; the wait
    // releases the lock while sleeping, which lets the loop's thread run the callbacks, and holds
    // it again whenever done is evaluated.
    bool waitLocked(const std::function<bool()>& done, Clock::time_point until)
    {
        struct Timer {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timer { loop };
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        // The deadline has already passed: no timer is needed, and the answer is whatever holds
        // now.
        if (left.count() <= 0)
            return done();
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(left.count()));
        // The wait has no time limit of its own, so a timer on the loop supplies one. With 1500 ms
        // left it fires after 1,500,000 microseconds, sets the flag and signals.
        pa_time_event* event = api()->time_new(
            api(), &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* timer = static_cast<Timer*>(userdata);
                timer->fired = true;
                pa_threaded_mainloop_signal(timer->loop, 0);
            },
            &timer);
        // The signal is shared by everything that waits on this loop, so a wake-up may be meant
        // for another query; hence the loop around both conditions.
        while (!done() && !timer.fired)
            pa_threaded_mainloop_wait(loop);
        // Freed before returning, because the event points at the timer on this stack frame.
        api()->time_free(event);
        return done();
    }

    // With the loop locked: a ready context, connecting first when needed.
    bool readyLocked(Clock::time_point until)
    {
        // No context yet is treated like a failed one, so the first use and a reconnection take
        // the same path.
        const auto state = context ? pa_context_get_state(context) : PA_CONTEXT_FAILED;
        if (state == PA_CONTEXT_READY)
            return true;
        // In the states between, an attempt is already running, perhaps started by a handler or
        // the retry timer; it is waited for and not restarted.
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED || state == PA_CONTEXT_UNCONNECTED) {
            if (!startConnecting())
                return false;
        }
        // The result is not needed: a failure ends this wait as well, so the state read afterwards
        // decides.
        waitLocked(
            [this] {
                const auto now = pa_context_get_state(context);
                return now == PA_CONTEXT_READY || now == PA_CONTEXT_FAILED || now == PA_CONTEXT_TERMINATED;
            },
            until);
        if (pa_context_get_state(context) == PA_CONTEXT_READY) {
            if (reportedFailure)
                qCInfo(lcPulse, "Connected to the audio server again.");
            reportedFailure = false;
            return true;
        }
        reportFailure(pa_strerror(pa_context_errno(context)));
        return false;
    }

    // Starts an operation and waits for `done`, cancelling it at the deadline.
    bool run(const std::function<pa_operation*(pa_context*)>& start, const std::function<bool()>& done)
    {
        // The loop's own thread would be waiting for callbacks that only it can deliver, so the
        // call fails at once.
        if (pa_threaded_mainloop_in_thread(loop))
            return false;
        // One deadline covers connecting and the operation together: if connecting takes 1500 ms
        // of the 2000, the answer has 500 ms left.
        const auto until = Clock::now() + PulseConnection::timeout;
        pa_threaded_mainloop_lock(loop);
        bool finished = false;
        if (readyLocked(until)) {
            if (pa_operation* operation = start(context)) {
                // The wait also ends when the operation stops or the connection is lost, as no
                // answer can follow then. The second done() separates a real answer from these
                // early ends.
                finished = waitLocked(
                    [&] {
                        return done() || pa_operation_get_state(operation) != PA_OPERATION_RUNNING
                            || pa_context_get_state(context) != PA_CONTEXT_READY;
                    },
                    until)
                    && done();
                // After a timeout the callback must not run any more: it would write into the
                // caller's query, which is gone once this method and its caller return.
                if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                    pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
        }
        pa_threaded_mainloop_unlock(loop);
        return finished;
    }
};

// Starts the loop's thread but makes no connection; the first query or event handler does that.
PulseConnection::PulseConnection()
    : d(std::make_unique<Private>())
{
    d->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(d->loop, "Orvanta audio");
    pa_threaded_mainloop_start(d->loop);
}

// Takes the connection down under the lock, with the callbacks cleared first so that the
// disconnect tells nobody. The lock has to be released before the stop, which waits for the loop's
// thread to end.
PulseConnection::~PulseConnection()
{
    pa_threaded_mainloop_lock(d->loop);
    d->handlers.clear();
    if (d->retry)
        d->api()->time_free(d->retry);
    if (d->context) {
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

// Built at the first call, so a process that never asks for audio starts no thread.
PulseConnection& PulseConnection::shared()
{
    static PulseConnection connection;
    return connection;
}

// The pattern of the list queries: the callback appends one item at a time on the loop's thread
// while run blocks here. An empty list can mean no sources, no server, a timeout or an error.
QList<AudioServer::Source> PulseConnection::sources() const
{
    ListQuery<AudioServer::Source> query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                    auto* query = static_cast<ListQuery<AudioServer::Source>*>(userdata);
                    if (info) {
                        AudioServer::Source source;
                        source.index = info->index;
                        source.name = text(info->name);
                        source.description = text(info->description);
                        // Either sign is enough: the source belongs to a sink, or its device class
                        // says monitor.
                        source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX
                            || property(info->proplist, PA_PROP_DEVICE_CLASS) == QLatin1String("monitor");
                        source.formFactor = property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
                        source.bus = property(info->proplist, PA_PROP_DEVICE_BUS);
                        source.card = info->card;
                        source.channels = info->channel_map.channels;
                        source.running = info->state == PA_SOURCE_RUNNING;
                        query->items.append(source);
                    }
                    finish(query, eol);
                },
                &query);
        },
        [&] { return query.done; });
    // After an error the items received so far are dropped, so a caller never sees a partial list.
    return ok && !query.failed ? query.items : QList<AudioServer::Source>();
}

QList<AudioServer::Sink> PulseConnection::sinks() const
{
    ListQuery<AudioServer::Sink> query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_sink_info_list(
                context,
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    auto* query = static_cast<ListQuery<AudioServer::Sink>*>(userdata);
                    if (info) {
                        AudioServer::Sink sink;
                        sink.index = info->index;
                        sink.name = text(info->name);
                        sink.description = text(info->description);
                        sink.monitorSource = text(info->monitor_source_name);
                        sink.card = info->card;
                        query->items.append(sink);
                    }
                    finish(query, eol);
                },
                &query);
        },
        [&] { return query.done; });
    return ok && !query.failed ? query.items : QList<AudioServer::Sink>();
}

QList<AudioServer::SinkInput> PulseConnection::sinkInputs() const
{
    ListQuery<AudioServer::SinkInput> query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_sink_input_info_list(
                context,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                    auto* query = static_cast<ListQuery<AudioServer::SinkInput>*>(userdata);
                    if (info) {
                        // A property the client did not set becomes an empty string, and a missing
                        // or non-numeric process id becomes 0.
                        query->items.append({ info->index,
                            property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY), info->sink,
                            property(info->proplist, PA_PROP_APPLICATION_NAME),
                            property(info->proplist, PA_PROP_APPLICATION_ICON_NAME),
                            property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(),
                            property(info->proplist, PA_PROP_MEDIA_ROLE) });
                    }
                    finish(query, eol);
                },
                &query);
        },
        [&] { return query.done; });
    return ok && !query.failed ? query.items : QList<AudioServer::SinkInput>();
}

QList<AudioServer::Client> PulseConnection::clients() const
{
    ListQuery<AudioServer::Client> query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_client_info_list(
                context,
                [](pa_context*, const pa_client_info* info, int eol, void* userdata) {
                    auto* query = static_cast<ListQuery<AudioServer::Client>*>(userdata);
                    if (info) {
                        query->items.append({ info->index, property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                            property(info->proplist, PA_PROP_APPLICATION_NAME),
                            property(info->proplist, PA_PROP_APPLICATION_ICON_NAME),
                            property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong() });
                    }
                    finish(query, eol);
                },
                &query);
        },
        [&] { return query.done; });
    return ok && !query.failed ? query.items : QList<AudioServer::Client>();
}

// The server answers this request once, without an end marker, so the one callback completes it.
// No value means that no answer came; an answer without a default leaves that name empty, which
// callers check separately.
std::optional<AudioServer::Defaults> PulseConnection::defaults() const
{
    struct Query {
        pa_threaded_mainloop* loop;
        AudioServer::Defaults defaults;
        bool done = false;
    } query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    auto* query = static_cast<Query*>(userdata);
                    if (info)
                        query->defaults = { text(info->default_source_name), text(info->default_sink_name) };
                    query->done = true;
                    pa_threaded_mainloop_signal(query->loop, 0);
                },
                &query);
        },
        [&] { return query.done; });
    if (!ok)
        return std::nullopt;
    return query.defaults;
}

// An index that names no sink still completes the request, through a negative eol, but leaves
// muted unset; the result is then none, just as after a timeout.
std::optional<bool> PulseConnection::sinkMute(std::uint32_t index) const
{
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<bool> muted;
        bool done = false;
    } query { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_get_sink_info_by_index(
                context, index,
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    auto* query = static_cast<Query*>(userdata);
                    if (info)
                        query->muted = info->mute != 0;
                    if (eol != 0) {
                        query->done = true;
                        pa_threaded_mainloop_signal(query->loop, 0);
                    }
                },
                &query);
        },
        [&] { return query.done; });
    return ok ? query.muted : std::nullopt;
}

// Two things have to hold: the answer arrived in time, and it reports success. False after a
// timeout does not prove that the switch stayed as it was.
bool PulseConnection::setSinkMute(std::uint32_t index, bool muted) const
{
    struct Write {
        pa_threaded_mainloop* loop;
        bool succeeded = false;
        bool done = false;
    } write { d->loop };
    const bool ok = d->run(
        [&](pa_context* context) {
            return pa_context_set_sink_mute_by_index(
                context, index, muted ? 1 : 0,
                [](pa_context*, int success, void* userdata) {
                    auto* write = static_cast<Write*>(userdata);
                    write->succeeded = success != 0;
                    write->done = true;
                    pa_threaded_mainloop_signal(write->loop, 0);
                },
                &write);
        },
        [&] { return write.done; });
    return ok && write.succeeded;
}

// The lock is held for the whole of work, so work can start several operations on the same context
// and wait for them with waitLocked. Like run, it refuses the loop's own thread, where waiting for
// a connection would block forever.
bool PulseConnection::withContext(const std::function<void(pa_context*)>& work) const
{
    if (pa_threaded_mainloop_in_thread(d->loop))
        return false;
    pa_threaded_mainloop_lock(d->loop);
    const bool ready = d->readyLocked(Clock::now() + timeout);
    if (ready)
        work(d->context);
    pa_threaded_mainloop_unlock(d->loop);
    return ready;
}

bool PulseConnection::waitLocked(const std::function<bool()>& done, Clock::time_point until) const
{
    return d->waitLocked(done, until);
}

pa_threaded_mainloop* PulseConnection::mainloop() const
{
    return d->loop;
}

// A reconnection releases this context and makes another, so the pointer should not be kept beyond
// the locked stretch or callback that asked for it.
pa_context* PulseConnection::contextLocked() const
{
    return d->context;
}

int PulseConnection::addEventHandler(EventHandler handler)
{
    pa_threaded_mainloop_lock(d->loop);
    const int token = d->nextToken++;
    const bool first = d->handlers.empty();
    // Stored before any connection attempt, because onState subscribes and scheduleRetry sets its
    // timer only when there is a handler.
    d->handlers.emplace(token, std::move(handler));
    const auto state = d->context ? pa_context_get_state(d->context) : PA_CONTEXT_UNCONNECTED;
    // On a ready context the first handler makes the subscription and later ones share it. While a
    // connection is still being set up nothing is done here, as onState subscribes once it is
    // ready.
    if (state == PA_CONTEXT_READY) {
        if (first)
            d->subscribe();
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED || state == PA_CONTEXT_UNCONNECTED) {
        if (!d->startConnecting())
            d->scheduleRetry();
    }
    pa_threaded_mainloop_unlock(d->loop);
    return token;
}

// Handlers run with the loop locked, so taking the lock waits for a running round to finish; after
// the return this handler is not called again. An unknown token removes nothing.
void PulseConnection::removeEventHandler(int token)
{
    pa_threaded_mainloop_lock(d->loop);
    d->handlers.erase(token);
    pa_threaded_mainloop_unlock(d->loop);
}
