#pragma once

#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/Models/State.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class Settings;

namespace Model {
class Main;
}

namespace AppIntents {

class Hub;

// Carries out the requests of other programs and the desktop against the
// application's live objects: the recorder, the recording panel, the job
// store, the history and the main model's file opening. Requests run one
// after another, each once the one before has ended, so a start never runs
// while a stop still turns its recording into a job. Shows nothing itself:
// every outcome goes to the log. Main thread.
class Service : public QObject {
    Q_OBJECT

public:
    // Tells the user that a recording started when no panel shows it.
    using Announcer = std::function<void(const QString& text)>;

    // `panels` may be none (no recording panel installed); `announce`
    // defaults to a desktop notification.
    Service(Model::Main& model, Settings& settings, MeetingRecording::PanelManager* panels, Announcer announce = {},
        QObject* parent = nullptr);
    ~Service() override;

    // Takes the requests of `hub` from now on.
    void setup(Hub& hub);

    // Queue the request after those still waiting.
    void handleStartRecording();
    void handleStopRecording();
    // An empty or invalid address is logged and dropped.
    void handleTranscribeFile(const QUrl& file);

    // Completes once every request queued so far has ended.
    QFuture<void> idle() const { return m_tail; }

    // The recorder's state as the log names it: "idle", …,
    // "autoRecordingWaiting(countdown: 5)".
    static QString stateDescription(Recording::State state);

private:
    // `failure` introduces the logged reason when `work` fails.
    void enqueue(std::function<QFuture<void>()> work, const QString& failure);
    QFuture<void> executeStartRecording();
    QFuture<void> executeStopRecording();
    QFuture<void> executeTranscribeFile(const QUrl& file);
    QFuture<void> createTranscriptionJobFromRecording();
    QFuture<void> startNewRecording();

    Model::Main& m_model;
    Settings& m_settings;
    QPointer<MeetingRecording::PanelManager> m_panels;
    Announcer m_announce;
    QFuture<void> m_tail;
};

} // namespace AppIntents
