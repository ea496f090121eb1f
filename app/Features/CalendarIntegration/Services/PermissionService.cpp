/*
 * Works out whether any calendar can be read and lets the user add files when none can. One
 * IcsCalendarSource for the added files is shared with the combined source, so a new path list
 * reaches both at once. The status held here is a snapshot: updateAuthorizationStatus() refreshes
 * it, and getEventStore() and getAvailableCalendars() go by it without looking again.
 * requestPermission() runs the file chooser, stores the choice in the settings, and either raises
 * the status to full or records an error and throws it.
 */
#include "Features/CalendarIntegration/Services/PermissionService.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/CalendarSources.h"
#include "Features/CalendarIntegration/Services/IcsCalendarSource.h"
#include "Utilities/FileSystem/FilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcCalendarPermission, "CalendarPermissionService")

namespace CalendarIntegration {

namespace {

// Only three statuses come out of this mapping; restricted and writeOnly have no counterpart in
// Access.
AuthorizationStatus statusFor(CalendarSource::Access access)
{
    switch (access) {
    case CalendarSource::Access::readable:
        return AuthorizationStatus::fullAccess;
    case CalendarSource::Access::unreadable:
        return AuthorizationStatus::denied;
    case CalendarSource::Access::absent:
        break;
    }
    return AuthorizationStatus::notDetermined;
}

FilePanels::OpenOptions calendarChooser()
{
    FilePanels::OpenOptions options;
    // Without a known type for calendar files, allowedTypes keeps its default.
    if (const std::optional<UTType> calendar = UTType::fromMimeType(QStringLiteral("text/calendar")))
        options.allowedTypes = {*calendar};
    options.canChooseDirectories = true;
    options.message = QStringLiteral("Choose a calendar file or a folder of calendar files");
    options.prompt = QStringLiteral("Add");
    return options;
}

} // namespace

// m_files must stay declared before m_eventStore, since members are initialised in declaration
// order and the combined source takes a copy of that pointer. The desktop source goes first in the
// list, and may be null.
PermissionService::PermissionService(Settings& settings, std::shared_ptr<CalendarSource> desktop, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_files(std::make_shared<IcsCalendarSource>(settings.files()))
    , m_eventStore(std::make_shared<CalendarSources>(
          std::vector<std::shared_ptr<CalendarSource>> {std::move(desktop), m_files}))
{
    // Only the path list follows the signal; the status keeps its value until the next
    // updateAuthorizationStatus().
    connect(&settings, &Settings::filesChanged, this, [this] { m_files->setPaths(m_settings.files()); });
    updateAuthorizationStatus();
}

PermissionService::~PermissionService() = default;

void PermissionService::setAuthorizationStatus(AuthorizationStatus status)
{
    if (status == m_authorizationStatus)
        return;
    m_authorizationStatus = status;
    Q_EMIT authorizationStatusChanged();
}

void PermissionService::setRequestingPermission(bool requesting)
{
    if (requesting == m_isRequestingPermission)
        return;
    m_isRequestingPermission = requesting;
    Q_EMIT isRequestingPermissionChanged();
}

void PermissionService::setLastPermissionError(std::optional<CalendarError> error)
{
    // Signals even when nothing changed, unlike the two setters above, so clearing the error at
    // the start of a request is announced too.
    m_lastPermissionError = std::move(error);
    Q_EMIT lastPermissionErrorChanged();
}

void PermissionService::updateAuthorizationStatus()
{
    // Taken from the settings again, so the answer does not depend on filesChanged having been
    // handled already.
    m_files->setPaths(m_settings.files());
    setAuthorizationStatus(statusFor(m_eventStore->access()));
}

void PermissionService::requestPermission()
{
    setRequestingPermission(true);
    setLastPermissionError(std::nullopt);
    // The flag drops only after the caller has had the answer, as observers
    // of a request expect.
    struct RequestEnd {
        PermissionService* service;
        ~RequestEnd()
        {
            // Being in a destructor, this runs on the throwing path as well as on return. The
            // queued call waits for the event loop, and the QPointer covers a service destroyed by
            // then.
            QMetaObject::invokeMethod(
                service, [service = QPointer(service)] {
                    if (service)
                        service->setRequestingPermission(false);
                },
                Qt::QueuedConnection);
        }
    } end {this};

    bool granted = false;
    // A cancelled panel or a URL that is not a local file skips the block, leaves granted false
    // and ends in the throw below.
    if (const std::optional<QUrl> chosen = FilePanels::shared()->runOpenPanel(calendarChooser());
        chosen && chosen->isLocalFile()) {
        // Cleaned so that one file is compared in one spelling: "/cal/old/../work.ics" becomes
        // "/cal/work.ics" before the duplicate test.
        const QString path = QDir::cleanPath(QFileInfo(chosen->toLocalFile()).absoluteFilePath());
        QStringList files = m_settings.files();
        if (!files.contains(path)) {
            files.append(path);
            m_settings.setFiles(files);
        }
        m_files->setPaths(m_settings.files());
        // Tests the chosen path alone, so another readable calendar cannot make a bad choice count
        // as granted. The path is in the settings by now, whatever the result.
        granted = m_files->isReadable(path);
    }
    if (granted) {
        setAuthorizationStatus(AuthorizationStatus::fullAccess);
        return;
    }
    // The other sources still decide the status, so it can be full even though this request
    // throws.
    updateAuthorizationStatus();
    qCCritical(lcCalendarPermission, "Calendar access permission denied by user");
    const CalendarError error = CalendarError::permissionDeniedError();
    qCCritical(lcCalendarPermission, "Failed to request calendar permission: %s",
        qUtf8Printable(error.errorDescription()));
    setLastPermissionError(error);
    throw error;
}

void PermissionService::performPrimaryAction()
{
    switch (m_authorizationStatus) {
    case AuthorizationStatus::notDetermined:
    case AuthorizationStatus::denied:
        try {
            // requestPermission() has stored the error before it throws, so observers have it
            // already and here it goes no further than the log.
            requestPermission();
        } catch (const Core::Error& error) {
            qCCritical(lcCalendarPermission, "Failed to request calendar access: %s",
                qUtf8Printable(error.userMessage()));
        }
        return;
    case AuthorizationStatus::restricted:
    case AuthorizationStatus::fullAccess:
    case AuthorizationStatus::writeOnly:
        return;
    }
}

QList<CalendarInfo> PermissionService::getAvailableCalendars() const
{
    if (m_authorizationStatus != AuthorizationStatus::fullAccess)
        throw CalendarError::permissionDeniedError();
    return m_eventStore->calendars();
}

void PermissionService::validateReadiness()
{
    // Refreshes the held status that getEventStore() checks, so call this before asking for the
    // store.
    updateAuthorizationStatus();
    if (const std::optional<CalendarPermissionError> error = CalendarPermissionError::forStatus(m_authorizationStatus))
        throw *error;
}

std::shared_ptr<CalendarSource> PermissionService::getEventStore() const
{
    if (m_authorizationStatus != AuthorizationStatus::fullAccess)
        throw CalendarError::permissionDeniedError();
    // Shared ownership lets a read on another thread finish even if this service is destroyed
    // meanwhile.
    return m_eventStore;
}

} // namespace CalendarIntegration
