#pragma once

#include "Features/Recording/Services/Drain.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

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
    void store(const float* samples, std::size_t frames);

    pa_threaded_mainloop* m_loop;
    Drain& m_drain;
    const std::atomic<bool>& m_isPaused;
    int m_channels;
    Handlers m_handlers;
    pa_stream* m_stream = nullptr;
    std::uint32_t m_sinkInput;
    bool m_wasReady = false;
};

// Stores silence into a drain for the time that passed since the last call,
// for a track whose source plays nothing. Loop thread only.
class SilenceClock {
public:
    SilenceClock(Drain& drain, int channels);

    // Silence counts from now.
    void restart();
    // Stores the silence since the last call (nothing while paused).
    void tick(bool paused);

private:
    Drain& m_drain;
    int m_channels;
    std::vector<float> m_zeros;
    std::chrono::nanoseconds m_from { 0 };
};

} // namespace Recording
