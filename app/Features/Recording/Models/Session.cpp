#include "Features/Recording/Models/Session.h"

#include "Features/Recording/Models/RecordingError.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QLoggingCategory>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace Recording {

namespace {

Q_LOGGING_CATEGORY(lcSession, "Recording.Session")

const QString systemDefault = QStringLiteral("SYSTEM_DEFAULT");

class TimerTicker final : public Session::Ticker {
public:
    void start(std::function<void()> onTick) override
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(1000);
        QObject::connect(m_timer.get(), &QTimer::timeout, std::move(onTick));
        m_timer->start();
    }
    void stop() override { m_timer.reset(); }
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

std::chrono::nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Runs blocking work (bridge starts wait on the sound server, finishing
// encodes the last audio) off the main thread; answers the error it threw.
template <typename Work> QFuture<std::exception_ptr> offMainThread(Work work)
{
    return QtConcurrent::run([work = std::move(work)]() mutable -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

template <typename T> QFuture<T> failed(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// The microphone that records in place of `lost`: the default input, or
// else another connected one. The device list may not know yet that `lost`
// is gone.
std::optional<Devices::Device> standInFor(const Devices& devices, const QString& lost)
{
    if (const auto fallback = devices.defaultDevice(); fallback && fallback->uniqueId != lost)
        return fallback;
    for (const Devices::Device& device : devices.all()) {
        if (device.uniqueId != lost)
            return device;
    }
    return std::nullopt;
}

} // namespace

std::optional<Devices::Device> Session::microphoneFor(const Devices& devices, const QString& voiceDeviceID)
{
    if (voiceDeviceID != systemDefault) {
        for (const Devices::Device& device : devices.all()) {
            if (device.uniqueId == voiceDeviceID)
                return device;
        }
    }
    return devices.defaultDevice();
}

// What one recording runs; shared with the worker that starts or ends it.
struct Session::Running {
    std::unique_ptr<Writer> writer;
    std::unique_ptr<Bridge> voice;
    std::unique_ptr<Bridge> system;
    std::optional<Devices::Device> microphone;
    QFuture<void> started;
    // Held while the microphone's bridge moves to another microphone, so a
    // stop waits for it rather than racing it.
    std::mutex voiceMoving;
    bool stopped = false;

    void stopBridges()
    {
        std::lock_guard lock(voiceMoving);
        stopped = true;
        if (voice)
            voice->stop();
        voice.reset();
        if (system)
            system->stop();
        system.reset();
    }
};

Session::Session(std::shared_ptr<Factory> factory, std::unique_ptr<Ticker> ticker, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_ticker(ticker ? std::move(ticker) : std::make_unique<TimerTicker>())
    , m_isPaused(std::make_shared<std::atomic<bool>>(false))
{
}

Session::Session(NoFactory, QObject* parent)
    : QObject(parent)
    , m_ticker(std::make_unique<TimerTicker>())
    , m_isPaused(std::make_shared<std::atomic<bool>>(false))
{
}

Session::~Session()
{
    tearDown();
    if (m_running) {
        // Nothing recorded is thrown away: the writer left unfinished
        // finishes its file when it goes.
        m_running->stopBridges();
    }
}

void Session::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void Session::setElapsedTime(double seconds)
{
    if (m_elapsedTime == seconds)
        return;
    m_elapsedTime = seconds;
    Q_EMIT elapsedTimeChanged();
}

void Session::setOutputURL(std::optional<QUrl> url)
{
    if (m_outputURL == url)
        return;
    m_outputURL = std::move(url);
    Q_EMIT outputURLChanged();
}

void Session::setLevelStreams(LevelStreamPtr mic, LevelStreamPtr system)
{
    m_micLevels = std::move(mic);
    m_systemLevels = std::move(system);
    Q_EMIT levelStreamsChanged();
}

QFuture<void> Session::start(const Configuration& configuration)
{
    if (m_state.kind != State::idle || !m_factory)
        return done();
    setState({State::starting});

    m_healthChannel = Core::Channel<Health::Event>();
    m_healthReceiver = new QObject(this);
    m_healthChannel->onReceive(m_healthReceiver, [this](const Health::Event& event) { applyHealth(event); });
    setLevelStreams(makeLevelStream(), makeLevelStream());

    auto run = std::make_shared<Running>();
    m_running = run;
    auto work = [run, factory = m_factory, configuration, isPaused = m_isPaused, health = *m_healthChannel,
                    mic = m_micLevels, system = m_systemLevels] {
        try {
            run->writer = factory->makeWriter(
                configuration.outputDirectory.toLocalFile(), configuration.filenamePrefix, health);
            if (configuration.voiceDeviceID) {
                const QString& chosen = *configuration.voiceDeviceID;
                const auto device = microphoneFor(factory->devices(), chosen);
                if (device && chosen != systemDefault && device->uniqueId != chosen)
                    qCWarning(lcSession, "The microphone %s is not connected; recording the default input %s instead",
                        qUtf8Printable(chosen), qUtf8Printable(device->uniqueId));
                if (device) {
                    qCInfo(lcSession, "Recording the microphone %s (%s)", qUtf8Printable(device->localizedName),
                        qUtf8Printable(device->uniqueId));
                    run->writer->addTrack({QStringLiteral("voice")}, {1, 48000, 128000});
                    auto bridge = factory->makeVoiceBridge({*isPaused, *run->writer, mic, health});
                    bridge->start(device->uniqueId);
                    run->voice = std::move(bridge);
                    run->microphone = device;
                } else {
                    qCWarning(lcSession, "No microphone is connected; the recording has no microphone track");
                }
            }
            if (configuration.recordSystemAudio) {
                // Both system-audio modes record through the same bridge here.
                run->writer->addTrack({QStringLiteral("system")}, {2, 48000, 256000});
                auto bridge = factory->makeSystemBridge({*isPaused, *run->writer, system, health});
                bridge->start(configuration.targetAppBundleID);
                run->system = std::move(bridge);
            }
        } catch (...) {
            // A failed start leaves neither capture nor a file behind.
            run->stopBridges();
            if (run->writer)
                run->writer->cancel();
            run->writer.reset();
            throw;
        }
    };

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    run->started = promise->future();
    offMainThread(std::move(work)).then(this, [this, run, promise](std::exception_ptr error) {
        if (error) {
            if (m_running == run)
                m_running.reset();
            tearDown();
            setState({State::idle});
            promise->setException(error);
        } else {
            startElapsedTimer();
            m_microphone = run->microphone;
            m_lostMicrophone.reset();
            setState({State::recording});
            setOutputURL(QUrl::fromLocalFile(run->writer->outputPath()));
        }
        promise->finish();
    });
    return run->started;
}

void Session::pause()
{
    if (m_state.kind != State::recording)
        return;
    m_isPaused->store(true);
    if (m_running && m_running->writer)
        m_running->writer->pause(monotonicNow());
    stopElapsedTimer();
    setState({State::paused});
}

void Session::resume()
{
    if (m_state.kind != State::paused)
        return;
    startElapsedTimer();
    if (m_running && m_running->writer)
        m_running->writer->resume(monotonicNow());
    m_isPaused->store(false);
    setState({State::recording});
}

QFuture<QUrl> Session::stop()
{
    if (m_state.kind != State::recording && m_state.kind != State::paused)
        return failed<QUrl>(std::make_exception_ptr(RecordingError(QStringLiteral("Cannot stop: not recording"))));
    setState({State::stopping});
    tearDown();
    auto run = m_running;
    if (!run || !run->writer)
        return failed<QUrl>(std::make_exception_ptr(RecordingError(QStringLiteral("No file writer"))));

    auto path = std::make_shared<QString>();
    auto promise = std::make_shared<QPromise<QUrl>>();
    promise->start();
    offMainThread([run, path] {
        run->stopBridges();
        *path = run->writer->finish();
    }).then(this, [this, run, path, promise](std::exception_ptr error) {
        if (error) {
            // The writer stays, so a later cancel can still end it.
            promise->setException(error);
        } else {
            const QUrl url = QUrl::fromLocalFile(*path);
            run->writer.reset();
            if (m_running == run)
                m_running.reset();
            setOutputURL(url);
            m_microphone.reset();
            m_lostMicrophone.reset();
            setState({State::idle});
            setElapsedTime(0);
            promise->addResult(url);
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> Session::cancel()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finishCancel = [this, promise] {
        setState({State::stopping});
        tearDown();
        auto run = std::exchange(m_running, nullptr);
        offMainThread([run] {
            if (!run)
                return;
            run->stopBridges();
            if (run->writer)
                run->writer->cancel();
            run->writer.reset();
        }).then(this, [this, promise](std::exception_ptr) {
            setOutputURL(std::nullopt);
            m_microphone.reset();
            m_lostMicrophone.reset();
            setState({State::idle});
            setElapsedTime(0);
            promise->finish();
        });
    };
    if (m_state.kind == State::starting && m_running) {
        // The start's worker owns the pieces until it is done with them.
        m_running->started.then(this, [finishCancel] { finishCancel(); }).onFailed(this, [finishCancel] {
            finishCancel();
        });
    } else {
        finishCancel();
    }
    return promise->future();
}

void Session::applyHealth(const Health::Event& event)
{
    m_health = m_health.applying(event);
    // Every event is one change, also one that leaves the value as it was.
    Q_EMIT healthChanged();
    if (const auto* full = std::get_if<Health::DiskFull>(&event))
        Q_EMIT fileEnded(full->message);
    if (std::holds_alternative<Health::DeviceDisconnected>(event))
        replaceLostMicrophone();
}

void Session::replaceLostMicrophone()
{
    const auto run = m_running;
    if (!run || !m_microphone)
        return;
    // The track goes on, from the microphone standing in from now on; the
    // user's choice stays what it was.
    const Devices::Device lost = *std::exchange(m_microphone, std::nullopt);
    m_lostMicrophone = lost;
    const auto standIn = standInFor(m_factory->devices(), lost.uniqueId);
    if (standIn)
        qCWarning(lcSession, "The microphone %s went away; recording from %s (%s) now", qUtf8Printable(lost.uniqueId),
            qUtf8Printable(standIn->localizedName), qUtf8Printable(standIn->uniqueId));
    else
        qCWarning(lcSession, "The microphone %s went away, and no other is connected; the recording goes on without one",
            qUtf8Printable(lost.uniqueId));
    Q_EMIT microphoneChanged();
    if (!standIn)
        return;
    offMainThread([run, id = standIn->uniqueId] {
        std::lock_guard lock(run->voiceMoving);
        if (run->stopped || !run->voice)
            throw RecordingError(QStringLiteral("The recording ended"));
        run->voice->start(id);
    }).then(this, [this, run, standIn](std::exception_ptr error) {
        if (m_running != run || m_microphone || (m_state.kind != State::recording && m_state.kind != State::paused))
            return;
        if (error) {
            qCWarning(lcSession, "The microphone %s cannot stand in; the recording goes on without one",
                qUtf8Printable(standIn->uniqueId));
            return;
        }
        m_microphone = standIn;
        Q_EMIT microphoneChanged();
    });
}

void Session::startElapsedTimer()
{
    const double base = m_elapsedTime;
    const double startedAt = m_ticker->now();
    m_ticker->start([this, base, startedAt] { setElapsedTime(base + (m_ticker->now() - startedAt)); });
}

void Session::stopElapsedTimer() { m_ticker->stop(); }

void Session::tearDown()
{
    m_isPaused->store(false);
    stopElapsedTimer();
    if (m_healthChannel) {
        m_healthChannel->cancel();
        m_healthChannel.reset();
    }
    delete std::exchange(m_healthReceiver, nullptr);
    if (m_micLevels)
        m_micLevels->finish();
    if (m_systemLevels)
        m_systemLevels->finish();
    if (m_micLevels || m_systemLevels)
        setLevelStreams(nullptr, nullptr);
    if (!(m_health == Health{})) {
        m_health = Health{};
        Q_EMIT healthChanged();
    }
}

} // namespace Recording
