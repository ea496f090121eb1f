#include "Features/Dictation/Services/Capture.h"

#include "Utilities/CoreAudio/PulseConnection.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcDictationCapture, "Capture")

namespace Dictation {

namespace {

// A record stream of the sound server on one source. Its callbacks run on
// the connection's loop thread and only hand the buffer on.
class PulseSource final : public Capture::Source {
public:
    PulseSource(PulseConnection& connection, QString sourceName)
        : m_connection(connection)
        , m_sourceName(std::move(sourceName))
    {
    }
    ~PulseSource() override { stop(); }

    QString name() const override { return m_sourceName; }

    bool start(Core::Channel<Capture::Chunk> chunks, QString* error) override
    {
        m_chunks = std::move(chunks);
        bool ready = false;
        const bool reached = m_connection.withContext([&](pa_context* context) {
            pa_sample_spec spec{};
            spec.format = PA_SAMPLE_FLOAT32LE;
            spec.rate = Capture::sampleRate;
            spec.channels = 1;
            m_stream = pa_stream_new(context, "Orvanta dictation", &spec, nullptr);
            if (!m_stream) {
                *error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
                return;
            }
            pa_stream_set_read_callback(m_stream, &PulseSource::onRead, this);
            pa_stream_set_state_callback(m_stream, &PulseSource::onState, this);
            // Buffers of about 25 ms: a lively meter without waking the
            // loop more than it needs.
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            attributes.tlength = static_cast<std::uint32_t>(-1);
            attributes.prebuf = static_cast<std::uint32_t>(-1);
            attributes.minreq = static_cast<std::uint32_t>(-1);
            attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(25 * 1000, &spec));
            const QByteArray source = m_sourceName.toUtf8();
            if (pa_stream_connect_record(m_stream, source.isEmpty() ? nullptr : source.constData(), &attributes,
                    PA_STREAM_ADJUST_LATENCY)
                < 0) {
                *error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
                releaseLocked();
                return;
            }
            m_connection.waitLocked(
                [this] {
                    const pa_stream_state_t state = pa_stream_get_state(m_stream);
                    return state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED;
                },
                std::chrono::steady_clock::now() + PulseConnection::timeout);
            ready = pa_stream_get_state(m_stream) == PA_STREAM_READY;
            if (!ready) {
                const int code = pa_context_errno(context);
                *error = QString::fromUtf8(pa_strerror(code == PA_OK ? PA_ERR_TIMEOUT : code));
                releaseLocked();
            }
        });
        if (!reached)
            *error = QStringLiteral("No audio server is running");
        return ready;
    }

    void stop() override
    {
        if (!m_stream)
            return;
        pa_threaded_mainloop* loop = m_connection.mainloop();
        pa_threaded_mainloop_lock(loop);
        releaseLocked();
        pa_threaded_mainloop_unlock(loop);
    }

private:
    void releaseLocked()
    {
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void onRead(pa_stream* stream, std::size_t, void* userdata)
    {
        auto* self = static_cast<PulseSource*>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::size_t count = bytes / sizeof(float);
            // A hole in the stream is time that passed without audio: kept
            // as silence so the words around it stay apart.
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                self->m_chunks.push(Capture::Chunk(samples, samples + count));
            } else {
                self->m_chunks.push(Capture::Chunk(count, 0.0f));
            }
            pa_stream_drop(stream);
        }
    }

    static void onState(pa_stream*, void* userdata)
    {
        auto* self = static_cast<PulseSource*>(userdata);
        pa_threaded_mainloop_signal(self->m_connection.mainloop(), 0);
    }

    PulseConnection& m_connection;
    const QString m_sourceName;
    Core::Channel<Capture::Chunk> m_chunks;
    pa_stream* m_stream = nullptr;
};

} // namespace

Capture::Capture(const Devices::Device& device, PulseConnection& connection, const Core::MonotonicClock& clock)
    : Capture(std::make_unique<PulseSource>(connection, device.uniqueId), clock)
{
}

Capture::Capture(std::unique_ptr<Source> source, const Core::MonotonicClock& clock, std::size_t maximumSamples)
    : m_source(std::move(source))
    , m_clock(clock)
    , m_maximumSamples(maximumSamples)
{
}

Capture::~Capture()
{
    stop();
}

bool Capture::start(std::stop_token stop)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopped)
            return m_gotBuffer;
        m_started = true;
    }
    QString error;
    if (!m_source->start(m_chunks, &error)) {
        qCCritical(lcDictationCapture, "Unable to create input for device: %s, error: %s",
            qUtf8Printable(m_source->name()), qUtf8Printable(error));
        return false;
    }
    m_accumulator = std::jthread([this] { accumulate(); });
    const std::stop_callback callerStopped(stop, [this] { m_firstBuffer.request_stop(); });
    m_clock.sleepFor(firstBufferWait, m_firstBuffer.get_token());
    std::lock_guard lock(m_mutex);
    return m_gotBuffer;
}

std::vector<float> Capture::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_firstBuffer.request_stop();
    m_source->stop();
    m_levels.finish();
    m_chunks.finish();
    // What the source pushed before it stopped is still queued: it belongs
    // to the dictation, so it is taken in before the samples are answered.
    if (m_accumulator.joinable())
        m_accumulator.join();
    std::lock_guard lock(m_mutex);
    return m_samples;
}

void Capture::accumulate()
{
    while (std::optional<Chunk> chunk = m_chunks.next()) {
        if (chunk->empty())
            continue;
        bool first = false;
        bool filled = false;
        {
            std::lock_guard lock(m_mutex);
            first = !m_gotBuffer;
            m_gotBuffer = true;
            const std::size_t room = m_maximumSamples - m_samples.size();
            if (room > 0) {
                const auto kept = static_cast<std::ptrdiff_t>(std::min(room, chunk->size()));
                m_samples.insert(m_samples.end(), chunk->begin(), chunk->begin() + kept);
                filled = m_samples.size() == m_maximumSamples;
                if (!m_stopped && !filled)
                    m_levels.push(level(*chunk));
            }
        }
        if (first)
            m_firstBuffer.request_stop();
        if (filled) {
            qCInfo(lcDictationCapture, "The dictation reached its longest, %lld samples; what follows is not kept",
                static_cast<long long>(m_maximumSamples));
            // The meter stops with the recording.
            m_levels.finish();
            if (m_onFull)
                m_onFull();
        }
    }
}

float Capture::level(const Chunk& chunk)
{
    if (chunk.empty())
        return -std::numeric_limits<float>::infinity();
    double sum = 0;
    for (float sample : chunk)
        sum += static_cast<double>(sample) * sample;
    const double meanSquare = sum / static_cast<double>(chunk.size());
    if (meanSquare <= 0)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(10.0 * std::log10(meanSquare));
}

} // namespace Dictation
