#pragma once

#include <QMap>
#include <QString>

// The outside usage-analytics service, as far as the application uses it:
// configured once with the application identifier, then sent named signals.
class UsageAnalyticsClient {
public:
    // Names the service reserves for error signals.
    inline static const QString errorOccurredSignal = QStringLiteral("Error.occurred");
    inline static const QString errorIdKey = QStringLiteral("error.id");
    inline static const QString errorMessageKey = QStringLiteral("error.message");

    virtual ~UsageAnalyticsClient() = default;

    // `appId` is the build's application identifier; empty when the build
    // names no usage-analytics service.
    virtual void initialize(const QString& appId) = 0;
    virtual void send(const QString& signalName, const QMap<QString, QString>& parameters) = 0;
};
