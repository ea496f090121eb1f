/*
 * Transcribes a list of files one after another and gathers their exports for one move at the end.
 * transcribe() starts a Run; createJobs() first makes the missing jobs, then transcribeNext()
 * takes the files in turn, with the heavy work on a separate thread whose result comes back to the
 * main thread in transcribed(). afterTranscription() reloads the history, asks for a destination
 * folder and closes the run. Exports wait in an intermediate folder until then. Late callbacks
 * compare their Run with m_run and give up when it is no longer current, so each asynchronous step
 * must carry its Run along.
 */
#include "Screens/Main/Models/BatchTranscribe.h"

#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/Transcriber/Transcriber.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/Insomnia/Insomnia.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <sys/stat.h>
#include <thread>

Q_LOGGING_CATEGORY(lcBatchTranscribe, "orvanta.BatchTranscribe")

namespace Model {

namespace {

using Stage = TranscribeStatus::Stage;

// A file's name for the log: its last path component, never its path.
QByteArray nameOf(const QUrl& url)
{
    return url.fileName().toUtf8();
}

QByteArray nameOf(const QString& path)
{
    return QFileInfo(path).fileName().toUtf8();
}

bool isDone(const std::shared_ptr<TranscribeJob>& job)
{
    // A null job counts as not done, so callers can pass the result of a failed lookup directly.
    return job && job->status()->stage() == Stage::done;
}

// Moves `from` to `to`, replacing `to` only in one step once the whole new
// file lies beside it: a rename, or across file systems a copy beside the
// destination that is then renamed over it. Answers the error's text.
std::optional<QString> moveInPlace(const QString& from, const QString& to)
{
    // rename() replaces an existing target in one step, which QFile::rename() does not do: it
    // refuses when the target exists.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return std::nullopt;
    // EXDEV means that the two paths lie on different file systems, the one case where copying
    // helps. Other errors are final and leave both files as they were.
    if (errno != EXDEV)
        return QString::fromLocal8Bit(std::strerror(errno));
    const QFileInfo target(to);
    // The copy must lie in the target's own folder so that the second rename stays on one file
    // system. The leading dot hides it while it is incomplete, and the UUID keeps it from
    // colliding with another file.
    const QString beside = target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
    QFile source(from);
    if (!source.copy(beside))
        return source.errorString();
    if (std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(to).constData()) != 0) {
        // Taken before the cleanup, because removing the file may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(beside);
        return reason;
    }
    // The source goes last, once the target is in place; the result of this removal does not
    // affect the answer.
    QFile::remove(from);
    return std::nullopt;
}

} // namespace

// State of one pass over the list, held by shared pointer because the worker thread and pending
// callbacks can outlive both the run and the window. Its address also serves as the run's
// identity.
struct BatchTranscribe::Run {
    std::stop_source stop;
    // The list as the current pass visits it.
    QList<QUrl> files;
};

// The base class is initialised before the members, so readDuration is read before services is
// moved from. Empty entries in services are filled with the real implementations, and a caller can
// supply its own to replace them.
BatchTranscribe::BatchTranscribe(Main& main, ::Settings& settings, Services services, QObject* parent)
    : MediaFileList(services.readDuration, QStringLiteral("BatchView_dragAndDropFile"), lcBatchTranscribe, parent)
    , m_main(main)
    , m_settings(settings)
    , m_services(std::move(services))
{
    if (!m_services.makeJob) {
        m_services.makeJob = [](const QUrl& file, ::Settings& s) {
            return TranscribeJob::create(Store::JobCategory::standard, {file}, std::nullopt, std::nullopt, s);
        };
    }
    if (!m_services.activeModel)
        m_services.activeModel = [](::Settings& s) { return s.voiceConfig()->active(); };
    if (m_services.exportsFolder.isEmpty())
        m_services.exportsFolder = BatchExport::intermediateFolder();
}

BatchTranscribe::~BatchTranscribe()
{
    // The worker thread is detached and not waited for; the stop request asks it to end, and its
    // answer is dropped because the guarded pointer is null by then.
    if (m_run)
        m_run->stop.request_stop();
    removeIntermediateExports();
}

// ---- the list ----

void BatchTranscribe::takeDroppedItems()
{
    const QList<QUrl> items = m_main.takeDroppedItems();
    for (const QUrl& url : items)
        dropped(url);
}

void BatchTranscribe::remove(const QUrl& url)
{
    // A file that already has a job stays in the list, whatever stage the job is at; reset() is
    // the way to clear those.
    if (m_batchJobs.contains(url))
        return;
    removeFromList(url);
}

void BatchTranscribe::reset()
{
    // Refused during a run, because the run still needs the jobs and the recorded exports that are
    // cleared below.
    if (isRunning())
        return;
    removeIntermediateExports();
    clearList();
    // Jobs go before the signal, so that a listener reading the list again finds no job from the
    // old batch.
    m_batchJobs.clear();
    Q_EMIT urlsChanged();
    setBatchState(BatchProcessState::initial);
}

void BatchTranscribe::removeIntermediateExports()
{
    // Two groups are cleared: exports recorded but not yet moved, and those a move step left
    // behind. Files already gone are no problem, since the result of the removal is ignored.
    for (const QString& path : std::as_const(m_sandboxExportedFiles))
        QFile::remove(path);
    m_sandboxExportedFiles.clear();
    for (const QString& path : std::as_const(m_leftoverExports))
        QFile::remove(path);
    m_leftoverExports.clear();
}

// ---- choices ----

void BatchTranscribe::selectExport(ExportType type, Exporter::Format format)
{
    // Keeps the pair valid: subtitles with PDF, for example, is ignored and the earlier choice
    // stands.
    if (!BatchExport::formats(type).contains(format))
        return;
    if (m_exportType == type && m_exportFormat == format)
        return;
    m_exportType = type;
    m_exportFormat = format;
    Q_EMIT exportChanged();
}

void BatchTranscribe::setSkipExport(bool skip)
{
    if (m_skipExport == skip)
        return;
    m_skipExport = skip;
    Q_EMIT skipExportChanged();
}

void BatchTranscribe::setBatchState(BatchProcessState state)
{
    if (m_batchState == state)
        return;
    m_batchState = state;
    Q_EMIT batchStateChanged();
}

// ---- the run ----

bool BatchTranscribe::transcribe()
{
    if (!canTranscribe())
        return false;
    // What an earlier run left unmoved goes now.
    removeIntermediateExports();
    auto run = std::make_shared<Run>();
    run->files = urls();
    // Set before the signals, so that listeners already see the new run.
    m_run = run;
    Q_EMIT runningChanged();
    setBatchState(BatchProcessState::inProgress);
    Analytics::instance().track(QStringLiteral("App_batchTranscribe_transcribe_started"),
        {{QStringLiteral("filesCount"), QString::number(urls().size())}});
    // Returning true says that the run has started; its end is announced by runEnded.
    createJobs(run, 0);
    return true;
}

// Marks the batch and its active jobs as cancelled at once, without waiting for the worker. The
// run itself stays current until the running step reports back and transcribeNext() sees the stop,
// so runEnded comes later.
void BatchTranscribe::cancel()
{
    if (m_batchState != BatchProcessState::inProgress)
        return;
    setBatchState(BatchProcessState::cancelled);
    if (m_run)
        m_run->stop.request_stop();
    qCInfo(lcBatchTranscribe, "Batch transcription cancel requested by user.");
    for (const QUrl& url : urls()) {
        const auto job = m_batchJobs.value(url);
        if (job && job->status()->isActive())
            job->status()->progress(Stage::cancelled);
    }
}

// Makes jobs strictly one at a time: the next index is taken when the previous job has been
// delivered. A stop request is not looked at here; transcribeNext() notices it after the last job
// is made.
void BatchTranscribe::createJobs(const std::shared_ptr<Run>& run, int index)
{
    if (m_run != run)
        return;
    if (index >= run->files.size()) {
        // The second pass takes the list as it is now.
        run->files = urls();
        transcribeNext(run, 0);
        return;
    }
    const QUrl url = run->files.at(index);
    // Files finished in an earlier run keep their job and transcript. Failed or cancelled ones
    // fall through and get a new job, which replaces the old one.
    if (isDone(m_batchJobs.value(url))) {
        qCInfo(lcBatchTranscribe, "Skipping job creation for already completed URL: %s", nameOf(url).constData());
        createJobs(run, index + 1);
        return;
    }
    QFuture<std::shared_ptr<TranscribeJob>> made;
    try {
        made = m_services.makeJob(url, m_settings);
    } catch (...) {
        // A factory that throws at once is turned into a failed future, so both kinds of failure
        // reach the handler below.
        made = QtFuture::makeExceptionalFuture<std::shared_ptr<TranscribeJob>>(std::current_exception());
    }
    // With this object as context the continuation runs on its thread and is dropped if the object
    // is destroyed first.
    made.then(this, [this, run, url, index](QFuture<std::shared_ptr<TranscribeJob>> answer) {
        if (m_run != run)
            return;
        const auto result = Model::TranscribeJob::awaitMade(answer);
        if (const QString* error = std::get_if<QString>(&result)) {
            qCCritical(lcBatchTranscribe, "Batch transcription failed with error: %s", qUtf8Printable(*error));
            alert().show(QStringLiteral("Transcription Failed"), QStringLiteral("Unexpected error: ") + *error + u'.');
            // One job that cannot be made ends the whole batch before anything is transcribed,
            // unlike a failed transcription, which costs just its own file. The state is set
            // before finishRun() so that listeners of runEnded read the final one.
            setBatchState(BatchProcessState::completed);
            finishRun(run);
            return;
        }
        m_batchJobs.insert(url, std::get<std::shared_ptr<TranscribeJob>>(result));
        Q_EMIT jobChanged(url);
        createJobs(run, index + 1);
    });
}

void BatchTranscribe::transcribeNext(const std::shared_ptr<Run>& run, int index)
{
    if (m_run != run)
        return;
    // The single exit of the pass, for a stop as well as for the end of the list;
    // afterTranscription() tells the two apart.
    if (run->stop.stop_requested() || index >= run->files.size()) {
        afterTranscription(run);
        return;
    }
    const QUrl url = run->files.at(index);
    // Queued instead of called directly, so a long row of finished or missing jobs does not deepen
    // the stack and the event loop gets a turn between files.
    const auto next = [this, run, index] {
        QMetaObject::invokeMethod(
            this, [this, run, index] { transcribeNext(run, index + 1); }, Qt::QueuedConnection);
    };
    std::shared_ptr<TranscribeJob> job = m_batchJobs.value(url);
    if (!job) {
        qCCritical(lcBatchTranscribe, "No job found for URL: %s", nameOf(url).constData());
        next();
        return;
    }
    if (isDone(job)) {
        // A finished job is not transcribed again, but it is exported again, since the earlier
        // intermediate file was removed at the start of this run.
        exportWithRetry(job, url);
        next();
        return;
    }

    qCInfo(lcBatchTranscribe, "Starting transcription for %s", nameOf(url).constData());
    // Read now, so that a model chosen during the run applies from the next
    // file on.
    const VoiceConfig::ModelSettingsPtr model = m_services.activeModel(m_settings);
    if (!model) {
        // Passed on like a transcription error, so the job is marked failed and the pass continues
        // with the next file.
        transcribed(run, index, job, QStringLiteral("No speech model is available."));
        return;
    }
    // Compared by model id, so setModel() is skipped when the job already has the chosen model.
    if (!job->model() || job->model()->model().id() != model->model().id())
        job->setModel(model);
    Transcriber transcriber(job, Transcriber::config(m_settings, model->model(), {}), &m_settings);

    QPointer<BatchTranscribe> self(this);
    // The thread owns its share of the job and the transcriber and touches the window through the
    // guarded pointer, which is tested on the main thread. It is detached, so nothing here blocks
    // while it works.
    std::thread([self, run, index, job = std::move(job), transcriber = std::move(transcriber)]() mutable {
        std::optional<QString> error;
        try {
            // The sleep guard wraps the whole transcription; an exception passes through it and
            // becomes the error text below.
            Insomnia::shared().cantSleep(
                QStringLiteral("Performing transcription"), [&] { transcriber.transcribe(run->stop.get_token()); });
        } catch (...) {
            error = Core::messageOf(std::current_exception());
        }
        // The job's objects live on the main thread and are let go there.
        Core::postToMain([self, run, index, error, job = std::move(job), transcriber = std::move(transcriber)] {
            if (self)
                self->transcribed(run, index, job, error);
        });
    }).detach();
}

// Settles one file's outcome on the main thread, then queues the next. It is called by the
// worker's answer and directly when there is no model. The index is still valid because run->files
// is not replaced after the second pass has begun.
void BatchTranscribe::transcribed(const std::shared_ptr<Run>& run, int index, const std::shared_ptr<TranscribeJob>& job,
    const std::optional<QString>& error)
{
    if (m_run != run)
        return;
    const QUrl url = run->files.at(index);
    const bool cancelled = run->stop.stop_requested();
    const Stage stage = job->status()->stage();
    if (error) {
        qCCritical(
            lcBatchTranscribe, "Error transcribing file %s: %s", nameOf(url).constData(), qUtf8Printable(*error));
        // An error after a stop is taken as the result of the cancellation and not as a failure of
        // the file.
        job->status()->progress(cancelled ? Stage::cancelled : Stage::failed);
    } else if (cancelled && stage != Stage::done) {
        // The user cancelled it: whatever the transcriber made of the stop,
        // the job reads "Cancelled", never "Failed".
        job->status()->progress(Stage::cancelled);
    } else if (stage != Stage::failed && stage != Stage::cancelled) {
        // A job that reached done despite a stop request also arrives here and is exported.
        exportWithRetry(job, url);
    }
    QMetaObject::invokeMethod(
        this, [this, run, index] { transcribeNext(run, index + 1); }, Qt::QueuedConnection);
}

void BatchTranscribe::afterTranscription(const std::shared_ptr<Run>& run)
{
    // A cancelled run ends without notification, folder panel or history reload. Its exports stay
    // in the intermediate folder until the next run, a reset or the destructor removes them.
    if (run->stop.stop_requested()) {
        finishRun(run);
        return;
    }
    // Kept as a function because it runs either at once, when there is no history, or after the
    // reload. m_run stays set while the folder panel is open.
    const auto conclude = [this, run] {
        if (m_run != run)
            return;
        // Looks at the jobs of the whole batch, so a file finished in an earlier run is enough to
        // count as success.
        const bool anyDone
            = std::any_of(m_batchJobs.cbegin(), m_batchJobs.cend(), [](const auto& job) { return isDone(job); });
        if (!anyDone) {
            qCCritical(lcBatchTranscribe, "All jobs in the batch failed.");
        } else {
            // Posting may wait for the desktop: not on the interface's thread.
            (void)QtConcurrent::run([] {
                Notifications::shared().notify(QStringLiteral("Orvanta"),
                    QStringLiteral("Batch transcription finished"), Notifications::Category::transcript, {});
            });
            if (!m_skipExport) {
                if (!m_sandboxExportedFiles.isEmpty())
                    moveExportedFilesToUserSelectedLocation();
                else
                    qCCritical(lcBatchTranscribe, "Batch has completed jobs, but no exported files.");
            }
        }
        setBatchState(BatchProcessState::completed);
        finishRun(run);
    };
    History::Model* history = m_main.history();
    if (!history) {
        conclude();
        return;
    }
    QFuture<void> loaded;
    try {
        loaded = history->load();
    } catch (...) {
        // As with job making, an immediate exception becomes a failed future and takes the same
        // path.
        loaded = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    loaded.then(this, [conclude](QFuture<void> done) {
        try {
            // The future is already finished here; the call serves to rethrow a stored exception.
            // A failed reload is logged and the batch still concludes.
            done.waitForFinished();
        } catch (...) {
            qCWarning(lcBatchTranscribe).noquote()
                << "Unable to reload the history:" << Core::messageOf(std::current_exception());
        }
        conclude();
    });
}

void BatchTranscribe::finishRun(const std::shared_ptr<Run>& run)
{
    // Makes a second call for the same run harmless, so the end is announced once.
    if (m_run != run)
        return;
    // Cleared before the signals, so that a listener may start a new run right away.
    m_run.reset();
    Q_EMIT runningChanged();
    Q_EMIT runEnded();
}

// ---- exports ----

void BatchTranscribe::exportWithRetry(const std::shared_ptr<TranscribeJob>& job, const QUrl& source)
{
    if (m_skipExport)
        return;
    if (!job || job->inputs().isEmpty()) {
        qCCritical(lcBatchTranscribe, "Unable to export. Job inputs is empty.");
        return;
    }
    const QString folder = m_services.exportsFolder;
    // Private to the user: the transcripts wait here for their move.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), S_IRWXU) != 0) {
        const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("unknown error");
        qCCritical(lcBatchTranscribe, "Failed to create BatchExports directory: %s", qUtf8Printable(reason));
        alert().show(QStringLiteral("Export Error"), QStringLiteral("Could not create export directory."));
        return;
    }
    // A random name lets sources with the same file name wait side by side; the readable name is
    // given during the move.
    const QString target = QDir(folder).filePath(
        QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + Exporter::ext(m_exportFormat));
    // The document is titled after its source, not after its temporary name.
    BatchExport::performExport(
        *job, target, m_exportType, m_exportFormat, QFileInfo(source.path()).completeBaseName(), m_settings);
    // Recorded also when it failed: the move step counts it as a failure.
    if (const auto earlier = m_sandboxExportedFiles.constFind(source); earlier != m_sandboxExportedFiles.cend())
        QFile::remove(*earlier);
    m_sandboxExportedFiles.insert(source, target);
}

// Saves one transcript straight to a place the user picks, outside the intermediate folder and the
// batch's records. The document is titled after the chosen file name, whereas batch exports take
// the source's name.
void BatchTranscribe::saveIndividualTranscript(const std::shared_ptr<TranscribeJob>& job, const QUrl& source)
{
    if (!job)
        return;
    const QString ext = Exporter::ext(m_exportFormat);
    const QFileInfo sourceInfo(source.path());
    FilePanels::SaveOptions options;
    options.suggestedName = sourceInfo.completeBaseName() + u'.' + ext;
    options.directory = sourceInfo.absolutePath();
    options.canCreateDirectories = true;
    // The panel is restricted to a type when the extension maps to a known data type; otherwise
    // allowedTypes keeps its default.
    if (const auto type = UTType::fromFilenameExtension(ext, UTType::data()); type && type->conforms(UTType::data()))
        options.allowedTypes = {*type};
    const std::optional<QUrl> target = FilePanels::shared()->runSavePanel(options);
    if (!target)
        return;
    const QString path = target->toLocalFile();
    if (!BatchExport::performExport(
            *job, path, m_exportType, m_exportFormat, QFileInfo(path).completeBaseName(), m_settings)) {
        alert().show(
            QStringLiteral("Export Failed"), QStringLiteral("Could not save the transcript to the selected location."));
    }
}

void BatchTranscribe::moveExportedFilesToUserSelectedLocation()
{
    FilePanels::OpenOptions options;
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = true;
    options.message = QStringLiteral("Choose where to save your transcription files");
    options.prompt = QStringLiteral("Select");
    const QList<QUrl> chosen = FilePanels::shared()->runOpenPanelForItems(options);
    // Leaving the panel keeps the recorded exports where they are until the next cleanup; the
    // batch still counts as completed.
    if (chosen.isEmpty() || !chosen.first().isLocalFile()) {
        qCCritical(lcBatchTranscribe, "User cancelled selecting destination directory");
        return;
    }
    const QString folder = chosen.first().toLocalFile();
    const QFileInfo folderInfo(folder);
    // Tested before the loop, so an unsuitable folder gives one alert and no file is touched.
    if (!folderInfo.isDir() || !folderInfo.isWritable()) {
        qCCritical(lcBatchTranscribe, "Cannot write to the folder %s", nameOf(folder).constData());
        alert().show(QStringLiteral("Permission Error"),
            QStringLiteral("Orvanta doesn't have permission to save files to this location."));
        return;
    }
    qCInfo(lcBatchTranscribe, "number of files to export: %lld", static_cast<long long>(m_sandboxExportedFiles.size()));

    // In list order, then whatever else was recorded.
    QList<QUrl> sources;
    // The recorded exports are keyed by URL and have no useful order of their own. List order
    // decides who keeps the plain name and who gets a number.
    for (const QUrl& url : urls()) {
        if (m_sandboxExportedFiles.contains(url))
            sources.append(url);
    }
    for (auto it = m_sandboxExportedFiles.cbegin(); it != m_sandboxExportedFiles.cend(); ++it) {
        if (!sources.contains(it.key()))
            sources.append(it.key());
    }

    const QDir destination(folder);
    const QString ext = Exporter::ext(m_exportFormat);
    QSet<QString> taken;
    bool failed = false;
    for (const QUrl& source : std::as_const(sources)) {
        const QString intermediate = m_sandboxExportedFiles.value(source);
        // Sources of the same name get "name (2)" and on: no export of this
        // run replaces another.
        const QString base = QFileInfo(source.path()).completeBaseName();
        QString name = base + u'.' + ext;
        // Three sources called "talk" exported as txt become "talk.txt", "talk (2).txt" and "talk
        // (3).txt". A name stays taken even if its file is then skipped.
        for (int n = 2; taken.contains(name); ++n)
            name = QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
        taken.insert(name);
        const QString target = destination.filePath(name);

        // exists() follows links and answers false for a broken one, so links are tested
        // separately and also lead to the question.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            // Without someone to ask, the existing file wins.
            const FileConflictResolution answer = m_services.conflicts
                ? m_services.conflicts->ask(QUrl::fromLocalFile(target))
                : FileConflictResolution::skip;
            if (answer == FileConflictResolution::skip) {
                // Skipping is a choice and not a failure: the export is discarded and does not
                // trigger the warning at the end.
                QFile::remove(intermediate);
                continue;
            }
            // A failed export was recorded without a file. If nothing stands at the target, the
            // same case is caught by moveInPlace(), whose rename finds no source.
            if (!QFileInfo::exists(intermediate)) {
                // Its export failed: the file there stays as it is.
                failed = true;
                continue;
            }
        }
        if (const auto error = moveInPlace(intermediate, target)) {
            qCCritical(lcBatchTranscribe, "Error moving file from %s to %s: %s", nameOf(intermediate).constData(),
                nameOf(target).constData(), qUtf8Printable(*error));
            // The loop goes on, so one failed move does not hold back the remaining files; the
            // user gets a single alert after the loop.
            failed = true;
        }
    }
    // Failed ones stay in the intermediate folder until the next run, a
    // reset or the window's close removes them.
    for (auto it = m_sandboxExportedFiles.cbegin(); it != m_sandboxExportedFiles.cend(); ++it) {
        // Moved and skipped exports no longer exist at their intermediate path, so the ones found
        // here are those whose move failed.
        if (QFileInfo::exists(it.value()))
            m_leftoverExports.append(it.value());
    }
    m_sandboxExportedFiles.clear();
    if (failed) {
        alert().show(QStringLiteral("Export Warning"),
            QStringLiteral("Some files could not be exported. Check the log for details."));
    }
}

} // namespace Model
