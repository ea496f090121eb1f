#pragma once

#include "Utilities/Analytics/CrashReportClient.h"
#include "Utilities/Analytics/Sink.h"

#include <memory>

// Records reports as breadcrumbs of the crash-report client, so a later crash
// report shows what the user did before it.
class CrashBreadcrumbSink final : public Sink {
public:
    explicit CrashBreadcrumbSink(std::shared_ptr<CrashReportClient> client);

    void track(const QString& name, const Parameters& parameters = {}) override;
    void trackError(const QString& id, const QString& message, const Parameters& parameters = {}) override;

private:
    std::shared_ptr<CrashReportClient> m_client;
};
