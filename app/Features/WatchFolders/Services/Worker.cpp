#include "Features/WatchFolders/Services/Worker.h"

#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/TrascribeJob/Transcript/ExportableSegments.h"
#include "Processing/Export/Exporter.h"
#include "Models/Transcriber/Transcriber.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Audio/AudioMap.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/Insomnia/Insomnia.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <variant>

Q_LOGGING_CATEGORY(lcWorker, "orvanta.WatchFolders")

namespace WatchFolders {

namespace {

using Stage = Model::TranscribeStatus::Stage;

QByteArray nameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName().toUtf8();
}

QMap<QString, QString> extensionOf(const QUrl& url)
{
    return {{QStringLiteral("fileExt"), QFileInfo(url.path()).suffix()}};
}

// `base` and then `tail` in at most `limit` bytes: the base is cut where a
// character begins.
QByteArray fitted(const QByteArray& base, const QByteArray& tail, qsizetype limit)
{
    qsizetype length = std::max<qsizetype>(0, std::min(base.size(), limit - tail.size()));
    while (length > 0 && length < base.size() && (static_cast<unsigned char>(base.at(length)) & 0xC0) == 0x80)
        --length;
    return base.left(length) + tail;
}

} // namespace

Worker::Worker(Config config, ::Settings& settings, State& state, QHash<QString, WatchedFolder> folders,
    std::shared_ptr<ProcessedFiles> processed, Services services, QObject* parent,
    std::shared_ptr<PendingFiles> pending)
    : QObject(parent)
    , m_config(std::move(config))
    , m_settings(settings)
    , m_state(state)
    , m_folders(std::move(folders))
    , m_processed(processed ? std::move(processed) : std::make_shared<ProcessedFiles>())
    , m_pending(pending ? std::move(pending) : std::make_shared<PendingFiles>())
    , m_services(std::move(services))
    , m_followStop(m_services.stop.get_token(), std::function<void()>([this] { m_stop.request_stop(); }))
{
    if (!m_services.makeJob) {
        m_services.makeJob = [](const QUrl& file, ::Settings& s) {
            return Model::TranscribeJob::create(Store::JobCategory::standard, {file}, std::nullopt, std::nullopt, s);
        };
    }
    if (!m_services.activeModel)
        m_services.activeModel = [](::Settings& s) { return s.voiceConfig()->active(); };
    if (!m_services.writeExport) {
        // The name being taken is kept first: after a crash, an item under
        // it says that the export was written.
        m_services.writeExport
            = [pending = m_pending](const QUrl& source, const QString& ext, const QByteArray& bytes) {
                  const QByteArray path = Files::nativePath(source);
                  return writeBeside(
                      source, ext, bytes, [&](const QByteArray& candidate) { pending->setExport(path, candidate); });
              };
    }
}

Worker::~Worker() = default;

void Worker::process()
{
    next();
}

void Worker::quit(std::chrono::milliseconds patience)
{
    m_quitting = true;
    m_stop.request_stop();
    if (m_ended)
        return;
    // What the transcription, the job's store and the clean-up still hand
    // back arrives through the event loop.
    QEventLoop loop;
    connect(this, &Worker::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    loop.exec();
    // This worker may be gone by now.
}

void Worker::next()
{
    if (m_quitting) {
        end();
        return;
    }
    QList<QUrl> queue = m_state.queue();
    if (queue.isEmpty()) {
        qCInfo(lcWorker, "Transcription queue processing completed");
        end();
        return;
    }
    const QUrl url = queue.takeFirst();
    m_state.setCurrent(url);
    m_state.setQueue(queue);
    m_processed->begin(Files::nativePath(url));
    qCInfo(lcWorker, "Processing file from queue: %s (%ld remaining)", nameOf(url).constData(),
        static_cast<long>(queue.size()));
    transcribeFile(url);
}

void Worker::end()
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT finished();
    deleteLater();
}

void Worker::doneWith(const QUrl& url)
{
    // Only now, its job removed or kept: a crash before this finds the job
    // at the next start, and the export that tells whether it was done.
    if (!m_keepPending)
        m_pending->remove({Files::nativePath(url)});
    m_keepPending = false;
    m_processed->end();
    m_state.setCurrent(QUrl());
    if (m_quitting) {
        end();
        return;
    }
    // The queue is read again: files queued meanwhile are taken in turn.
    QMetaObject::invokeMethod(this, &Worker::next, Qt::QueuedConnection);
}

void Worker::transcribeFile(const QUrl& url)
{
    QFuture<JobPtr> made;
    try {
        made = m_services.makeJob(url, m_settings);
    } catch (...) {
        made = QtFuture::makeExceptionalFuture<JobPtr>(std::current_exception());
    }
    made.then(this, [this, url](QFuture<JobPtr> answer) {
        const auto result = Model::TranscribeJob::awaitMade(answer);
        if (const QString* error = std::get_if<QString>(&result)) {
            fail(url, nullptr, *error, *error);
            return;
        }
        const JobPtr job = std::get<JobPtr>(result);
        qCInfo(lcWorker, "Created transcription job for: %s", nameOf(url).constData());
        if (const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(job->store()))
            m_pending->setJob(Files::nativePath(url), files->directory());
        if (m_quitting) {
            abandon(url, job);
            return;
        }
        // The transcriber takes the tracks the job has read of its media.
        Audio::AudioMap* audio = job->audio();
        if (!audio || audio->isLoaded()) {
            transcribe(url, job);
            return;
        }
        connect(
            audio, &Audio::AudioMap::loaded, this, [this, url, job] { transcribe(url, job); },
            Qt::SingleShotConnection);
    });
}

void Worker::transcribe(const QUrl& url, const JobPtr& job)
{
    if (m_quitting) {
        abandon(url, job);
        return;
    }
    const VoiceConfig::ModelSettingsPtr model = m_services.activeModel(m_settings);
    if (!model) {
        const QString error = QStringLiteral("No speech model is available.");
        fail(url, job, error, error);
        return;
    }
    if (!job->model() || job->model()->model().id() != model->model().id())
        job->setModel(model);
    Transcriber::TranscriberConfig config = Transcriber::config(m_settings, model->model(), {});
    // A job that goes away after its export keeps nothing a title or a
    // summary could be stored in.
    const bool kept = m_settings.watchFolders()->addToHistory();
    config.shouldGenerateTitle = kept;
    config.shouldSummarize = kept;
    Transcriber transcriber(job, std::move(config), &m_settings);

    QPointer<Worker> self(this);
    std::thread([self, url, job, stop = m_stop.get_token(), transcriber = std::move(transcriber)]() mutable {
        std::optional<QString> error;
        try {
            Insomnia::shared().cantSleep(
                QStringLiteral("Performing transcription"), [&] { transcriber.transcribe(stop); });
            transcriber.waitForCompletionSteps();
        } catch (...) {
            error = Core::messageOf(std::current_exception());
        }
        // The job's objects live on the main thread and are let go there.
        Core::postToMain([self, url, error, job = std::move(job), transcriber = std::move(transcriber)] {
            if (self)
                self->transcribed(url, job, error);
        });
    }).detach();
}

void Worker::transcribed(const QUrl& url, const JobPtr& job, const std::optional<QString>& error)
{
    const Stage stage = job->status()->stage();
    if (m_quitting && (error || stage != Stage::done)) {
        abandon(url, job);
        return;
    }
    if (error || stage == Stage::failed) {
        // The transcriber records an engine's failure in the job's status.
        const QString reason = error ? *error : job->status()->description();
        fail(url, job, reason, QStringLiteral("Failed to process file: ") + reason);
        return;
    }
    if (stage != Stage::done) {
        qCCritical(lcWorker, "Transcription did not complete successfully for: %s", nameOf(url).constData());
        Analytics::instance().track(QStringLiteral("App_watchedFolders_failed"), extensionOf(url));
        cleanUp(job, url);
        return;
    }
    if (const std::optional<QString> failure = exportTranscription(job, url)) {
        // Nothing stands for the transcript: the job keeps it.
        const QString recorded = QStringLiteral("Failed to write export: ") + *failure;
        if (const auto folder = findWatchedFolder(url))
            m_settings.watchFolders()->updateFolder(*folder, std::optional<QString>(recorded));
        Analytics::instance().track(QStringLiteral("App_watchedFolder_failed"),
            {{QStringLiteral("fileExt"), QFileInfo(url.path()).suffix()}, {QStringLiteral("error"), recorded}});
        Analytics::instance().trackError(QStringLiteral("watch-folder-failed"), recorded, extensionOf(url));
        doneWith(url);
        return;
    }
    qCInfo(lcWorker, "Successfully transcribed and exported: %s", nameOf(url).constData());
    // A file of the folder went through: the folder's row no longer says
    // it fails.
    if (const auto folder = findWatchedFolder(url)) {
        const QList<WatchedFolder> stored = m_settings.watchFolders()->folders();
        const auto current = std::find_if(
            stored.cbegin(), stored.cend(), [&](const WatchedFolder& entry) { return entry.id == folder->id; });
        if (current != stored.cend() && current->lastError)
            m_settings.watchFolders()->updateFolder(*current, std::optional<QString>());
    }
    Analytics::instance().track(QStringLiteral("App_watchedFolders_success"), extensionOf(url));
    cleanUp(job, url);
}

void Worker::fail(const QUrl& url, const JobPtr& job, const QString& logged, const QString& recorded)
{
    if (m_quitting) {
        // Whatever failed while the application quits is tried again at the
        // next start.
        m_keepPending = true;
        if (job)
            abandon(url, job);
        else
            doneWith(url);
        return;
    }
    qCCritical(lcWorker, "Failed to process file: %s - %s", nameOf(url).constData(), qUtf8Printable(logged));
    // The folder's row holds one error for all its files: it names the one
    // that failed.
    const QString prefix = QStringLiteral("Failed to process file: ");
    const QString reason = recorded.startsWith(prefix) ? recorded.mid(prefix.size()) : recorded;
    const QString text = prefix + QString::fromUtf8(nameOf(url)) + QStringLiteral(" - ") + reason;
    if (const auto folder = findWatchedFolder(url))
        m_settings.watchFolders()->updateFolder(*folder, std::optional<QString>(text));
    Analytics::instance().track(QStringLiteral("App_watchedFolder_failed"),
        {{QStringLiteral("fileExt"), QFileInfo(url.path()).suffix()}, {QStringLiteral("error"), logged}});
    Analytics::instance().trackError(QStringLiteral("watch-folder-failed"), logged, extensionOf(url));
    if (job)
        cleanUp(job, url);
    else
        doneWith(url);
}

std::optional<QString> Worker::exportTranscription(const JobPtr& job, const QUrl& originalURL)
{
    const Exporter::Format format = Exporter::formatFromRawValue(m_config.exportFormat).value_or(Exporter::Format::txt);
    const QString title = job->name() ? job->name()->title() : QString();
    Exporter exporter(Model::exportable(job->transcript()->visibleSegments()), *m_settings.exportSection());
    exporter.usingFormat(format).withProjectName(title);
    try {
        QByteArray bytes;
        exporter.exportDocument([&bytes](const Exporter::ResultContent& content, const QString&) {
            if (const QString* text = std::get_if<QString>(&content))
                bytes = text->toUtf8();
            else
                bytes = std::get<QByteArray>(content);
        });
        const QString written = m_services.writeExport(originalURL, Exporter::ext(format), bytes);
        qCInfo(lcWorker, "Exported transcription to: %s", qUtf8Printable(written));
        return std::nullopt;
    } catch (...) {
        const QString reason = Core::messageOf(std::current_exception());
        qCCritical(lcWorker, "Failed to write export file: %s", qUtf8Printable(reason));
        return reason;
    }
}

QString Worker::writeBeside(const QUrl& source, const QString& ext, const QByteArray& bytes,
    const std::function<void(const QByteArray& path)>& naming)
{
    // The source's name as the file system gave it: the export keeps its
    // bytes, UTF-8 or not.
    const QByteArray path = Files::nativePath(source);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray base = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = '.' + QFile::encodeName(ext);
    const qsizetype limit = Files::longestName(folder);

    QByteArray candidate = folder + '/' + fitted(base, extension, limit);
    Store::AtomicFile file(candidate, Store::AtomicFile::Access::shared);
    file.write(bytes);
    for (qint64 counter = 1;; ++counter) {
        if (naming)
            naming(candidate);
        if (file.commitAsNew(candidate))
            return QFile::decodeName(candidate);
        candidate = folder + '/' + fitted(base, "_transcript_" + QByteArray::number(counter) + extension, limit);
    }
}

bool Worker::hasExportAmong(const QByteArray& name, const QSet<QByteArray>& names)
{
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray base = dot > 0 ? name.left(dot) : name;
    for (const Exporter::Format format : Exporter::allFormats()) {
        const QByteArray extension = '.' + QFile::encodeName(Exporter::ext(format));
        if (names.contains(base + extension) || names.contains(base + "_transcript_1" + extension))
            return true;
    }
    return false;
}

std::optional<WatchedFolder> Worker::findWatchedFolder(const QUrl& file) const
{
    // Whole folders, not a text prefix: "rec" is no folder of "recordings".
    const QString parent = QFileInfo(file.toLocalFile()).absolutePath();
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it) {
        if (QDir::cleanPath(it.key()) == parent)
            return it.value();
    }
    for (const WatchedFolder& folder : m_settings.watchFolders()->folders()) {
        const auto resolved = folder.resolveBookmark();
        const QString path = resolved ? resolved->url.toLocalFile() : folder.url.toLocalFile();
        if (!path.isEmpty() && QDir::cleanPath(path) == parent)
            return folder;
    }
    return std::nullopt;
}

void Worker::cleanUp(const JobPtr& job, const QUrl& url)
{
    if (m_settings.watchFolders()->addToHistory()) {
        doneWith(url);
        return;
    }
    discard(job, [this, url] { doneWith(url); });
}

void Worker::abandon(const QUrl& url, const JobPtr& job)
{
    qCInfo(lcWorker, "Stopped with the application, to be transcribed at the next start: %s", nameOf(url).constData());
    m_keepPending = true;
    // Half-made, the job goes even where the user keeps watch-folder jobs:
    // the next start makes the file's job anew.
    discard(job, [this, url] {
        m_pending->setJob(Files::nativePath(url), QString());
        doneWith(url);
    });
}

void Worker::discard(const JobPtr& job, std::function<void()> then)
{
    const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(job->store());
    if (!files) {
        then();
        return;
    }
    // Every write of the store lands before its folder goes, so none comes
    // after and makes it again.
    QFuture<void> flushed;
    try {
        flushed = job->store()->flush();
    } catch (...) {
        flushed = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    flushed.then(this, [directory = files->directory(), then = std::move(then)](QFuture<void> written) {
        try {
            written.waitForFinished();
        } catch (...) {
            qCWarning(lcWorker).noquote()
                << "Unable to write the job before removing it:" << Core::messageOf(std::current_exception());
        }
        removeJobFolder(directory);
        then();
    });
}

void Worker::removeJobFolder(const QString& directory)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(directory).constData(), &info) != 0)
        return;
    // Only the job's own folder, directly in the jobs folder, never through
    // a link.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    const QString jobs = QFileInfo(Directories::jobs()).canonicalFilePath();
    if (!S_ISDIR(info.st_mode) || canonical != QDir::cleanPath(QFileInfo(directory).absoluteFilePath())
        || QFileInfo(canonical).absolutePath() != jobs) {
        qCCritical(
            lcWorker, "Failed to clean up temporary job directory: %s is not a job folder", qUtf8Printable(directory));
        return;
    }
    if (QDir(canonical).removeRecursively())
        qCInfo(lcWorker, "Cleaned up temporary job directory: %s", qUtf8Printable(canonical));
    else
        qCCritical(lcWorker, "Failed to clean up temporary job directory: %s could not be removed whole",
            qUtf8Printable(canonical));
}

} // namespace WatchFolders
