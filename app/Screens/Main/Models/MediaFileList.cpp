/*
 * Keeps a list of media addresses and a parallel list of durations, where one index means the same
 * file in both. Picked and dropped files go through `addToList`, which waits for the duration
 * reader and then changes both lists before it emits `urlsChanged`. Because of that wait, a file
 * is not listed yet when the call that added it returns.
 */
#include "Screens/Main/Models/MediaFileList.h"

#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/FileSystem/Files.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace Model {

MediaFileList::MediaFileList(MediaDurations::Reader readDuration, QString dropEvent, LogCategory log, QObject* parent)
    : QObject(parent)
    , m_dropEvent(std::move(dropEvent))
    , m_log(log)
    , m_durationReader(std::move(readDuration))
{
}

QList<QUrl> MediaFileList::deduplicatePreservingOrder(const QList<QUrl>& urls) const
{
    // Listed files keep their places and new ones only form a tail, which `addToList` relies on.
    // With a, b listed, adding b, c, c gives a, b, c.
    QList<QUrl> result = m_urls;
    for (const QUrl& url : urls) {
        if (!result.contains(url))
            result.append(url);
    }
    return result;
}

QList<QUrl> MediaFileList::pickAFile()
{
    FilePanels::OpenOptions options;
    // Media only: a document package holds a finished job, no track to
    // transcribe or mix.
    options.allowedTypes = {UTType::audio(), UTType::video(), UTType::audiovisualContent(), UTType::mkv()};
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    return FilePanels::shared()->runOpenPanelForItems(options);
}

void MediaFileList::addFilesFromPanel()
{
    const QList<QUrl> picked = pickAFile();
    if (!picked.isEmpty())
        addToList(picked, false);
}

void MediaFileList::addToList(const QList<QUrl>& urls, bool logFailures)
{
    QPointer<MediaFileList> self(this);
    // The durations are read first; the list and its durations then change
    // in one step, merged with whatever the list holds by then.
    m_durationReader.read(urls, [self, urls, logFailures](const MediaDurations::Durations& read) {
        if (!self)
            return;
        if (logFailures) {
            // The answer has one entry per requested address, in the same order, so one index
            // serves both.
            for (qsizetype i = 0; i < urls.size(); ++i) {
                if (!read.at(i))
                    qCCritical(self->m_log, "Failed to extract duration for %s: %s",
                        qUtf8Printable(urls.at(i).fileName()), "the file has no readable duration");
            }
        }
        const QList<QUrl> merged = self->deduplicatePreservingOrder(urls);
        // Merging only appends, so an equal size means that nothing new came and no signal is due.
        if (merged.size() == self->m_urls.size())
            return;
        QList<double> durations = self->m_durations;
        // Starts at the old size, so only the new tail gets a duration. The first `value_or` turns
        // "never read" into "no duration", the second turns that into 0, which keeps both lists
        // equally long.
        for (qsizetype i = self->m_urls.size(); i < merged.size(); ++i)
            durations.append(self->m_durationReader.known(merged.at(i)).value_or(std::nullopt).value_or(0));
        self->m_durations = durations;
        self->m_urls = merged;
        Q_EMIT self->urlsChanged();
    });
}

void MediaFileList::dropped(const QUrl& url)
{
    // Only existing local files: never an address spelled by dropped text,
    // nor a folder.
    if (!Files::isFile(url)) {
        dropFailed();
        return;
    }
    // The list grows later, once the duration is read; the event below is sent at once, also for a
    // file that is already listed.
    addToList({url}, true);
    Analytics::instance().track(
        m_dropEvent + QStringLiteral("_added"), {{QStringLiteral("fileExt"), QFileInfo(url.path()).suffix()}});
}

void MediaFileList::dropFailed()
{
    m_alert.show(QStringLiteral("Error"), QStringLiteral("Failed to load the dropped file."));
    Analytics::instance().track(m_dropEvent + QStringLiteral("_failed"));
}

void MediaFileList::removeFromList(const QUrl& url)
{
    const qsizetype index = m_urls.indexOf(url);
    if (index < 0)
        return;
    // Both lists lose the same index before the signal, so listeners never see them out of step.
    m_urls.removeAt(index);
    m_durations.removeAt(index);
    Q_EMIT urlsChanged();
}

void MediaFileList::clearList()
{
    m_urls.clear();
    m_durations.clear();
}

} // namespace Model
