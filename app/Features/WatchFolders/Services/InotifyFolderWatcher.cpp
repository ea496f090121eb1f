#include "Features/WatchFolders/Services/InotifyFolderWatcher.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInotify, "orvanta.FileSystemMonitor")

namespace WatchFolders {

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::make()
{
    return std::make_unique<InotifyFolderWatcher>();
}

InotifyFolderWatcher::InotifyFolderWatcher(QObject* parent)
    : FolderWatcher(parent)
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0) {
        qCCritical(lcInotify, "Cannot watch folders for changes: %s", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyFolderWatcher::readEvents);
}

InotifyFolderWatcher::~InotifyFolderWatcher()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList InotifyFolderWatcher::watch(const QStringList& folders)
{
    QStringList failed;
    for (const QString& folder : folders) {
        const int wd = m_fd < 0 ? -1 : ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kFolderEvents);
        if (wd < 0) {
            if (m_fd >= 0)
                qCWarning(lcInotify, "Cannot watch %s: %s", qUtf8Printable(folder), std::strerror(errno));
            failed.append(folder);
            continue;
        }
        m_folders.insert(wd, folder);
    }
    return failed;
}

void InotifyFolderWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                Q_EMIT eventsLost();
                continue;
            }
            const QString folder = m_folders.value(event->wd);
            if (folder.isEmpty())
                continue;
            if (event->mask & IN_IGNORED)
                m_folders.remove(event->wd);
            if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                const QByteArray path = entryPath(folder, QByteArray(event->name));
                if (event->mask & IN_MODIFY)
                    Q_EMIT fileWritten(path);
                if (event->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM))
                    Q_EMIT fileClosed(path);
            }
            Q_EMIT folderChanged(folder);
        }
    }
}

} // namespace WatchFolders
