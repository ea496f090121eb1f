#pragma once

#include "Services/MediaPlayer/AudioOutput.h"
#include "Services/MediaPlayer/SilentAudioOutput.h"

#include <QThread>

#include <atomic>
#include <memory>

class QAudioSink;
class QIODevice;

namespace MediaPlayback {

// The default sound device through QAudioSink, pulled on an audio thread of
// its own. When there is no device (no sound server, nothing to play on),
// it plays on the silent clock instead and says so in notice().
class DeviceAudioOutput : public AudioOutput {
public:
    DeviceAudioOutput();
    ~DeviceAudioOutput() override;

    void start(Render render) override;
    void stop() override;
    qint64 heardFrames() const override;
    QString notice() const override;

    static QString noDeviceMessage();

private:
    // Run on the audio thread.
    bool openSink(const Render& render);
    void closeSink();

    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on the audio thread
    QAudioSink* m_sink = nullptr;       // owned by m_context
    QIODevice* m_source = nullptr;      // owned by m_context
    std::atomic<qint64> m_heard{0};
    std::atomic<bool> m_onDevice{false};
    SilentAudioOutput m_silent{noDeviceMessage()};
};

} // namespace MediaPlayback
