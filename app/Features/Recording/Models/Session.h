#pragma once

#include "Core/Channel.h"
#include "Features/Recording/Models/Configuration.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Models/LevelStream.h"
#include "Features/Recording/Models/State.h"
#include "Features/Recording/Services/TrackID.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Recording {

// One recording at a time: opens the file, declares its tracks, starts the
// capture of the microphone and of the system audio, publishes their
// levels, the health of each track and the time recorded, and on stop
// finishes the file. Lives on the main thread; after a stop or a cancel it
// is idle again and takes the next start.
class Session : public QObject {
    Q_OBJECT

public:
    // The file of one recording, as the session drives it.
    class Writer {
    public:
        struct TrackConfig {
            int channels = 1;
            double sampleRate = 48000;
            int bitRate = 128000;
        };
        virtual ~Writer() = default;
        virtual QString outputPath() const = 0;
        virtual void addTrack(const TrackID& id, const TrackConfig& config) = 0;
        // Monotonic (steady clock) times, the clock capture is stamped with.
        virtual void pause(std::chrono::nanoseconds at) = 0;
        virtual void resume(std::chrono::nanoseconds at) = 0;
        virtual QString finish() = 0;
        virtual void cancel() = 0;
    };

    // One capture source. `start` may block until audio flows; it runs off
    // the main thread.
    class Bridge {
    public:
        virtual ~Bridge() = default;
        // The microphone's id, or the application whose sound is recorded
        // (empty: every application).
        virtual void start(const QString& what) = 0;
        virtual void stop() = 0;
    };

    // What a recording is made of; the sound server's in the application,
    // fakes in tests.
    class Factory {
    public:
        struct BridgeInputs {
            const std::atomic<bool>& isPaused;
            Writer& writer;
            LevelStreamPtr levels;
            Core::Channel<Health::Event> health;
        };
        virtual ~Factory() = default;
        virtual std::unique_ptr<Writer> makeWriter(
            const QString& directory, const QString& prefix, Core::Channel<Health::Event> health)
            = 0;
        virtual std::unique_ptr<Bridge> makeVoiceBridge(const BridgeInputs& inputs) = 0;
        virtual std::unique_ptr<Bridge> makeSystemBridge(const BridgeInputs& inputs) = 0;
        virtual const Devices& devices() const = 0;
    };

    // The once-a-second beat of the elapsed time and the clock it reads.
    class Ticker {
    public:
        virtual ~Ticker() = default;
        virtual void start(std::function<void()> onTick) = 0;
        virtual void stop() = 0;
        // Seconds on a monotonic clock.
        virtual double now() const = 0;
    };

    // A null ticker means a one-second timer on the steady clock.
    explicit Session(std::shared_ptr<Factory> factory, std::unique_ptr<Ticker> ticker = nullptr,
        QObject* parent = nullptr);
    ~Session() override;

    // The microphone a recording of `voiceDeviceID` records: that device,
    // or the default input for "SYSTEM_DEFAULT" and for an id no connected
    // device has; none when there is no device at all.
    static std::optional<Devices::Device> microphoneFor(const Devices& devices, const QString& voiceDeviceID);

    State state() const { return m_state; }
    Health health() const { return m_health; }
    // The microphone the running recording records; none while idle and
    // for a recording without a microphone track. Set with the state.
    std::optional<Devices::Device> microphone() const { return m_microphone; }
    // The microphone that went away while the running recording recorded
    // it; `microphone` is then the one recording in its place, if any
    // (the default input, or another connected one). None while idle.
    std::optional<Devices::Device> lostMicrophone() const { return m_lostMicrophone; }
    double elapsedTime() const { return m_elapsedTime; }
    std::optional<QUrl> outputURL() const { return m_outputURL; }
    LevelStreamPtr micLevelsStream() const { return m_micLevels; }
    LevelStreamPtr systemLevelsStream() const { return m_systemLevels; }

    // Completes once capture runs; fails with the first error of the writer
    // or a bridge, after which nothing is left running and no file is left.
    // Outside `idle` it completes at once and changes nothing.
    virtual QFuture<void> start(const Configuration& configuration);
    virtual void pause();
    virtual void resume();
    // Finishes the file and answers its URL. Outside `recording` and
    // `paused` it fails with "Cannot stop: not recording". When finishing
    // fails, the session stays `stopping` until `cancel`.
    virtual QFuture<QUrl> stop();
    // Stops capture and abandons the file, from any state.
    virtual QFuture<void> cancel();

Q_SIGNALS:
    void stateChanged();
    void healthChanged();
    // The running recording's microphone went away, or another one took
    // its place.
    void microphoneChanged();
    // The writer ended the file by itself, whole, for want of room on the
    // disk: the recording should be stopped. `reason` is for the user.
    void fileEnded(const QString& reason);
    void elapsedTimeChanged();
    void outputURLChanged();
    void levelStreamsChanged();

protected:
    // For stand-ins that drive the published values themselves.
    struct NoFactory { };
    explicit Session(NoFactory, QObject* parent = nullptr);
    void setState(State state);
    void setElapsedTime(double seconds);
    void setOutputURL(std::optional<QUrl> url);
    void setLevelStreams(LevelStreamPtr mic, LevelStreamPtr system);

private:
    struct Running;
    void applyHealth(const Health::Event& event);
    void replaceLostMicrophone();
    void startElapsedTimer();
    void stopElapsedTimer();
    // Stops everything that runs, leaving the file to the caller.
    void tearDown();

    std::shared_ptr<Factory> m_factory;
    std::unique_ptr<Ticker> m_ticker;
    State m_state;
    Health m_health;
    double m_elapsedTime = 0;
    std::optional<QUrl> m_outputURL;
    std::optional<Devices::Device> m_microphone;
    std::optional<Devices::Device> m_lostMicrophone;
    // Shared with the capture threads, which drop every buffer while it is set.
    std::shared_ptr<std::atomic<bool>> m_isPaused;
    std::shared_ptr<Running> m_running;
    LevelStreamPtr m_micLevels;
    LevelStreamPtr m_systemLevels;
    std::optional<Core::Channel<Health::Event>> m_healthChannel;
    QObject* m_healthReceiver = nullptr;
};

} // namespace Recording
