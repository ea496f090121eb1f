/*
 * Records requests in memory and renders them as text. Each change to the list is followed by
 * entriesChanged(), after which listeners reread entries().
 */
#include "Features/DeveloperAPI/Models/RequestLog.h"

#include <QStringList>

namespace DeveloperAPI {

void RequestLog::append(const QString& method, const QString& path, int statusCode)
{
    m_entries.append({QUuid::createUuid(), QDateTime::currentDateTimeUtc(), method, path, statusCode});
    Q_EMIT entriesChanged();
    // The first signal goes out before trimming, so a directly connected listener can see 201
    // entries; the front one is then dropped and the second signal shows 200.
    if (m_entries.size() > maxEntries) {
        m_entries.remove(0, m_entries.size() - maxEntries);
        Q_EMIT entriesChanged();
    }
}

void RequestLog::clear()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    Q_EMIT entriesChanged();
}

QString RequestLog::logText(const QList<Entry>& entries, const QTimeZone& zone)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const Entry& entry : entries) {
        lines.append(entry.timestamp.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            + QStringLiteral("  ") + entry.method + u' ' + entry.path + QStringLiteral(" \u2192 ")
            + QString::number(entry.statusCode));
    }
    return lines.join(u'\n');
}

} // namespace DeveloperAPI
