#pragma once

#include "Features/VoiceConfig/Models/ModelSettings.h"
#include "Features/WatchFolders/Models/Config.h"
#include "Features/WatchFolders/Models/WatchedFolder.h"
#include "Features/WatchFolders/Services/ProcessedFiles.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class Settings;

namespace Model {
class TranscribeJob;
}

namespace WatchFolders {

class State;

// Works through the queue of detected files, one after the other: makes a
// job of each, transcribes it with the active speech model and the user's
// settings, writes the transcript beside the source and removes the job
// again unless the user keeps watch-folder jobs in the history. A failure is
// recorded on the file's folder. Lives until the queue is empty, then says
// `finished` and deletes itself; the file in hand is finished even when
// monitoring stops meanwhile. Main thread; transcriptions run on a thread
// of their own.
class Worker : public QObject {
    Q_OBJECT
public:
    using JobPtr = std::shared_ptr<Model::TranscribeJob>;

    struct Services {
        // A new standard job over the file.
        std::function<QFuture<JobPtr>(const QUrl& file, ::Settings& settings)> makeJob;
        // The speech model of the next transcription: the active one.
        std::function<VoiceConfig::ModelSettingsPtr(::Settings& settings)> activeModel;
        // Writes `bytes` beside `source` under the first free name of the
        // naming rule and answers its path; throws Core::Error.
        std::function<QString(const QUrl& source, const QString& ext, const QByteArray& bytes)> writeExport;
        // Raised: every transcription stops at its first check.
        std::stop_source stop;
    };

    Worker(Config config, ::Settings& settings, State& state, QHash<QString, WatchedFolder> folders,
        std::shared_ptr<ProcessedFiles> processed, Services services = {}, QObject* parent = nullptr);
    ~Worker() override;

    // Starts on the queue; `finished` follows once it is found empty.
    void process();

    // The naming rule: `source` with its last extension replaced by `ext`,
    // else "<base>_transcript_<n>.<ext>" from n = 1 on, the first name no
    // item has. The name is taken without replacing anything.
    static QString writeBeside(const QUrl& source, const QString& ext, const QByteArray& bytes);

    // The watched folder whose path is the file's own folder.
    std::optional<WatchedFolder> findWatchedFolder(const QUrl& file) const;

Q_SIGNALS:
    void finished();

private:
    void next();
    void transcribeFile(const QUrl& url);
    void transcribe(const QUrl& url, const JobPtr& job);
    void transcribed(const QUrl& url, const JobPtr& job, const std::optional<QString>& error);
    // The export's path, or the reason it could not be written.
    std::optional<QString> exportTranscription(const JobPtr& job, const QUrl& originalURL);
    void fail(const QUrl& url, const JobPtr& job, const QString& logged, const QString& recorded);
    // Removes the job unless the user keeps watch-folder jobs, then goes on.
    void cleanUp(const JobPtr& job, const QUrl& url);
    void removeJobFolder(const QString& directory);
    void doneWith(const QUrl& url);

    Config m_config;
    ::Settings& m_settings;
    State& m_state;
    QHash<QString, WatchedFolder> m_folders;
    std::shared_ptr<ProcessedFiles> m_processed;
    Services m_services;
};

} // namespace WatchFolders
