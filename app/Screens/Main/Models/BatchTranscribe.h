#pragma once

#include "Screens/Main/Models/BatchExport.h"
#include "Screens/Main/Models/MediaFileList.h"

#include "Models/VoiceConfig/ModelSettings.h"
#include "Processing/Export/Exporter.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class Settings;

namespace Model {

class Main;
class TranscribeJob;

// The batch window's state and work: the listed media files with their
// durations, one export format and type for all, the run that makes a job of
// every file, transcribes them one after another and exports each finished
// one into an intermediate folder, and the step that moves those exports to
// a folder the user picks. Main thread only.
class BatchTranscribe : public MediaFileList {
    Q_OBJECT

public:
    enum class BatchProcessState { initial, inProgress, cancelled, completed };
    Q_ENUM(BatchProcessState)
    using ExportType = BatchExport::ExportType;
    enum class FileConflictResolution { overwrite, skip };

    // Asks what to do with a file that already lies where an export goes.
    // Modal, main thread.
    class ConflictAsker {
    public:
        virtual ~ConflictAsker() = default;
        virtual FileConflictResolution ask(const QUrl& destination) = 0;
    };

    // What the window works with; every part has a default.
    struct Services {
        // Makes the job of one listed file: a new standard job.
        std::function<QFuture<std::shared_ptr<TranscribeJob>>(const QUrl& file, ::Settings& settings)> makeJob;
        // The speech model of the next transcription: the active one.
        std::function<VoiceConfig::ModelSettingsPtr(::Settings& settings)> activeModel;
        // Answers "Skip" until the views give their dialog.
        std::shared_ptr<ConflictAsker> conflicts;
        // Where intermediate exports go; "BatchExports" in the cache folder.
        QString exportsFolder;
        MediaDurations::Reader readDuration;
    };

    BatchTranscribe(Main& main, ::Settings& settings, Services services = {}, QObject* parent = nullptr);
    // Stops a run at its next check and removes the intermediate exports.
    ~BatchTranscribe() override;

    // ---- state ----
    std::shared_ptr<TranscribeJob> job(const QUrl& url) const { return m_batchJobs.value(url); }
    const QHash<QUrl, std::shared_ptr<TranscribeJob>>& batchJobs() const { return m_batchJobs; }
    BatchProcessState batchState() const { return m_batchState; }
    Exporter::Format exportFormat() const { return m_exportFormat; }
    ExportType exportType() const { return m_exportType; }
    QString exportMenuLabel() const { return BatchExport::menuLabel(m_exportType, m_exportFormat); }
    bool skipExport() const { return m_skipExport; }
    // For each listed file, its intermediate export of the last run.
    const QHash<QUrl, QString>& sandboxExportedFiles() const { return m_sandboxExportedFiles; }
    // A run is going or still ending after its cancellation.
    bool isRunning() const { return m_run != nullptr; }
    // "Batch Transcribe" is enabled: files are listed and no run is going.
    bool canTranscribe() const { return !urls().isEmpty() && !isRunning(); }

    // ---- the list ----
    // Takes the items dropped on the main window, as drops.
    void takeDroppedItems();
    // Removes a file that has no job yet.
    void remove(const QUrl& url);
    // Forgets every file, job and state; the export choice stays. The
    // intermediate exports are removed. Not while a run is going.
    void reset();

    // ---- choices ----
    void selectExport(ExportType type, Exporter::Format format);
    void setSkipExport(bool skip);

    // ---- the run ----
    // Starts a run over the list; false when none may start now.
    bool transcribe();
    // The cancel button: running jobs show "Cancelled" at once and no
    // further file starts; the run ends after the file in progress.
    void cancel();

    // ---- exports ----
    // Saves one finished job's transcript where the user picks.
    void saveIndividualTranscript(const std::shared_ptr<TranscribeJob>& job, const QUrl& source);
    // Moves every intermediate export into a folder the user picks, named
    // after its source.
    void moveExportedFilesToUserSelectedLocation();
    // The run's export of one finished job into the intermediate folder.
    void exportWithRetry(const std::shared_ptr<TranscribeJob>& job, const QUrl& source);

Q_SIGNALS:
    void batchStateChanged();
    void exportChanged();
    void skipExportChanged();
    void runningChanged();
    // The job of `url` was made or replaced.
    void jobChanged(const QUrl& url);
    // A run ended (completed or cancelled), for whoever waits on it.
    void runEnded();

private:
    struct Run;

    void setBatchState(BatchProcessState state);
    void createJobs(const std::shared_ptr<Run>& run, int index);
    void transcribeNext(const std::shared_ptr<Run>& run, int index);
    void transcribed(const std::shared_ptr<Run>& run, int index, const std::shared_ptr<TranscribeJob>& job,
        const std::optional<QString>& error);
    void afterTranscription(const std::shared_ptr<Run>& run);
    void finishRun(const std::shared_ptr<Run>& run);
    void removeIntermediateExports();

    Main& m_main;
    ::Settings& m_settings;
    Services m_services;

    QHash<QUrl, std::shared_ptr<TranscribeJob>> m_batchJobs;
    BatchProcessState m_batchState = BatchProcessState::initial;
    Exporter::Format m_exportFormat = Exporter::Format::txt;
    ExportType m_exportType = ExportType::plain;
    bool m_skipExport = false;
    QHash<QUrl, QString> m_sandboxExportedFiles;
    // Intermediate exports the move step could not move.
    QStringList m_leftoverExports;
    std::shared_ptr<Run> m_run;
};

} // namespace Model
