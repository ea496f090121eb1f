#pragma once

#include "Features/Recording/Models/State.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LabelManager;
class Settings;

namespace Recording {
class Manager;
}

namespace Model {
class Main;
}

// What the five main operation buttons of the landing page do. Each press
// does its work first and sends its usage signal after. Main thread.
namespace MainOperations {

// Shows the open panel and opens the chosen file; the signal goes out
// whether or not a file was chosen.
void openFile(Model::Main& model, Settings& settings);
// Raises the batch window's flag; the main window presents it.
void batchTranscribe(Model::Main& model, LabelManager& labels);
// Raises the mix sheet's flag; the mix button presents it.
void mixAndTranscribe(Model::Main& model, LabelManager& labels);
// Chooses the settings window's "Dictation" page; the settings button
// then brings the window forward.
void dictate(Settings& settings);

// True while the recorder is busy: waiting to start, starting, recording,
// paused or stopping.
bool isRecordingInProgress(const Recording::State& state);

// The record button's state and press. A press checks microphone access off
// the main thread; with access it toggles the recording sheet, without it
// it raises the microphone alert (nothing asks the user for access here).
// The button is busy while the recorder is, read when the button is made
// and followed after.
class RecordButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecordingInProgress READ isRecordingInProgress NOTIFY isRecordingInProgressChanged)
    Q_PROPERTY(bool showAudioRecordingAlert READ showAudioRecordingAlert NOTIFY showAudioRecordingAlertChanged)

public:
    // Answers, off the main thread, whether the microphone may be used.
    using MicrophoneCheck = std::function<QFuture<bool>()>;

    static inline const QString alertTitle = QStringLiteral("Not allowed to record audio");
    static inline const QString alertMessage
        = QStringLiteral("Please make sure that you have allowed microphone access in your device settings");

    // `check` defaults to the desktop's microphone permission.
    explicit RecordButton(Model::Main& model, MicrophoneCheck check = {}, QObject* parent = nullptr);

    bool isRecordingInProgress() const { return m_isRecordingInProgress; }
    bool showAudioRecordingAlert() const { return m_showAudioRecordingAlert; }

    void press();
    // "Open Sound Settings": opens the desktop's sound settings and closes
    // the alert. Answers what the user must do instead when there are none.
    std::optional<QString> openSystemSettings();
    // "OK".
    void dismissAlert();

Q_SIGNALS:
    void isRecordingInProgressChanged(bool inProgress);
    void showAudioRecordingAlertChanged(bool shown);
    // A press came to its end (its flag or alert and signal are done).
    void pressHandled();

private:
    void followRecorder();
    void setShowAudioRecordingAlert(bool shown);

    Model::Main& m_model;
    MicrophoneCheck m_check;
    QPointer<Recording::Manager> m_recorder;
    bool m_isRecordingInProgress = false;
    bool m_showAudioRecordingAlert = false;
};

} // namespace MainOperations
