#include "Features/Summarization/Services/AutoSummaryStreamHub.h"

#include <QHash>

#include <mutex>

namespace Summarization {

namespace {

struct StreamState {
    QString buffer;
    std::optional<QString> prompt;
    std::optional<SummaryLabel> label;
    bool isRunning = false;
    std::optional<Core::Channel<AutoSummaryStreamHub::Event>> listener;
    // Tells a listener's own end from that of one it replaced.
    quint64 listenerToken = 0;
    std::stop_source stop;
};

using Event = AutoSummaryStreamHub::Event;

} // namespace

// Channels are pushed to under the lock, so a listener sees events in the
// order the hub took them; they are ended outside it, because ending runs the
// channel's termination handler, which takes the lock again.
struct AutoSummaryStreamHub::Inner {
    mutable std::mutex mutex;
    QHash<QString, StreamState> states;
    quint64 nextToken = 0;

    // Drops the job, its listener getting `last` (when given) and the end.
    void end(const QString& jobId, const std::optional<Event>& last)
    {
        std::optional<Core::Channel<Event>> listener;
        {
            const std::lock_guard lock(mutex);
            const auto found = states.find(jobId);
            if (found == states.end())
                return;
            listener = std::move(found->listener);
            if (listener && last)
                listener->push(*last);
            states.erase(found);
        }
        if (listener)
            listener->finish();
    }

    void detachListener(const QString& jobId, quint64 token)
    {
        const std::lock_guard lock(mutex);
        const auto found = states.find(jobId);
        if (found != states.end() && found->listener && found->listenerToken == token)
            found->listener.reset();
    }
};

AutoSummaryStreamHub& AutoSummaryStreamHub::shared()
{
    static AutoSummaryStreamHub hub;
    return hub;
}

AutoSummaryStreamHub::AutoSummaryStreamHub()
    : m_inner(std::make_shared<Inner>())
{
}

AutoSummaryStreamHub::~AutoSummaryStreamHub() = default;

std::stop_token AutoSummaryStreamHub::start(
    const QString& jobId, const std::optional<QString>& prompt, const std::optional<SummaryLabel>& label)
{
    const std::lock_guard lock(m_inner->mutex);
    StreamState& state = m_inner->states[jobId];
    state.buffer.clear();
    state.prompt = prompt;
    state.label = label;
    state.isRunning = true;
    state.stop = std::stop_source();
    if (state.listener)
        state.listener->push(Event{Event::Kind::snapshot, QString(), prompt, true, label});
    return state.stop.get_token();
}

void AutoSummaryStreamHub::append(const QString& jobId, const QString& token)
{
    const std::lock_guard lock(m_inner->mutex);
    const auto found = m_inner->states.find(jobId);
    if (found == m_inner->states.end() || !found->isRunning)
        return;
    found->buffer += token;
    if (found->listener)
        found->listener->push(Event{Event::Kind::token, token, std::nullopt, false});
}

void AutoSummaryStreamHub::complete(const QString& jobId, const QString& summary)
{
    m_inner->end(jobId, Event{Event::Kind::completed, summary, std::nullopt, false});
}

void AutoSummaryStreamHub::fail(const QString& jobId, const QString& message)
{
    m_inner->end(jobId, Event{Event::Kind::failed, message, std::nullopt, false});
}

void AutoSummaryStreamHub::cancelAutomatic(const QString& jobId)
{
    const std::lock_guard lock(m_inner->mutex);
    const auto found = m_inner->states.find(jobId);
    if (found != m_inner->states.end())
        found->stop.request_stop();
}

void AutoSummaryStreamHub::forget(const QString& jobId)
{
    m_inner->end(jobId, std::nullopt);
}

void AutoSummaryStreamHub::detach(const QString& jobId)
{
    const std::lock_guard lock(m_inner->mutex);
    const auto found = m_inner->states.find(jobId);
    if (found != m_inner->states.end())
        found->listener.reset();
}

bool AutoSummaryStreamHub::isRunning(const QString& jobId) const
{
    const std::lock_guard lock(m_inner->mutex);
    const auto found = m_inner->states.constFind(jobId);
    return found != m_inner->states.constEnd() && found->isRunning;
}

Core::Channel<Event> AutoSummaryStreamHub::stream(const QString& jobId)
{
    Core::Channel<Event> channel;
    quint64 token = 0;
    {
        const std::lock_guard lock(m_inner->mutex);
        token = ++m_inner->nextToken;
    }
    // Registered before the channel is handed anywhere, so it cannot have
    // ended yet and the handler does not run here.
    channel.onTermination([weak = std::weak_ptr<Inner>(m_inner), jobId, token](Core::Termination) {
        if (const auto inner = weak.lock())
            inner->detachListener(jobId, token);
    });
    std::optional<Core::Channel<Event>> replaced;
    bool held = false;
    {
        const std::lock_guard lock(m_inner->mutex);
        const auto found = m_inner->states.find(jobId);
        if (found != m_inner->states.end()) {
            held = true;
            replaced = std::exchange(found->listener, channel);
            found->listenerToken = token;
            channel.push(Event{Event::Kind::snapshot, found->buffer, found->prompt, found->isRunning, found->label});
        }
    }
    if (replaced)
        replaced->finish();
    if (!held)
        channel.finish();
    return channel;
}

} // namespace Summarization
