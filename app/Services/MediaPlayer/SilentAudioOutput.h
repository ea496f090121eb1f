#pragma once

#include "Services/MediaPlayer/AudioOutput.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace MediaPlayback {

// Plays into nothing on the monotonic clock: frames are pulled and counted
// heard at the pace a device would take them, so time moves on without a
// sound device.
class SilentAudioOutput : public AudioOutput {
public:
    explicit SilentAudioOutput(QString notice = {});
    ~SilentAudioOutput() override;

    void start(Render render) override;
    void stop() override;
    qint64 heardFrames() const override { return m_heard.load(); }
    QString notice() const override { return m_notice; }

private:
    void run(Render render);

    QString m_notice;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<qint64> m_heard{0};
};

} // namespace MediaPlayback
