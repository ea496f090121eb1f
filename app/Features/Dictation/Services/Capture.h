#pragma once

#include "Core/Channel.h"
#include "Core/MonotonicClock.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class PulseConnection;

namespace Dictation {

// Records the microphone for one dictation: 16 kHz mono float samples, kept
// in memory for the speech engine, and one input level per buffer for the
// indicator. One capture serves one dictation; it is not restarted. It keeps
// at most `longest` of audio (about 19 MB): what comes after is dropped, and
// the capture says once that it is full.
class Capture {
public:
    using Chunk = std::vector<float>;

    static constexpr int sampleRate = 16000;
    static constexpr std::chrono::minutes longest{5};
    static constexpr std::size_t samplesIn(std::chrono::seconds duration)
    {
        return static_cast<std::size_t>(duration.count()) * sampleRate;
    }
    // How long `start()` waits for the first buffer: a server that is busy
    // (or just woke a suspended source) can take well over a second.
    static constexpr std::chrono::seconds firstBufferWait{5};
    // What the indicator shows for silence, whose level is -inf.
    static constexpr float silenceFloor = -100.0f;

    // Where the buffers come from.
    class Source {
    public:
        virtual ~Source() = default;
        // Shown in the log when the source cannot start.
        virtual QString name() const = 0;
        // Begins pushing buffers, in order, into `chunks`, from any thread.
        // False, with the reason in `error`, when it cannot.
        virtual bool start(Core::Channel<Chunk> chunks, QString* error) = 0;
        // No buffer is pushed once this returns.
        virtual void stop() = 0;
    };

    // The microphone `device`, a source of the sound server named by its id;
    // the server converts its audio to this format.
    explicit Capture(const Devices::Device& device, PulseConnection& connection,
        const Core::MonotonicClock& clock = Core::MonotonicClock::system());
    // Keeps at most `maximumSamples`.
    Capture(std::unique_ptr<Source> source, const Core::MonotonicClock& clock = Core::MonotonicClock::system(),
        std::size_t maximumSamples = samplesIn(longest));
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Starts recording and returns at the first buffer, whatever it holds,
    // or after `firstBufferWait` without one, or when `stop` or `stop()`
    // comes first. Answers whether audio arrived: false means the microphone
    // is silent in the strictest sense, or could not be opened. Call once.
    bool start(std::stop_token stop = {});

    // Called once, on the capture's own thread, when the samples reach the
    // maximum; nothing more is kept and no level follows. Set before `start`.
    void onFull(std::function<void()> full) { m_onFull = std::move(full); }

    // Stops recording and answers every sample received, in order. No level
    // follows, and the level stream ends.
    std::vector<float> stop();

    // One level per buffer while recording, in dBFS (the buffer's RMS; -inf
    // for digital silence). Ends at `stop()`.
    Core::Channel<float> levels() const { return m_levels; }

    // The level of one buffer: its root mean square in dBFS.
    static float level(const Chunk& chunk);

private:
    void accumulate();

    const std::unique_ptr<Source> m_source;
    const Core::MonotonicClock& m_clock;
    const std::size_t m_maximumSamples;
    std::function<void()> m_onFull;
    Core::Channel<Chunk> m_chunks;
    Core::Channel<float> m_levels;
    std::stop_source m_firstBuffer;

    std::mutex m_mutex;
    std::vector<float> m_samples;
    bool m_gotBuffer = false;
    bool m_started = false;
    bool m_stopped = false;

    std::jthread m_accumulator;
};

} // namespace Dictation
