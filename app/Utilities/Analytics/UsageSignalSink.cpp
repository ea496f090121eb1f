/*
 * Forwards signals unchanged and folds errors into one fixed signal name, with id and message as
 * parameters.
 */
#include "Utilities/Analytics/UsageSignalSink.h"

UsageSignalSink::UsageSignalSink(std::shared_ptr<UsageAnalyticsClient> client)
    : m_client(std::move(client))
{
}

void UsageSignalSink::track(const QString& name, const Parameters& parameters)
{
    m_client->send(name, parameters);
}

void UsageSignalSink::trackError(const QString& id, const QString& message, const Parameters& parameters)
{
    Parameters withError = parameters;
    // insert overwrites, so a caller's parameter under either reserved key gives way.
    withError.insert(UsageAnalyticsClient::errorIdKey, id);
    withError.insert(UsageAnalyticsClient::errorMessageKey, message);
    m_client->send(UsageAnalyticsClient::errorOccurredSignal, withError);
}
