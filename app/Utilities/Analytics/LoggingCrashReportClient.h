#pragma once

#include "Utilities/Analytics/CrashReportClient.h"

// This build links no crash-report service: breadcrumbs are written to the
// application's log instead, and nothing leaves the machine.
class LoggingCrashReportClient final : public CrashReportClient {
public:
    void start(const Options& options) override;
    void addBreadcrumb(const Breadcrumb& breadcrumb) override;
};
