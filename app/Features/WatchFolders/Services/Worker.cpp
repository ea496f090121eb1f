#include "Features/WatchFolders/Services/Worker.h"

#include "Features/WatchFolders/Models/Settings.h"
#include "Features/WatchFolders/Models/State.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Processing/Export/Exporter.h"
#include "Processing/Transcriber/Transcriber.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Audio/AudioMap.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/Insomnia/Insomnia.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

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

} // namespace

Worker::Worker(Config config, ::Settings& settings, State& state, QHash<QString, WatchedFolder> folders,
    std::shared_ptr<ProcessedFiles> processed, Services services, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_settings(settings)
    , m_state(state)
    , m_folders(std::move(folders))
    , m_processed(processed ? std::move(processed) : std::make_shared<ProcessedFiles>())
    , m_services(std::move(services))
{
    if (!m_services.makeJob) {
        m_services.makeJob = [](const QUrl& file, ::Settings& s) {
            return Model::TranscribeJob::create(Store::JobCategory::standard, {file}, std::nullopt, std::nullopt, s);
        };
    }
    if (!m_services.activeModel)
        m_services.activeModel = [](::Settings& s) { return s.voiceConfig()->active(); };
    if (!m_services.writeExport)
        m_services.writeExport = &Worker::writeBeside;
}

Worker::~Worker() = default;

void Worker::process()
{
    next();
}

void Worker::next()
{
    QStringList queue = m_state.queue();
    if (queue.isEmpty()) {
        qCInfo(lcWorker, "Transcription queue processing completed");
        Q_EMIT finished();
        deleteLater();
        return;
    }
    const QString path = queue.takeFirst();
    m_state.setQueue(queue);
    m_state.setCurrent(path);
    m_processed->begin(path);
    const QUrl url = QUrl::fromLocalFile(path);
    qCInfo(lcWorker, "Processing file from queue: %s (%ld remaining)", nameOf(url).constData(),
        static_cast<long>(queue.size()));
    transcribeFile(url);
}

void Worker::doneWith(const QUrl& url)
{
    Q_UNUSED(url);
    m_processed->end();
    m_state.setCurrent(QString());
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
    std::thread([self, url, job, stop = m_services.stop.get_token(), transcriber = std::move(transcriber)]() mutable {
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
    Analytics::instance().track(QStringLiteral("App_watchedFolders_success"), extensionOf(url));
    cleanUp(job, url);
}

void Worker::fail(const QUrl& url, const JobPtr& job, const QString& logged, const QString& recorded)
{
    qCCritical(lcWorker, "Failed to process file: %s - %s", nameOf(url).constData(), qUtf8Printable(logged));
    const QString text = recorded.startsWith(QLatin1String("Failed to process file: "))
        ? recorded
        : QStringLiteral("Failed to process file: ") + recorded;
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
    Exporter exporter(Exporter::exportable(job->transcript()->visibleSegments()), *m_settings.exportSection());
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

QString Worker::writeBeside(const QUrl& source, const QString& ext, const QByteArray& bytes)
{
    const QFileInfo info(source.toLocalFile());
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    Store::AtomicFile file(QDir(folder).filePath(base + u'.' + ext), Store::AtomicFile::Access::shared);
    file.write(bytes);
    QString candidate = QDir(folder).filePath(base + u'.' + ext);
    for (qint64 counter = 1; !file.commitAsNew(candidate); ++counter)
        candidate = QDir(folder).filePath(QStringLiteral("%1_transcript_%2.%3").arg(base).arg(counter).arg(ext));
    return candidate;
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
    const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(job->store());
    if (m_settings.watchFolders()->addToHistory() || !files) {
        doneWith(url);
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
    flushed.then(this, [this, url, directory = files->directory()](QFuture<void> written) {
        try {
            written.waitForFinished();
        } catch (...) {
            qCWarning(lcWorker).noquote()
                << "Unable to write the job before removing it:" << Core::messageOf(std::current_exception());
        }
        removeJobFolder(directory);
        doneWith(url);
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
