#pragma once

#include "Models/VoiceConfig/ModelSettings.h"
#include "Features/WatchFolders/Models/Config.h"
#include "Models/Settings/WatchFolders/WatchedFolder.h"
#include "Features/WatchFolders/Services/PendingFiles.h"
#include "Features/WatchFolders/Services/ProcessedFiles.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <chrono>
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
// monitoring stops meanwhile, but not when the application quits: its job
// is then removed and the file waits among the pending files for the next
// start. Main thread; transcriptions run on a thread of their own.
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

    // The pending files are kept in memory unless `pending` is given.
    Worker(Config config, ::Settings& settings, State& state, QHash<QString, WatchedFolder> folders,
        std::shared_ptr<ProcessedFiles> processed, Services services = {}, QObject* parent = nullptr,
        std::shared_ptr<PendingFiles> pending = nullptr);
    ~Worker() override;

    // Starts on the queue; `finished` follows once it is found empty.
    void process();

    // The application quits: the transcription under way stops, its job is
    // removed and its file stays pending; no other file is taken. Returns
    // once that is done, or after `patience` with the rest left to the next
    // start. The worker may be gone when this returns.
    void quit(std::chrono::milliseconds patience);

    // The naming rule: `source` with its last extension replaced by `ext`,
    // else "<base>_transcript_<n>.<ext>" from n = 1 on, the first name no
    // item has; a base too long for the folder is cut (at a character) so
    // that every name fits. The name is taken without replacing anything;
    // `naming`, when given, hears each name just before it is tried.
    static QString writeBeside(const QUrl& source, const QString& ext, const QByteArray& bytes,
        const std::function<void(const QByteArray& path)>& naming = {});

    // Whether `names`, the items of a folder, hold an export that the rule
    // above gave the media file `name` of that folder, in any format.
    static bool hasExportAmong(const QByteArray& name, const QSet<QByteArray>& names);

    // Removes a job's directory: only a folder directly in the jobs folder,
    // never through a link.
    static void removeJobFolder(const QString& directory);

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
    // Stopped by the quit: the job goes, the file stays pending.
    void abandon(const QUrl& url, const JobPtr& job);
    // Removes the job's directory once its store has written everything,
    // then runs `then`.
    void discard(const JobPtr& job, std::function<void()> then);
    // The work of the file has ended; it leaves the pending files unless it
    // is to be done again at the next start.
    void doneWith(const QUrl& url);
    void end();

    Config m_config;
    ::Settings& m_settings;
    State& m_state;
    QHash<QString, WatchedFolder> m_folders;
    std::shared_ptr<ProcessedFiles> m_processed;
    std::shared_ptr<PendingFiles> m_pending;
    Services m_services;
    // Raised by the quit, and by the services' own stop.
    std::stop_source m_stop;
    std::stop_callback<std::function<void()>> m_followStop;
    bool m_quitting = false;
    bool m_ended = false;
    // The file in work stays pending.
    bool m_keepPending = false;
};

} // namespace WatchFolders
