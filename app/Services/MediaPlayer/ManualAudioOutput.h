#pragma once

#include "Services/MediaPlayer/AudioOutput.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace MediaPlayback {

// An output that pulls only when asked: tests take exactly the frames they
// want and count them as heard at once.
class ManualAudioOutput : public AudioOutput {
public:
    void start(Render render) override;
    void stop() override;
    qint64 heardFrames() const override { return m_heard.load(); }

    bool isRunning() const;
    // Pulls `frames` frames (interleaved); empty while stopped.
    std::vector<float> pull(qint64 frames);

private:
    mutable std::mutex m_mutex;
    Render m_render;
    std::atomic<qint64> m_heard{0};
};

} // namespace MediaPlayback
