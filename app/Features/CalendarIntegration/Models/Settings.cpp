/*
 * Ties four calendar preferences to their keys in the settings store. Each setter stores before it
 * emits, so a slot that reads the property back gets the new value; the signal also goes out when
 * the value did not change.
 */
#include "Features/CalendarIntegration/Models/Settings.h"

namespace CalendarIntegration {

// Renaming a key would leave the value stored under the old one unread.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isEnabled(store, QStringLiteral("calendar.integration.enabled"), false)
    , m_requireAttendees(store, QStringLiteral("calendar.integration.requireAttendees"), false)
    , m_requireMeetingURL(store, QStringLiteral("calendar.integration.requireMeetingURL"), false)
    , m_selectedCalendars(store, QStringLiteral("calendar.integration.selectedCalendars"), QByteArray())
{
}

void Settings::setIsEnabled(bool value)
{
    m_isEnabled.set(value);
    Q_EMIT isEnabledChanged();
}

void Settings::setRequireAttendees(bool value)
{
    m_requireAttendees.set(value);
    Q_EMIT requireAttendeesChanged();
}

void Settings::setRequireMeetingURL(bool value)
{
    m_requireMeetingURL.set(value);
    Q_EMIT requireMeetingURLChanged();
}

void Settings::setSelectedCalendars(const QByteArray& value)
{
    m_selectedCalendars.set(value);
    Q_EMIT selectedCalendarsChanged();
}

} // namespace CalendarIntegration
