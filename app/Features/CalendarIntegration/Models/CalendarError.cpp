#include "Features/CalendarIntegration/Models/CalendarError.h"

namespace CalendarIntegration {

CalendarError::CalendarError(Case errorCase, QString message)
    : Core::Error(std::move(message))
    , m_case(errorCase)
{
}

CalendarError CalendarError::permissionDeniedError()
{
    return {permissionDenied, QStringLiteral("Calendar access permission denied")};
}

CalendarError CalendarError::eventStoreUnavailableError()
{
    return {eventStoreUnavailable, QStringLiteral("Calendar event store is unavailable")};
}

CalendarError CalendarError::eventQueryFailedError(const QString& underlying)
{
    return {eventQueryFailed, QStringLiteral("Failed to query calendar events: ") + underlying};
}

CalendarError CalendarError::invalidConfigurationError()
{
    return {invalidConfiguration, QStringLiteral("Calendar integration configuration is invalid")};
}

namespace {

QString permissionDescription(CalendarPermissionError::Case errorCase)
{
    switch (errorCase) {
    case CalendarPermissionError::permissionNotRequested:
        return QStringLiteral("No calendar has been added yet");
    case CalendarPermissionError::permissionDenied:
        return QStringLiteral("The calendars added cannot be read. Check that their files exist and can be read, or "
                              "add another calendar file in Orvanta's calendar settings.");
    case CalendarPermissionError::permissionRestricted:
        return QStringLiteral("Calendar access is restricted by system policies");
    case CalendarPermissionError::insufficientPermission:
        return QStringLiteral("Insufficient calendar permissions. Full access is required to read events.");
    }
    return {};
}

} // namespace

CalendarPermissionError::CalendarPermissionError(Case errorCase)
    : Core::Error(permissionDescription(errorCase))
    , m_case(errorCase)
{
}

std::optional<CalendarPermissionError> CalendarPermissionError::forStatus(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::notDetermined:
        return CalendarPermissionError(permissionNotRequested);
    case AuthorizationStatus::denied:
        return CalendarPermissionError(permissionDenied);
    case AuthorizationStatus::restricted:
        return CalendarPermissionError(permissionRestricted);
    case AuthorizationStatus::writeOnly:
        return CalendarPermissionError(insufficientPermission);
    case AuthorizationStatus::fullAccess:
        break;
    }
    return std::nullopt;
}

QString CalendarPermissionError::recoverySuggestion() const
{
    switch (m_case) {
    case permissionNotRequested:
        return QStringLiteral("Add a calendar file in Orvanta's calendar settings, or set up a calendar in the "
                              "desktop's calendar application, to enable this feature");
    case permissionDenied:
    case insufficientPermission:
        return QStringLiteral("Add a calendar file that can be read in Orvanta's calendar settings, or set up a "
                              "calendar in the desktop's calendar application");
    case permissionRestricted:
        return QStringLiteral("Contact your system administrator to enable calendar access");
    }
    return {};
}

} // namespace CalendarIntegration
