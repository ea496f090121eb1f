#include "Features/Cleanup/CleanupManager.h"

#include "Models/Settings/Cleanup/Settings.h"
#include "Features/History/Models/Model.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"
#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {
Q_LOGGING_CATEGORY(lcCleanup, "orvanta.Cleanup")

namespace fs = std::filesystem;
using Cleanup::Models::CleanupMode;
using Cleanup::Models::DataRetentionPolicy;

fs::path toPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// What `symlink_status` says, never following a link.
bool isRealDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

bool isAudio(const fs::path& path)
{
    return CleanupManager::audioExtensions().contains(QFileInfo(fromPath(path.filename())).suffix().toLower());
}

// A job's record as a clean-up needs it, read through the registry; the
// store is let go before this returns.
struct LoadedJob {
    QString error;
    QString id;
    QDateTime modified;
    bool isPinned = false;
    Store::JobCategory category = Store::JobCategory::standard;
    // The originals, each as the file of its name in the job's folder.
    QList<fs::path> originals;
};

LoadedJob loadJob(const QString& directory)
{
    LoadedJob loaded;
    try {
        std::shared_ptr<Store::FilesJobStore> store = Store::JobStoreRegistry::shared().restore(directory);
        const long othersHolding = store.use_count() - 1;
        const Store::LinkableJob job = store->job().result();
        // The store's executor lets go of it just after answering; only then
        // does whoever else holds the job show.
        const std::weak_ptr<Store::FilesJobStore> watched = store;
        store.reset();
        AsyncUtils::waitFor(std::chrono::seconds(2), [&] { return watched.use_count() <= othersHolding; });
        loaded.id = job.id();
        loaded.modified = job.modified();
        loaded.isPinned = job.isPinned();
        loaded.category = job.category();
        for (const Store::StoredArtefact& original : job.stored().originals) {
            // As the store does: the record's address names a file, and only
            // the file of that name here is the job's.
            const QString name = QFileInfo(original.binary.path()).fileName();
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            loaded.originals.append(toPath(QDir(directory).filePath(name)));
        }
    } catch (const std::exception& error) {
        loaded.error = QString::fromUtf8(error.what());
    }
    return loaded;
}

struct FileCount {
    int count = 0;
    qint64 bytes = 0;
};

// The files directly in `directory` (links included, folders not).
FileCount countAllFiles(const fs::path& directory)
{
    FileCount total;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        qCCritical(lcCleanup, "Failed to enumerate files in job directory %s: %s",
            qUtf8Printable(fromPath(directory)), error.message().c_str());
        return total;
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            qCCritical(lcCleanup, "Failed to get size of file %s: %s", qUtf8Printable(fromPath(entry.path())),
                error.message().c_str());
            continue;
        }
        if (fs::is_directory(status))
            continue;
        ++total.count;
        if (fs::is_regular_file(status)) {
            const auto size = entry.file_size(error);
            if (!error)
                total.bytes += qint64(size);
        }
    }
    return total;
}

// Each audio file an audio-only clean-up would remove, with its size.
template <typename Visit> bool forEachAudioFile(const fs::path& directory, const QList<fs::path>& originals, Visit visit)
{
    QSet<QString> seen;
    for (const fs::path& original : originals) {
        if (!isRegularFile(original) || seen.contains(fromPath(original)))
            continue;
        seen.insert(fromPath(original));
        visit(original, true);
    }
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        qCCritical(lcCleanup, "Failed to enumerate files in job directory %s: %s",
            qUtf8Printable(fromPath(directory)), error.message().c_str());
        return false;
    }
    QList<fs::path> files;
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        if (path.filename() == "job.plist" || seen.contains(fromPath(path)) || !isAudio(path) || !isRegularFile(path))
            continue;
        files.append(path);
    }
    for (const fs::path& path : std::as_const(files))
        visit(path, false);
    return true;
}

FileCount countAudioFiles(const fs::path& directory, const QList<fs::path>& originals)
{
    FileCount total;
    forEachAudioFile(directory, originals, [&](const fs::path& path, bool) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        if (error) {
            qCCritical(lcCleanup, "Failed to get size of audio file %s: %s", qUtf8Printable(fromPath(path)),
                error.message().c_str());
            return;
        }
        ++total.count;
        total.bytes += qint64(size);
    });
    return total;
}

CleanupManager::Result deleteAudioFiles(const fs::path& directory, const QList<fs::path>& originals)
{
    qCInfo(lcCleanup, "Deleting audio files for job: %s", qUtf8Printable(fromPath(directory.filename())));
    CleanupManager::Result result;
    const bool listed = forEachAudioFile(directory, originals, [&](const fs::path& path, bool isOriginal) {
        std::error_code error;
        fs::remove(path, error);
        if (error) {
            ++result.errorCount;
            qCCritical(lcCleanup, isOriginal ? "Failed to delete original audio file %s: %s"
                                             : "Failed to delete transcoded audio file %s: %s",
                qUtf8Printable(fromPath(path)), error.message().c_str());
            return;
        }
        ++result.deletedCount;
        qCDebug(lcCleanup, isOriginal ? "Deleted original audio file: %s" : "Deleted transcoded audio file: %s",
            qUtf8Printable(fromPath(path)));
    });
    if (!listed)
        ++result.errorCount;
    return result;
}

CleanupManager::Result deleteCompleteJob(const QString& directory, const LoadedJob& job)
{
    qCInfo(lcCleanup, "Deleting complete job directory: %s", qUtf8Printable(QFileInfo(directory).fileName()));
    const FileCount files = countAllFiles(toPath(directory));
    // The history's own deletion: it checks that the folder is this job's,
    // right in the jobs folder, and never follows a link. Recording files
    // outside the job stay: no recordings folder is handed in.
    const std::optional<QString> failure
        = History::Model::deleteJobFiles(job.id, directory, job.category, {}, Directories::jobs(), {});
    if (failure) {
        qCCritical(lcCleanup, "Failed to delete job directory %s: %s", qUtf8Printable(directory),
            qUtf8Printable(*failure));
        return {0, 1};
    }
    qCDebug(lcCleanup, "Deleted complete job directory: %s", qUtf8Printable(directory));
    return {files.count, 0};
}

} // namespace

struct CleanupManager::Walk {
    bool isAnalysis = false;
    ResolvedSettings settings{};
    QDateTime cutoff;
    QSet<QString> active;
    QStringList entries;
    qsizetype next = 0;
    std::stop_token stop;
    Result result;
    Info info;
    QPromise<Result> resultPromise;
    QPromise<Info> infoPromise;
};

const QSet<QString>& CleanupManager::audioExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("mp3"),
        QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("wma"),
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("mkv")};
    return extensions;
}

CleanupManager::CleanupManager(Cleanup::Models::Settings* settings, Model::Clock clock,
    std::shared_ptr<const Cleanup::Timers> timers, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(std::move(clock))
    , m_timers(timers ? std::move(timers) : std::make_shared<const Cleanup::Timers>())
{
}

CleanupManager::~CleanupManager()
{
    cancelAll();
}

CleanupManager& CleanupManager::shared()
{
    static CleanupManager* instance = new CleanupManager();
    return *instance;
}

void CleanupManager::setSettings(Cleanup::Models::Settings* settings)
{
    m_settings = settings;
}

Cleanup::Models::Settings& CleanupManager::settings()
{
    if (m_settings)
        return *m_settings;
    if (!m_ownSettings)
        m_ownSettings = std::make_unique<Cleanup::Models::Settings>(SettingsStore::shared());
    return *m_ownSettings;
}

int CleanupManager::retentionDays(double stored)
{
    constexpr double maximum = 36500;
    if (!std::isfinite(stored) || stored < 1 || stored > maximum)
        return 90;
    return int(std::trunc(stored));
}

QDateTime CleanupManager::cutoff(const QDateTime& now, int days)
{
    return now.toLocalTime().addDays(-days);
}

CleanupManager::ResolvedSettings CleanupManager::readSettings()
{
    Cleanup::Models::Settings& stored = settings();
    return {retentionDays(stored.cleanupRetentionDays()),
        Cleanup::Models::dataRetentionPolicy(stored.cleanupPolicy()), stored.cleanupMode()};
}

void CleanupManager::startAutomaticCleanupOnLaunch()
{
    qCInfo(lcCleanup, "Starting automatic audio cleanup on app launch");
    cancelAll();
    qCInfo(lcCleanup, "Waiting %llds after launch before first cleanup", qlonglong(launchDelayPeriod.count()));
    QPointer<CleanupManager> self(this);
    m_delayTimer = m_timers->start(launchDelayPeriod, false, [self] {
        if (self)
            self->runCleanupTask(true);
    });
    scheduleRepeatingTimer();
}

void CleanupManager::startAutomaticCleanupOnEnable()
{
    qCInfo(lcCleanup, "Starting automatic cleanup timer (initial cleanup already performed)");
    cancelAll();
    scheduleRepeatingTimer();
}

void CleanupManager::stopAutomaticCleanup()
{
    qCInfo(lcCleanup, "User disabled automatic cleanup");
    cancelAll();
}

void CleanupManager::cancelAutomaticCleanup()
{
    cancelAll();
    m_activeJobIDs = {};
    m_heldElsewhere = {};
    m_settings = nullptr;
}

void CleanupManager::cancelAll()
{
    m_cleanupTimer.reset();
    m_delayTimer.reset();
    if (m_cleanupTask) {
        m_cleanupTask->request_stop();
        m_cleanupTask.reset();
    }
}

void CleanupManager::scheduleRepeatingTimer()
{
    QPointer<CleanupManager> self(this);
    m_cleanupTimer = m_timers->start(cleanupCheckInterval, true, [self] {
        if (self)
            self->runCleanupTask(true);
    });
}

void CleanupManager::runCleanupTask(bool requireAutomatic)
{
    if (m_cleanupTask)
        m_cleanupTask->request_stop();
    m_cleanupTask.emplace();
    run(requireAutomatic, m_cleanupTask->get_token());
}

QFuture<CleanupManager::Result> CleanupManager::performCleanup(bool requireAutomatic)
{
    return run(requireAutomatic, {});
}

namespace {

// The entries of the jobs folder by name; nothing when it cannot be read.
std::optional<QStringList> listJobsFolder()
{
    std::error_code error;
    fs::directory_iterator entries(toPath(Directories::jobs()), error);
    if (error) {
        qCCritical(lcCleanup, "Failed to enumerate job directories: %s", error.message().c_str());
        return std::nullopt;
    }
    QStringList paths;
    for (const fs::directory_entry& entry : entries)
        paths.append(fromPath(entry.path()));
    paths.sort();
    return paths;
}

template <typename T> QFuture<T> readyFuture(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace

QFuture<CleanupManager::Result> CleanupManager::run(bool requireAutomatic, std::stop_token stop)
{
    auto walk = std::make_shared<Walk>();
    walk->settings = readSettings();
    if (requireAutomatic && walk->settings.mode == CleanupMode::manual) {
        qCInfo(lcCleanup, "Cleanup is disabled, skipping");
        return readyFuture(Result{});
    }
    walk->cutoff = cutoff(m_clock.now(), walk->settings.retentionDays);
    if (!walk->cutoff.isValid()) {
        qCCritical(lcCleanup, "Failed to calculate cutoff date");
        return readyFuture(Result{0, 1});
    }
    walk->active = m_activeJobIDs ? m_activeJobIDs() : QSet<QString>();
    qCInfo(lcCleanup, "Performing cleanup: %d days, policy: %s, cutoff: %s, active jobs: %lld",
        walk->settings.retentionDays, qUtf8Printable(Cleanup::Models::rawValue(walk->settings.policy)),
        qUtf8Printable(walk->cutoff.toString(Qt::ISODate)), qlonglong(walk->active.size()));
    const std::optional<QStringList> entries = listJobsFolder();
    if (!entries)
        return readyFuture(Result{0, 1});
    walk->entries = *entries;
    walk->stop = std::move(stop);
    walk->resultPromise.start();
    QFuture<Result> future = walk->resultPromise.future();
    step(walk);
    return future;
}

QFuture<CleanupManager::Info> CleanupManager::getCleanupInfo()
{
    auto walk = std::make_shared<Walk>();
    walk->isAnalysis = true;
    walk->settings = readSettings();
    walk->cutoff = cutoff(m_clock.now(), walk->settings.retentionDays);
    if (!walk->cutoff.isValid()) {
        qCCritical(lcCleanup, "Failed to calculate cutoff date");
        return readyFuture(Info{});
    }
    walk->active = m_activeJobIDs ? m_activeJobIDs() : QSet<QString>();
    const std::optional<QStringList> entries = listJobsFolder();
    if (!entries)
        return readyFuture(Info{});
    walk->entries = *entries;
    walk->infoPromise.start();
    QFuture<Info> future = walk->infoPromise.future();
    step(walk);
    return future;
}

bool CleanupManager::isInUse(const QString& id, const QSet<QString>& active) const
{
    if (active.contains(id) || WorkingJobs::isHeld(id))
        return true;
    if (m_activeJobIDs && m_activeJobIDs().contains(id))
        return true;
    return m_heldElsewhere ? m_heldElsewhere(id) : Store::JobStoreRegistry::shared().openJobIDs().contains(id);
}

void CleanupManager::step(const std::shared_ptr<Walk>& walk)
{
    const char* const during = walk->isAnalysis ? "analysis" : "cleanup";
    while (walk->next < walk->entries.size()) {
        if (!walk->isAnalysis && walk->stop.stop_requested()) {
            qCInfo(lcCleanup, "Cleanup cancelled");
            walk->resultPromise.addResult(walk->result);
            walk->resultPromise.finish();
            return;
        }
        const QString path = walk->entries.at(walk->next++);
        const QString name = QFileInfo(path).fileName();
        // Only real folders right here are jobs: a link is passed over, and
        // a hidden folder is a job being made or removed.
        if (name.startsWith(u'.') || !isRealDirectory(toPath(path)))
            continue;
        if (walk->active.contains(name)) {
            qCDebug(lcCleanup, "Skipping active job %s during %s", qUtf8Printable(name), during);
            continue;
        }
        QtConcurrent::run(loadJob, path).then(this, [this, walk, path, name, during](const LoadedJob& job) {
            if (!job.error.isEmpty()) {
                qCCritical(lcCleanup, "Unable to load job from %s: %s", qUtf8Printable(path),
                    qUtf8Printable(job.error));
                if (!walk->isAnalysis)
                    ++walk->result.errorCount;
                stepLater(walk);
                return;
            }
            if (!(job.modified < walk->cutoff) || job.isPinned) {
                stepLater(walk);
                return;
            }
            // Asked again now that the manager holds no store of the job:
            // whatever opened it meanwhile keeps it.
            if (isInUse(name, walk->active) || isInUse(job.id, walk->active)) {
                qCDebug(lcCleanup, "Skipping active job %s during %s", qUtf8Printable(name), during);
                stepLater(walk);
                return;
            }
            const bool whole = walk->settings.policy == DataRetentionPolicy::completeHistory;
            if (walk->isAnalysis) {
                QtConcurrent::run([path, job, whole] {
                    return whole ? countAllFiles(toPath(path)) : countAudioFiles(toPath(path), job.originals);
                }).then(this, [this, walk, whole](const FileCount& files) {
                    walk->info.fileCount += files.count;
                    walk->info.totalSize += files.bytes;
                    if (whole)
                        ++walk->info.jobCount;
                    stepLater(walk);
                });
                return;
            }
            QtConcurrent::run([path, job, whole] {
                return whole ? deleteCompleteJob(path, job) : deleteAudioFiles(toPath(path), job.originals);
            }).then(this, [this, walk](const Result& done) {
                walk->result.deletedCount += done.deletedCount;
                walk->result.errorCount += done.errorCount;
                stepLater(walk);
            });
        });
        return;
    }
    finish(walk);
}

void CleanupManager::stepLater(const std::shared_ptr<Walk>& walk)
{
    // Through the event loop, also when the work answered at once: the walk
    // never nests, and a cancellation asked meanwhile is seen.
    QMetaObject::invokeMethod(this, [this, walk] { step(walk); }, Qt::QueuedConnection);
}

void CleanupManager::finish(const std::shared_ptr<Walk>& walk)
{
    if (walk->isAnalysis) {
        qCInfo(lcCleanup, "Cleanup analysis: %d items, %d jobs, %lld bytes", walk->info.fileCount,
            walk->info.jobCount, qlonglong(walk->info.totalSize));
        walk->infoPromise.addResult(walk->info);
        walk->infoPromise.finish();
        return;
    }
    const Result result = walk->result;
    qCInfo(lcCleanup, "Cleanup complete: %d items deleted, %d errors", result.deletedCount, result.errorCount);
    if (result.deletedCount > 0 || result.errorCount == 0)
        settings().setLastRunTimestamp(double(m_clock.now().toMSecsSinceEpoch()) / 1000.0);
    walk->resultPromise.addResult(result);
    walk->resultPromise.finish();
    if (result.deletedCount > 0)
        Q_EMIT cleanupCompleted(result.deletedCount);
}
