#pragma once

#include <QString>

#include <functional>

namespace MediaPlayback {

// Where the mixed audio goes. An output pulls 48 kHz stereo float frames
// from the render function, on a thread of its own choosing, between
// start() and stop(), and reports how many of them have been heard.
class AudioOutput {
public:
    using Render = std::function<void(float* frames, qint64 count)>;

    virtual ~AudioOutput() = default;

    // Main thread. Pulling begins; the heard count starts again at 0.
    virtual void start(Render render) = 0;
    // Main thread. Once it returns, the render function is not called again
    // and frames not yet heard are dropped.
    virtual void stop() = 0;
    // Frames of the current run heard so far; any thread.
    virtual qint64 heardFrames() const = 0;
    // What the user should know about this output (set after start);
    // empty when all is well.
    virtual QString notice() const { return {}; }
};

} // namespace MediaPlayback
