#include "Features/Recording/Services/Drain.h"

#include "Features/Recording/Services/Levels.h"

namespace Recording {

namespace {
    constexpr auto drainInterval = std::chrono::milliseconds(10);
}

Drain::Drain(TrackID track, Sink sink, LevelHandler onLevel, std::optional<Core::Channel<Health::Event>> health,
    std::size_t capacity, std::size_t slotByteCapacity)
    : m_track(std::move(track))
    , m_sink(std::move(sink))
    , m_onLevel(std::move(onLevel))
    , m_health(std::move(health))
    , m_ring(capacity, slotByteCapacity)
{
}

Drain::~Drain()
{
    stop();
}

bool Drain::store(std::span<const float> interleaved, int channels, std::chrono::nanoseconds captureTime)
{
    if (m_ring.push(m_track, interleaved, channels, captureTime))
        return true;
    if (m_health)
        m_health->push(Health::BufferOverflow { m_track.rawValue });
    return false;
}

void Drain::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            drainOnce();
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait_for(lock, stop, drainInterval, [] { return false; });
        }
    });
}

void Drain::stop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    drainOnce();
}

void Drain::drainOnce()
{
    std::lock_guard consumer(m_consumer);
    while (const AudioChunk* chunk = m_ring.front()) {
        if (m_sink)
            m_sink(*chunk);
        if (m_onLevel)
            m_onLevel(peakLevel(*chunk));
        m_ring.pop();
    }
}

} // namespace Recording
