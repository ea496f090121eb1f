#pragma once

#include "Core/Error.h"
#include "Features/CalendarIntegration/Models/AuthorizationStatus.h"

#include <optional>

namespace CalendarIntegration {

// What reading calendars fails with; the message is the error's own text.
class CalendarError : public Core::Error {
public:
    enum Case {
        permissionDenied,
        eventStoreUnavailable,
        eventQueryFailed,
        invalidConfiguration,
    };

    static CalendarError permissionDeniedError();
    static CalendarError eventStoreUnavailableError();
    // `underlying` is the failed query's own message.
    static CalendarError eventQueryFailedError(const QString& underlying);
    static CalendarError invalidConfigurationError();

    Case errorCase() const { return m_case; }
    const QString& errorDescription() const { return userMessage(); }

private:
    CalendarError(Case errorCase, QString message);

    Case m_case;
};

// Why calendar monitoring cannot start: the access it needs is missing.
class CalendarPermissionError : public Core::Error {
public:
    enum Case {
        permissionNotRequested,
        permissionDenied,
        permissionRestricted,
        insufficientPermission,
    };

    explicit CalendarPermissionError(Case errorCase);
    // The error for a status without full access; nothing with full access.
    static std::optional<CalendarPermissionError> forStatus(AuthorizationStatus status);

    Case errorCase() const { return m_case; }
    const QString& errorDescription() const { return userMessage(); }
    QString recoverySuggestion() const;

    friend bool operator==(const CalendarPermissionError& a, const CalendarPermissionError& b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

} // namespace CalendarIntegration
