/*
 * Collects probed media files into a list and signals as it grows. The constructor sends a worker
 * through the sources; items come back over a channel to append, and the channel's end marks the
 * map loaded. The worker works on its own copies of channel and sources and does not touch the
 * map's members.
 */
#include "Utilities/Audio/AudioMap.h"

#include "Core/Channel.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcAudioMap, "orvanta.AudioMap")

namespace Audio {

AudioMap::AudioMap(QObject* parent)
    : QObject(parent)
    , m_loaded(true)
{
}

AudioMap::AudioMap(const QList<Source>& sources, QObject* parent)
    : QObject(parent)
{
    if (sources.isEmpty()) {
        // No signal is emitted, as nothing can be connected before the constructor returns;
        // isLoaded tells the caller.
        m_loaded = true;
        return;
    }
    Core::Channel<AudioItem> channel;
    // The map going away cancels the channel, which stops the probing
    // between two files.
    channel.onReceive(
        this, [this](const AudioItem& item) { append(item); },
        [this](std::exception_ptr) {
            // Set before the signal, so a slot that asks isLoaded already gets true.
            m_loaded = true;
            Q_EMIT loaded();
        });
    (void)QtConcurrent::run([channel, sources]() mutable {
        for (const Source& source : sources) {
            if (channel.isCancelled())
                return;
            channel.push(AudioItem::probe(source.name, source.ext, source.binary));
        }
        channel.finish();
    });
}

AudioMap::~AudioMap() = default;

void AudioMap::setItems(QList<AudioItem> items)
{
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void AudioMap::setIsCompatible(bool compatible)
{
    if (m_isCompatible == compatible)
        return;
    m_isCompatible = compatible;
    Q_EMIT isCompatibleChanged();
}

QList<TrackItem> AudioMap::tracks() const
{
    QList<TrackItem> all;
    for (const AudioItem& item : m_items)
        all.append(item.tracks);
    return all;
}

void AudioMap::append(const AudioItem& item)
{
    if (!item.isCompatible) {
        qCWarning(lcAudioMap).noquote() << "Unable to read the audio tracks of" << item.binary;
        // A later readable file does not restore the flag. isCompatibleChanged goes out before the
        // item is in the list, and the item is still appended.
        setIsCompatible(false);
    }
    m_items.append(item);
    Q_EMIT itemsChanged();
}

} // namespace Audio
