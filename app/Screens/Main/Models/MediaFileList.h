#pragma once

#include "Models/ShownJob/Alert.h"
#include "Screens/Main/Models/MediaDurations.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLoggingCategory;

namespace Model {

// The media files a sheet works on, with their durations: picked in the open
// panel or dropped, each listed once, in the order they came. The batch and
// the mix sheets build on it. Main thread only.
class MediaFileList : public QObject {
    Q_OBJECT

public:
    const QList<QUrl>& urls() const { return m_urls; }
    // Seconds, one per listed file; 0 where it could not be read.
    const QList<double>& durations() const { return m_durations; }
    Alert& alert() { return m_alert; }

    // The listed files followed by every new one of `urls`, in order, each
    // once.
    QList<QUrl> deduplicatePreservingOrder(const QList<QUrl>& urls) const;
    // The open panel for several media files; nothing when cancelled.
    QList<QUrl> pickAFile();
    // "Add files" and "Add more files": the panel's files join the list.
    void addFilesFromPanel();
    // A dropped address: an existing local file joins the list; anything
    // else is refused as a failed drop.
    void dropped(const QUrl& url);
    // A dropped item that could not be loaded.
    void dropFailed();

Q_SIGNALS:
    // The list and its durations changed together.
    void urlsChanged();

protected:
    using LogCategory = const QLoggingCategory& (*)();

    // `dropEvent` names the analytics events of drops, which end in
    // "_added" and "_failed"; unreadable durations of dropped files are
    // logged in `log`.
    MediaFileList(MediaDurations::Reader readDuration, QString dropEvent, LogCategory log, QObject* parent);

    // Takes `url` and its duration off the list; nothing when it is not
    // listed.
    void removeFromList(const QUrl& url);
    // Empties the list and its durations without a signal: the caller says
    // `urlsChanged` once the rest of its state matches.
    void clearList();

private:
    void addToList(const QList<QUrl>& urls, bool logFailures);

    QString m_dropEvent;
    LogCategory m_log;
    Alert m_alert;
    MediaDurations m_durationReader;
    QList<QUrl> m_urls;
    QList<double> m_durations;
};

} // namespace Model
