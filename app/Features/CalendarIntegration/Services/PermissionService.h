#pragma once

#include "Features/CalendarIntegration/Models/AuthorizationStatus.h"
#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Features/CalendarIntegration/Models/CalendarInfo.h"
#include "Features/CalendarIntegration/Services/CalendarSource.h"

#include <QObject>

#include <memory>
#include <optional>

namespace CalendarIntegration {

class CalendarSources;
class IcsCalendarSource;
class Settings;

// Whether calendars can be read, and the way to make them readable. No
// system permission guards calendars here: access is full while the
// desktop's calendar server answers or a file the user added reads, denied
// while every added file fails to read and there is no server, and not
// determined while there is neither. Asking for access lets the user add a
// calendar file or folder. Lives on the main thread.
class PermissionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(CalendarIntegration::AuthorizationStatus authorizationStatus READ authorizationStatus NOTIFY
            authorizationStatusChanged)
    Q_PROPERTY(bool isRequestingPermission READ isRequestingPermission NOTIFY isRequestingPermissionChanged)

public:
    // `desktop` is the desktop's calendar server, or null where there is
    // none; the added files come from `settings`.
    PermissionService(Settings& settings, std::shared_ptr<CalendarSource> desktop, QObject* parent = nullptr);
    ~PermissionService() override;

    AuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    bool isRequestingPermission() const { return m_isRequestingPermission; }
    // The error of the latest request that failed; cleared when one starts.
    const std::optional<CalendarError>& lastPermissionError() const { return m_lastPermissionError; }

    // Looks at the sources again.
    void updateAuthorizationStatus();
    // Lets the user choose an iCalendar file or a folder of them, adds it to
    // the calendar files and grants access when it reads. Throws
    // CalendarError (permission denied) when the user cancels or the choice
    // does not read.
    void requestPermission();
    // The access button's action: asks for access unless it is full.
    void performPrimaryAction();
    // Every calendar, the server's first. Reads the sources: call it off the
    // main thread. Throws CalendarError without full access (as held).
    QList<CalendarInfo> getAvailableCalendars() const;
    // Reads the status again; throws CalendarPermissionError unless access
    // is full.
    void validateReadiness();
    // All calendars as one source, while access (as held) is full; throws
    // CalendarError otherwise.
    std::shared_ptr<CalendarSource> getEventStore() const;

Q_SIGNALS:
    void authorizationStatusChanged();
    void isRequestingPermissionChanged();
    void lastPermissionErrorChanged();

private:
    void setAuthorizationStatus(AuthorizationStatus status);
    void setRequestingPermission(bool requesting);
    void setLastPermissionError(std::optional<CalendarError> error);

    Settings& m_settings;
    std::shared_ptr<IcsCalendarSource> m_files;
    std::shared_ptr<CalendarSources> m_eventStore;
    AuthorizationStatus m_authorizationStatus = AuthorizationStatus::notDetermined;
    bool m_isRequestingPermission = false;
    std::optional<CalendarError> m_lastPermissionError;
};

} // namespace CalendarIntegration
