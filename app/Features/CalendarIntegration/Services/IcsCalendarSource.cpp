/*
 * Reads the calendar files and folders on the user's list and turns the events in them into
 * meetings for a time range. Public calls take m_mutex and work through the Locked helpers and
 * document(), which expect it held, because std::mutex cannot be locked twice by one thread.
 * document() stands between the disk and the rest: it parses a file at most once per change and
 * keeps the result, failures included, in m_cache. occurrences() walks the list, tags events with
 * their calendar, and then drops cache entries for files it did not meet.
 */
#include "Features/CalendarIntegration/Services/IcsCalendarSource.h"

#include "Features/CalendarIntegration/Models/CalendarEvent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcIcsSource, "CalendarSources")

namespace CalendarIntegration {

namespace {

QString identifier(const QString& path)
{
    // A path that does not exist has no canonical form, so its cleaned absolute path stands in and
    // the identifier still names the entry. Symbolic links resolve to their target, so two links
    // to one file share an identifier.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The calendar files of a folder, in name order; sub-folders are not entered.
QStringList folderFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList files;
    for (const QString& name :
        dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

} // namespace

IcsCalendarSource::IcsCalendarSource(QStringList paths)
    : m_paths(std::move(paths))
{
}

void IcsCalendarSource::setPaths(const QStringList& paths)
{
    // The cache is left alone here; entries for paths no longer listed go at the end of the next
    // occurrences().
    std::lock_guard lock(m_mutex);
    m_paths = paths;
}

QStringList IcsCalendarSource::paths() const
{
    std::lock_guard lock(m_mutex);
    return m_paths;
}

const ICalendar::Document* IcsCalendarSource::document(const QString& file)
{
    // The returned pointer points into m_cache, so it must be used before the next call that may
    // insert or remove an entry, and while the mutex is held.
    const QFileInfo info(file);
    if (!info.isFile()) {
        m_cache.remove(file);
        return nullptr;
    }
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    // A failed parse is cached as an entry without a document, so an unchanged bad file gives
    // nullptr here without another parse or log line.
    auto cached = m_cache.find(file);
    if (cached != m_cache.end() && cached->modified == modified && cached->size == size)
        return cached->document ? &*cached->document : nullptr;

    Cached entry;
    entry.modified = modified;
    entry.size = size;
    QString error;
    QFile input(file);
    // A file of exactly 32 MB is still read; one byte more is refused before it is opened.
    if (size > maxFileSize)
        error = QStringLiteral("it is larger than %1 MB").arg(maxFileSize / (1024 * 1024));
    else if (!input.open(QIODevice::ReadOnly))
        error = input.errorString();
    else
        entry.document = ICalendar::Document::parse(input.readAll(), &error);
    if (!entry.document)
        qCWarning(lcIcsSource, "The calendar file %s cannot be read: %s", qUtf8Printable(file), qUtf8Printable(error));
    cached = m_cache.insert(file, std::move(entry));
    return cached->document ? &*cached->document : nullptr;
}

bool IcsCalendarSource::isReadableLocked(const QString& path)
{
    const QFileInfo info(path);
    // Listing a folder needs read permission, reaching the files in it needs execute permission.
    // Its files are not parsed, so an empty folder counts as readable.
    if (info.isDir())
        return info.isReadable() && info.isExecutable();
    return document(path) != nullptr;
}

bool IcsCalendarSource::isReadable(const QString& path)
{
    std::lock_guard lock(m_mutex);
    return isReadableLocked(path);
}

CalendarSource::Access IcsCalendarSource::access()
{
    std::lock_guard lock(m_mutex);
    if (m_paths.isEmpty())
        return Access::absent;
    // One readable path is enough, and the search stops there.
    for (const QString& path : std::as_const(m_paths)) {
        if (isReadableLocked(path))
            return Access::readable;
    }
    return Access::unreadable;
}

CalendarInfo IcsCalendarSource::infoLocked(const QString& path)
{
    const QFileInfo info(path);
    CalendarInfo calendar;
    calendar.id = identifier(path);
    calendar.color = CalendarInfo::defaultColor();
    if (!info.isDir()) {
        if (const ICalendar::Document* parsed = document(path))
            calendar.title = parsed->name();
    }
    // Folders, unreadable files and files without a calendar name end up here: "/cal/work.ics"
    // gives "work.ics".
    if (calendar.title.isEmpty())
        calendar.title = QFileInfo(calendar.id).fileName();
    return calendar;
}

QList<CalendarInfo> IcsCalendarSource::calendars()
{
    std::lock_guard lock(m_mutex);
    QList<CalendarInfo> calendars;
    for (const QString& path : std::as_const(m_paths))
        calendars.append(infoLocked(path));
    return calendars;
}

QList<Meeting> IcsCalendarSource::occurrences(const QDateTime& from, const QDateTime& to)
{
    std::lock_guard lock(m_mutex);
    QList<Meeting> meetings;
    QSet<QString> visited;
    for (const QString& path : std::as_const(m_paths)) {
        const CalendarInfo calendar = infoLocked(path);
        const QStringList files = QFileInfo(path).isDir() ? folderFiles(path) : QStringList {path};
        for (const QString& file : files) {
            // Noted before parsing, so a file that fails keeps its cached failure and is not
            // logged again on the next call.
            visited.insert(file);
            const ICalendar::Document* parsed = document(file);
            if (!parsed)
                continue;
            for (CalendarEvent& event : parsed->occurrences(from, to)) {
                event.calendarTitle = calendar.title;
                event.calendarIdentifier = calendar.id;
                meetings.append(Meeting::fromEvent(event));
            }
        }
    }
    // Files that left their folder or the list are not kept.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (visited.contains(it.key()))
            ++it;
        else
            it = m_cache.erase(it);
    }
    return meetings;
}

} // namespace CalendarIntegration
