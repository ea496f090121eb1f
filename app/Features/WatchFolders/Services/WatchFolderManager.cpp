#include "Features/WatchFolders/Services/WatchFolderManager.h"

#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Models/Settings/Settings.h"
#include "Utilities/FileSystem/Files.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcManager, "orvanta.WatchFolders")

namespace WatchFolders {

namespace {

constexpr double kRestartDelay = 0.03;

// The paths the bookmarks of `folders` resolve to; those that do not
// resolve are left out.
QList<std::pair<QString, WatchedFolder>> resolvedPaths(const QList<WatchedFolder>& folders)
{
    QList<std::pair<QString, WatchedFolder>> paths;
    for (const WatchedFolder& folder : folders) {
        if (const auto resolved = folder.resolveBookmark())
            paths.append({resolved->url.toLocalFile(), folder});
    }
    return paths;
}

} // namespace

WatchFolderManager::WatchFolderManager(::Settings& settings, std::shared_ptr<ProcessedFiles> processed,
    std::shared_ptr<PendingFiles> pending, Services services, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_processed(processed ? std::move(processed) : std::make_shared<ProcessedFiles>())
    , m_pending(pending ? std::move(pending) : std::make_shared<PendingFiles>())
    , m_services(std::move(services))
{
    if (!m_services.timers)
        m_services.timers = std::make_shared<MonitorTimers>();
    m_services.monitor.pending = m_pending;
    m_monitor = std::make_unique<FileSystemMonitor>(m_services.monitor);
    Settings* section = m_settings.watchFolders();
    for (auto changed : {&Settings::isEnabledChanged, &Settings::exportFormatChanged, &Settings::exportTypeChanged,
             &Settings::skipExportChanged, &Settings::addToHistoryChanged, &Settings::debounceDelayChanged,
             &Settings::foldersChanged})
        connect(section, changed, this, &WatchFolderManager::scheduleSetup);
    // Files the user gives up are not taken up again at the next start.
    connect(section->state(), &State::dropped, this, [this](const QList<QUrl>& files) {
        QList<QByteArray> paths;
        for (const QUrl& file : files)
            paths.append(Files::nativePath(file));
        m_pending->remove(paths);
    });
}

WatchFolderManager::~WatchFolderManager() = default;

State& WatchFolderManager::state() const
{
    return *m_settings.watchFolders()->state();
}

void WatchFolderManager::scheduleSetup()
{
    if (m_setupQueued)
        return;
    m_setupQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_setupQueued = false;
            setup();
        },
        Qt::QueuedConnection);
}

void WatchFolderManager::setup()
{
    m_config = Config::snapshot(*m_settings.watchFolders());
    m_monitor->configure(m_config.debounceDelay);
    updateFolderLookupCache();
    updateMonitoring();
}

void WatchFolderManager::updateFolderLookupCache()
{
    m_folderLookupCache.clear();
    for (const auto& [path, folder] : resolvedPaths(m_config.watchedFolders))
        m_folderLookupCache.insert(path, folder);
}

void WatchFolderManager::updateMonitoring()
{
    const QList<WatchedFolder> active = m_config.activeFolders();
    if (active.isEmpty()) {
        m_pending->keepOnly({});
        stopMonitoring();
        return;
    }
    QSet<QString> wanted;
    for (const auto& entry : resolvedPaths(active))
        wanted.insert(entry.first);
    const QStringList watched = m_monitor->watchedPaths();
    if (wanted == QSet<QString>(watched.cbegin(), watched.cend()))
        return;
    qCInfo(lcManager, "Folder paths changed, restarting monitoring");
    // A folder still in the list whose bookmark does not lead anywhere now
    // (a disk not mounted yet) keeps its files for when it does.
    QSet<QString> kept = wanted;
    for (const WatchedFolder& folder : active)
        kept.insert(folder.url.toLocalFile());
    m_pending->keepOnly(kept);
    stopMonitoring();
    restartMonitoring();
}

void WatchFolderManager::restartMonitoring()
{
    m_restart = m_services.timers->make(MonitorTimers::Wait::restart, kRestartDelay);
    connect(m_restart.get(), &QTimer::timeout, this, [this, config = m_config] { startMonitoring(config); });
    m_restart->start();
}

void WatchFolderManager::startMonitoring(const Config& config)
{
    const QList<WatchedFolder> active = config.activeFolders();
    if (active.isEmpty()) {
        qCInfo(lcManager, "Cannot start monitoring: disabled or no active folders");
        return;
    }
    qCInfo(lcManager, "Starting to monitor %ld folders", static_cast<long>(active.size()));
    QPointer<WatchFolderManager> self(this);
    m_monitor->startMonitoring(active, [self](const QUrl& url) {
        if (self)
            self->handleDetectedFile(url);
    });
}

void WatchFolderManager::stopMonitoring()
{
    if (m_restart)
        m_restart->stop();
    m_monitor->stopMonitoring();
    clearTranscriptionQueue();
    qCInfo(lcManager, "Stopped monitoring watched folders");
}

void WatchFolderManager::clearTranscriptionQueue()
{
    state().setQueue({});
    state().setCurrent(QUrl());
    qCInfo(lcManager, "Transcription queue cleared");
}

void WatchFolderManager::handleDetectedFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    qCInfo(lcManager, "File detected, adding to transcription queue: %s", qUtf8Printable(path));
    const QByteArray native = Files::nativePath(url);
    State& activity = state();
    QList<QUrl> queue = activity.queue();
    if (queue.contains(url) || m_processed->isInWork(native)) {
        qCInfo(lcManager, "File already in queue or being processed: %s", qUtf8Printable(path));
        return;
    }
    if (m_processed->isUnchanged(native)) {
        qCInfo(lcManager, "File already processed and unchanged: %s", qUtf8Printable(path));
        m_pending->remove({native});
        return;
    }
    queue.append(url);
    activity.setQueue(queue);
    qCInfo(lcManager, "Added file to queue. Queue size: %ld", static_cast<long>(queue.size()));
    if (activity.isBusy())
        return;
    activity.setIsBusy(true);
    // The worker outlives this manager when monitoring is switched off: the
    // file in hand is still finished.
    auto* worker = new Worker(
        m_config, m_settings, activity, m_folderLookupCache, m_processed, m_services.worker, nullptr, m_pending);
    connect(worker, &Worker::finished, &activity, [&activity] { activity.setIsBusy(false); });
    Q_EMIT workerStarted(worker);
    worker->process();
}

} // namespace WatchFolders
