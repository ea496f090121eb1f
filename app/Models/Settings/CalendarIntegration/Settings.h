#pragma once

#include "Utilities/Persistence/StoredValue.h"

#include <QObject>
#include <QStringList>

namespace CalendarIntegration {

// The calendar prompts to record meetings. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool requireAttendees READ requireAttendees WRITE setRequireAttendees NOTIFY requireAttendeesChanged)
    Q_PROPERTY(bool requireMeetingURL READ requireMeetingURL WRITE setRequireMeetingURL NOTIFY requireMeetingURLChanged)
    Q_PROPERTY(
        QStringList selectedCalendars READ selectedCalendars WRITE setSelectedCalendars NOTIFY selectedCalendarsChanged)
    Q_PROPERTY(QStringList files READ files WRITE setFiles NOTIFY filesChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled.get(); }
    void setIsEnabled(bool value);
    bool requireAttendees() const { return m_requireAttendees.get(); }
    void setRequireAttendees(bool value);
    bool requireMeetingURL() const { return m_requireMeetingURL.get(); }
    void setRequireMeetingURL(bool value);
    // The identifiers of the watched calendars, kept as a JSON array; empty
    // means every calendar. Stored data that is no array of strings reads as
    // empty, with a log line.
    QStringList selectedCalendars() const;
    void setSelectedCalendars(const QStringList& value);
    // The iCalendar files and folders the user added, as paths, kept as a
    // JSON array. They are only ever read.
    QStringList files() const;
    void setFiles(const QStringList& value);

Q_SIGNALS:
    void isEnabledChanged();
    void requireAttendeesChanged();
    void requireMeetingURLChanged();
    void selectedCalendarsChanged();
    void filesChanged();

private:
    void assignFlag(const StoredValue<bool>& value, bool flag, void (Settings::*changed)(), const char* signal);

    StoredValue<bool> m_isEnabled;
    StoredValue<bool> m_requireAttendees;
    StoredValue<bool> m_requireMeetingURL;
    StoredValue<QByteArray> m_selectedCalendars;
    StoredValue<QByteArray> m_files;
};

} // namespace CalendarIntegration
