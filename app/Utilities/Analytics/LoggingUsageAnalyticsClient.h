#pragma once

#include "Utilities/Analytics/UsageAnalyticsClient.h"

// This build links no usage-analytics service: the signals that would be
// sent are written to the application's log instead, and nothing leaves the
// machine.
class LoggingUsageAnalyticsClient final : public UsageAnalyticsClient {
public:
    void initialize(const QString& appId) override;
    void send(const QString& signalName, const QMap<QString, QString>& parameters) override;
};
