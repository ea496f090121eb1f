#pragma once

#include "Features/CalendarIntegration/Services/CalendarSource.h"
#include "Features/CalendarIntegration/Services/ICalendar.h"

#include <QHash>
#include <QStringList>

#include <mutex>

namespace CalendarIntegration {

// The iCalendar files and folders the user added. Each added path is one
// calendar, its identifier the canonical path: a file is named by its
// calendar name or else its file name, a folder (as calendar sync tools
// write them, one ".ics" file per event) by its folder name. A file is parsed
// again only when its modification time or size changes. Files are only
// ever read.
class IcsCalendarSource final : public CalendarSource {
public:
    explicit IcsCalendarSource(QStringList paths = {});

    void setPaths(const QStringList& paths);
    QStringList paths() const;

    // Whether `path` is a calendar this source can read: a file that parses
    // as iCalendar, or a folder that can be listed.
    bool isReadable(const QString& path);

    Access access() override;
    QList<CalendarInfo> calendars() override;
    QList<Meeting> occurrences(const QDateTime& from, const QDateTime& to) override;

    // Files larger than this are not read.
    static constexpr qint64 maxFileSize = 32LL * 1024 * 1024;

private:
    struct Cached {
        QDateTime modified;
        qint64 size = -1;
        std::optional<ICalendar::Document> document;
    };

    // The parsed file, from the cache while it is unchanged; nothing, with
    // one log line per change, when it does not read. Called with the mutex
    // held.
    const ICalendar::Document* document(const QString& file);
    bool isReadableLocked(const QString& path);
    CalendarInfo infoLocked(const QString& path);

    mutable std::mutex m_mutex;
    QStringList m_paths;
    QHash<QString, Cached> m_cache;
};

} // namespace CalendarIntegration
