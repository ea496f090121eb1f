#pragma once

#include "Processing/Downloading/Download.h"
#include "Models/ShownJob/Alert.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Models/ShownJob/ShownJob.h"

#include "Features/History/Models/Model.h"
#include "Features/Recording/Models/Screen.h"
#include "Features/Recording/Services/Manager.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MediaPlayer;
class Settings;

namespace MeetingRecording {
class PanelManager;
}

namespace Model {

// The one interface model of the application: what the main window shows
// (the current job and its player), which of its sheets are up, the single
// recorder, and the alert and busy states any view raises. A chosen file
// becomes the job on screen through it. Main thread only.
class Main : public Recording::Screen {
    Q_OBJECT
    Q_PROPERTY(bool recorderShown READ recorderShown WRITE setRecorderShown NOTIFY recorderShownChanged)
    Q_PROPERTY(bool mixAndTranscribeShown READ mixAndTranscribeShown WRITE setMixAndTranscribeShown NOTIFY
            mixAndTranscribeShownChanged)
    Q_PROPERTY(bool batchTranscribeShown READ batchTranscribeShown WRITE setBatchTranscribeShown NOTIFY
            batchTranscribeShownChanged)
    Q_PROPERTY(
        bool detachedVideoShown READ detachedVideoShown WRITE setDetachedVideoShown NOTIFY detachedVideoShownChanged)
    Q_PROPERTY(bool trailingAlignment READ trailingAlignment WRITE setTrailingAlignment NOTIFY trailingAlignmentChanged)
    Q_PROPERTY(bool exportToTheSameFolder READ exportToTheSameFolder WRITE setExportToTheSameFolder NOTIFY
            exportToTheSameFolderChanged)
    Q_PROPERTY(bool showJobInterruptionNotice READ showJobInterruptionNotice WRITE setShowJobInterruptionNotice NOTIFY
            showJobInterruptionNoticeChanged)

public:
    // `player` is the main window's one media player (none in tests that
    // need none); `jobs` makes the jobs that become current.
    Main(std::unique_ptr<MediaPlayer> player, std::shared_ptr<JobFactory> jobs, QObject* parent = nullptr);
    ~Main() override;

    bool recorderShown() const { return m_recorderShown; }
    void setRecorderShown(bool value);
    bool mixAndTranscribeShown() const { return m_mixAndTranscribeShown; }
    void setMixAndTranscribeShown(bool value);
    bool batchTranscribeShown() const { return m_batchTranscribeShown; }
    void setBatchTranscribeShown(bool value);
    bool detachedVideoShown() const { return m_detachedVideoShown; }
    void setDetachedVideoShown(bool value);
    bool trailingAlignment() const { return m_trailingAlignment; }
    void setTrailingAlignment(bool value) override;
    bool exportToTheSameFolder() const { return m_exportToTheSameFolder; }
    void setExportToTheSameFolder(bool value);
    bool showJobInterruptionNotice() const { return m_showJobInterruptionNotice; }
    void setShowJobInterruptionNotice(bool value);
    // Dropped items that the batch sheet takes over, as file addresses.
    const QList<QUrl>& droppedItems() const { return m_droppedItems; }
    // Hands the dropped items over and empties the list.
    QList<QUrl> takeDroppedItems();

    MediaPlayer* player() const { return m_player.get(); }
    const ShownJobPtr& currentJob() const override { return m_currentJob; }
    // Clearing it returns the main window to its landing page.
    void setCurrentJob(ShownJobPtr job) override;

    Alert& alert() override { return m_alert; }
    // The download of media from a web address; `none` while none runs.
    Download& currentDownload() override { return m_currentDownload; }
    BusyProcess& busy() { return m_busy; }

    // Installed by their features; none until then.
    Recording::Manager* recordingManager() const override { return m_recordingManager; }
    void setRecordingManager(Recording::Manager* manager) { m_recordingManager = manager; }
    History::Model* history() const override { return m_history; }
    // Makes the jobs that become current (the mix sheet's among them).
    JobFactory& jobs() const override { return *m_jobs; }
    void setHistory(History::Model* history) { m_history = history; }

    // Shows the open panel and opens the chosen file.
    void openFile(Settings& settings);
    // Turns `url` into the current job: a directory named "*.ov" is read as a
    // document package, any other existing file becomes a new standard job;
    // anything else raises the alert. Returns once the address is checked
    // (and a package read); the job follows. The answer completes when the
    // job is current or its making failed (tests wait on it).
    QFuture<void> openFile(const QUrl& url, Settings& settings) override;

    // A file handed over from outside (another start, an "Open" with a job
    // on screen, a link): opened at once unless a job still works on screen;
    // then it waits for the user's leave confirmation.
    void openFromOutside(const QUrl& url, Settings& settings);
    // A job opened by its link: current at once unless a job still works on
    // screen; then it waits for the leave confirmation like a file.
    void openJobFromOutside(ShownJobPtr job);
    // The file or job that waits for the leave confirmation.
    const std::optional<QUrl>& pendingFile() const { return m_pendingFile; }
    const ShownJobPtr& pendingJob() const { return m_pendingJob; }
    // The back button: a job that no longer works is closed; otherwise the
    // leave confirmation is asked for.
    void goBack();
    // The user chose "Leave": the job on screen is left (its work marked
    // cancelled, a summary stopped) and closed, and what waits is opened.
    void leaveCurrentJob(Settings& settings);
    // The user stays with the job: what waited is dropped.
    void stayWithCurrentJob();
    // Whether the job on screen still works: its stage is not finished, or
    // it writes a summary. `currentJobWorksChanged` tells each change, also
    // one that comes with another job on screen.
    bool currentJobWorks() const override;

    // Loads the inputs into the player, at `offsets` (seconds, one per input)
    // when given; an empty list does nothing.
    void loadMediaIntoPlayer(
        const QList<QUrl>& inputs, bool trailingAlignment, const std::vector<double>& offsets = {});
    // Sets the items first, then shows the batch sheet.
    void openBatchTranscribeView(const QList<QUrl>& items);

    // Stops the recorder and makes a "recording" job of its file: current
    // when transcribing after recording is on. Fails with the error of
    // making the job (the alert names the recording's file) or of reloading
    // the history; without a recorder, or without a finished file, nothing
    // is made.
    QFuture<void> stopRecordingAndCreateTranscribeJob(Settings& settings, MeetingRecording::PanelManager* panels);

    // The ids of the jobs a clean-up must leave alone: every job whose store
    // is open, and the one on screen.
    QSet<QString> activeJobIDs() const;

Q_SIGNALS:
    void recorderShownChanged();
    void mixAndTranscribeShownChanged();
    void batchTranscribeShownChanged();
    void detachedVideoShownChanged(bool shown);
    void trailingAlignmentChanged();
    void exportToTheSameFolderChanged();
    void showJobInterruptionNoticeChanged(bool shown);
    void droppedItemsChanged();

private:
    void followCurrentJobWork();

    QFuture<void> openDocument(const QUrl& url, Settings& settings);
    QFuture<void> openMedia(const QUrl& url, Settings& settings);
    // Shows "Loading..." while `make` makes the job, then makes it the
    // current job or shows why it could not be opened.
    QFuture<void> showWhenMade(const std::function<QFuture<ShownJobPtr>()>& make);

    bool m_recorderShown = false;
    bool m_mixAndTranscribeShown = false;
    bool m_batchTranscribeShown = false;
    bool m_detachedVideoShown = false;
    bool m_trailingAlignment = false;
    bool m_exportToTheSameFolder = false;
    bool m_showJobInterruptionNotice = false;
    QList<QUrl> m_droppedItems;
    std::unique_ptr<MediaPlayer> m_player;
    ShownJobPtr m_currentJob;
    bool m_currentJobWorked = false;
    QList<QMetaObject::Connection> m_currentJobWork;
    Alert m_alert;
    Download m_currentDownload;
    BusyProcess m_busy;
    QPointer<Recording::Manager> m_recordingManager;
    QPointer<History::Model> m_history;
    std::shared_ptr<JobFactory> m_jobs;
    std::optional<QUrl> m_pendingFile;
    ShownJobPtr m_pendingJob;
};

} // namespace Model
