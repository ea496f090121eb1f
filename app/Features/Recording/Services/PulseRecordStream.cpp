#include "Features/Recording/Services/PulseRecordStream.h"

#include "Utilities/CoreAudio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace Recording {

namespace {

    using Clock = std::chrono::steady_clock;
    constexpr pa_usec_t fragment = 20 * 1000;
    constexpr std::size_t framesDuringFragment = PulseRecordStream::sampleRate * fragment / 1'000'000;
    // Audio this far behind its frame count came after a gap in which
    // nothing flowed (a suspended source), not late: times start afresh.
    constexpr std::chrono::seconds longestBacklog { 10 };
    constexpr std::chrono::milliseconds slewFrom { 20 };
    constexpr std::chrono::microseconds slewStep { 100 };

    std::chrono::nanoseconds framesDuration(std::size_t frames)
    {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(frames) * 1'000'000'000 / PulseRecordStream::sampleRate);
    }

    // The most frames of `channels` one ring slot holds.
    std::size_t framesPerSlot(int channels)
    {
        return SPSCRingBuffer::defaultSlotByteCapacity / (sizeof(float) * static_cast<std::size_t>(channels));
    }

    // Stores `frames` frames in slot-sized chunks, the first captured `at`;
    // `repeat` stores the same slot's worth again and again (silence).
    // Answers when the last stored frame ends.
    std::chrono::nanoseconds storeFrames(
        Drain& drain, const float* samples, std::size_t frames, int channels, std::chrono::nanoseconds at, bool repeat)
    {
        const std::size_t perSlot = framesPerSlot(channels);
        const auto width = static_cast<std::size_t>(channels);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count = std::min(perSlot, frames - done);
            drain.store(std::span<const float>(samples + (repeat ? 0 : done * width), count * width), channels, at);
            at += framesDuration(count);
            done += count;
        }
        return at;
    }

} // namespace

PulseRecordStream::PulseRecordStream(
    pa_threaded_mainloop* loop, Drain& drain, const std::atomic<bool>& isPaused, int channels, Handlers handlers)
    : m_loop(loop)
    , m_drain(drain)
    , m_isPaused(isPaused)
    , m_channels(channels)
    , m_handlers(std::move(handlers))
    , m_sinkInput(PA_INVALID_INDEX)
{
}

PulseRecordStream::~PulseRecordStream()
{
    // What a stream that ends holds is the track's, not a mix's that may
    // already be gone.
    if (!m_handlers.deliver)
        storeHeld();
    if (!m_stream)
        return;
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY || pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

bool PulseRecordStream::connect(pa_context* context, const QString& source, std::uint32_t sinkInput, bool pinned, QString* error)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = sampleRate;
    spec.channels = static_cast<std::uint8_t>(m_channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(context, "Orvanta recording", &spec, &map);
    if (!m_stream) {
        *error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        return false;
    }
    m_sinkInput = sinkInput;
    if (sinkInput != PA_INVALID_INDEX)
        pa_stream_set_monitor_stream(m_stream, sinkInput);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onRead, this);
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onState, this);
    pa_stream_set_suspended_callback(m_stream, &PulseRecordStream::onSuspended, this);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment, &spec));
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pinned)
        flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    const QByteArray name = source.toUtf8();
    if (pa_stream_connect_record(m_stream, name.constData(), &attributes, flags) < 0) {
        *error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        return false;
    }
    return true;
}

bool PulseRecordStream::isReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

bool PulseRecordStream::isSettled() const
{
    if (!m_stream)
        return true;
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    return state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED;
}

QString PulseRecordStream::errorText() const
{
    return QString::fromUtf8(pa_strerror(m_stream ? pa_context_errno(pa_stream_get_context(m_stream)) : PA_ERR_UNKNOWN));
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->m_channels);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // After a stop's answer only what was captured before the stop is
        // kept: audio played after it never reaches the track.
        if (self->m_restLeft)
            bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(*self->m_restLeft, 0, static_cast<std::int64_t>(bytes)));
        // A hole (no data) is left as a gap: the writer fills it with
        // silence by the capture times around it.
        const std::size_t frames = bytes / frameBytes;
        if (frames > 0 && data && !self->m_isPaused.load(std::memory_order_relaxed)) {
            self->hold(static_cast<const float*>(data), frames);
        } else if (frames > 0) {
            self->storeHeld();
            self->captureTime(frames);
        }
        pa_stream_drop(stream);
        if (self->m_restLeft) {
            *self->m_restLeft -= static_cast<std::int64_t>(bytes);
            if (*self->m_restLeft <= 0)
                pa_threaded_mainloop_signal(self->m_loop, 0);
        }
    }
}

void PulseRecordStream::requestRest()
{
    if (!isReady() || m_restAsked)
        return;
    m_restAsked = true;
    pa_operation* operation = pa_stream_update_timing_info(
        m_stream,
        [](pa_stream* stream, int success, void* userdata) {
            auto* self = static_cast<PulseRecordStream*>(userdata);
            const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
            // For a record stream the write index is the server's: what it
            // captured for us; the read index is where our next read
            // starts. The source's delay was captured too, and comes after.
            if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt) {
                const auto delay = static_cast<std::int64_t>(pa_usec_to_bytes(timing->source_usec, pa_stream_get_sample_spec(stream)));
                self->m_restLeft = std::max<std::int64_t>(0, timing->write_index + delay - timing->read_index);
            } else {
                self->keepOnlyArrived();
            }
            pa_threaded_mainloop_signal(self->m_loop, 0);
        },
        this);
    if (operation)
        pa_operation_unref(operation);
    else
        keepOnlyArrived();
}

void PulseRecordStream::keepOnlyArrived()
{
    // Without the server's answer, what has arrived is all the stop keeps.
    const std::size_t arrived = pa_stream_readable_size(m_stream);
    m_restLeft = arrived == static_cast<std::size_t>(-1) ? 0 : static_cast<std::int64_t>(arrived);
}

bool PulseRecordStream::restRead() const
{
    return !isReady() || (m_restLeft && *m_restLeft <= 0);
}

void PulseRecordStream::readPending()
{
    if (isReady())
        onRead(m_stream, 0, this);
    storeHeld();
}

void PulseRecordStream::hold(const float* samples, std::size_t frames)
{
    const auto width = static_cast<std::size_t>(m_channels);
    m_held.insert(m_held.end(), samples, samples + frames * width);
    if (m_held.size() >= framesDuringFragment * width)
        storeHeld();
}

void PulseRecordStream::storeHeld()
{
    if (m_held.empty())
        return;
    const std::size_t frames = m_held.size() / static_cast<std::size_t>(m_channels);
    if (m_handlers.deliver)
        m_handlers.deliver(m_held.data(), frames);
    else
        storeFrames(m_drain, m_held.data(), frames, m_channels, captureTime(frames), false);
    m_held.clear();
}

std::chrono::nanoseconds PulseRecordStream::captureTime(std::size_t frames)
{
    // The last frame was captured about now at the latest.
    const auto latest = Clock::now().time_since_epoch() - framesDuration(frames);
    auto at = m_anchor ? *m_anchor + framesDuration(static_cast<std::size_t>(m_framesSinceAnchor)) : latest;
    // A source whose clock runs fast is held to now; one that paused
    // starts afresh.
    if (at > latest || latest - at > longestBacklog) {
        m_anchor.reset();
        at = latest;
    }
    if (!m_anchor) {
        m_anchor = latest;
        m_framesSinceAnchor = 0;
    } else if (latest - at > slewFrom) {
        // A source whose clock runs slow falls behind by a little with each
        // read; pulled forward as little, it stays with the other tracks,
        // while a backlog still keeps its times.
        *m_anchor += std::min<std::chrono::nanoseconds>(latest - at - slewFrom, slewStep);
    }
    m_framesSinceAnchor += frames;
    return at;
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY)
        self->m_wasReady = true;
    // Only the end of a stream that ran is news; a failed connection is
    // answered by `connect`'s caller.
    if (state == PA_STREAM_FAILED && self->m_wasReady && self->m_handlers.ended)
        self->m_handlers.ended(pa_context_errno(pa_stream_get_context(stream)));
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

void PulseRecordStream::onSuspended(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    // Nothing flows while suspended: times start afresh after it.
    self->m_anchor.reset();
    if (self->m_handlers.suspended)
        self->m_handlers.suspended(pa_stream_is_suspended(stream) == 1);
}

void readRest(PulseConnection& server, const std::vector<PulseRecordStream*>& streams)
{
    // What the server holds comes at once; only the source's own delay is
    // waited for in real time. The wait ends as soon as the last due byte is
    // read (about a tenth of a second); its bound only matters on a machine
    // so busy that the connection's thread is kept from reading, where a
    // shorter one cut audio played before the stop.
    constexpr std::chrono::seconds longestWait { 2 };
    for (PulseRecordStream* stream : streams)
        stream->requestRest();
    server.waitLocked(
        [&] { return std::all_of(streams.begin(), streams.end(), [](const PulseRecordStream* s) { return s->restRead(); }); },
        Clock::now() + longestWait);
    for (PulseRecordStream* stream : streams)
        stream->readPending();
}

StreamMix::StreamMix(Drain& drain, int channels)
    : m_drain(drain)
    , m_channels(channels)
{
    restart(Clock::now().time_since_epoch());
}

void StreamMix::restart(std::chrono::nanoseconds now)
{
    m_streams.clear();
    m_from = now - cushion;
}

std::size_t StreamMix::heldFrames(const Held& held) const
{
    return held.samples.size() / static_cast<std::size_t>(m_channels);
}

void StreamMix::push(std::uint32_t id, const float* samples, std::size_t frames)
{
    auto held = std::find_if(m_streams.begin(), m_streams.end(), [id](const Held& h) { return h.id == id && !h.ended; });
    if (held == m_streams.end()) {
        m_streams.push_back({ id, {}, false, false });
        held = std::prev(m_streams.end());
    }
    held->samples.insert(held->samples.end(), samples, samples + frames * static_cast<std::size_t>(m_channels));
    // A stream whose clock runs ahead of ours would be held ever longer:
    // what lies beyond a second of cushion is let go.
    const std::size_t most = static_cast<std::size_t>(PulseRecordStream::sampleRate) * m_channels;
    if (held->samples.size() > most)
        held->samples.erase(held->samples.begin(), held->samples.end() - static_cast<std::ptrdiff_t>(most));
}

void StreamMix::remove(std::uint32_t id)
{
    for (Held& held : m_streams)
        if (held.id == id)
            held.ended = true;
}

void StreamMix::tick(std::chrono::nanoseconds now, bool paused)
{
    const auto until = now - cushion;
    if (paused) {
        for (Held& held : m_streams) {
            held.samples.clear();
            held.flowing = false;
        }
        m_from = until;
        return;
    }
    if (until <= m_from)
        return;
    const auto frames = static_cast<std::size_t>((until - m_from).count() * PulseRecordStream::sampleRate / 1'000'000'000);
    mix(frames, false);
}

void StreamMix::flush(std::chrono::nanoseconds now)
{
    // No cushion is waited for any more: what is held played before now.
    for (Held& held : m_streams)
        held.flowing = true;
    tick(now + cushion, false);
    std::size_t rest = 0;
    for (const Held& held : m_streams)
        rest = std::max(rest, heldFrames(held));
    if (rest > 0)
        mix(rest, true);
}

void StreamMix::mix(std::size_t frames, bool drainAll)
{
    if (frames == 0)
        return;
    const std::size_t cushionFrames = static_cast<std::size_t>(cushion.count()) * PulseRecordStream::sampleRate / 1000;
    const auto width = static_cast<std::size_t>(m_channels);
    m_mix.assign(frames * width, 0.0f);
    for (Held& held : m_streams) {
        if (!held.flowing && (drainAll || held.ended || heldFrames(held) >= cushionFrames))
            held.flowing = true;
        if (!held.flowing)
            continue;
        const std::size_t take = std::min(frames, heldFrames(held));
        for (std::size_t i = 0; i < take * width; ++i)
            m_mix[i] += held.samples[i];
        held.samples.erase(held.samples.begin(), held.samples.begin() + static_cast<std::ptrdiff_t>(take * width));
    }
    std::erase_if(m_streams, [](const Held& held) { return held.ended && held.samples.empty(); });
    for (float& sample : m_mix)
        sample = std::clamp(sample, -1.0f, 1.0f);
    m_from = storeFrames(m_drain, m_mix.data(), frames, m_channels, m_from, false);
}

} // namespace Recording
