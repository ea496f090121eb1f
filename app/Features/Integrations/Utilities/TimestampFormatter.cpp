/*
 * Turns a count of milliseconds into clock text with whole-number division, so a started second is
 * cut off, not rounded up.
 */
#include "Features/Integrations/Utilities/TimestampFormatter.h"

namespace IntegrationsTimestampFormatter {

QString format(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const qint64 hours = milliseconds / 3'600'000;
    const qint64 minutes = (seconds - (seconds / 3600) * 3600) / 60;
    // 3,725,000 ms is 3725 s; its 62 full minutes take 3720, leaving 5: "1:02:05".
    const qint64 secs = seconds - (milliseconds / 60'000) * 60;
    if (milliseconds < 3'600'000)
        return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

} // namespace IntegrationsTimestampFormatter
