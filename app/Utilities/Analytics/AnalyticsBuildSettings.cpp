/*
 * Turns two build-time macros into trimmed strings, falling back to an empty literal so that the
 * code compiles when the build defines neither.
 */
#include "Utilities/Analytics/AnalyticsBuildSettings.h"

#ifndef ORVANTA_ANALYTICS_APP_ID
#define ORVANTA_ANALYTICS_APP_ID ""
#endif
#ifndef ORVANTA_CRASH_REPORT_DSN
#define ORVANTA_CRASH_REPORT_DSN ""
#endif

namespace AnalyticsBuildSettings {

QString appId()
{
    return QStringLiteral(ORVANTA_ANALYTICS_APP_ID).trimmed();
}

QString crashReportDsn()
{
    return QStringLiteral(ORVANTA_CRASH_REPORT_DSN).trimmed();
}

} // namespace AnalyticsBuildSettings
