/*
 * Runs the transcript screen for one job at a time. show() leaves the previous job, connects to
 * the new one in followJob() and only then calls enter(), which loads media, sets the presentation
 * and may start the transcription, so changes made on entry are already heard. Flags travel both
 * ways between screen and job, and assign() ends the echo. leave() undoes this: it voids a pending
 * load, cuts the connections, gives up the job, cancels its work and empties the player. The
 * adapters at the top pass the screen's calls on to the main window's model and the job's task
 * registry.
 */
#include "Screens/Transcript/Models/TranscriptScreen.h"

#include "Models/Document/Document.h"
#include "Models/Export/ExportPreviewRequests.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/URL/URL.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

Q_LOGGING_CATEGORY(lcTranscriptScreen, "TranscriptView")

namespace TranscriptView {

// ---- the window's player ----

MainScreenPlayer::MainScreenPlayer(Model::Main& model, QObject* parent)
    : ScreenPlayer(parent)
    , m_model(&model)
{
    // A model without a player is accepted: then only the detached window's flag is followed here,
    // and the methods below check for a player on each call.
    if (MediaPlayer* player = model.player())
        connect(player, &MediaPlayer::hasVideoChanged, this, &ScreenPlayer::hasVideoChanged);
    connect(&model, &Model::Main::detachedVideoShownChanged, this, &ScreenPlayer::detachedVideoShownChanged);
}

void MainScreenPlayer::reset()
{
    // m_model is a QPointer and turns null when the main model is destroyed, so late calls, such
    // as those from leave(), do nothing.
    if (m_model && m_model->player())
        m_model->player()->reset();
}

void MainScreenPlayer::stop()
{
    if (m_model && m_model->player())
        m_model->player()->stop();
}

void MainScreenPlayer::load(const PlayableMedia& media)
{
    // The offsets place every track, so the alignment is not consulted.
    if (m_model)
        m_model->loadMediaIntoPlayer(media.files, false, media.offsets);
}

bool MainScreenPlayer::hasVideo() const
{
    return m_model && m_model->player() && m_model->player()->hasVideo();
}

bool MainScreenPlayer::detachedVideoShown() const
{
    return m_model && m_model->detachedVideoShown();
}

void MainScreenPlayer::setDetachedVideoShown(bool shown)
{
    if (m_model)
        m_model->setDetachedVideoShown(shown);
}

// ---- the job's work ----

RegistryJobWork::RegistryJobWork(Settings& settings)
    : m_settings(&settings)
{
}

void RegistryJobWork::start(Model::TranscribeJob& job)
{
    // The settings are held weakly too; once they are gone, no transcription is started.
    if (m_settings)
        job.execute(JobTaskKey::transcript, *m_settings);
}

bool RegistryJobWork::has(const Model::TranscribeJob& job, JobTaskKey key) const
{
    return job.tasks().has(key);
}

QFuture<void> RegistryJobWork::cancel(Model::TranscribeJob& job, JobTaskKey key)
{
    return job.tasks().cancel(key);
}

// ---- the screen ----

TranscriptScreen::TranscriptScreen(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_split(m_deps.settings.general)
{
    if (!m_deps.sources)
        m_deps.sources = [](const Model::TranscribeJob& job) { return playableSources(job.originals()); };
    if (ScreenPlayer* player = m_deps.player.get()) {
        // Read before connecting, so the first signal is compared with the real state. A signal
        // that reports the value already stored, say true after true, is not passed on.
        m_playerHasVideo = player->hasVideo();
        connect(player, &ScreenPlayer::hasVideoChanged, this, [this] {
            const bool video = m_deps.player->hasVideo();
            if (video == m_playerHasVideo)
                return;
            m_playerHasVideo = video;
            Q_EMIT playerHasVideoChanged();
        });
        connect(player, &ScreenPlayer::detachedVideoShownChanged, this, &TranscriptScreen::detachedVideoShownChanged);
    }
    // The request source is shared by the whole application, so requests for other jobs arrive as
    // well; openExportPreview() sorts them out by job id.
    connect(&ExportPreviewRequests::shared(), &ExportPreviewRequests::openExportPreview, this,
        &TranscriptScreen::openExportPreview);
}

TranscriptScreen::~TranscriptScreen()
{
    // The cancelling begun here may finish after the screen is gone; cancelWork() therefore shares
    // ownership of the job and the work object.
    leave();
}

void TranscriptScreen::show(JobPtr job)
{
    // Switching from one job to another emits jobChanged twice: first from leave(), when job() is
    // null, then below with the new job. Showing null amounts to leaving.
    leave();
    m_job = std::move(job);
    if (!m_job)
        return;
    followJob();
    Q_EMIT jobChanged();
    enter();
}

void TranscriptScreen::enter()
{
    m_split.restore();
    // Emptied even when the new job has no inputs, so media from elsewhere in the window does not
    // stay in the player.
    if (m_deps.player)
        m_deps.player->reset();
    if (!m_job->inputs().isEmpty())
        loadMedia();
    // Without general settings the segments view is used; with them, a value other than "segments"
    // selects the running transcript.
    const bool segments
        = !m_deps.settings.general || m_deps.settings.general->presentation() == QStringLiteral("segments");
    // followJob() has already connected presentationChanged, so a change made here reaches
    // followPresentation(), which rebuilds the text.
    m_job->setPresentation(
        segments ? Model::TranscribeJob::Presentation::segments : Model::TranscribeJob::Presentation::transcript);
    if (m_job->status()->stage() != Model::TranscribeStatus::Stage::done && !m_job->waitsForRestart())
        startTranscript();
}

void TranscriptScreen::leave()
{
    if (!m_job)
        return;
    // A choice of media still under way lands nowhere.
    ++m_loadGeneration;
    // Cut before the work is cancelled: from here on, no change in the departing job can alter the
    // flags or restart its transcription.
    for (const auto& connection : m_jobConnections)
        disconnect(connection);
    m_jobConnections.clear();
    // Kept apart from the list above because it is replaced whenever the job gets another language
    // object, while the other connections last as long as the job is on screen.
    disconnect(m_languageConnection);
    // m_job is null before anything below runs, so a listener that calls back into the screen
    // finds no job, and a nested leave() returns at once. The local pointer keeps the job alive
    // for the cancelling.
    const JobPtr job = std::exchange(m_job, nullptr);
    if (m_deps.work)
        cancelWork(job, m_deps.work);
    if (m_deps.player) {
        m_deps.player->stop();
        m_deps.player->setDetachedVideoShown(false);
        m_deps.player->reset();
    }
    Q_EMIT jobChanged();
}

void TranscriptScreen::followJob()
{
    Model::TranscribeJob* job = m_job.get();
    const auto follow = [this, job](auto changed, auto read, bool& field, auto screenChanged) {
        // The first read replaces what the previous job left in the flag, and announces it only if
        // it differs. Later changes are read from the job again instead of being taken from the
        // signal's arguments.
        assign(field, (job->*read)(), screenChanged);
        // The reference to the field stays valid because the connection has this screen as its
        // context and ends with it. The job is captured as a plain pointer, so its own connection
        // does not keep it alive.
        m_jobConnections.push_back(connect(job, changed, this,
            [this, job, read, &field, screenChanged] { assign(field, (job->*read)(), screenChanged); }));
    };
    using Job = Model::TranscribeJob;
    follow(&Job::manageSpeakersChanged, &Job::manageSpeakers, m_showSpeakersSidebar,
        &TranscriptScreen::showSpeakersSidebarChanged);
    follow(&Job::showTranscriptPropertiesChanged, &Job::showTranscriptProperties, m_showPropertiesSidebar,
        &TranscriptScreen::showPropertiesSidebarChanged);
    follow(&Job::showSummaryPropertiesChanged, &Job::showSummaryProperties, m_showSummaryPropertiesSidebar,
        &TranscriptScreen::showSummaryPropertiesSidebarChanged);
    follow(&Job::showSaveInProgressAlertChanged, &Job::showSaveInProgressAlert, m_showSaveInProgressAlert,
        &TranscriptScreen::showSaveInProgressAlertChanged);

    m_jobConnections.push_back(connect(job, &Job::presentationChanged, this, &TranscriptScreen::followPresentation));

    // Only a real change of the requested language or of the speech model
    // restarts the transcription; the job announces equal values too.
    const auto followLanguage = [this, job] {
        // The job may have swapped its language object; without this the old one could still
        // trigger restarts.
        disconnect(m_languageConnection);
        Model::Language* language = job->language().get();
        m_requestedLanguage = language ? std::optional(language->requested()) : std::nullopt;
        if (!language)
            return;
        m_languageConnection = connect(language, &Model::Language::requestedChanged, this, [this, language] {
            const Sonari::VoiceLanguage requested = language->requested();
            if (m_requestedLanguage == requested)
                return;
            m_requestedLanguage = requested;
            startTranscript();
        });
    };
    followLanguage();
    m_jobConnections.push_back(connect(job, &Job::languageChanged, this, [this, job, followLanguage] {
        // followLanguage() overwrites m_requestedLanguage, so the old value is saved first. If a
        // new language object still requests auto_ as the old one did, the values match and
        // nothing restarts.
        const auto before = m_requestedLanguage;
        followLanguage();
        if (before != m_requestedLanguage)
            startTranscript();
    }));
    // The model is compared by id, so another object with the same id does not count as a change.
    // A job without a model has an empty id.
    m_modelId = job->model() ? job->model()->id() : QString();
    m_jobConnections.push_back(connect(job, &Job::modelChanged, this, [this, job] {
        const QString id = job->model() ? job->model()->id() : QString();
        if (id == m_modelId)
            return;
        m_modelId = id;
        startTranscript();
    }));
}

void TranscriptScreen::followPresentation()
{
    // The segments view needs no rebuilding; only the running transcript is put together here,
    // with or without speakers as the settings say.
    if (!m_job || m_job->presentation() != Model::TranscribeJob::Presentation::transcript)
        return;
    m_job->transcript()->rebuild(m_deps.settings.showSpeakers());
}

void TranscriptScreen::loadMedia()
{
    // Each load takes its own number, and leave() raises the counter as well. If a load takes 4
    // and the job is left, the counter reads 5, the next job's load takes 6, and the late result
    // of 4 is dropped.
    const quint64 generation = ++m_loadGeneration;
    // The job is read here, on the main thread; the worker receives only copies of the source list
    // and the probe, and touches neither job nor screen.
    const QList<PlayableSource> sources = m_deps.sources(*m_job);
    const VideoProbe probe = m_deps.hasVideo;
    QPointer<TranscriptScreen> self(this);
    QtConcurrent::run([sources, probe] {
        return choosePlayableMedia(sources, probe);
    }).then(this, [self, generation](const std::optional<PlayableMedia>& media) {
        // The continuation runs in this object's thread, so the counter and the job can be checked
        // without a lock.
        if (!self || generation != self->m_loadGeneration || !self->m_job)
            return;
        // When no playable media was found, the player stays as enter() emptied it.
        if (media && !media->files.isEmpty() && self->m_deps.player)
            self->m_deps.player->load(*media);
    });
}

void TranscriptScreen::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

// The field is written before the signal, so listeners already read the new value. The early
// return on an equal value is what stops a change from circling between screen and job.
void TranscriptScreen::assign(bool& field, bool value, void (TranscriptScreen::*changed)(bool))
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)(value);
}

void TranscriptScreen::setShowSpeakersSidebar(bool shown)
{
    assign(m_showSpeakersSidebar, shown, &TranscriptScreen::showSpeakersSidebarChanged);
    // If the job announces this change, the handler from followJob() reads the same value that is
    // already stored, and assign() ends there. The setters below work the same way.
    if (m_job && m_job->manageSpeakers() != shown)
        m_job->setManageSpeakers(shown);
}

void TranscriptScreen::setShowPropertiesSidebar(bool shown)
{
    assign(m_showPropertiesSidebar, shown, &TranscriptScreen::showPropertiesSidebarChanged);
    if (m_job && m_job->showTranscriptProperties() != shown)
        m_job->setShowTranscriptProperties(shown);
}

void TranscriptScreen::setShowSummaryPropertiesSidebar(bool shown)
{
    assign(m_showSummaryPropertiesSidebar, shown, &TranscriptScreen::showSummaryPropertiesSidebarChanged);
    if (m_job && m_job->showSummaryProperties() != shown)
        m_job->setShowSummaryProperties(shown);
}

void TranscriptScreen::setShowSaveInProgressAlert(bool shown)
{
    assign(m_showSaveInProgressAlert, shown, &TranscriptScreen::showSaveInProgressAlertChanged);
    if (m_job && m_job->showSaveInProgressAlert() != shown)
        m_job->setShowSaveInProgressAlert(shown);
}

bool TranscriptScreen::detachedVideoShown() const
{
    return m_deps.player && m_deps.player->detachedVideoShown();
}

void TranscriptScreen::toggleDetachedVideo()
{
    if (m_deps.player)
        m_deps.player->setDetachedVideoShown(!m_deps.player->detachedVideoShown());
}

void TranscriptScreen::startTranscript()
{
    if (m_job && m_deps.work)
        m_deps.work->start(*m_job);
}

void TranscriptScreen::cancelJob()
{
    if (m_job && m_deps.work)
        cancelWork(m_job, m_deps.work);
}

void TranscriptScreen::cancelWork(const JobPtr& job, const std::shared_ptr<JobWork>& work)
{
    // The continuations hang on the application object, not on the screen, since the destructor
    // also cancels through here and they must still run afterwards.
    QObject* context = QCoreApplication::instance();
    const auto cancel = [job, work](JobTaskKey key) -> QFuture<void> {
        try {
            // A cancel that throws at once becomes a failed future, so both kinds of failure end
            // in the onFailed handlers below.
            return work->cancel(*job, key);
        } catch (...) {
            return QtFuture::makeExceptionalFuture(std::current_exception());
        }
    };
    const auto cancelTranscript = [job, work, cancel, context] {
        // Asked only when its turn comes: the transcription may have ended while the speaker
        // detection was being awaited.
        if (!work->has(*job, JobTaskKey::transcript))
            return;
        cancel(JobTaskKey::transcript).onFailed(context, [](const std::exception& error) {
            qCWarning(lcTranscriptScreen, "Cancelling the transcription failed: %s", error.what());
        });
    };
    if (!work->has(*job, JobTaskKey::speakers)) {
        cancelTranscript();
        return;
    }
    // Speakers first: their detection reads what the transcription writes.
    cancel(JobTaskKey::speakers)
        .then(context, cancelTranscript)
        .onFailed(context, [cancelTranscript](const std::exception& error) {
            qCWarning(lcTranscriptScreen, "Cancelling the speaker detection failed: %s", error.what());
            cancelTranscript();
        });
}

bool TranscriptScreen::openAudio()
{
    if (!m_job)
        return false;
    QList<QUrl> existing;
    for (const QUrl& input : m_job->inputs()) {
        // Inputs that are not valid file URLs or no longer exist are skipped: of three inputs with
        // one deleted, two are revealed and the answer is true.
        const std::optional<QUrl> file = URL::validFileUrl(input);
        if (file && QFileInfo::exists(file->toLocalFile()))
            existing.append(*file);
    }
    if (existing.isEmpty())
        return false;
    // The answer tells that files were found; it is true even when no reveal function is set.
    if (m_deps.reveal)
        m_deps.reveal(existing);
    return true;
}

void TranscriptScreen::openExportPreview(const QString& jobId)
{
    // A request for a job that is not on screen is dropped without a signal and is not counted in
    // the analytics.
    if (!m_job || jobId != m_job->id())
        return;
    Q_EMIT exportPreviewRequested();
    Analytics::instance().track(QStringLiteral("ExportPreview_Opened_Via_Notification"));
}

void TranscriptScreen::revealInFileManager(const QList<QUrl>& files)
{
    Document::revealFilesInFileManager(files);
}

} // namespace TranscriptView
