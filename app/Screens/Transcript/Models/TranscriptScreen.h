#pragma once

#include "Screens/Transcript/Models/EditorSettings.h"
#include "Screens/Transcript/Models/PlayableMedia.h"
#include "Screens/Transcript/Models/VideoSplit.h"

#include "Models/TrascribeJob/Tasks.h"

#include "Sonari/VoiceLanguage.h"

#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Settings;

namespace Model {
class Main;
class TranscribeJob;
} // namespace Model

namespace TranscriptView {

// What the transcript screen asks of the window's player and its detached
// video window; tests give it a fake.
class ScreenPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void reset() = 0;
    virtual void stop() = 0;
    // Opens the files, each at its offset.
    virtual void load(const PlayableMedia& media) = 0;
    virtual bool hasVideo() const = 0;
    virtual bool detachedVideoShown() const = 0;
    virtual void setDetachedVideoShown(bool shown) = 0;

Q_SIGNALS:
    void hasVideoChanged();
    void detachedVideoShownChanged();
};

// The main window's player and detached-video flag behind that interface.
class MainScreenPlayer final : public ScreenPlayer {
    Q_OBJECT

public:
    explicit MainScreenPlayer(Model::Main& model, QObject* parent = nullptr);

    void reset() override;
    void stop() override;
    void load(const PlayableMedia& media) override;
    bool hasVideo() const override;
    bool detachedVideoShown() const override;
    void setDetachedVideoShown(bool shown) override;

private:
    QPointer<Model::Main> m_model;
};

// A job's running work as the screen starts and cancels it; tests give it
// a spy.
class JobWork {
public:
    using JobTaskKey = Model::JobTasks::JobTaskKey;

    virtual ~JobWork() = default;
    // Starts the job's transcription anew (running transcription is stopped
    // and awaited first).
    virtual void start(Model::TranscribeJob& job) = 0;
    virtual bool has(const Model::TranscribeJob& job, JobTaskKey key) const = 0;
    // Completes once that work has ended; fails as the registry's cancel does.
    virtual QFuture<void> cancel(Model::TranscribeJob& job, JobTaskKey key) = 0;
};

// The job's own task registry, started with the root settings.
class RegistryJobWork final : public JobWork {
public:
    explicit RegistryJobWork(Settings& settings);

    void start(Model::TranscribeJob& job) override;
    bool has(const Model::TranscribeJob& job, JobTaskKey key) const override;
    QFuture<void> cancel(Model::TranscribeJob& job, JobTaskKey key) override;

private:
    QPointer<Settings> m_settings;
};

// The transcript screen without its widgets: the job on screen and what
// showing it does (its media chosen and loaded into the window's player at
// their stored offsets, its presentation taken from the settings, its
// transcription started when not done (an interrupted one waits for the
// tools bar's restart instead), restarted when its language or
// speech model changes), what leaving it does (speakers cancelled, then
// the transcript; the player stopped and emptied; a media load still under
// way voided), the mode, the sidebar and alert flags that follow the job's
// flags both ways, the video split, revealing the job's files and the
// export wizard's request. Main thread.
class TranscriptScreen : public QObject {
    Q_OBJECT

public:
    using JobPtr = std::shared_ptr<Model::TranscribeJob>;
    using JobTaskKey = Model::JobTasks::JobTaskKey;
    using Sources = std::function<QList<PlayableSource>(const Model::TranscribeJob& job)>;
    // Shows existing files in the file manager, all in one request.
    using Reveal = std::function<void(const QList<QUrl>& files)>;

    enum class Mode { transcript, summary };

    struct Dependencies {
        std::shared_ptr<ScreenPlayer> player;
        std::shared_ptr<JobWork> work;
        EditorSettings settings;
        Sources sources; // by default the job's originals and their links
        VideoProbe hasVideo = fileHasVideo;
        Reveal reveal = revealInFileManager;
    };

    explicit TranscriptScreen(Dependencies dependencies, QObject* parent = nullptr);
    // Leaves the job on screen.
    ~TranscriptScreen() override;

    // Puts `job` on screen; a job already there is left first.
    void show(JobPtr job);
    // Takes the job off screen; nothing when none is there.
    void leave();
    const JobPtr& job() const { return m_job; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    bool showSpeakersSidebar() const { return m_showSpeakersSidebar; }
    void setShowSpeakersSidebar(bool shown);
    bool showPropertiesSidebar() const { return m_showPropertiesSidebar; }
    void setShowPropertiesSidebar(bool shown);
    bool showSummaryPropertiesSidebar() const { return m_showSummaryPropertiesSidebar; }
    void setShowSummaryPropertiesSidebar(bool shown);
    bool showSaveInProgressAlert() const { return m_showSaveInProgressAlert; }
    void setShowSaveInProgressAlert(bool shown);

    // The window's player holds a video / shows it in the detached window.
    bool playerHasVideo() const { return m_playerHasVideo; }
    bool detachedVideoShown() const;
    void toggleDetachedVideo();
    VideoSplit& split() { return m_split; }
    const VideoSplit& split() const { return m_split; }

    // Starts the job's transcription (the tools bar's refresh too).
    void startTranscript();
    // Cancels the job's speaker detection, awaits it, then cancels its
    // transcription. A failing first cancel is logged; the second still runs.
    void cancelJob();
    // Shows the job's input files that exist in the file manager; false when
    // none is left.
    bool openAudio();
    // The export menu's request: answered only for this screen's job.
    void openExportPreview(const QString& jobId);

    static void revealInFileManager(const QList<QUrl>& files);

Q_SIGNALS:
    void jobChanged();
    void modeChanged();
    void showSpeakersSidebarChanged(bool shown);
    void showPropertiesSidebarChanged(bool shown);
    void showSummaryPropertiesSidebarChanged(bool shown);
    void showSaveInProgressAlertChanged(bool shown);
    void playerHasVideoChanged();
    void detachedVideoShownChanged();
    // The export wizard is wanted for the job on screen.
    void exportPreviewRequested();

private:
    void enter();
    void followJob();
    void loadMedia();
    void followPresentation();
    static void cancelWork(const JobPtr& job, const std::shared_ptr<JobWork>& work);
    void assign(bool& field, bool value, void (TranscriptScreen::*changed)(bool));

    Dependencies m_deps;
    JobPtr m_job;
    std::vector<QMetaObject::Connection> m_jobConnections;
    QMetaObject::Connection m_languageConnection;
    std::optional<Sonari::VoiceLanguage> m_requestedLanguage;
    QString m_modelId;
    quint64 m_loadGeneration = 0;
    Mode m_mode = Mode::transcript;
    bool m_showSpeakersSidebar = false;
    bool m_showPropertiesSidebar = false;
    bool m_showSummaryPropertiesSidebar = false;
    bool m_showSaveInProgressAlert = false;
    bool m_playerHasVideo = false;
    VideoSplit m_split;
};

} // namespace TranscriptView
