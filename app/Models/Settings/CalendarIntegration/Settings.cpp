#include "Models/Settings/CalendarIntegration/Settings.h"

#include "Models/Settings/JsonList.h"
#include "Utilities/Analytics/UsageSignal.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCalendarSettings, "CalendarSettings")

namespace CalendarIntegration {

namespace {

// An array of strings, or nothing with `error` set. Absent data is the empty
// list, not a fault.
std::optional<QStringList> decodeStrings(const QByteArray& data, QString* error)
{
    if (data.isEmpty())
        return QStringList();
    const std::optional<QJsonArray> array = JsonList::array(data, error);
    if (!array)
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : *array) {
        if (!element.isString()) {
            *error = QStringLiteral("item %1 is not a string").arg(strings.size());
            return std::nullopt;
        }
        strings.append(element.toString());
    }
    return strings;
}

QByteArray encodeStrings(const QStringList& strings)
{
    return JsonList::encode(QJsonArray::fromStringList(strings));
}

} // namespace

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isEnabled(store, QStringLiteral("calendar.integration.enabled"), false)
    , m_requireAttendees(store, QStringLiteral("calendar.integration.requireAttendees"), false)
    , m_requireMeetingURL(store, QStringLiteral("calendar.integration.requireMeetingURL"), false)
    , m_selectedCalendars(store, QStringLiteral("calendar.integration.selectedCalendars"), QByteArray())
    , m_files(store, QStringLiteral("calendar.integration.files"), QByteArray())
{
}

void Settings::assignFlag(const StoredValue<bool>& value, bool flag, void (Settings::*changed)(), const char* signal)
{
    value.set(flag);
    Q_EMIT(this->*changed)();
    UsageSignal::flag(signal, value.get());
}

void Settings::setIsEnabled(bool value)
{
    assignFlag(m_isEnabled, value, &Settings::isEnabledChanged, "App_Settings_Calendar_enabled_changed");
}

void Settings::setRequireAttendees(bool value)
{
    assignFlag(m_requireAttendees, value, &Settings::requireAttendeesChanged,
        "App_Settings_Calendar_requireAttendees_changed");
}

void Settings::setRequireMeetingURL(bool value)
{
    assignFlag(m_requireMeetingURL, value, &Settings::requireMeetingURLChanged,
        "App_Settings_Calendar_requireMeetingURL_changed");
}

QStringList Settings::selectedCalendars() const
{
    QString error;
    const std::optional<QStringList> list = decodeStrings(m_selectedCalendars.get(), &error);
    if (!list) {
        qCCritical(lcCalendarSettings, "Failed to decode selected calendars: %s", qUtf8Printable(error));
        return {};
    }
    return *list;
}

void Settings::setSelectedCalendars(const QStringList& value)
{
    m_selectedCalendars.set(encodeStrings(value));
    Q_EMIT selectedCalendarsChanged();
    // The parameter keeps the name of the switches' signals but carries the count.
    UsageSignal::send("App_Settings_Calendar_selectedCalendars_changed",
        {{QStringLiteral("isEnabled"), QString::number(selectedCalendars().size())}});
}

QStringList Settings::files() const
{
    QString error;
    const std::optional<QStringList> list = decodeStrings(m_files.get(), &error);
    if (!list) {
        qCCritical(lcCalendarSettings, "Failed to decode the calendar files: %s", qUtf8Printable(error));
        return {};
    }
    return *list;
}

void Settings::setFiles(const QStringList& value)
{
    m_files.set(encodeStrings(value));
    Q_EMIT filesChanged();
}

} // namespace CalendarIntegration
