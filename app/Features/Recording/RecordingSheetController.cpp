#include "Features/Recording/RecordingSheetController.h"

#include "Features/Recording/SessionManager.h"
#include "Features/Recording/SheetIndicators.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/History/Models/Model.h"
#include "Models/ShownJob/JobMaking.h"
#include "Features/Recording/Models/Screen.h"
#include "Models/Settings/Settings.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QLoggingCategory>
#include <QTimer>

namespace Recording {

namespace {

Q_LOGGING_CATEGORY(lcSheet, "orvanta.RecordingSheet")

class SecondTicker final : public RecordingSheetController::Ticker {
public:
    SecondTicker() { m_timer.setInterval(1000); }
    void start(std::function<void()> tick) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

bool running(State::Kind state)
{
    return state == State::recording || state == State::paused;
}

} // namespace

RecordingSheetController::RecordingSheetController(Parts parts, QObject* parent)
    : QObject(parent)
    , m_recorder(parts.recorder)
    , m_settings(parts.settings)
    , m_model(parts.model)
    , m_devices(parts.devices)
    , m_ticker(parts.ticker ? std::move(parts.ticker) : std::make_unique<SecondTicker>())
    , m_playCountdownSound(parts.playCountdownSound
              ? std::move(parts.playCountdownSound)
              : [] { SoundPlayer::shared().play(QStringLiteral("begin_record.mp3")); })
    , m_screenPermission(std::move(parts.hasScreenPermission))
{
    m_recorderState = m_recorder.state().kind;
    m_recordingState = m_recorderState;
    m_recordingLocal = m_recorderState == State::recording;
    m_elapsedTime = m_recorder.elapsedTime();
    connect(&m_recorder, &Manager::stateChanged, this, &RecordingSheetController::followRecorderState);
    connect(&m_recorder, &Manager::elapsedTimeChanged, this, [this] {
        m_elapsedTime = m_recorder.elapsedTime();
        Q_EMIT changed();
    });
    connect(&m_recorder, &Manager::recordSystemAudioChanged, this,
        [this] { setRecordSystemAudio(m_recorder.recordSystemAudio()); });
    connect(&m_recorder, &Manager::recordingMicrophoneChanged, this, &RecordingSheetController::changed);
    connect(&m_recorder, &Manager::deviceChanged, this, [this] {
        m_selectedDevice = m_recorder.device();
        Q_EMIT changed();
    });
}

RecordingSheetController::~RecordingSheetController() = default;

bool RecordingSheetController::isMuted() const
{
    return m_recordSystemAudio && m_selectedDevice == SessionManager::noMicrophone();
}

RecordingSheetController::Controls RecordingSheetController::controls() const
{
    Controls controls;
    controls.title = m_recordingState != State::recording && m_recordingState != State::starting;
    controls.startOverAndDone = !(m_recorder.state().kind == State::idle && m_recordingState != State::starting);
    controls.systemAudio = !running(m_recordingState) && m_hasScreenPermission;
    controls.appMenuAndMute = !running(m_recordingState) && m_recordSystemAudio;
    return controls;
}

QString RecordingSheetController::microphoneNotice() const
{
    if (!running(m_recorderState) || m_selectedDevice == SessionManager::noMicrophone())
        return {};
    if (const QString lost = SheetIndicators::lostMicrophoneNotice(m_recorder); !lost.isEmpty())
        return lost;
    const std::optional<Devices::Device> recorded = m_recorder.recordingMicrophone();
    if (!recorded)
        return tr("No microphone is connected: this recording has no microphone track.");
    if (!m_selectedDevice || *m_selectedDevice == SheetIndicators::systemDefault()
        || recorded->uniqueId == *m_selectedDevice)
        return {};
    return tr("The chosen microphone is not connected: recording from %1 instead.").arg(recorded->localizedName);
}

void RecordingSheetController::appear()
{
    m_shown = true;
    // The sheet takes what the recorder will record, so the two never
    // disagree; the application choice starts from all applications.
    m_recordSystemAudio = m_recorder.recordSystemAudio();
    setSelectedDevice(m_settings.general()->effectiveMicrophoneId(m_devices));
    m_settings.general()->setSystemAudioTargetApp(QString());
    m_hasScreenPermission = m_screenPermission ? m_screenPermission() : false;
    Q_EMIT changed();
}

void RecordingSheetController::disappear()
{
    m_shown = false;
    m_ticker->stop();
    m_ticking = false;
    m_countdownValue = 0;
    m_recorder.cleanup();
    // The choice of one application belongs to the sheet, which shows it:
    // recordings started elsewhere (tray, command line, meetings) record
    // all applications, as they say nothing else.
    m_settings.general()->setSystemAudioTargetApp(QString());
    Q_EMIT changed();
}

void RecordingSheetController::followRecorderState()
{
    const State::Kind previous = m_recorderState;
    m_recorderState = m_recorder.state().kind;
    // A countdown in progress keeps the sheet's own `starting`.
    if (!m_ticking) {
        m_recordingState = m_recorderState;
        m_recordingLocal = m_recorderState == State::recording;
    }
    Q_EMIT changed();
    // The recorder passes through `stopping` on its way to `finished`.
    if (m_shown && (running(previous) || previous == State::stopping) && m_recorderState == State::finished)
        makeJob();
}

void RecordingSheetController::setRecordingLocal(bool recording)
{
    if (recording == m_recordingLocal)
        return;
    m_recordingLocal = recording;
    if (m_recordingState == State::idle && recording) {
        if (m_settings.general()->enableCountdown()) {
            m_recordingState = State::starting;
            m_countdownValue = 3;
            startCountdown();
        } else {
            startNow();
        }
    } else if (m_recordingState == State::recording && !recording) {
        m_recorder.pauseRecording();
    } else if (m_recordingState == State::paused && recording) {
        m_recorder.resumeRecording();
    }
    Q_EMIT changed();
}

void RecordingSheetController::startNow()
{
    QPointer<RecordingSheetController> self(this);
    m_recorder.startRecording(m_settings).then(this, [self] {
        if (self && self->m_recorder.state().kind != State::recording)
            self->failedStart();
    });
}

void RecordingSheetController::failedStart()
{
    m_recordingState = State::idle;
    m_recordingLocal = false;
    // The recorder says why (dictation records, no folder, no capture).
    const QString reason = m_recorder.lastError();
    if (!reason.isEmpty())
        m_model.alert().show(QStringLiteral("Recording"), reason);
    Q_EMIT changed();
}

void RecordingSheetController::startCountdown()
{
    m_ticker->stop();
    m_playCountdownSound();
    m_ticking = true;
    m_ticker->start([this] { tick(); });
}

void RecordingSheetController::tick()
{
    if (m_countdownValue >= 2) {
        --m_countdownValue;
        m_playCountdownSound();
    } else if (m_countdownValue == 1) {
        m_countdownValue = 0;
        m_ticker->stop();
        m_ticking = false;
        startNow();
    } else {
        m_ticker->stop();
        m_ticking = false;
    }
    Q_EMIT changed();
}

void RecordingSheetController::cancelCountdown()
{
    m_ticker->stop();
    m_ticking = false;
    m_countdownValue = 0;
    m_recordingState = State::idle;
    m_recordingLocal = false;
    Q_EMIT changed();
}

void RecordingSheetController::startOver()
{
    if (m_recordingState == State::starting) {
        cancelCountdown();
        return;
    }
    m_recorder.resetRecording();
}

void RecordingSheetController::done()
{
    Analytics::instance().track(QStringLiteral("App_micRecording_done"));
    const bool autoTranscribe = m_settings.general()->autoTranscribeAfterRecording();
    QPointer<RecordingSheetController> self(this);
    const auto closeWhenWanted = [self, autoTranscribe] {
        if (self && autoTranscribe)
            Q_EMIT self->dismissRequested();
    };
    if (running(m_recordingState))
        m_recorder.stopRecording().then(this, closeWhenWanted);
    else
        closeWhenWanted();
}

void RecordingSheetController::makeJob()
{
    // Taken now: the sheet may close right after the stop, and its cleanup
    // forgets the file. What follows runs on the model, which outlives the
    // sheet, so a job made after the sheet closed still opens.
    const std::optional<QUrl> file = m_recorder.output();
    const QString failure = m_recorder.lastError();
    Recording::Screen* model = &m_model;
    Settings* settings = &m_settings;
    QPointer<Manager> recorder = &m_recorder;
    QPointer<RecordingSheetController> self(this);
    const auto giveUp = [model, recorder, file](const QString& why) {
        qCWarning(lcSheet, "The recording becomes no job: %s", qUtf8Printable(why));
        QString message = why;
        if (file)
            message += QStringLiteral(" The recording is kept in ") + file->toLocalFile() + QStringLiteral(".");
        model->alert().show(QStringLiteral("Recording"), message);
        if (recorder)
            recorder->resetRecording();
    };
    // Only a file that was finished whole becomes a job.
    if (!file || !failure.isEmpty()) {
        giveUp(failure.isEmpty() ? QStringLiteral("The recording has no file.") : failure);
        return;
    }
    qCInfo(lcSheet, "The finished recording %s becomes a job", qUtf8Printable(file->toLocalFile()));
    Model::JobFactory::Request request;
    request.category = Store::JobCategory::recording;
    request.inputs = {*file};
    const QString title = m_recordingName.trimmed();
    if (!title.isEmpty())
        request.name = title;
    Model::whenMade(
        model, [model, settings, request] { return model->jobs().make(request, *settings); },
        [model, settings, recorder, self](Model::ShownJobPtr job) {
            if (settings->general()->autoTranscribeAfterRecording()) {
                model->setCurrentJob(std::move(job));
                return;
            }
            const auto ready = [recorder, self] {
                if (recorder)
                    recorder->resetRecording();
                if (self) {
                    self->m_recordingName.clear();
                    Q_EMIT self->changed();
                }
            };
            if (History::Model* history = model->history())
                history->load().then(model, ready);
            else
                ready();
        },
        [giveUp](const QString& why) { giveUp(QStringLiteral("The recording could not become a job: ") + why); });
}

void RecordingSheetController::setRecordSystemAudio(bool on)
{
    if (on == m_recordSystemAudio)
        return;
    m_recordSystemAudio = on;
    if (!on && m_selectedDevice == SessionManager::noMicrophone()) {
        const auto fallback = m_devices.defaultDevice();
        setSelectedDevice(fallback ? std::optional<QString>(fallback->uniqueId) : std::nullopt);
    }
    if (m_shown) {
        if (m_recorder.recordSystemAudio() != on)
            m_recorder.setRecordSystemAudio(on);
        Analytics::instance().track(QStringLiteral("App_micRecording_systemAudio_changed"),
            {{QStringLiteral("isEnabled"), on ? QStringLiteral("true") : QStringLiteral("false")}});
    }
    Q_EMIT changed();
}

void RecordingSheetController::setMuted(bool muted)
{
    if (muted) {
        setSelectedDevice(SessionManager::noMicrophone());
        Analytics::instance().track(QStringLiteral("App_micRecording_Mute_clicked"));
    } else {
        setSelectedDevice(m_settings.general()->effectiveMicrophoneId(m_devices));
    }
}

void RecordingSheetController::setSelectedDevice(std::optional<QString> device)
{
    m_selectedDevice = device;
    m_recorder.setDevice(std::move(device));
    Q_EMIT changed();
}

void RecordingSheetController::setRecordingName(const QString& name)
{
    m_recordingName = name.left(maximumNameLength);
    Q_EMIT changed();
}

} // namespace Recording
