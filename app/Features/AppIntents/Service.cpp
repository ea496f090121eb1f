#include "Features/AppIntents/Service.h"

#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/Errors.h"
#include "Features/History/Models/Model.h"
#include "Features/Recording/Services/Manager.h"
#include "Models/VoiceConfig/Settings.h"
#include "Features/Recording/Models/Screen.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/ShownJob/WaitingFiles.h"
#include "Processing/Transcoder/TranscoderSilence.h"
#include "Utilities/Media/MediaStreams.h"
#include "Services/Notifications/Notifications.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace AppIntents {

namespace {
Q_LOGGING_CATEGORY(lcAppIntents, "orvanta.AppIntents")

const QString noRecording = QStringLiteral("No recording is running");
const QString alreadyRecording = QStringLiteral("A recording is already running");
const QString couldNotStart = QStringLiteral("Orvanta could not start the recording");

// Below this level nothing is left that anyone could transcribe; a quiet
// talk stays well above it.
constexpr int silentBelowDecibels = -60;
// How long a file is listened to before it is accepted undecided: a file
// with sound is known within seconds, only a long silent one is read to its
// end, and the caller waits for the answer.
constexpr std::chrono::seconds listeningLimit{10};

// What the transcribe request learns of a file before it makes a job of it.
struct Heard {
    std::optional<Media::StreamInventory> streams;
    Transcoder::Silence::Sound sound = Transcoder::Silence::Sound::unknown;
};

QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

QFuture<Outcome> answered(Outcome::Kind kind, const QString& text)
{
    return QtFuture::makeReadyFuture(Outcome{kind, text});
}

void desktopNotification(const QString& text)
{
    Notifications::shared().notify(text,
        QStringLiteral("Stop it from the tray icon or with \"%1\".").arg(Actions::title(Action::stopRecording)),
        Notifications::Category::info, [](Notifications::Category) {});
}

} // namespace

Service::Service(Recording::Screen& model, Settings& settings, MeetingRecording::PanelManager* panels,
    Announcer announce, Model::WaitingFiles* waiting, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_panels(panels)
    , m_announce(announce ? std::move(announce) : Announcer(desktopNotification))
    , m_tail(done())
    , m_ownWaiting(waiting ? nullptr : std::make_unique<Model::WaitingFiles>(model, settings, QString()))
    , m_waiting(waiting ? waiting : m_ownWaiting.get())
{
}

Service::~Service()
{
    m_listening.request_stop();
}

QList<QUrl> Service::waitingFiles() const
{
    QList<QUrl> files;
    for (const Model::WaitingFiles::Entry& entry : m_waiting->entries())
        files.append(entry.file);
    return files;
}

void Service::setup(Hub& hub)
{
    QPointer<Service> self(this);
    hub.setPerformer([self](Action action, const QUrl& file) -> QFuture<Outcome> {
        if (!self)
            return answered(Outcome::Kind::notAvailable, QStringLiteral("Orvanta is quitting"));
        switch (action) {
        case Action::startRecording:
            return self->handleStartRecording();
        case Action::stopRecording:
            return self->handleStopRecording();
        case Action::transcribeFile:
            return self->handleTranscribeFile(file);
        }
        return answered(Outcome::Kind::invalidArgument, QStringLiteral("Orvanta does not know this action"));
    });
}

QString Service::stateDescription(Recording::State state)
{
    switch (state.kind) {
    case Recording::State::autoRecordingWaiting:
        return QStringLiteral("autoRecordingWaiting(countdown: %1)").arg(state.countdown);
    case Recording::State::idle:
        return QStringLiteral("idle");
    case Recording::State::starting:
        return QStringLiteral("starting");
    case Recording::State::recording:
        return QStringLiteral("recording");
    case Recording::State::paused:
        return QStringLiteral("paused");
    case Recording::State::stopping:
        return QStringLiteral("stopping");
    case Recording::State::finished:
        return QStringLiteral("finished");
    }
    return {};
}

QFuture<Outcome> Service::handleStartRecording()
{
    return enqueue([this] { return executeStartRecording(); },
        QStringLiteral("Failed to start recording from shortcut: "), couldNotStart + QStringLiteral(": "));
}

QFuture<Outcome> Service::handleStopRecording()
{
    return enqueue([this] { return executeStopRecording(); },
        QStringLiteral("Failed to stop recording from shortcut: "),
        QStringLiteral("The recording was stopped but could not be kept as a job: "));
}

QFuture<Outcome> Service::handleTranscribeFile(const QUrl& file)
{
    if (!file.isValid() || file.isEmpty()) {
        return enqueue(
            [] {
                qCCritical(lcAppIntents, "No file URL provided in transcribe file notification");
                return answered(Outcome::Kind::invalidArgument, QStringLiteral("No file given to transcribe"));
            },
            {}, {});
    }
    const QString name = QFileInfo(file.path()).fileName();
    return enqueue([this, file] { return executeTranscribeFile(file); },
        QStringLiteral("Failed to transcribe file from shortcut: "),
        QStringLiteral("Orvanta could not open %1: ").arg(name));
}

QFuture<Outcome> Service::enqueue(std::function<QFuture<Outcome>()> work, const QString& logged, const QString& told)
{
    // Settled once: by the work's outcome, by its failure, or (the service
    // gone first) as cancelled.
    auto answer = std::make_shared<QPromise<Outcome>>();
    answer->start();
    QFuture<Outcome> future = answer->future();
    // Every request's failure is logged and answered here, so the next one
    // always runs.
    m_tail = m_tail.then(this, [work = std::move(work)] { return work(); })
                 .unwrap()
                 .then(this,
                     [answer](const Outcome& outcome) {
                         answer->addResult(outcome);
                         answer->finish();
                     })
                 .onFailed(this, [answer, logged, told] {
                     const QString reason = AsyncUtils::failureText(std::current_exception());
                     qCCritical(lcAppIntents).noquote() << logged + reason;
                     answer->addResult(Outcome{Outcome::Kind::failed, told + reason});
                     answer->finish();
                 });
    return future;
}

QFuture<Outcome> Service::executeStartRecording()
{
    qCInfo(lcAppIntents, "App Shortcut: Starting recording");
    Recording::Manager* recorder = m_model.recordingManager();
    if (!recorder) {
        qCWarning(lcAppIntents, "Recording is not available yet");
        return answered(Outcome::Kind::notAvailable, Actions::recordingUnavailable);
    }
    // The panel manager shows nothing while the recorder is busy.
    if (m_panels)
        m_panels->showPanel(m_model, *recorder, m_settings, std::nullopt, 60.0);
    const Recording::State state = recorder->state();
    switch (state.kind) {
    case Recording::State::idle:
        qCInfo(lcAppIntents, "Starting new recording from idle state");
        return startNewRecording();
    case Recording::State::starting:
        qCInfo(lcAppIntents, "Recording already starting, ignoring shortcut");
        return answered(Outcome::Kind::invalidState, alreadyRecording);
    case Recording::State::recording:
        qCInfo(lcAppIntents, "Recording already in progress, ignoring shortcut");
        return answered(Outcome::Kind::invalidState, alreadyRecording);
    case Recording::State::paused:
        qCInfo(lcAppIntents, "Resuming paused recording");
        recorder->resumeRecording();
        return answered(Outcome::Kind::done, QStringLiteral("Orvanta recording resumed"));
    case Recording::State::stopping:
        qCInfo(lcAppIntents, "Recording is stopping, ignoring shortcut");
        return answered(
            Outcome::Kind::invalidState, QStringLiteral("The recording is still stopping. Try again in a moment."));
    case Recording::State::finished: {
        qCInfo(lcAppIntents, "Previous recording finished, starting new recording");
        QPointer<Service> self(this);
        return recorder->resetRecording()
            .then(this,
                [self] { return self ? self->startNewRecording() : answered(Outcome::Kind::failed, couldNotStart); })
            .unwrap();
    }
    case Recording::State::autoRecordingWaiting:
        qCInfo(lcAppIntents, "Auto-recording waiting with countdown %d, ignoring shortcut", state.countdown);
        return answered(Outcome::Kind::invalidState,
            QStringLiteral("A recording starts by itself in %1 seconds").arg(state.countdown));
    }
    return answered(Outcome::Kind::invalidState, alreadyRecording);
}

QFuture<Outcome> Service::startNewRecording()
{
    QPointer<Recording::Manager> recorder = m_model.recordingManager();
    if (!recorder)
        return answered(Outcome::Kind::notAvailable, Actions::recordingUnavailable);
    if (!recorder->recordSystemAudio())
        recorder->setRecordSystemAudio(true);
    // Nothing here shows a choice of one application: all are recorded.
    m_settings.general()->setSystemAudioTargetApp(QString());
    QPointer<Service> self(this);
    return recorder->startRecording(m_settings).then(this, [self, recorder]() -> Outcome {
        if (!self || !recorder)
            return {Outcome::Kind::failed, couldNotStart};
        const Recording::State::Kind kind = recorder->state().kind;
        if (kind != Recording::State::starting && kind != Recording::State::recording) {
            // The recorder refused (dictation, no device) and says why.
            const QString reason = recorder->lastError();
            return {Outcome::Kind::failed,
                reason.isEmpty() ? couldNotStart : couldNotStart + QStringLiteral(": ") + reason};
        }
        // A recording is never made unseen: without a panel the desktop is
        // told (the tray shows it too).
        if (!self->m_panels)
            self->m_announce(Actions::dialog(Action::startRecording));
        return {Outcome::Kind::done, Actions::dialog(Action::startRecording)};
    });
}

QFuture<Outcome> Service::executeStopRecording()
{
    qCInfo(lcAppIntents, "App Shortcut: Stopping recording");
    QPointer<Recording::Manager> recorder = m_model.recordingManager();
    if (!recorder) {
        qCWarning(lcAppIntents, "Recording is not available yet");
        return answered(Outcome::Kind::notAvailable, Actions::recordingUnavailable);
    }
    const Recording::State state = recorder->state();
    QPointer<Service> self(this);
    switch (state.kind) {
    case Recording::State::recording:
    case Recording::State::paused:
        break;
    case Recording::State::idle:
        qCInfo(lcAppIntents, "No recording to stop (idle state)");
        return answered(Outcome::Kind::invalidState, noRecording);
    case Recording::State::starting:
        qCInfo(lcAppIntents, "Recording is starting, cannot stop yet");
        return answered(
            Outcome::Kind::invalidState, QStringLiteral("The recording is still starting. Try again in a moment."));
    case Recording::State::stopping:
        qCInfo(lcAppIntents, "Recording is already stopping");
        return answered(Outcome::Kind::invalidState, QStringLiteral("The recording is already stopping"));
    case Recording::State::finished:
        qCInfo(lcAppIntents, "Recording already finished");
        return answered(Outcome::Kind::invalidState, noRecording);
    case Recording::State::autoRecordingWaiting:
        qCInfo(lcAppIntents, "Auto-recording waiting with countdown %d, stopping", state.countdown);
        return recorder->resetRecording().then(this, [self] {
            if (self && self->m_panels)
                self->m_panels->dismiss();
            return Outcome{Outcome::Kind::done, QStringLiteral("The recording that was about to start is called off")};
        });
    }

    qCInfo(lcAppIntents, "Stopping recording from state: %s", qUtf8Printable(stateDescription(state)));
    auto failure = std::make_shared<std::exception_ptr>();
    return recorder->stopRecording()
        .then(this, [self] { return self ? self->createTranscriptionJobFromRecording() : done(); })
        .unwrap()
        .onFailed(this, [failure] { *failure = std::current_exception(); })
        .then(this,
            [recorder, failure] {
                if (*failure)
                    qCCritical(lcAppIntents, "Failed to create transcription job: %s",
                        qUtf8Printable(AsyncUtils::failureText(*failure)));
                return recorder ? recorder->resetRecording() : done();
            })
        .unwrap()
        .then(this, [self, failure] {
            if (self && self->m_panels)
                self->m_panels->dismiss();
            if (*failure)
                std::rethrow_exception(*failure);
            qCInfo(lcAppIntents, "Recording stopped and transcription job created successfully");
            return Outcome{Outcome::Kind::done, Actions::dialog(Action::stopRecording)};
        });
}

QFuture<void> Service::createTranscriptionJobFromRecording()
{
    Recording::Manager* recorder = m_model.recordingManager();
    if (!recorder || recorder->state().kind != Recording::State::finished)
        throw Error(Errors::invalidRecordingState);
    const std::optional<QUrl> output = recorder->output();
    if (!output)
        throw Error(Errors::noRecorderOutput);

    const Store::InputVoiceModel model{m_settings.voiceConfig()->active()->id(), Sonari::VoiceLanguage::auto_};
    const Sonari::VoiceLanguage language = m_settings.general()->inputLanguage();
    const Store::InputLangauge languages{language, language};
    const QString jobs = Directories::jobs();
    const QList<QUrl> inputs{*output};
    QPointer<History::Model> history = m_model.history();
    return QtConcurrent::run([inputs, jobs, model, languages] {
        return Store::FilesJobStore::create(
            Store::JobCategory::recording, inputs, jobs, std::nullopt, model, languages);
    }).then(this, [history](const std::shared_ptr<Store::FilesJobStore>& created) {
          Store::JobStoreRegistry::shared().registerStore(created);
          return history ? history->load() : done();
      }).unwrap();
}

QFuture<Outcome> Service::executeTranscribeFile(const QUrl& file)
{
    qCInfo(lcAppIntents, "App Shortcut: Transcribing file");
    const QString name = QFileInfo(file.path()).fileName();
    qCInfo(lcAppIntents, "Starting transcription for file: %s", qUtf8Printable(name));
    const QString path = file.toLocalFile();
    // A document package is read by the model itself; any other file must
    // hold sound to become a transcription.
    if (QFileInfo(path).isDir())
        return openOrWait(file);
    QPointer<Service> self(this);
    const std::stop_token stop = m_listening.get_token();
    return QtConcurrent::run([path, stop] {
        Heard heard{Media::probeStreams(path)};
        if (heard.streams && !heard.streams->audio.isEmpty())
            heard.sound = Transcoder::Silence::listen(
                path, {Transcoder::NoiseSensitivity{silentBelowDecibels}}, listeningLimit, stop);
        return heard;
    })
        .then(this,
            [self, file, name](const Heard& heard) -> QFuture<Outcome> {
                if (!self)
                    return answered(Outcome::Kind::failed, QStringLiteral("Orvanta is quitting"));
                if (!heard.streams) {
                    qCWarning(lcAppIntents, "Not transcribing %s: it is no media file", qUtf8Printable(name));
                    return answered(Outcome::Kind::invalidArgument, QStringLiteral("Not a media file: ") + name);
                }
                if (heard.streams->audio.isEmpty() || heard.sound == Transcoder::Silence::Sound::none) {
                    qCWarning(lcAppIntents, "Not transcribing %s: it holds no sound", qUtf8Printable(name));
                    return answered(
                        Outcome::Kind::invalidArgument, QStringLiteral("No sound to transcribe in ") + name);
                }
                return self->openOrWait(file);
            })
        .unwrap();
}

QFuture<Outcome> Service::openOrWait(const QUrl& file)
{
    const QString name = QFileInfo(file.path()).fileName();
    if (m_waiting->mustWait()) {
        m_waiting->add({file, Store::JobCategory::standard});
        return answered(Outcome::Kind::done, QStringLiteral("Queued for transcription after the running job: ") + name);
    }
    return open(file);
}

QFuture<Outcome> Service::open(const QUrl& file)
{
    const QString name = QFileInfo(file.path()).fileName();
    return m_waiting->open({file, Store::JobCategory::standard})
        .then(this, [name](const Model::WaitingFiles::Opening& opening) -> Outcome {
            if (!opening.made)
                return {Outcome::Kind::failed, QStringLiteral("Orvanta could not open %1: %2").arg(name, opening.reason)};
            qCInfo(lcAppIntents, "Successfully started transcription for file: %s", qUtf8Printable(name));
            return {Outcome::Kind::done, Actions::dialog(Action::transcribeFile, name)};
        });
}

} // namespace AppIntents
