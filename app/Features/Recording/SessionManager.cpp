#include "Features/Recording/SessionManager.h"

#include "Features/Dictation/Models/RecordingFlag.h"
#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/PulseSessionFactory.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/UsageSignal.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/Extensions/AppInfo.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Recording {

Q_LOGGING_CATEGORY(lcRecordingManager, "Recording.Manager")

namespace {

const QString beginSound = QStringLiteral("begin_record.mp3");
const QString pauseSound = QStringLiteral("pause_record.mp3");
const QString refusedSound = QStringLiteral("empty_transcription.mp3");

QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Locale texts may hold characters a file name cannot.
QString fileNameSafe(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QChar(u'\0'), QLatin1Char('-'));
    return text;
}

std::unique_ptr<Session> defaultSession()
{
    return std::make_unique<Session>(std::make_shared<PulseSessionFactory>(PulseConnection::shared()));
}

} // namespace

SessionManager::SessionManager(Parts parts, QObject* parent)
    : Manager(parent)
    , m_session(parts.session ? std::move(parts.session) : defaultSession())
    , m_sounds(parts.sounds ? *parts.sounds : SoundPlayer::shared())
    , m_sendSignal(parts.sendSignal ? std::move(parts.sendSignal) : SignalSender(&UsageSignal::send))
    , m_now(parts.now ? std::move(parts.now) : [] { return QDateTime::currentDateTime(); })
    , m_dictation(parts.dictation ? *parts.dictation : Dictation::Models::RecordingFlag::shared())
    , m_locale(parts.locale.value_or(QLocale::system()))
    , m_displayName(parts.displayName.value_or(AppInfo::main().displayName()))
{
    m_session->setParent(this);
    // A disk that filled ended the file: the recording stops, and says why.
    connect(m_session.get(), &Session::fileEnded, this, [this](const QString& reason) {
        if (m_state.kind != State::recording && m_state.kind != State::paused)
            return;
        qCWarning(lcRecordingManager, "%s", qUtf8Printable(reason));
        setLastError(reason);
        stopRecording();
    });
    connect(m_session.get(), &Session::microphoneChanged, this, &Manager::recordingMicrophoneChanged);
    connect(m_session.get(), &Session::elapsedTimeChanged, this, [this] {
        const QString text = elapsedText(m_session->elapsedTime());
        if (text == m_elapsedTime)
            return;
        m_elapsedTime = text;
        Q_EMIT elapsedTimeChanged();
    });
    if (!parts.recoverFolder.isEmpty() && QFileInfo(parts.recoverFolder).isDir())
        FileWriter::recover(parts.recoverFolder);
}

SessionManager::~SessionManager()
{
    // The session is ours, not the parent's to delete a second time.
    m_session->setParent(nullptr);
}

QString SessionManager::elapsedText(double seconds)
{
    const long long s = static_cast<long long>(seconds);
    if (s > 3599)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

void SessionManager::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void SessionManager::setDevice(std::optional<QString> device)
{
    if (m_device == device)
        return;
    m_device = std::move(device);
    Q_EMIT deviceChanged();
}

void SessionManager::setRecordSystemAudio(bool value)
{
    if (m_recordSystemAudio == value)
        return;
    m_recordSystemAudio = value;
    Q_EMIT recordSystemAudioChanged();
}

void SessionManager::setMeetingContext(std::optional<CalendarIntegration::Meeting> meeting)
{
    m_meetingContext = std::move(meeting);
    Q_EMIT meetingContextChanged();
}

void SessionManager::setLastError(const QString& text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

std::optional<QUrl> SessionManager::output() const
{
    if (m_stopFailed)
        return std::nullopt;
    return m_session->outputURL();
}

void SessionManager::play(const QString& sound) { m_sounds.play(sound); }

void SessionManager::send(const char* name, const QMap<QString, QString>& parameters)
{
    m_sendSignal(name, parameters);
}

Configuration SessionManager::buildConfiguration(Settings& settings) const
{
    const QDateTime now = m_now();
    const QString date = m_locale.toString(now, QStringLiteral("yyyy-MM-dd"));
    const QString time = m_locale.toString(now, QStringLiteral("hh.mm.ss AP"));

    QString folder = settings.general()->recordingsFolder();
    if (!m_displayName.isEmpty())
        folder = QDir(folder).filePath(m_displayName);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw RecordingError(
            QStringLiteral("The folder %1 could not be made. Choose another recordings folder in the settings.")
                .arg(QDir::toNativeSeparators(folder)));

    Configuration configuration;
    if (!m_device)
        configuration.voiceDeviceID = QStringLiteral("SYSTEM_DEFAULT");
    else if (*m_device != noMicrophone())
        configuration.voiceDeviceID = *m_device;
    configuration.recordSystemAudio = m_recordSystemAudio;
    configuration.systemAudioMode = Configuration::SystemAudioMode::screenCapture;
    configuration.targetAppBundleID = settings.general()->systemAudioTargetApp();
    configuration.voiceQuality = 48000;
    configuration.outputDirectory = QUrl::fromLocalFile(folder);
    configuration.filenamePrefix = fileNameSafe(QStringLiteral("Recording ") + date + QStringLiteral(" at ") + time);
    return configuration;
}

QFuture<void> SessionManager::startRecording(Settings& settings)
{
    if (m_dictation.isRecording()) {
        qCInfo(lcRecordingManager, "Mic recording blocked while dictation is active");
        play(refusedSound);
        // The tray shows `starting` before it asks; a refused start must not
        // leave it there.
        if (m_state.kind == State::starting && !m_startInFlight)
            setState({State::idle});
        return done();
    }
    Configuration configuration;
    try {
        configuration = buildConfiguration(settings);
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        qCCritical(lcRecordingManager, "Failed to start recording: %s", qUtf8Printable(reason));
        setLastError(QStringLiteral("Recording could not start: ") + reason);
        setState({State::idle});
        return done();
    }
    setState({State::starting});
    m_startInFlight = true;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (m_session->state().kind == State::stopping) {
        // A session a failed stop left behind is ended first; its file was
        // already recovered.
        m_session->cancel().then(this, [this, configuration, promise] { beginRecording(configuration, promise); });
    } else {
        beginRecording(configuration, promise);
    }
    return promise->future();
}

void SessionManager::beginRecording(const Configuration& configuration, std::shared_ptr<QPromise<void>> promise)
{
    const bool sessionWasIdle = m_session->state().kind == State::idle;
    m_session->start(configuration)
        .then(this,
            [this, promise, sessionWasIdle] {
                m_startInFlight = false;
                const State::Kind running = m_session->state().kind;
                if (running != State::recording && running != State::paused) {
                    // Shown as recording only while the session records.
                    setState({State::idle});
                } else {
                    m_stopFailed = false;
                    setLastError({});
                    setState({running});
                    if (const auto stream = m_session->micLevelsStream())
                        m_micLevels.start(stream);
                    if (const auto stream = m_session->systemLevelsStream())
                        m_systemLevels.start(stream);
                    if (sessionWasIdle) {
                        play(beginSound);
                        send("App_micRecording_started");
                    }
                }
                promise->finish();
                if (auto stop = std::exchange(m_pendingStop, nullptr))
                    stopRecording().then(this, [stop] { stop->finish(); });
            })
        .onFailed(this, [this, promise](const std::exception& error) {
            m_startInFlight = false;
            const QString reason = QString::fromUtf8(error.what());
            qCCritical(lcRecordingManager, "Failed to start recording: %s", qUtf8Printable(reason));
            setLastError(QStringLiteral("Recording could not start: ") + reason);
            setState({State::idle});
            promise->finish();
            if (auto stop = std::exchange(m_pendingStop, nullptr))
                stop->finish();
        });
}

void SessionManager::pauseRecording()
{
    if (m_state.kind != State::recording)
        return;
    m_session->pause();
    setState({State::paused});
    play(pauseSound);
    send("App_micRecording_paused");
}

void SessionManager::resumeRecording()
{
    if (m_state.kind != State::paused)
        return;
    m_session->resume();
    setState({State::recording});
    play(beginSound);
}

QFuture<void> SessionManager::stopRecording()
{
    switch (m_state.kind) {
    case State::starting:
        if (!m_pendingStop) {
            m_pendingStop = std::make_shared<QPromise<void>>();
            m_pendingStop->start();
        }
        return m_pendingStop->future();
    case State::autoRecordingWaiting:
        setState({State::finished});
        return done();
    case State::recording:
    case State::paused:
        break;
    default:
        return done();
    }

    const QString duration = m_elapsedTime;
    m_micLevels.cancel();
    m_systemLevels.cancel();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finished = [this, duration, promise] {
        setState({State::finished});
        send("App_micRecording_stopped",
            {{QStringLiteral("duration"), duration},
                {QStringLiteral("recordSystemAudio"),
                    m_recordSystemAudio ? QStringLiteral("true") : QStringLiteral("false")}});
        promise->finish();
    };
    const std::optional<QUrl> file = m_session->outputURL();
    m_session->stop()
        .then(this, [finished](QUrl) { finished(); })
        .onFailed(this, [this, finished, file](const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            qCCritical(lcRecordingManager, "Failed to stop recording: %s", qUtf8Printable(reason));
            m_stopFailed = true;
            const QString path = file ? file->toLocalFile() : QString();
            if (!path.isEmpty() && QFileInfo::exists(path)) {
                // Kept like a file a crash left: cut back to its last whole
                // second, never a job of its own.
                FileWriter::recover(QFileInfo(path).absolutePath());
            }
            if (!path.isEmpty() && QFileInfo::exists(path))
                setLastError(QStringLiteral("The recording could not be finished. What was recorded is in %1.")
                                 .arg(QDir::toNativeSeparators(path)));
            else
                setLastError(reason);
            finished();
        });
    return promise->future();
}

QFuture<void> SessionManager::abandon(const char* signal)
{
    m_micLevels.cancel();
    m_systemLevels.cancel();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_session->cancel().then(this, [this, signal, promise] {
        m_stopFailed = false;
        setState({State::idle});
        if (signal)
            send(signal);
        promise->finish();
    });
    return promise->future();
}

QFuture<void> SessionManager::resetRecording() { return abandon("App_micRecording_startedOver"); }

QFuture<void> SessionManager::cleanup() { return abandon(nullptr); }

QFuture<void> SessionManager::cancelAutoRecording()
{
    if (m_state.kind == State::autoRecordingWaiting)
        setState({State::idle});
    return done();
}

void SessionManager::finalize()
{
    const State::Kind kind = m_state.kind;
    if (kind != State::recording && kind != State::paused && kind != State::starting)
        return;
    QFuture<void> stopped = stopRecording();
    if (!stopped.isFinished()) {
        QEventLoop loop;
        stopped.then(&loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (const auto file = output())
        qCInfo(lcRecordingManager, "The recording was stopped at quit and kept: %s",
            qUtf8Printable(file->toLocalFile()));
}

} // namespace Recording
