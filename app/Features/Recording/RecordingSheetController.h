#pragma once

#include "Features/Recording/Models/State.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Devices;
class Settings;

namespace Recording {

class Manager;
class Screen;

// What the recording sheet decides: it mirrors the recorder both ways,
// turns record presses into starts, pauses and resumes (after a three-second
// countdown when the settings ask for one), starts over, and turns a
// finished recording into a transcription job that opens or joins the
// history. The sheet's widgets only show its values and call it. Main
// thread.
class RecordingSheetController : public QObject {
    Q_OBJECT

public:
    // Ticks once a second until stopped; the countdown's clock.
    class Ticker {
    public:
        virtual ~Ticker() = default;
        virtual void start(std::function<void()> tick) = 0;
        virtual void stop() = 0;
    };

    struct Parts {
        Manager& recorder;
        Settings& settings;
        Recording::Screen& model;
        const Devices& devices;
        // Empty members take the application's own.
        std::unique_ptr<Ticker> ticker;
        std::function<void()> playCountdownSound;
        // Whether system audio can be captured (the default output has a
        // monitor); asked each time the sheet shows.
        std::function<bool()> hasScreenPermission;
    };

    explicit RecordingSheetController(Parts parts, QObject* parent = nullptr);
    ~RecordingSheetController() override;

    static constexpr int maximumNameLength = 250;

    State::Kind recordingState() const { return m_recordingState; }
    bool isRecordingLocal() const { return m_recordingLocal; }
    QString elapsedTime() const { return m_elapsedTime; }
    int countdownValue() const { return m_countdownValue; }
    bool recordSystemAudio() const { return m_recordSystemAudio; }
    std::optional<QString> selectedDevice() const { return m_selectedDevice; }
    QString recordingName() const { return m_recordingName; }
    bool hasScreenPermission() const { return m_hasScreenPermission; }
    bool isMuted() const;
    // The countdown's number shows instead of the elapsed time.
    bool showsCountdown() const { return m_recordingState == State::starting && m_countdownValue > 0; }

    // Which controls take input now.
    struct Controls {
        bool title = true;
        bool startOverAndDone = false;
        bool systemAudio = false;
        bool appMenuAndMute = false;

        friend bool operator==(const Controls&, const Controls&) = default;
    };
    Controls controls() const;
    // Which microphone the recording in progress records, said when it is
    // not the one chosen (not connected, or gone mid-recording) or there is
    // none; empty otherwise.
    QString microphoneNotice() const;

    // The sheet came on screen / left it.
    void appear();
    void disappear();

    // The record button flipped its look.
    void setRecordingLocal(bool recording);
    void startOver();
    void done();
    void setRecordSystemAudio(bool on);
    void setMuted(bool muted);
    void setSelectedDevice(std::optional<QString> device);
    // Keeps the first 250 characters.
    void setRecordingName(const QString& name);

Q_SIGNALS:
    // Anything shown changed.
    void changed();
    // The sheet is to close.
    void dismissRequested();

private:
    void followRecorderState();
    void startNow();
    void startCountdown();
    void cancelCountdown();
    void tick();
    void makeJob();
    void failedStart();

    Manager& m_recorder;
    Settings& m_settings;
    Recording::Screen& m_model;
    const Devices& m_devices;
    std::unique_ptr<Ticker> m_ticker;
    std::function<void()> m_playCountdownSound;
    std::function<bool()> m_screenPermission;

    State::Kind m_recordingState = State::idle;
    State::Kind m_recorderState = State::idle;
    bool m_recordingLocal = false;
    QString m_elapsedTime = QStringLiteral("00:00");
    int m_countdownValue = 0;
    bool m_ticking = false;
    bool m_recordSystemAudio = false;
    std::optional<QString> m_selectedDevice;
    QString m_recordingName;
    bool m_hasScreenPermission = false;
    bool m_shown = false;
};

} // namespace Recording
