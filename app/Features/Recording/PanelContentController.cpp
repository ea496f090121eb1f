#include "Features/Recording/PanelContentController.h"

#include "Features/History/Models/Model.h"
#include "Features/Recording/SessionManager.h"
#include "Features/Recording/SheetIndicators.h"
#include "Features/Recording/Services/Manager.h"
#include "Models/ShownJob/JobMaking.h"
#include "Features/Recording/Models/Screen.h"
#include "Models/Settings/Settings.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QtConcurrent>

namespace MeetingRecording {

namespace {

Q_LOGGING_CATEGORY(lcPanel, "orvanta.MeetingPanel")

using Recording::State;

class QtTimer final : public PanelContentController::Timer {
public:
    void start(int milliseconds, bool repeating, std::function<void()> fire) override
    {
        m_timer.disconnect();
        m_timer.setSingleShot(!repeating);
        m_timer.setInterval(milliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// Posting may wait on the desktop, so it happens off the main thread.
void notifyDesktop(const QString& title, const QString& body)
{
    (void)QtConcurrent::run([title, body] {
        Notifications::shared().notify(title, body, Notifications::Category::info, [](Notifications::Category) {});
    });
}

const QString couldNotSave = QStringLiteral("Could not save the recording");

} // namespace

PanelContentController::PanelContentController(Parts parts, QObject* parent)
    : QObject(parent)
    , m_model(&parts.model)
    , m_recorder(&parts.recorder)
    , m_settings(parts.settings)
    , m_meetingContext(std::move(parts.meetingContext))
    , m_progressDuration(parts.progressDuration)
    , m_deleteAsker(std::move(parts.deleteAsker))
    , m_notify(parts.notify ? std::move(parts.notify) : notifyDesktop)
{
    const auto makeTimer = parts.makeTimer ? parts.makeTimer : [] { return std::unique_ptr<Timer>(new QtTimer); };
    m_progressTimer = makeTimer();
    m_autoCloseTimer = makeTimer();
    m_elapsedTime = parts.recorder.elapsedTime();
    connect(&parts.recorder, &Recording::Manager::stateChanged, this, &PanelContentController::followRecorderState);
    connect(&parts.recorder, &Recording::Manager::elapsedTimeChanged, this, [this] {
        if (m_recorder)
            m_elapsedTime = m_recorder->elapsedTime();
        Q_EMIT changed();
    });
    connect(&parts.recorder, &Recording::Manager::recordSystemAudioChanged, this, &PanelContentController::changed);
    connect(&parts.recorder, &Recording::Manager::recordingMicrophoneChanged, this, [this] {
        Q_EMIT changed();
        requestContentChange();
    });
    // Whatever the recorder does now, the panel opens on its offer.
    startProgress();
    scheduleAutoClose();
}

PanelContentController::~PanelContentController() = default;

Recording::Manager* PanelContentController::recorder() const
{
    return m_recorder.data();
}

QString PanelContentController::stateIdentifier() const
{
    switch (m_recordingState.kind) {
    case State::autoRecordingWaiting:
        return QStringLiteral("autoRecordingWaiting");
    case State::idle:
        return QStringLiteral("idle");
    case State::starting:
        return QStringLiteral("starting");
    case State::recording:
        return QStringLiteral("recording");
    case State::paused:
        return QStringLiteral("paused");
    case State::stopping:
        return QStringLiteral("stopping");
    case State::finished:
        return QStringLiteral("finished");
    }
    return {};
}

PanelContentController::Row PanelContentController::row() const
{
    switch (m_recordingState.kind) {
    case State::autoRecordingWaiting:
        return Row::countdown;
    case State::idle:
    case State::finished:
        return Row::prompt;
    case State::starting:
    case State::recording:
    case State::paused:
    case State::stopping:
        return Row::recording;
    }
    return Row::prompt;
}

QString PanelContentController::meetingTimes() const
{
    if (!m_meetingContext)
        return {};
    const QString format = QStringLiteral("HH:mm");
    return m_meetingContext->startDate.toLocalTime().toString(format) + QStringLiteral(" to ")
        + m_meetingContext->endDate.toLocalTime().toString(format);
}

QString PanelContentController::meetingIconName() const
{
    if (m_meetingContext && m_meetingContext->meetingService)
        return QStringLiteral("meeting.") + *m_meetingContext->meetingService;
    return QStringLiteral("calendar");
}

QString PanelContentController::countdownText() const
{
    return QString::number(m_recordingState.countdown) + u's';
}

QString PanelContentController::pauseSymbol() const
{
    return m_recordingState.kind == State::paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString PanelContentController::microphoneNotice() const
{
    if (!m_recorder || row() != Row::recording)
        return {};
    return Recording::SheetIndicators::lostMicrophoneNotice(*m_recorder);
}

bool PanelContentController::showsLevels() const
{
    return m_settings.general()->showRecordingLevels();
}

bool PanelContentController::showsSystemMeter() const
{
    return showsLevels() && m_recorder && m_recorder->recordSystemAudio();
}

bool PanelContentController::microphoneMeterEnabled() const
{
    return !m_recorder || m_recorder->device() != Recording::SessionManager::noMicrophone();
}

QList<bool> PanelContentController::miniMeterLights(int level, State::Kind state, bool enabled)
{
    if (!enabled)
        return QList<bool>(miniMeterBars, false);
    return Recording::SheetIndicators::litSegments(level, state).mid(0, miniMeterBars);
}

bool PanelContentController::isAutoCloseScheduled() const
{
    return m_autoCloseTimer->isActive();
}

bool PanelContentController::isProgressRunning() const
{
    return m_progressTimer->isActive();
}

void PanelContentController::followRecorderState()
{
    if (!m_recorder)
        return;
    const State state = m_recorder->state();
    if (state == m_recordingState)
        return;
    const Row before = row();
    const bool hadProgress = showsProgressBar();
    const QString identifier = stateIdentifier();
    m_recordingState = state;
    if (hadProgress && !showsProgressBar())
        stopProgress();
    else if (!hadProgress && showsProgressBar())
        startProgress();
    // The Record button's coming and going schedules and cancels the close.
    if (before == Row::prompt && row() != Row::prompt)
        cancelAutoClose();
    else if (before != Row::prompt && row() == Row::prompt)
        scheduleAutoClose();
    if (identifier != stateIdentifier())
        Q_EMIT rowChanged();
    Q_EMIT changed();
    requestContentChange();
}

void PanelContentController::requestContentChange()
{
    QPointer<PanelContentController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            Q_EMIT self->contentChangeRequested();
    });
}

void PanelContentController::startProgress()
{
    m_progress = 0;
    m_progressTimer->start(progressTickMilliseconds, true, [this] { tickProgress(); });
}

void PanelContentController::stopProgress()
{
    m_progressTimer->stop();
}

void PanelContentController::tickProgress()
{
    if (m_progress < 1) {
        const double duration = m_progressDuration <= 0.1 ? 0.1 : m_progressDuration;
        m_progress = std::min(1.0, m_progress + 0.1 / duration);
        Q_EMIT changed();
        return;
    }
    m_progressTimer->stop();
}

void PanelContentController::scheduleAutoClose()
{
    m_autoCloseTimer->start(autoCloseMilliseconds, false, [this] { Q_EMIT closeRequested(); });
}

void PanelContentController::cancelAutoClose()
{
    m_autoCloseTimer->stop();
}

void PanelContentController::record()
{
    cancelAutoClose();
    if (!m_recorder)
        return;
    m_recorder->setMeetingContext(m_meetingContext);
    m_recorder->setRecordSystemAudio(true);
    QPointer<Recording::Manager> recorder = m_recorder;
    const auto notify = m_notify;
    m_recorder->startRecording(m_settings).then(this, [recorder, notify] {
        // The panel shows only the recorder's state; a start that failed
        // would otherwise leave the user looking at the offer again.
        if (recorder && !recorder->lastError().isEmpty())
            notify(QStringLiteral("Could not start recording"), recorder->lastError());
    });
}

void PanelContentController::dontShowAgain()
{
    m_settings.general()->setTriggerOnMicrophoneActivation(false);
    cancelAutoClose();
    Q_EMIT closeRequested();
}

void PanelContentController::close()
{
    cancelAutoClose();
    if (m_recorder)
        (void)m_recorder->cleanup();
    Q_EMIT closeRequested();
    Analytics::instance().track(QStringLiteral("App_recordingPanel_closeButton_clicked"));
}

void PanelContentController::cancelCountdown()
{
    if (m_recorder)
        (void)m_recorder->cancelAutoRecording();
    Q_EMIT closeRequested();
}

void PanelContentController::togglePause()
{
    if (!m_recorder)
        return;
    if (m_recordingState.kind == State::paused) {
        m_recorder->resumeRecording();
        return;
    }
    m_recorder->pauseRecording();
    Analytics::instance().track(QStringLiteral("App_recordingPanel_pauseButton_clicked"));
}

void PanelContentController::deleteRecording()
{
    const auto track = [] { Analytics::instance().track(QStringLiteral("App_recordingPanel_deleteButton_clicked")); };
    if (!m_deleteAsker) {
        track();
        return;
    }
    QPointer<PanelContentController> self(this);
    m_deleteAsker->ask([self, track](bool confirmed) {
        if (self && confirmed) {
            self->cancelAutoClose();
            QPointer<Recording::Manager> recorder = self->m_recorder;
            if (recorder)
                recorder->cleanup().then(self.data(), [self] {
                    if (self)
                        Q_EMIT self->closeRequested();
                });
            else
                Q_EMIT self->closeRequested();
        }
        track();
    });
}

void PanelContentController::done()
{
    if (m_model && m_recorder)
        finishRecording(*m_model, *m_recorder, m_settings, m_notify);
    Q_EMIT closeRequested();
    Analytics::instance().track(QStringLiteral("App_recordingPanel_doneButton_clicked"));
}

void finishRecording(Recording::Screen& model, Recording::Manager& recorder, Settings& settings,
    std::function<void(const QString& title, const QString& body)> notify)
{
    QPointer<Recording::Screen> modelGuard(&model);
    QPointer<Recording::Manager> recorderGuard(&recorder);
    Settings* settingsPtr = &settings;
    recorder.stopRecording().then(&model, [modelGuard, recorderGuard, settingsPtr, notify] {
        if (!modelGuard || !recorderGuard)
            return;
        Recording::Manager* recorder = recorderGuard.data();
        const std::optional<QUrl> file = recorder->output();
        const QString failure = recorder->lastError();
        const auto reset = [recorderGuard] {
            if (recorderGuard)
                (void)recorderGuard->resetRecording();
        };
        const auto giveUp = [notify, reset, file](const QString& why) {
            qCWarning(lcPanel, "The recording becomes no job: %s", qUtf8Printable(why));
            QString body = why;
            if (file)
                body += QStringLiteral(" The recording is kept in ") + file->toLocalFile() + u'.';
            notify(couldNotSave, body);
            reset();
        };
        if (recorder->state().kind != State::finished) {
            reset();
            return;
        }
        // Only a file that was finished whole becomes a job.
        if (!file || !failure.isEmpty()) {
            giveUp(failure.isEmpty() ? QStringLiteral("The recording has no file.") : failure);
            return;
        }
        // The meeting as the recorder holds it now: it may have changed
        // since the panel opened.
        const std::optional<CalendarIntegration::Meeting> meeting = recorder->meetingContext();
        Model::JobFactory::Request request;
        request.category = meeting ? Store::JobCategory::meeting : Store::JobCategory::recording;
        request.inputs = {*file};
        if (meeting) {
            request.name = meeting->title;
            request.meetingURL = meeting->meetingURL;
            request.meetingService = meeting->meetingService;
        }
        qCInfo(lcPanel, "The finished recording %s becomes a job", qUtf8Printable(file->toLocalFile()));
        Recording::Screen* model = modelGuard.data();
        Model::whenMade(
            model, [model, settingsPtr, request] { return model->jobs().make(request, *settingsPtr); },
            [modelGuard, reset, notify, file](Model::ShownJobPtr job) {
                // Kept all the same: the recording is in the job.
                if (const auto notice = Model::keptWithoutDetails(*job, *file))
                    notify(notice->title, notice->text);
                History::Model* history = modelGuard ? modelGuard->history() : nullptr;
                if (history)
                    history->load().then(modelGuard.data(), reset);
                else
                    reset();
            },
            [giveUp](const QString& why) { giveUp(QStringLiteral("The recording could not become a job: ") + why); });
    });
}

} // namespace MeetingRecording
