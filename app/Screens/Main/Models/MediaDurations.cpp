/*
 * Reads the durations of media files on a one-thread pool and keeps them under a key made from the
 * address. A request collects the keys missing from the cache, has the worker read them, then
 * returns to this object's thread, where it fills the cache and builds the answer from it. The
 * worker gets copies of the reader and the keys, so it never touches the cache.
 */
#include "Screens/Main/Models/MediaDurations.h"

#include "Utilities/Media/MediaDuration.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace Model {

namespace {

QString keyOf(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

MediaDurations::MediaDurations(Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(reader ? std::move(reader) : Reader(&Media::extractDuration))
{
    m_pool.setMaxThreadCount(1);
}

MediaDurations::~MediaDurations()
{
    // Reads still queued are dropped; one already running can't be interrupted and is waited for.
    m_pool.clear();
    m_pool.waitForDone();
}

// An empty outer value means not read yet; a set one holding nothing means read, but without a
// duration.
std::optional<std::optional<double>> MediaDurations::known(const QUrl& url) const
{
    const auto found = m_known.constFind(keyOf(url));
    if (found == m_known.constEnd())
        return std::nullopt;
    return *found;
}

void MediaDurations::read(const QList<QUrl>& urls, std::function<void(const Durations&)> done)
{
    QStringList unknown;
    for (const QUrl& url : urls) {
        const QString key = keyOf(url);
        if (!m_known.contains(key) && !unknown.contains(key))
            unknown.append(key);
    }
    QPointer<MediaDurations> self(this);
    // A request of known files still goes through the pool, behind the
    // requests made before it.
    QtConcurrent::run(&m_pool, [reader = m_reader, unknown] {
        QHash<QString, std::optional<double>> read;
        for (const QString& path : unknown) {
            // Only local files are media this reader can open.
            read.insert(path, path.startsWith(u'/') ? reader(path) : std::nullopt);
        }
        return read;
    }).then(this, [self, urls, done = std::move(done)](const QHash<QString, std::optional<double>>& read) {
        if (!self)
            return;
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            self->m_known.insert(it.key(), it.value());
        Durations durations;
        durations.reserve(urls.size());
        for (const QUrl& url : urls)
            durations.append(self->m_known.value(keyOf(url)));
        done(durations);
    });
}

} // namespace Model
