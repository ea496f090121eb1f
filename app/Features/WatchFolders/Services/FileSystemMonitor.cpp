#include "Features/WatchFolders/Services/FileSystemMonitor.h"

#include "Features/WatchFolders/Services/Worker.h"

#include "Core/MainThread.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/FileSystem/UTType.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMonitor, "orvanta.FileSystemMonitor")

namespace WatchFolders {

namespace {

using Wait = MonitorTimers::Wait;

// A known file counts as changed only when it changed this recently.
constexpr qint64 kRecentNsecs = 30LL * 1000 * 1000 * 1000;
constexpr double kEventLatency = 0.5;
constexpr double kRetryDelay = 1.0;
constexpr double kRescanInterval = 10.0;
constexpr int kLastAttempt = 5;

bool isMediaName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const auto type = UTType::fromFilenameExtension(name.mid(dot + 1), UTType::data());
    if (!type)
        return false;
    for (const UTType& media : {UTType::audio(), UTType::video(), UTType::audiovisualContent(), UTType::movie()}) {
        if (type->conforms(media))
            return true;
    }
    return false;
}

// Names that copies in progress, hidden files and other systems' folder
// records take.
bool isIgnoredName(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".tmp"))
        || name.endsWith(QLatin1String(".temp")) || name == QLatin1String("Thumbs.db")
        || name == QLatin1String("desktop.ini");
}

// What a path names for the logs: a name that is no UTF-8 shows its other
// bytes as replacement characters.
QByteArray printable(const QByteArray& path)
{
    return QFile::decodeName(path).toUtf8();
}

// The size of the file, through a link to it.
std::optional<qint64> statSize(const QByteArray& path, QString* error)
{
    struct stat info { };
    if (::stat(path.constData(), &info) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return static_cast<qint64>(info.st_size);
}

// The regular file at `path` or at the end of the link there; nothing for
// anything else.
std::optional<struct stat> regularFile(const QByteArray& path)
{
    struct stat info { };
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

qint64 modifiedNsecs(const struct stat& info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

} // namespace

FileSystemMonitor::FileSystemMonitor(QObject* parent)
    : FileSystemMonitor(Services{}, parent)
{
}

FileSystemMonitor::FileSystemMonitor(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.makeWatcher)
        m_services.makeWatcher = &FolderWatcher::make;
    if (!m_services.timers)
        m_services.timers = std::make_shared<MonitorTimers>();
    if (!m_services.readSize)
        m_services.readSize = &statSize;
    if (!m_services.pending)
        m_services.pending = std::make_shared<PendingFiles>();
}

FileSystemMonitor::~FileSystemMonitor() = default;

void FileSystemMonitor::configure(double debounceDelay)
{
    m_debounceDelay = debounceDelay;
}

void FileSystemMonitor::startMonitoring(const QList<WatchedFolder>& folders, Handler onFileDetected)
{
    stopMonitoring();
    if (folders.isEmpty()) {
        qCInfo(lcMonitor, "No folders to monitor");
        return;
    }

    QStringList valid;
    for (const WatchedFolder& folder : folders) {
        const auto resolved = folder.resolveBookmark();
        if (!resolved) {
            qCCritical(lcMonitor, "Failed to resolve bookmark for folder: %s",
                qUtf8Printable(folder.url.isLocalFile() ? folder.url.toLocalFile() : folder.url.toString()));
            continue;
        }
        const QString path = resolved->url.toLocalFile();
        if (valid.contains(path))
            continue;
        valid.append(path);
        qCInfo(lcMonitor, "Added folder to monitoring: %s", qUtf8Printable(path));
    }
    if (valid.isEmpty()) {
        qCCritical(lcMonitor, "No valid folders to monitor");
        return;
    }

    m_watcher = m_services.makeWatcher();
    const QStringList unwatched = m_watcher ? m_watcher->watch(valid) : valid;
    if (unwatched.size() == valid.size()) {
        // Nothing is kept of a start that cannot watch anything.
        qCCritical(lcMonitor, "Failed to create file-system watcher");
        m_watcher.reset();
        return;
    }
    // A folder inotify cannot watch (a network share, the watch limit
    // reached) is still looked at by the periodic rescan.
    m_watchedPaths = valid;
    m_fileDetectedHandler = std::move(onFileDetected);
    m_latency = m_services.timers->make(Wait::eventLatency, kEventLatency);
    connect(m_latency.get(), &QTimer::timeout, this, &FileSystemMonitor::handleFileSystemEvents);
    m_rescan = m_services.timers->make(Wait::rescan, kRescanInterval);
    connect(m_rescan.get(), &QTimer::timeout, this, &FileSystemMonitor::rescanAll);
    connect(m_watcher.get(), &FolderWatcher::folderChanged, this, &FileSystemMonitor::noteEvent);
    connect(
        m_watcher.get(), &FolderWatcher::fileWritten, this, [this](const QByteArray& path) { m_writing.insert(path); });
    connect(
        m_watcher.get(), &FolderWatcher::fileClosed, this, [this](const QByteArray& path) { m_writing.remove(path); });
    connect(m_watcher.get(), &FolderWatcher::eventsLost, this, [this] {
        // A close may be among what was lost; the size check guards instead.
        m_writing.clear();
        noteEvent();
    });

    initializeKnownFiles();
    resumePendingFiles();
    qCInfo(lcMonitor, "Starting to monitor %ld folders", static_cast<long>(m_watchedPaths.size()));
    m_rescan->start();
    qCInfo(lcMonitor, "Started monitoring %ld folders", static_cast<long>(m_watchedPaths.size()));
}

void FileSystemMonitor::stopMonitoring()
{
    m_watcher.reset();
    m_latency.reset();
    m_rescan.reset();
    m_pendingEvents = 0;
    for (FileWork& work : m_files)
        cancel(work);
    m_files.clear();
    m_knownFiles.clear();
    m_seen.clear();
    m_delivered.clear();
    m_writing.clear();
    m_watchedPaths.clear();
    m_fileDetectedHandler = nullptr;
}

void FileSystemMonitor::noteEvent()
{
    // Events are gathered, not waited out: a long copy still gets rescans.
    ++m_pendingEvents;
    if (!m_latency->isActive())
        m_latency->start();
}

void FileSystemMonitor::handleFileSystemEvents()
{
    qCDebug(lcMonitor, "File-system events: numEvents=%lld", static_cast<long long>(m_pendingEvents));
    m_pendingEvents = 0;
    rescanAll();
}

void FileSystemMonitor::rescanAll()
{
    // A copy: a handler called further down may stop or restart monitoring.
    const QStringList folders = m_watchedPaths;
    for (const QString& folder : folders)
        checkFolderForNewFiles(folder);
}

std::optional<QHash<QByteArray, FileSystemMonitor::Signature>> FileSystemMonitor::list(
    const QString& folder, QList<QByteArray>* names, QString* error) const
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QHash<QByteArray, Signature> media;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        names->append(name);
        // The name tests read text: bytes that are no UTF-8 read as
        // replacement characters, which no media extension holds.
        const QString text = QFile::decodeName(name);
        if (isIgnoredName(text) || !isMediaName(text))
            continue;
        // A link counts as the regular file it leads to.
        struct stat info { };
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        media.insert(name, Signature{static_cast<qint64>(info.st_size), modifiedNsecs(info)});
    }
    ::closedir(dir);
    return media;
}

void FileSystemMonitor::initializeKnownFiles()
{
    for (const QString& folder : std::as_const(m_watchedPaths)) {
        QList<QByteArray> names;
        QString error;
        const auto media = list(folder, &names, &error);
        if (!media) {
            qCCritical(
                lcMonitor, "Error initializing known files for %s: %s", qUtf8Printable(folder), qUtf8Printable(error));
            m_knownFiles.insert(folder, {});
            continue;
        }
        m_knownFiles.insert(folder, QSet<QByteArray>(names.cbegin(), names.cend()));
        m_seen.insert(folder, *media);
        qCDebug(
            lcMonitor, "Initialized %ld known files for: %s", static_cast<long>(names.size()), qUtf8Printable(folder));
    }
}

void FileSystemMonitor::resumePendingFiles()
{
    if (m_services.pending->needsRebuild()) {
        // What waited was lost with its store: every media file without a
        // transcript beside it waits again, in the order of its name.
        for (const QString& folder : std::as_const(m_watchedPaths)) {
            const QSet<QByteArray> names = m_knownFiles.value(folder);
            QList<QByteArray> media = m_seen.value(folder).keys();
            std::sort(media.begin(), media.end());
            QList<QByteArray> paths;
            for (const QByteArray& name : std::as_const(media)) {
                if (!Worker::hasExportAmong(name, names))
                    paths.append(FolderWatcher::entryPath(folder, name));
            }
            qCInfo(lcMonitor, "Found %ld media files without a transcript again in %s",
                static_cast<long>(paths.size()), qUtf8Printable(folder));
            m_services.pending->add(folder, paths);
        }
        m_services.pending->markRebuilt();
    }
    // Files that arrived while the folder was watched before are still new,
    // though the listing above knows them now.
    for (const QString& folder : std::as_const(m_watchedPaths)) {
        const QByteArray prefix = FolderWatcher::entryPath(folder, QByteArray());
        for (const QByteArray& path : m_services.pending->pathsIn(folder)) {
            if (!path.startsWith(prefix) || path.indexOf('/', prefix.size()) >= 0) {
                m_services.pending->remove({path});
                continue;
            }
            qCInfo(lcMonitor, "Found unfinished media file: %s", printable(path).constData());
            debounceFileDetection(folder, path.mid(prefix.size()));
        }
    }
}

void FileSystemMonitor::checkFolderForNewFiles(const QString& folder)
{
    qCDebug(lcMonitor, "Checking folder for new files: %s", qUtf8Printable(folder));
    QList<QByteArray> names;
    QString error;
    const auto media = list(folder, &names, &error);
    if (!media) {
        qCCritical(lcMonitor, "Error checking folder contents: %s", qUtf8Printable(error));
        return;
    }
    qCDebug(lcMonitor, "Found %ld items in folder", static_cast<long>(names.size()));

    const auto known = m_knownFiles.constFind(folder);
    const QHash<QByteArray, Signature> previous = m_seen.value(folder);
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000LL;
    QList<QByteArray> candidates;
    QList<QByteArray> paths;
    for (const QByteArray& name : std::as_const(names)) {
        const auto signature = media->constFind(name);
        if (signature == media->cend())
            continue;
        const QByteArray path = FolderWatcher::entryPath(folder, name);
        if (known == m_knownFiles.cend() || !known->contains(name)) {
            qCInfo(lcMonitor, "Found new media file: %s", printable(path).constData());
        } else if (now - signature->modifiedNsecs < kRecentNsecs && previous.value(name) != *signature) {
            // A date in the future counts as recent.
            qCInfo(lcMonitor, "Found recently modified media file: %s", printable(path).constData());
        } else {
            continue;
        }
        candidates.append(name);
        paths.append(path);
    }
    m_knownFiles.insert(folder, QSet<QByteArray>(names.cbegin(), names.cend()));
    m_seen.insert(folder, *media);
    // All of one scan in one write: a burst of thousands is kept at once.
    m_services.pending->add(folder, paths);
    for (const QByteArray& name : std::as_const(candidates))
        debounceFileDetection(folder, name);
}

void FileSystemMonitor::debounceFileDetection(const QString& folder, const QByteArray& name)
{
    const QByteArray path = FolderWatcher::entryPath(folder, name);
    qCDebug(lcMonitor, "Starting debounce for file: %s (delay: %fs)", printable(path).constData(), m_debounceDelay);
    FileWork& work = m_files[path];
    cancel(work);
    work.folder = folder;
    work.name = name;
    work.generation = ++m_nextGeneration;
    const quint64 generation = work.generation;
    after(Wait::debounce, m_debounceDelay, path, generation, [this, path, generation] {
        qCDebug(lcMonitor, "Debounce timer fired for: %s", printable(path).constData());
        processDetectedFile(path, generation);
    });
}

void FileSystemMonitor::processDetectedFile(const QByteArray& path, quint64 generation)
{
    qCDebug(lcMonitor, "Processing detected file: %s", printable(path).constData());
    if (!regularFile(path)) {
        qCInfo(lcMonitor, "File no longer exists: %s", printable(path).constData());
        drop(path);
        m_services.pending->remove({path});
        return;
    }
    const auto again = [this, path, generation] { processDetectedFile(path, generation); };
    if (m_writing.contains(path)) {
        qCInfo(lcMonitor, "File is still being written: %s", printable(path).constData());
        after(Wait::retry, kRetryDelay, path, generation, again);
        return;
    }
    if (::access(path.constData(), R_OK) != 0) {
        qCInfo(lcMonitor, "File is not readable yet: %s", printable(path).constData());
        after(Wait::retry, kRetryDelay, path, generation, again);
        return;
    }
    checkFileCompletion(path, generation, 0);
}

void FileSystemMonitor::checkFileCompletion(const QByteArray& path, quint64 generation, int attempt)
{
    m_fileOperations.post([this, read = m_services.readSize, path, generation, attempt] {
        QString error;
        const std::optional<qint64> first = read(path, &error);
        Core::postTo(this, [this, path, generation, attempt, first, error] {
            if (!isCurrent(path, generation))
                return;
            if (!first) {
                qCCritical(lcMonitor, "Error getting file attributes: %s", qUtf8Printable(error));
                deliver(path);
                return;
            }
            const double wait = std::min(0.5 * std::pow(2.0, attempt), 8.0);
            after(Wait::sizeCheck, wait, path, generation,
                [this, path, generation, attempt, size = *first] { compareSizes(path, generation, attempt, size); });
        });
    });
}

void FileSystemMonitor::compareSizes(const QByteArray& path, quint64 generation, int attempt, qint64 first)
{
    m_fileOperations.post([this, read = m_services.readSize, path, generation, attempt, first] {
        QString error;
        const std::optional<qint64> second = read(path, &error);
        Core::postTo(this, [this, path, generation, attempt, first, second, error] {
            if (!isCurrent(path, generation))
                return;
            if (!second) {
                qCCritical(lcMonitor, "Error checking file size (attempt %d): %s", attempt + 1, qUtf8Printable(error));
                deliver(path);
            } else if (*second == first) {
                qCInfo(
                    lcMonitor, "File appears complete after %d attempts: %s", attempt + 1, printable(path).constData());
                deliver(path);
            } else if (attempt >= kLastAttempt) {
                qCCritical(lcMonitor, "Max attempts reached, processing file anyway: %s", printable(path).constData());
                deliver(path);
            } else {
                qCInfo(lcMonitor, "File still growing, attempt %d: %s", attempt + 1, printable(path).constData());
                checkFileCompletion(path, generation, attempt + 1);
            }
        });
    });
}

void FileSystemMonitor::deliver(const QByteArray& path)
{
    const FileWork work = m_files.value(path);
    drop(path);
    if (const auto info = regularFile(path)) {
        const Signature signature{static_cast<qint64>(info->st_size), modifiedNsecs(*info)};
        // Reported once: only a later change makes the file a candidate again.
        if (m_seen.contains(work.folder))
            m_seen[work.folder].insert(work.name, signature);
        // A link to a file that came under another name, unchanged since.
        const FileId id{static_cast<quint64>(info->st_dev), static_cast<quint64>(info->st_ino)};
        const auto delivered = m_delivered.constFind(id);
        if (delivered != m_delivered.cend() && *delivered == signature) {
            qCInfo(lcMonitor, "File already reported under another name: %s", printable(path).constData());
            m_services.pending->remove({path});
            return;
        }
        m_delivered.insert(id, signature);
    }
    if (const Handler handler = m_fileDetectedHandler)
        handler(Files::urlOfNativePath(path));
}

void FileSystemMonitor::drop(const QByteArray& path)
{
    const auto work = m_files.find(path);
    if (work != m_files.end()) {
        cancel(*work);
        m_files.erase(work);
    }
    m_writing.remove(path);
}

bool FileSystemMonitor::isCurrent(const QByteArray& path, quint64 generation) const
{
    const auto work = m_files.constFind(path);
    return work != m_files.cend() && work->generation == generation;
}

void FileSystemMonitor::after(
    Wait wait, double seconds, const QByteArray& path, quint64 generation, std::function<void()> then)
{
    const auto work = m_files.find(path);
    if (work == m_files.end())
        return;
    cancel(*work);
    QTimer* timer = m_services.timers->make(wait, seconds).release();
    timer->setParent(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, path, generation, then = std::move(then)] {
        timer->deleteLater();
        if (isCurrent(path, generation))
            then();
    });
    work->timer = timer;
    timer->start();
}

void FileSystemMonitor::cancel(FileWork& work)
{
    if (work.timer) {
        work.timer->stop();
        work.timer->deleteLater();
    }
    work.timer = nullptr;
}

} // namespace WatchFolders
