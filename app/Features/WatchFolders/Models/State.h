#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace WatchFolders {

// The live activity of the watch-folder service: whether it is working, the
// files waiting and the file in work. Not stored; observers are told only of
// real changes.
class State : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QStringList queue READ queue WRITE setQueue NOTIFY queueChanged)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit State(QObject* parent = nullptr);

    bool isBusy() const { return m_isBusy; }
    void setIsBusy(bool value);
    // Paths of the detected files waiting, in the order they were queued.
    QStringList queue() const { return m_queue; }
    void setQueue(const QStringList& value);
    // The path of the file in work; empty when none.
    QString current() const { return m_current; }
    void setCurrent(const QString& value);

Q_SIGNALS:
    void isBusyChanged();
    void queueChanged();
    void currentChanged();

private:
    bool m_isBusy = false;
    QStringList m_queue;
    QString m_current;
};

} // namespace WatchFolders
