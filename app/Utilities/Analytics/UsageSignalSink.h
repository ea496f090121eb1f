#pragma once

#include "Utilities/Analytics/Sink.h"
#include "Utilities/Analytics/UsageAnalyticsClient.h"

#include <memory>

// Hands reports to the usage-analytics client; errors become the client's
// reserved error signal.
class UsageSignalSink final : public Sink {
public:
    explicit UsageSignalSink(std::shared_ptr<UsageAnalyticsClient> client);

    void track(const QString& name, const Parameters& parameters = {}) override;
    void trackError(const QString& id, const QString& message, const Parameters& parameters = {}) override;

private:
    std::shared_ptr<UsageAnalyticsClient> m_client;
};
