#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace WatchFolders {

// The live activity of the watch-folder service: whether it is working, the
// files waiting and the file in work. Not stored; observers are told only of
// real changes. Files are local file addresses that keep their paths byte
// for byte (see Files::urlOfNativePath).
class State : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QList<QUrl> queue READ queue WRITE setQueue NOTIFY queueChanged)
    Q_PROPERTY(QUrl current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit State(QObject* parent = nullptr);

    bool isBusy() const { return m_isBusy; }
    void setIsBusy(bool value);
    // The detected files waiting, in the order they were queued.
    QList<QUrl> queue() const { return m_queue; }
    void setQueue(const QList<QUrl>& value);
    // The file in work; empty when none.
    QUrl current() const { return m_current; }
    void setCurrent(const QUrl& value);

    // The user gives up the files waiting: the queue empties and the file in
    // work is forgotten (its transcription goes on to its end), and
    // `dropped` names the files that were waiting.
    void dropQueue();

Q_SIGNALS:
    void isBusyChanged();
    void queueChanged();
    void currentChanged();
    void dropped(const QList<QUrl>& files);

private:
    bool m_isBusy = false;
    QList<QUrl> m_queue;
    QUrl m_current;
};

} // namespace WatchFolders
