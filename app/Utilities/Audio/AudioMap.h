#pragma once

#include "Utilities/Audio/AudioItem.h"

#include <QList>
#include <QObject>

namespace Audio {

// A job's inventory of its media files and their audio tracks. Made when the
// job model is made and owned by it; lives on the main thread. The files are
// probed one after another on a worker, and each item is appended (and
// announced) as soon as its file has been read, in the artefacts' order.
class AudioMap : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCompatible READ isCompatible WRITE setIsCompatible NOTIFY isCompatibleChanged)

public:
    // One media file to read: the name and extension its item carries, and
    // the file's path.
    struct Source {
        QString name;
        QString ext;
        QString binary;
    };

    // A map with no items, complete at once.
    explicit AudioMap(QObject* parent = nullptr);
    // Starts reading the sources' files; `loaded` follows once every source
    // has its item (at once for an empty list).
    explicit AudioMap(const QList<Source>& sources, QObject* parent = nullptr);
    ~AudioMap() override;

    const QList<AudioItem>& items() const { return m_items; }
    void setItems(QList<AudioItem> items);

    // False as soon as one file's audio tracks could not be read.
    bool isCompatible() const { return m_isCompatible; }
    void setIsCompatible(bool compatible);

    // The tracks of every item, item after item.
    QList<TrackItem> tracks() const;

    // True once every artefact given has its item.
    bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    void itemsChanged();
    void isCompatibleChanged();
    void loaded();

private:
    void append(const AudioItem& item);

    QList<AudioItem> m_items;
    bool m_isCompatible = true;
    bool m_loaded = false;
};

} // namespace Audio
