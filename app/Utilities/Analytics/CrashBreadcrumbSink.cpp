/*
 * Turns each report into one breadcrumb on the shared client, which is dereferenced unchecked and
 * so must not be null.
 */
#include "Utilities/Analytics/CrashBreadcrumbSink.h"

CrashBreadcrumbSink::CrashBreadcrumbSink(std::shared_ptr<CrashReportClient> client)
    : m_client(std::move(client))
{
}

void CrashBreadcrumbSink::track(const QString& name, const Parameters& parameters)
{
    m_client->addBreadcrumb({CrashReportClient::Level::info, QStringLiteral("analytics"), name, parameters});
}

void CrashBreadcrumbSink::trackError(const QString& id, const QString& message, const Parameters& parameters)
{
    // The id leads the text: id "disk" with message "Full" gives "disk: Full".
    m_client->addBreadcrumb(
        {CrashReportClient::Level::error, QStringLiteral("error"), id + QStringLiteral(": ") + message, parameters});
}
