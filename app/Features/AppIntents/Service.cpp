#include "Features/AppIntents/Service.h"

#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/Errors.h"
#include "Features/History/Models/Model.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/VoiceConfig/Models/Settings.h"
#include "Models/Main/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/Notifications/Notifications.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace AppIntents {

namespace {
Q_LOGGING_CATEGORY(lcAppIntents, "orvanta.AppIntents")

QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

void desktopNotification(const QString& text)
{
    Notifications::shared().notify(text,
        QStringLiteral("Stop it from the tray icon or with \"%1\".").arg(Actions::title(Action::stopRecording)),
        Notifications::Category::info, [](Notifications::Category) {});
}

} // namespace

Service::Service(Model::Main& model, Settings& settings, MeetingRecording::PanelManager* panels, Announcer announce,
    QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_panels(panels)
    , m_announce(announce ? std::move(announce) : Announcer(desktopNotification))
    , m_tail(done())
{
}

Service::~Service() = default;

void Service::setup(Hub& hub)
{
    connect(&hub, &Hub::startRecording, this, &Service::handleStartRecording);
    connect(&hub, &Hub::stopRecording, this, &Service::handleStopRecording);
    connect(&hub, &Hub::transcribeFile, this, &Service::handleTranscribeFile);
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

void Service::handleStartRecording()
{
    enqueue([this] { return executeStartRecording(); }, QStringLiteral("Failed to start recording from shortcut: "));
}

void Service::handleStopRecording()
{
    enqueue([this] { return executeStopRecording(); }, QStringLiteral("Failed to stop recording from shortcut: "));
}

void Service::handleTranscribeFile(const QUrl& file)
{
    if (!file.isValid() || file.isEmpty()) {
        enqueue(
            [] {
                qCCritical(lcAppIntents, "No file URL provided in transcribe file notification");
                return done();
            },
            {});
        return;
    }
    enqueue([this, file] { return executeTranscribeFile(file); }, QStringLiteral("Failed to transcribe file from shortcut: "));
}

void Service::enqueue(std::function<QFuture<void>()> work, const QString& failure)
{
    // Every request's failure is logged here, so the next one always runs.
    m_tail = m_tail.then(this, [work = std::move(work)] { return work(); })
                 .unwrap()
                 .onFailed(this, [failure] {
                     qCCritical(lcAppIntents).noquote() << failure + AsyncUtils::failureText(std::current_exception());
                 });
}

QFuture<void> Service::executeStartRecording()
{
    qCInfo(lcAppIntents, "App Shortcut: Starting recording");
    Recording::Manager* recorder = m_model.recordingManager();
    if (!recorder) {
        qCWarning(lcAppIntents, "Recording is not available yet");
        return done();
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
        return done();
    case Recording::State::recording:
        qCInfo(lcAppIntents, "Recording already in progress, ignoring shortcut");
        return done();
    case Recording::State::paused:
        qCInfo(lcAppIntents, "Resuming paused recording");
        recorder->resumeRecording();
        return done();
    case Recording::State::stopping:
        qCInfo(lcAppIntents, "Recording is stopping, ignoring shortcut");
        return done();
    case Recording::State::finished: {
        qCInfo(lcAppIntents, "Previous recording finished, starting new recording");
        QPointer<Service> self(this);
        return recorder->resetRecording()
            .then(this, [self] { return self ? self->startNewRecording() : done(); })
            .unwrap();
    }
    case Recording::State::autoRecordingWaiting:
        qCInfo(lcAppIntents, "Auto-recording waiting with countdown %d, ignoring shortcut", state.countdown);
        return done();
    }
    return done();
}

QFuture<void> Service::startNewRecording()
{
    QPointer<Recording::Manager> recorder = m_model.recordingManager();
    if (!recorder)
        return done();
    if (!recorder->recordSystemAudio())
        recorder->setRecordSystemAudio(true);
    QPointer<Service> self(this);
    return recorder->startRecording(m_settings).then(this, [self, recorder] {
        // A recording is never made unseen: without a panel the desktop is
        // told (the tray shows it too).
        if (!self || !recorder || self->m_panels)
            return;
        const Recording::State::Kind kind = recorder->state().kind;
        if (kind == Recording::State::starting || kind == Recording::State::recording)
            self->m_announce(Actions::dialog(Action::startRecording));
    });
}

QFuture<void> Service::executeStopRecording()
{
    qCInfo(lcAppIntents, "App Shortcut: Stopping recording");
    QPointer<Recording::Manager> recorder = m_model.recordingManager();
    if (!recorder) {
        qCWarning(lcAppIntents, "Recording is not available yet");
        return done();
    }
    const Recording::State state = recorder->state();
    QPointer<Service> self(this);
    switch (state.kind) {
    case Recording::State::recording:
    case Recording::State::paused:
        break;
    case Recording::State::idle:
        qCInfo(lcAppIntents, "No recording to stop (idle state)");
        return done();
    case Recording::State::starting:
        qCInfo(lcAppIntents, "Recording is starting, cannot stop yet");
        return done();
    case Recording::State::stopping:
        qCInfo(lcAppIntents, "Recording is already stopping");
        return done();
    case Recording::State::finished:
        qCInfo(lcAppIntents, "Recording already finished");
        return done();
    case Recording::State::autoRecordingWaiting:
        qCInfo(lcAppIntents, "Auto-recording waiting with countdown %d, stopping", state.countdown);
        return recorder->resetRecording().then(this, [self] {
            if (self && self->m_panels)
                self->m_panels->dismiss();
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

QFuture<void> Service::executeTranscribeFile(const QUrl& file)
{
    qCInfo(lcAppIntents, "App Shortcut: Transcribing file");
    const QString name = QFileInfo(file.path()).fileName();
    qCInfo(lcAppIntents, "Starting transcription for file: %s", qUtf8Printable(name));
    // As a file handed over from outside: a job still working on screen is
    // not left without the user's word.
    m_model.openFromOutside(file, m_settings);
    qCInfo(lcAppIntents, "Successfully started transcription for file: %s", qUtf8Printable(name));
    return done();
}

} // namespace AppIntents
