#include "Services/Sounds/AudioSinkSoundPlayer.h"

#include "Core/SharedSlot.h"
#include "Sonari/AVFileSampler.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSounds, "orvanta.Sounds")

namespace {

constexpr int rate = 44100;

Core::SharedSlot<SoundPlayer, AudioSinkSoundPlayer>& audioSinkSoundPlayerSlot()
{
    static Core::SharedSlot<SoundPlayer, AudioSinkSoundPlayer> slot;
    return slot;
}

} // namespace

SoundPlayer& SoundPlayer::shared()
{
    return audioSinkSoundPlayerSlot().get();
}

std::unique_ptr<SoundPlayer> SoundPlayer::replaceShared(std::unique_ptr<SoundPlayer> replacement)
{
    return audioSinkSoundPlayerSlot().replace(std::move(replacement));
}

QString AudioSinkSoundPlayer::extract(const QString& name)
{
    if (!m_files)
        m_files = std::make_unique<QTemporaryDir>();
    const QString path = m_files->filePath(QFileInfo(name).fileName());
    if (!QFile::exists(path) && !QFile::copy(QStringLiteral(":/orvanta/sounds/") + name, path))
        return {};
    return path;
}

void AudioSinkSoundPlayer::playResource(const QString& name)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        qCInfo(lcSounds) << "No audio output: the sound" << name << "is not played";
        return;
    }
    const QString path = extract(name);
    if (path.isEmpty()) {
        qCWarning(lcSounds) << "No sound resource named" << name;
        return;
    }
    std::vector<float> samples;
    try {
        samples = Sonari::AVFileSampler(path).readSamples(rate);
    } catch (const std::exception& error) {
        qCWarning(lcSounds) << "Unable to decode the sound" << name << error.what();
        return;
    }
    QByteArray pcm(qsizetype(samples.size() * sizeof(qint16)), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));

    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    auto* sink = new QAudioSink(device, format);
    auto* buffer = new QBuffer(sink);
    buffer->setData(pcm);
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->stop();
            sink->deleteLater();
        }
    });
    sink->start(buffer);
}
