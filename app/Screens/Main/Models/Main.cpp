/*
 * Decides which job is on screen and what must happen before another replaces it. A file passes
 * through openFile, which tells packages from media, then showWhenMade, which waits for the
 * factory and hands the job to setCurrentJob. Requests from outside first ask currentJobWorks;
 * while it holds they are parked, the notice flag is raised, and leaveCurrentJob or
 * stayWithCurrentJob settles them. At most one of the pending file and the pending job is set at a
 * time. A stopped recording takes its own path and ends by reloading the history.
 */
#include "Screens/Main/Models/Main.h"

#include "Models/ShownJob/JobMaking.h"

#include "Features/Recording/Models/PanelManager.h"
#include "Models/Document/Document.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/FileSystem/Files.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>

namespace {
Q_LOGGING_CATEGORY(lcModel, "orvanta.Model")

const QString unableToOpen = QStringLiteral("Unable to open");

QString unknownError(const QString& text)
{
    return QStringLiteral("Unknown error: ") + text;
}

// An already finished future for paths with nothing to wait for, so that callers can chain on the
// result in every case.
QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

namespace Model {

Main::Main(std::unique_ptr<MediaPlayer> player, std::shared_ptr<JobFactory> jobs, QObject* parent)
    : Recording::Screen(parent)
    , m_player(std::move(player))
    , m_jobs(std::move(jobs))
{
}

// Defined here because the header only declares MediaPlayer, and unique_ptr needs the full type to
// delete it.
Main::~Main() = default;

// The field is written before the signal, so listeners read the new value. An unchanged value
// sends nothing: a second request from outside while the notice is up replaces what is pending but
// raises no second notice.
#define ORVANTA_FLAG_SETTER(setter, field, signal)                                                                     \
    void Main::setter(bool value)                                                                                      \
    {                                                                                                                  \
        if (field == value)                                                                                            \
            return;                                                                                                    \
        field = value;                                                                                                 \
        Q_EMIT signal;                                                                                                 \
    }

ORVANTA_FLAG_SETTER(setRecorderShown, m_recorderShown, recorderShownChanged())
ORVANTA_FLAG_SETTER(setMixAndTranscribeShown, m_mixAndTranscribeShown, mixAndTranscribeShownChanged())
ORVANTA_FLAG_SETTER(setBatchTranscribeShown, m_batchTranscribeShown, batchTranscribeShownChanged())
ORVANTA_FLAG_SETTER(setDetachedVideoShown, m_detachedVideoShown, detachedVideoShownChanged(value))
ORVANTA_FLAG_SETTER(setTrailingAlignment, m_trailingAlignment, trailingAlignmentChanged())
ORVANTA_FLAG_SETTER(setExportToTheSameFolder, m_exportToTheSameFolder, exportToTheSameFolderChanged())
ORVANTA_FLAG_SETTER(setShowJobInterruptionNotice, m_showJobInterruptionNotice, showJobInterruptionNoticeChanged(value))

#undef ORVANTA_FLAG_SETTER

void Main::setCurrentJob(ShownJobPtr job)
{
    if (m_currentJob == job)
        return;
    // The former job is shared and may live on elsewhere; its later signals must not be taken for
    // those of the job on screen.
    for (const QMetaObject::Connection& connection : std::as_const(m_currentJobWork))
        disconnect(connection);
    m_currentJobWork.clear();
    m_currentJob = std::move(job);
    if (m_currentJob) {
        m_currentJobWork.append(
            connect(m_currentJob.get(), &ShownJob::finishedChanged, this, &Main::followCurrentJobWork));
        m_currentJobWork.append(
            connect(m_currentJob.get(), &ShownJob::summarizingChanged, this, &Main::followCurrentJobWork));
    }
    // Listeners learn of the new job first, and only then whether the working state changed with
    // it.
    Q_EMIT currentJobChanged();
    followCurrentJobWork();
}

void Main::followCurrentJobWork()
{
    const bool works = currentJobWorks();
    // Compares with the last state announced. Replacing one working job by another therefore sends
    // nothing, while replacing it by a finished one sends false.
    if (works == m_currentJobWorked)
        return;
    m_currentJobWorked = works;
    Q_EMIT currentJobWorksChanged(works);
}

void Main::openFile(Settings& settings)
{
    // No address means that nothing was chosen. The future is dropped here, since failures reach
    // the user through the alert.
    if (const auto url = Files::pickAFile())
        openFile(*url, settings);
}

QFuture<void> Main::openFile(const QUrl& url, Settings& settings)
{
    // The suffix is what follows the last dot: "talk.v2.ov" is taken as a package, "talk.ov.bak"
    // is not.
    if (Files::isDir(url)) {
        // Only the package extension as written; ".OV" is a plain folder.
        if (QFileInfo(url.toLocalFile()).suffix() == QLatin1String("ov"))
            return openDocument(url, settings);
        m_alert.show(QStringLiteral("Error"), QStringLiteral("File is a directory"));
        return done();
    }
    if (Files::isFile(url))
        return openMedia(url, settings);
    qCCritical(lcModel, "Unable to open: %s", qUtf8Printable(url.toString()));
    m_alert.show(QStringLiteral("Error"), QStringLiteral("File not found"));
    return done();
}

QFuture<void> Main::openDocument(const QUrl& url, Settings& settings)
{
    // The package is read inside the constructor, so a bad one shows up here as an exception. Each
    // handler turns it into an alert and a finished future.
    std::shared_ptr<Document> document;
    try {
        document = std::make_shared<Document>(url, settings.transcript());
    } catch (const Document::Errors& error) {
        m_alert.show(unableToOpen,
            error.kind() == Document::Errors::Case::format ? QStringLiteral("Document is corrupted")
                                                           : unknownError(error.userMessage()));
        return done();
    } catch (const Document::Content::Errors&) {
        // The package's members cannot be read as a transcript: as corrupt
        // as a package without sources.
        m_alert.show(unableToOpen, QStringLiteral("Document is corrupted"));
        return done();
    } catch (const Core::Error& error) {
        m_alert.show(unableToOpen, unknownError(error.userMessage()));
        return done();
    }

    // The closure shares ownership of the document, which keeps it alive until the job is made.
    // The settings are held by reference and must outlive that work.
    return showWhenMade([this, document, &settings] { return m_jobs->make(document, settings); });
}

QFuture<void> Main::openMedia(const QUrl& url, Settings& settings)
{
    JobFactory::Request request;
    request.category = Store::JobCategory::standard;
    request.inputs = {url};
    return showWhenMade([this, request, &settings] { return m_jobs->make(request, settings); });
}

QFuture<void> Main::showWhenMade(const std::function<QFuture<ShownJobPtr>()>& make)
{
    // Each of the two callbacks below has to call done, or the loading message would stay up.
    m_busy.show(QStringLiteral("Loading..."));
    QPointer<Main> self(this);
    return whenMade(
        this, make,
        [self](ShownJobPtr job) {
            self->setCurrentJob(std::move(job));
            self->m_busy.done();
        },
        // Said, not swallowed: the user asked for this file.
        [self](const QString& text) {
            self->m_alert.show(unableToOpen, unknownError(text));
            self->m_busy.done();
        });
}

bool Main::currentJobWorks() const
{
    // A finished job counts as working again while its summary is being written.
    return m_currentJob && (!m_currentJob->isFinished() || m_currentJob->isSummarizing());
}

void Main::openFromOutside(const QUrl& url, Settings& settings)
{
    if (!currentJobWorks()) {
        openFile(url, settings);
        return;
    }
    // The latest request wins: a job parked earlier is dropped for this file. The flag is raised
    // last, so its listeners already find the file in place.
    m_pendingJob.reset();
    m_pendingFile = url;
    setShowJobInterruptionNotice(true);
}

void Main::openJobFromOutside(ShownJobPtr job)
{
    if (!job)
        return;
    if (!currentJobWorks()) {
        setCurrentJob(std::move(job));
        return;
    }
    // The mirror of openFromOutside: the job replaces a file that was waiting.
    m_pendingFile.reset();
    m_pendingJob = std::move(job);
    setShowJobInterruptionNotice(true);
}

void Main::goBack()
{
    if (!m_currentJob)
        return;
    // Nothing is parked here, so leaving after this notice simply leads back to the landing page.
    if (currentJobWorks()) {
        setShowJobInterruptionNotice(true);
        return;
    }
    setCurrentJob(nullptr);
}

void Main::leaveCurrentJob(Settings& settings)
{
    if (m_currentJob)
        m_currentJob->leave();
    setShowJobInterruptionNotice(false);
    // Both pending values are moved out before the current job changes, so that code run by its
    // signals cannot find and open them a second time.
    const auto file = std::exchange(m_pendingFile, std::nullopt);
    ShownJobPtr job = std::exchange(m_pendingJob, nullptr);
    // A waiting job is ready and replaces the old one directly, without the landing page in
    // between.
    if (job) {
        setCurrentJob(std::move(job));
        return;
    }
    // A waiting file still has to become a job, so the screen is cleared first and openFile
    // follows.
    setCurrentJob(nullptr);
    if (file)
        openFile(*file, settings);
}

void Main::stayWithCurrentJob()
{
    setShowJobInterruptionNotice(false);
    m_pendingFile.reset();
    m_pendingJob.reset();
}

void Main::loadMediaIntoPlayer(const QList<QUrl>& inputs, bool trailingAlignment, const std::vector<double>& offsets)
{
    // The player is optional, so this does nothing in a model built without one.
    if (inputs.isEmpty() || !m_player)
        return;
    m_player->open(inputs, trailingAlignment, offsets);
}

void Main::openBatchTranscribeView(const QList<QUrl>& items)
{
    m_droppedItems = items;
    Q_EMIT droppedItemsChanged();
    setBatchTranscribeShown(true);
}

QList<QUrl> Main::takeDroppedItems()
{
    // The list is already empty when the signal goes out, and an empty list sends none.
    QList<QUrl> items = std::exchange(m_droppedItems, {});
    if (!items.isEmpty())
        Q_EMIT droppedItemsChanged();
    return items;
}

QFuture<void> Main::stopRecordingAndCreateTranscribeJob(Settings& settings, MeetingRecording::PanelManager* panels)
{
    if (panels)
        panels->dismiss();
    // Stopping is asynchronous and the recorder may be gone by the time it ends, hence the guarded
    // pointer, checked again in the continuation.
    QPointer<Recording::Manager> recorder = m_recordingManager;
    if (!recorder)
        return done();
    QPointer<Main> self(this);
    Settings* settingsPtr = &settings;
    // The inner futures are unwrapped, so the caller's future completes only after the job is made
    // and the history reloaded.
    return recorder->stopRecording()
        .then(this,
            [self, recorder, settingsPtr]() -> QFuture<void> {
                // Any state but finished leaves no file to work with, and the call then ends
                // without a job or an error.
                if (!self || !recorder || recorder->state().kind != Recording::State::finished)
                    return done();
                const std::optional<QUrl> output = recorder->output();
                if (!output)
                    return done();
                const auto meeting = recorder->meetingContext();
                JobFactory::Request request;
                request.category = Store::JobCategory::recording;
                request.inputs = {*output};
                if (meeting) {
                    request.name = meeting->title;
                    request.meetingURL = meeting->meetingURL;
                    request.meetingService = meeting->meetingService;
                }
                // Carries the error text from the failure callback to the next step, which turns
                // it into a failed future.
                auto failure = std::make_shared<std::optional<QString>>();
                return whenMade(
                    self, [self, request, settingsPtr] { return self->m_jobs->make(request, *settingsPtr); },
                    [self, settingsPtr, output](ShownJobPtr job) {
                        if (const auto notice = keptWithoutDetails(*job, *output))
                            self->m_alert.show(notice->title, notice->text);
                        // With the setting off the job is still made, and the screen stays as it
                        // was.
                        if (settingsPtr->general()->autoTranscribeAfterRecording())
                            self->setCurrentJob(std::move(job));
                    },
                    [self, output, failure](const QString& text) {
                        *failure = text;
                        // The recording exists even though its job could not be made, so the alert
                        // tells the user where to find it.
                        self->m_alert.show(unableToOpen,
                            unknownError(text) + QStringLiteral(" The recording is kept in ") + output->toLocalFile());
                    })
                    .then(self.data(),
                        [self, failure]() -> QFuture<void> {
                            // Thrown only after the alert was shown, so that the caller sees the
                            // failure too; the history is then not reloaded.
                            if (*failure)
                                throw Core::Error(**failure);
                            if (!self || !self->m_history)
                                return done();
                            return self->m_history->load();
                        })
                    .unwrap();
            })
        .unwrap();
}

QSet<QString> Main::activeJobIDs() const
{
    QSet<QString> ids = Store::JobStoreRegistry::shared().openJobIDs();
    // Added separately, so that the job on screen is covered even if its store is not among the
    // open ones; a set holds it once in any case.
    if (m_currentJob)
        ids.insert(m_currentJob->id());
    return ids;
}

} // namespace Model
