#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"
#include "Features/Recording/Models/State.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace Recording {
class Manager;
class Screen;
} // namespace Recording

namespace MeetingRecording {

// What the floating meeting panel decides: which row it shows for the
// recorder's state, the filling offer and its automatic close, and every
// button's action, finishing a recording into a job included. The panel's
// widgets only show its values and call it. One per showing of the panel.
// Main thread.
class PanelContentController : public QObject {
    Q_OBJECT

public:
    // A timer the controller starts and stops; tests drive it by hand.
    class Timer {
    public:
        virtual ~Timer() = default;
        // Calls `fire` every `milliseconds` (or once) until stopped.
        virtual void start(int milliseconds, bool repeating, std::function<void()> fire) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    // Asks whether the running recording is to be deleted and answers once.
    class DeleteAsker {
    public:
        virtual ~DeleteAsker() = default;
        virtual void ask(std::function<void(bool confirmed)> answer) = 0;
    };

    struct Parts {
        Recording::Screen& model;
        Recording::Manager& recorder;
        Settings& settings;
        std::optional<CalendarIntegration::Meeting> meetingContext;
        // Seconds in which the offer's bar fills.
        double progressDuration = 60;
        // Empty members take the application's own.
        std::function<std::unique_ptr<Timer>()> makeTimer;
        std::shared_ptr<DeleteAsker> deleteAsker;
        // Tells the user something the closed panel can no longer show.
        std::function<void(const QString& title, const QString& body)> notify;
    };

    enum class Row { prompt, countdown, recording };

    explicit PanelContentController(Parts parts, QObject* parent = nullptr);
    ~PanelContentController() override;

    static constexpr int autoCloseMilliseconds = 60'000;
    static constexpr int progressTickMilliseconds = 100;
    static constexpr int miniMeterBars = 5;

    Recording::Manager* recorder() const;
    Recording::State recordingState() const { return m_recordingState; }
    // The state's case name; the row is replaced only when it changes.
    QString stateIdentifier() const;
    Row row() const;
    bool showsProgressBar() const { return m_recordingState.kind == Recording::State::idle; }
    double progress() const { return m_progress; }
    QString elapsedTime() const { return m_elapsedTime; }
    const std::optional<CalendarIntegration::Meeting>& meetingContext() const { return m_meetingContext; }
    // "09:30 to 10:00"; empty without a meeting.
    QString meetingTimes() const;
    // The picture of the meeting's service ("meeting.googlemeet"), else the
    // calendar symbol.
    QString meetingIconName() const;
    // The countdown row's number: "3s".
    QString countdownText() const;
    bool elapsedTimeDimmed() const { return m_recordingState.kind == Recording::State::paused; }
    QString pauseSymbol() const;

    // While recording: that the microphone went away, and which one
    // records now, if any; empty otherwise.
    QString microphoneNotice() const;

    bool showsLevels() const;
    bool showsSystemMeter() const;
    // Whether the microphone meter lights at all; fixed when the meter is made.
    bool microphoneMeterEnabled() const;
    // The five bars of a mini meter: bars 1 to `level` while recording and
    // enabled, none otherwise.
    static QList<bool> miniMeterLights(int level, Recording::State::Kind state, bool enabled);

    bool isAutoCloseScheduled() const;
    bool isProgressRunning() const;

    void record();
    void dontShowAgain();
    void close();
    void cancelCountdown();
    void togglePause();
    void deleteRecording();
    void done();

Q_SIGNALS:
    // Anything shown changed.
    void changed();
    // A new row replaces the shown one.
    void rowChanged();
    // The panel is to close.
    void closeRequested();
    // On the turn after a change of row: the panel fits itself to it.
    void contentChangeRequested();

private:
    void followRecorderState();
    // On the next turn, once the views showed the change.
    void requestContentChange();
    void startProgress();
    void stopProgress();
    void tickProgress();
    void scheduleAutoClose();
    void cancelAutoClose();

    QPointer<Recording::Screen> m_model;
    QPointer<Recording::Manager> m_recorder;
    Settings& m_settings;
    std::optional<CalendarIntegration::Meeting> m_meetingContext;
    double m_progressDuration;
    std::unique_ptr<Timer> m_progressTimer;
    std::unique_ptr<Timer> m_autoCloseTimer;
    std::shared_ptr<DeleteAsker> m_deleteAsker;
    std::function<void(const QString&, const QString&)> m_notify;

    Recording::State m_recordingState;
    double m_progress = 0;
    QString m_elapsedTime = QStringLiteral("00:00");
};

// Finishes the recorder's recording into a job: stops it, makes a job of the
// finished file (named after and linked to the recorder's meeting), reloads
// the history and resets the recorder. A recording that cannot become a job
// is told through `notify`, naming the kept file. Runs on after the panel
// is gone.
void finishRecording(Recording::Screen& model, Recording::Manager& recorder, Settings& settings,
    std::function<void(const QString& title, const QString& body)> notify);

} // namespace MeetingRecording
