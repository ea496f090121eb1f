/*
 * Logs usage signals under a category of their own: one info line at configuration, one debug line
 * per signal. Nothing is stored, so send does not depend on initialize.
 */
#include "Utilities/Analytics/LoggingUsageAnalyticsClient.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUsageClient, "orvanta.analytics.usage")

namespace {

QString describe(const QMap<QString, QString>& parameters)
{
    QStringList pairs;
    // Pairs come out in ascending key order, and an empty map gives {}.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

void LoggingUsageAnalyticsClient::initialize(const QString& appId)
{
    if (appId.isEmpty())
        qCInfo(lcUsageClient) << "No usage-analytics service in this build; signals are only logged";
    else
        qCInfo(lcUsageClient).noquote() << "Usage-analytics application" << appId
                                        << "configured; this build has no client, so signals are only logged";
}

void LoggingUsageAnalyticsClient::send(const QString& signalName, const QMap<QString, QString>& parameters)
{
    // qCDebug evaluates its stream only when the category's debug output is on, so describe costs
    // nothing otherwise.
    qCDebug(lcUsageClient).noquote() << "Signal" << signalName << describe(parameters);
}
