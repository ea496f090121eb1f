#pragma once

#include "Models/Settings/StoredValue.h"

#include <QObject>

namespace CalendarIntegration {

// The calendar prompts to record meetings. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool requireAttendees READ requireAttendees WRITE setRequireAttendees NOTIFY requireAttendeesChanged)
    Q_PROPERTY(bool requireMeetingURL READ requireMeetingURL WRITE setRequireMeetingURL NOTIFY requireMeetingURLChanged)
    Q_PROPERTY(
        QByteArray selectedCalendars READ selectedCalendars WRITE setSelectedCalendars NOTIFY selectedCalendarsChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled.get(); }
    void setIsEnabled(bool value);
    bool requireAttendees() const { return m_requireAttendees.get(); }
    void setRequireAttendees(bool value);
    bool requireMeetingURL() const { return m_requireMeetingURL.get(); }
    void setRequireMeetingURL(bool value);
    // JSON data; empty when nothing is stored.
    QByteArray selectedCalendars() const { return m_selectedCalendars.get(); }
    void setSelectedCalendars(const QByteArray& value);

Q_SIGNALS:
    void isEnabledChanged();
    void requireAttendeesChanged();
    void requireMeetingURLChanged();
    void selectedCalendarsChanged();

private:
    StoredValue<bool> m_isEnabled;
    StoredValue<bool> m_requireAttendees;
    StoredValue<bool> m_requireMeetingURL;
    StoredValue<QByteArray> m_selectedCalendars;
};

} // namespace CalendarIntegration
