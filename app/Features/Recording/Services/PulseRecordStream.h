#pragma once

#include "Features/Recording/Services/Drain.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class PulseConnection;
struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace Recording {

// One record stream of the sound server whose audio goes, as it arrives,
// into a drain's ring: 32-bit float at 48 kHz in 20 ms fragments. Made,
// connected and dropped with the connection's loop locked; its callbacks run
// on the loop's thread and only copy, so the loop never waits on the file.
class PulseRecordStream {
public:
    static constexpr int sampleRate = 48000;

    struct Handlers {
        // The server suspended the stream's source, or resumed it.
        std::function<void(bool suspended)> suspended;
        // The stream ended without being asked to; `error` is the server's
        // error code (PA_ERR_KILLED when the server took its source away).
        std::function<void(int error)> ended;
        // Takes the audio instead of the drain, as it arrives: `frames`
        // interleaved frames (a mix of several streams).
        std::function<void(const float* samples, std::size_t frames)> deliver;
    };

    // `loop` is woken at each change of state, for a caller waiting on it.
    PulseRecordStream(
        pa_threaded_mainloop* loop, Drain& drain, const std::atomic<bool>& isPaused, int channels, Handlers handlers);
    // Disconnects quietly: no end is reported. Loop locked.
    ~PulseRecordStream();

    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Records `source`; with `sinkInput`, only what that one application's
    // stream plays (the source is then the monitor of the sink it plays
    // on). `pinned`: the server may not move the stream to another source.
    // False, with the server's error text, when the stream cannot be made.
    bool connect(pa_context* context, const QString& source, std::uint32_t sinkInput, bool pinned, QString* error);
    // At a stop: asks the server how much it captured for the stream and
    // has not handed over yet (its buffer and the source's own delay).
    // Once the answer came, the stream keeps that much and drops whatever
    // was captured after it.
    void requestRest();
    // Everything captured before `requestRest` was read (or the stream
    // cannot deliver any more).
    bool restRead() const;
    // Takes what arrived for the stream and was not read yet.
    void readPending();

    bool isReady() const;
    // Ready, or failed for good.
    bool isSettled() const;
    std::uint32_t sinkInput() const { return m_sinkInput; }
    // The server's text for why the stream failed.
    QString errorText() const;

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    static void onSuspended(pa_stream* stream, void* userdata);
    // The server hands over audio in pieces of any size, down to single
    // frames; they are stored a fragment at a time, so that a backlog read
    // at once fills no more of the drain's ring than it lasts.
    void hold(const float* samples, std::size_t frames);
    void storeHeld();
    void keepOnlyArrived();
    // When the first of `frames` frames read now was captured.
    std::chrono::nanoseconds captureTime(std::size_t frames);

    pa_threaded_mainloop* m_loop;
    Drain& m_drain;
    const std::atomic<bool>& m_isPaused;
    int m_channels;
    Handlers m_handlers;
    pa_stream* m_stream = nullptr;
    std::vector<float> m_held;
    std::uint32_t m_sinkInput;
    bool m_wasReady = false;
    // Capture times count frames from the first read: audio read late
    // (a stalled loop, a burst from the server) keeps the time it was
    // captured rather than the time it was read.
    std::optional<std::chrono::nanoseconds> m_anchor;
    std::uint64_t m_framesSinceAnchor = 0;
    // At a stop, the bytes still to be read that were captured before it;
    // none until the server answered.
    std::optional<std::int64_t> m_restLeft;
    bool m_restAsked = false;
};

// At a stop: reads what the server captured for `streams` before it and
// has not handed over yet, and nothing captured later, with the
// connection's loop locked; what does not come within a second is given up.
void readRest(PulseConnection& server, const std::vector<PulseRecordStream*>& streams);

// The streams of one application mixed into one track, on a clock of its
// own: each pass stores the time since the last one, every stream's audio
// summed, and silence while none plays. A stream's audio is held back by
// `cushion` before it is mixed, so streams that deliver at slightly
// different moments line up and none runs dry between two passes. Loop
// thread only.
class StreamMix {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds cushion { 60 };

    StreamMix(Drain& drain, int channels);

    // Mixing counts from `now`, with no stream held.
    void restart(std::chrono::nanoseconds now);
    // Audio of the stream `id` as it arrives; a new id joins the mix.
    void push(std::uint32_t id, const float* samples, std::size_t frames);
    // The stream ended: what it delivered is still mixed.
    void remove(std::uint32_t id);
    // Stores the mix up to `now` less the cushion (nothing while paused,
    // when the held audio is dropped: it was played during the pause).
    void tick(std::chrono::nanoseconds now, bool paused);
    // Stores the mix up to `now` and then everything still held, so what
    // played before a stop reaches the file.
    void flush(std::chrono::nanoseconds now);

private:
    struct Held {
        std::uint32_t id;
        std::vector<float> samples;
        // Mixed once the cushion is full.
        bool flowing = false;
        bool ended = false;
    };
    void mix(std::size_t frames, bool drainAll);
    std::size_t heldFrames(const Held& held) const;

    Drain& m_drain;
    int m_channels;
    std::vector<Held> m_streams;
    std::vector<float> m_mix;
    std::chrono::nanoseconds m_from { 0 };
};

} // namespace Recording
