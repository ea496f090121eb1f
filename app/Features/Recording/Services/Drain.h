#pragma once

#include "Core/Channel.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Services/SPSCRingBuffer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace Recording {

// The ring between one capture source and the file: the capture thread
// stores chunks, a drain thread wakes every 10 ms and hands every ready chunk
// to the sink (the file writer), reporting one level per chunk.
class Drain {
public:
    using Sink = std::function<void(const AudioChunk&)>;
    using LevelHandler = std::function<void(float)>;

    Drain(TrackID track, Sink sink, LevelHandler onLevel = {},
        std::optional<Core::Channel<Health::Event>> health = std::nullopt,
        std::size_t capacity = SPSCRingBuffer::defaultCapacity,
        std::size_t slotByteCapacity = SPSCRingBuffer::defaultSlotByteCapacity);
    ~Drain();

    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    // Capture thread only. A chunk the ring cannot take is dropped and
    // reported as an overflow of this track.
    bool store(std::span<const float> interleaved, int channels, std::chrono::nanoseconds captureTime);

    void start();
    // Stops the drain thread, then drains once more, so every chunk stored
    // before capture stopped reaches the sink.
    void stop();
    // Hands every chunk that is ready to the sink; the drain thread's step.
    void drainOnce();

private:
    TrackID m_track;
    Sink m_sink;
    LevelHandler m_onLevel;
    std::optional<Core::Channel<Health::Event>> m_health;
    SPSCRingBuffer m_ring;
    std::mutex m_consumer; // one consumer at a time: the thread or the final drain
    std::mutex m_wakeMutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

} // namespace Recording
