/*
 * Writes the crash-report configuration and breadcrumbs to a log category of their own. start
 * keeps nothing from its options, so addBreadcrumb behaves the same whether or not it ran before.
 */
#include "Utilities/Analytics/LoggingCrashReportClient.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCrashClient, "orvanta.analytics.crash")

namespace {

QString levelName(CrashReportClient::Level level)
{
    switch (level) {
    case CrashReportClient::Level::debug:
        return QStringLiteral("debug");
    case CrashReportClient::Level::info:
        return QStringLiteral("info");
    case CrashReportClient::Level::warning:
        return QStringLiteral("warning");
    case CrashReportClient::Level::error:
        return QStringLiteral("error");
    case CrashReportClient::Level::fatal:
        return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
    // warn when a new level has no case.
    return {};
}

} // namespace

void LoggingCrashReportClient::start(const Options& options)
{
    // The report address is not logged: it carries the project's key.
    if (options.dsn.isEmpty())
        qCInfo(lcCrashClient) << "No crash-report service in this build; breadcrumbs are only logged";
    else
        qCInfo(lcCrashClient) << "Crash-report address configured; this build has no client, so breadcrumbs are "
                                 "only logged";
}

void LoggingCrashReportClient::addBreadcrumb(const Breadcrumb& breadcrumb)
{
    QStringList data;
    // QMap iterates in key order, so b=2 and a=1 are logged as {a=1, b=2} whatever the order of
    // insertion.
    for (auto it = breadcrumb.data.cbegin(); it != breadcrumb.data.cend(); ++it)
        data << it.key() + QLatin1Char('=') + it.value();
    qCDebug(lcCrashClient).noquote() << "Breadcrumb" << levelName(breadcrumb.level) << breadcrumb.category
                                     << breadcrumb.message
                                     << QLatin1Char('{') + data.join(QStringLiteral(", ")) + QLatin1Char('}');
}
