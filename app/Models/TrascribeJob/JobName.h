#pragma once

#include "Models/TrascribeJob/Clock.h"

#include "Store/Model/JobCategory.h"
#include "Store/Model/JobSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace Model {

// The display name of a stored job: its title (the stored name, or "New"
// and the category's word), a date relative to now (followed by the
// interruption when its last transcription was interrupted), and title and
// date in one line.
// Refreshed from every snapshot of the job; main thread only. Every
// assignment of a text is announced.
class JobName : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString full READ full NOTIFY fullChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)

public:
    explicit JobName(const Store::JobSnapshot& snapshot, Clock clock = {}, QObject* parent = nullptr);

    Store::JobCategory category() const { return m_category; }
    const QDateTime& timestamp() const { return m_timestamp; }
    const QString& full() const { return m_full; }
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }

    void refresh(const Store::JobSnapshot& snapshot);

    // "New Project", "New Recording", "New Meeting" or "New Download".
    static QString untitled(Store::JobCategory category);
    // The time alone today, "Yesterday", the weekday name within the last
    // seven days (and for later days), else the date in the locale's medium
    // form.
    static QString formatted(const QDateTime& date, const QDateTime& now, const QLocale& locale);
    // What a job whose transcription was interrupted says.
    static QString interruptedText();

Q_SIGNALS:
    void fullChanged();
    void titleChanged();
    void subtitleChanged();

private:
    QString formatted(const QDateTime& date) const;
    QString subtitleOf(const Store::JobSnapshot& snapshot) const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void updateFullString();

    const Clock m_clock;
    const Store::JobCategory m_category;
    QDateTime m_timestamp;
    QString m_full;
    QString m_title;
    QString m_subtitle;
};

} // namespace Model
