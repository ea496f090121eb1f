/*
 * Plays rendered frames on the default sound device, or on a silent clock when the device cannot
 * be opened. The sink and its source live on m_thread; start and stop hand the opening and closing
 * to that thread through blocking calls on m_context, so they must not be called from it, where
 * such a call would deadlock. m_onDevice records which of the two clocks heardFrames and notice
 * answer from.
 */
#include "Services/MediaPlayer/DeviceAudioOutput.h"

#include "Services/MediaPlayer/AudioFormat.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>

namespace MediaPlayback {

Q_LOGGING_CATEGORY(lcAudioOutput, "MediaPlayer")

namespace {

// The sink reads its frames from here, on the audio thread; each read also
// records how much the device has played so far.
class RenderSource : public QIODevice {
public:
    RenderSource(AudioOutput::Render render, std::function<void()> onRead, QObject* parent)
        : QIODevice(parent)
        , m_render(std::move(render))
        , m_onRead(std::move(onRead))
    {
    }

    bool isSequential() const override { return true; }
    // A constant 16 MiB: frames are rendered on demand, so the source does not run dry.
    qint64 bytesAvailable() const override { return qint64(1) << 24; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Whole frames only, at 8 bytes each: a request for 4100 bytes renders 512 frames and
        // answers 4096.
        const qint64 frames = maxSize / qint64(sizeof(float) * kChannels);
        if (frames > 0)
            m_render(reinterpret_cast<float*>(data), frames);
        m_onRead();
        return frames * qint64(sizeof(float) * kChannels);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioOutput::Render m_render;
    std::function<void()> m_onRead;
};

} // namespace

DeviceAudioOutput::DeviceAudioOutput()
{
    m_thread.setObjectName(QStringLiteral("AudioOutput"));
    m_thread.start();
    m_context = std::make_unique<QObject>();
    // Functions invoked on this object run on the audio thread from here on.
    m_context->moveToThread(&m_thread);
}

DeviceAudioOutput::~DeviceAudioOutput()
{
    stop();
    // The context is deleted on its own thread, and before quit: once the event loop has ended,
    // the blocking call would wait forever.
    QMetaObject::invokeMethod(m_context.get(), [this] { m_context.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString DeviceAudioOutput::noDeviceMessage()
{
    return QStringLiteral("No audio output device: playing without sound");
}

void DeviceAudioOutput::start(Render render)
{
    // A restart first closes the previous run, so no old source still updates m_heard when it is
    // set to 0.
    stop();
    m_heard = 0;
    bool opened = false;
    // Capturing by reference works because the call blocks until openSink returns. The source
    // takes its own copy of render, which leaves the original to be moved to the silent clock.
    QMetaObject::invokeMethod(m_context.get(), [&] { opened = openSink(render); }, Qt::BlockingQueuedConnection);
    m_onDevice = opened;
    if (!opened) {
        qCWarning(lcAudioOutput) << "No audio output device; playing on the silent clock";
        m_silent.start(std::move(render));
    }
}

void DeviceAudioOutput::stop()
{
    // The exchange makes a repeated stop skip the closing.
    if (m_onDevice.exchange(false))
        QMetaObject::invokeMethod(m_context.get(), [this] { closeSink(); }, Qt::BlockingQueuedConnection);
    m_silent.stop();
}

qint64 DeviceAudioOutput::heardFrames() const
{
    return m_onDevice ? m_heard.load() : m_silent.heardFrames();
}

QString DeviceAudioOutput::notice() const
{
    return m_onDevice ? QString() : m_silent.notice();
}

bool DeviceAudioOutput::openSink(const Render& render)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        qCWarning(lcAudioOutput) << "The audio device" << device.description() << "takes no 48 kHz float stereo";
        return false;
    }
    m_sink = new QAudioSink(device, format, m_context.get());
    // The device's played time becomes a frame count: 500000 microseconds are 24000 frames. It is
    // refreshed at each read, so m_heard advances in steps.
    m_source = new RenderSource(render, [this] { m_heard = framesFromSeconds(static_cast<double>(m_sink->processedUSecs()) / 1e6); },
        m_context.get());
    m_source->open(QIODevice::ReadOnly);
    m_sink->start(m_source);
    if (m_sink->error() != QAudio::NoError) {
        qCWarning(lcAudioOutput) << "The audio device" << device.description() << "could not be opened:" << m_sink->error();
        closeSink();
        return false;
    }
    return true;
}

void DeviceAudioOutput::closeSink()
{
    // The sink reads from the source, so it is stopped and deleted first. The null pointers make
    // another call harmless.
    if (m_sink)
        m_sink->stop();
    delete m_sink;
    delete m_source;
    m_sink = nullptr;
    m_source = nullptr;
}

} // namespace MediaPlayback
