#pragma once

#include <QString>

// Values the build supplies for the reporting services (CMake cache variables
// ORVANTA_ANALYTICS_APP_ID and ORVANTA_CRASH_REPORT_DSN); empty by default.
namespace AnalyticsBuildSettings {

QString appId();
QString crashReportDsn();

} // namespace AnalyticsBuildSettings
