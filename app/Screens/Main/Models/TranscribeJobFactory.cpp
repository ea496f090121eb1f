/*
 * Puts a transcription job behind the interface that the screen works with. Queries and actions
 * are forwarded to the job, its status, its tasks or its store, and the job's signals are passed
 * on as the wrapper's own. The factory starts one of the job's creators and sends the pending
 * result through `onScreen`, which wraps the job once it exists.
 */
#include "Screens/Main/Models/TranscribeJobFactory.h"

#include "Models/Document/Document.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/Tasks.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>

namespace Model {

namespace {

Q_LOGGING_CATEGORY(lcShownJob, "orvanta.TranscribeJob")

QFuture<ShownJobPtr> onScreen(QFuture<TranscribeJobPtr> made)
{
    // A QObject belongs to the thread that creates it, so the wrapper is built in the application
    // object's thread, wherever the job was finished. If making the job fails, this step is
    // skipped and the exception passes on to the caller's future.
    return made.then(QCoreApplication::instance(),
        [](TranscribeJobPtr job) -> ShownJobPtr { return std::make_shared<TranscribeJobOnScreen>(std::move(job)); });
}

} // namespace

TranscribeJobOnScreen::TranscribeJobOnScreen(std::shared_ptr<TranscribeJob> job)
    : m_job(std::move(job))
{
    // Sent on every change of stage, also between two unfinished ones, so listeners must read
    // `isFinished` again.
    connect(m_job->status(), &TranscribeStatus::stageChanged, this, &ShownJob::finishedChanged);
    connect(m_job.get(), &TranscribeJob::isSummarizingChanged, this, &ShownJob::summarizingChanged);
}

TranscribeJobOnScreen::~TranscribeJobOnScreen() = default;

QString TranscribeJobOnScreen::id() const
{
    return m_job->id();
}

Transcript* TranscribeJobOnScreen::transcript() const
{
    return m_job->transcript().get();
}

bool TranscribeJobOnScreen::justify() const
{
    return m_job->justify();
}

bool TranscribeJobOnScreen::isFinished() const
{
    const auto stage = m_job->status()->stage();
    return stage == TranscribeStatus::Stage::done || stage == TranscribeStatus::Stage::failed
        || stage == TranscribeStatus::Stage::cancelled;
}

bool TranscribeJobOnScreen::hasFailed() const
{
    return m_job->status()->stage() == TranscribeStatus::Stage::failed;
}

void TranscribeJobOnScreen::removeMedia()
{
    // Only a store kept in files has a folder to clean. Another kind of store, or a folder that no
    // longer exists, gives an empty path and nothing is removed.
    const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(m_job->store());
    const QString folder = files ? QFileInfo(files->directory()).canonicalFilePath() : QString();
    if (folder.isEmpty())
        return;
    for (const Store::LinkableArtefact& original : m_job->originals()) {
        // Only the job's own copy: an address the record carries may lead
        // anywhere.
        const QString path = QFileInfo(original.binaryPath()).canonicalFilePath();
        // Both paths are canonical, so links and ".." are already resolved and a link leading out
        // of the folder is skipped. The added slash matters: without it, folder /jobs/12 would
        // also match /jobs/123/a.wav.
        if (path.isEmpty() || !path.startsWith(folder + u'/') || !QFileInfo(path).isFile())
            continue;
        if (QFile::remove(path))
            qCInfo(lcShownJob, "Removed the media of the failed job %s", qUtf8Printable(m_job->id()));
        else
            qCWarning(lcShownJob, "Unable to remove the media %s of the failed job", qUtf8Printable(path));
    }
}

bool TranscribeJobOnScreen::hasRunningTask() const
{
    return m_job->status()->isActive();
}

void TranscribeJobOnScreen::cancelTasksAndWait()
{
    m_job->setQuitting();
    // Speakers first: their detection reads what the transcription writes.
    for (const auto key : {JobTasks::JobTaskKey::speakers, JobTasks::JobTaskKey::transcript}) {
        if (!m_job->tasks().has(key))
            continue;
        QFuture<void> ended = m_job->tasks().cancel(key);
        // The cancellation completes on the main thread, which waits here.
        QEventLoop loop;
        // The watcher is connected before it gets the future, so its signal can't be missed. It
        // reports through the event queue, so a task that ends between the check and `exec` still
        // wakes the loop. One that has ended already never enters it.
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(ended);
        if (!ended.isFinished())
            loop.exec();
    }
}

bool TranscribeJobOnScreen::isSummarizing() const
{
    return m_job->isSummarizing();
}

void TranscribeJobOnScreen::leave()
{
    // Leaving during a summary of a finished transcript stops only the summary. If the transcript
    // is not done, the summary is switched off and the job is cancelled as well.
    if (m_job->isSummarizing()) {
        m_job->setIsSummarizing(false);
        // A finished transcript stays done: only its summary stops.
        if (m_job->status()->stage() == TranscribeStatus::Stage::done)
            return;
    }
    m_job->status()->progress(TranscribeStatus::Stage::cancelled);
}

QFuture<void> TranscribeJobOnScreen::updateDownloadedURL(const std::optional<QUrl>& url)
{
    return m_job->store()->updateDownloadedURL(url);
}

std::optional<QString> TranscribeJobOnScreen::unstoredDetails() const
{
    return m_job->unstoredDetails();
}

QFuture<ShownJobPtr> TranscribeJobFactory::make(const Request& request, Settings& settings)
{
    return onScreen(TranscribeJob::create(request.category, request.inputs, request.name, request.offsets, settings,
        request.meetingURL, request.meetingService));
}

// `document` must not be null, as it is dereferenced right away.
QFuture<ShownJobPtr> TranscribeJobFactory::make(std::shared_ptr<Document> document, Settings& settings)
{
    return onScreen(TranscribeJob::fromDocument(*document, settings));
}

} // namespace Model

namespace Model {

QFuture<ShownJobPtr> TranscribeJobFactory::open(std::shared_ptr<Store::JobStore> store, Settings& settings)
{
    return onScreen(TranscribeJob::open(std::move(store), settings));
}

} // namespace Model
