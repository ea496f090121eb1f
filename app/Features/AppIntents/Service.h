#pragma once

#include "Features/AppIntents/Actions.h"
#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/Models/State.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <stop_token>

class Settings;

namespace Model {
class WaitingFiles;
}

namespace Recording {
class Screen;
}

namespace AppIntents {

// Carries out the requests of other programs and the desktop against the
// application's live objects: the recorder, the recording panel, the job
// store, the history and the main model's file opening. Requests run one
// after another, each once the one before has ended, so a start never runs
// while a stop still turns its recording into a job, and each answers what
// became of it (a request that does not fit the recorder's state is
// refused with the reason). A file to transcribe while a job works on
// screen waits for it, in the order the files came, and is opened when it
// ends: a request from another program never asks the user to leave a job.
// Shows nothing itself: every outcome goes to the log and to the caller.
// Main thread.
class Service : public QObject {
    Q_OBJECT

public:
    // Tells the user that a recording started when no panel shows it.
    using Announcer = std::function<void(const QString& text)>;

    // `panels` may be none (no recording panel installed); `announce`
    // defaults to a desktop notification; `waiting` is where files wait for
    // the job on screen (one of the service's own, in memory, when none).
    Service(Recording::Screen& model, Settings& settings, MeetingRecording::PanelManager* panels,
        Announcer announce = {}, Model::WaitingFiles* waiting = nullptr, QObject* parent = nullptr);
    ~Service() override;

    // Takes the requests of `hub` from now on.
    void setup(Hub& hub);

    // Queue the request after those still waiting; the answer completes
    // with what became of it.
    QFuture<Outcome> handleStartRecording();
    QFuture<Outcome> handleStopRecording();
    // An empty or invalid address is logged and refused.
    QFuture<Outcome> handleTranscribeFile(const QUrl& file);

    // The files that wait for the job on screen, oldest first.
    QList<QUrl> waitingFiles() const;

    // Completes once every request queued so far has ended.
    QFuture<void> idle() const { return m_tail; }

    // The recorder's state as the log names it: "idle", …,
    // "autoRecordingWaiting(countdown: 5)".
    static QString stateDescription(Recording::State state);

private:
    // `logged` introduces the reason in the log when `work` fails, `told`
    // in the caller's answer.
    QFuture<Outcome> enqueue(std::function<QFuture<Outcome>()> work, const QString& logged, const QString& told);
    QFuture<Outcome> executeStartRecording();
    QFuture<Outcome> executeStopRecording();
    QFuture<Outcome> executeTranscribeFile(const QUrl& file);
    QFuture<void> createTranscriptionJobFromRecording();
    QFuture<Outcome> startNewRecording();
    // Opens `file` at once, or after the job that works on screen and the
    // files waiting before it.
    QFuture<Outcome> openOrWait(const QUrl& file);
    // Opens `file` as the job on screen; what became of it.
    QFuture<Outcome> open(const QUrl& file);

    Recording::Screen& m_model;
    Settings& m_settings;
    QPointer<MeetingRecording::PanelManager> m_panels;
    Announcer m_announce;
    QFuture<void> m_tail;
    std::unique_ptr<Model::WaitingFiles> m_ownWaiting;
    Model::WaitingFiles* m_waiting = nullptr;
    // Ends the scans of files still being listened to when the service goes.
    std::stop_source m_listening;
};

} // namespace AppIntents
