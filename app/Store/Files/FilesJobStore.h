#pragma once

#include "Store/Files/ArtefactManager.h"
#include "Store/Files/JobFolder.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Model/GenericTag.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"
#include "Store/Model/JobCategory.h"
#include "Store/Model/JobMediaKind.h"
#include "Store/Model/JobSnapshot.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Store/Store/JobSnapshotStream.h"
#include "Store/Store/JobStore.h"

#include "Core/SerialExecutor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Store {

// The job store over one job directory: its record ("job.plist") in memory,
// every edit of it, and its writes and snapshots. See JobStore for what
// callers may rely on.
//
// The record lives on the store's own executor, where every operation runs.
// Each change raises the revision and queues the whole record; one flush at
// a time hands the newest queued record to the Saver, which writes it on a
// thread of its own, so edits go on while a write runs and a burst of them
// costs one further write. While anything waits to be written the flush
// holds the store, so a store whose last user let go still writes its last
// changes before it ends.
//
// The store keeps its segments ordered by start time (segments that start
// together keep their order), which is the order the transcript shows, so
// the positions it reports are display positions. Records written by older
// versions are put in that order when opened.
//
// The store works in the directory it was opened from or created in: the
// record is read from and written to "job.plist" there, never to the
// addresses the record carries, so a copied or moved job directory is a job
// of its own.
//
// Opening and creating block on file work; callers run them off the main
// thread. A store is always held by a std::shared_ptr.
class FilesJobStore final : public JobStore, public std::enable_shared_from_this<FilesJobStore> {
public:
    // Writes job records, one at a time, each whole and atomically.
    class Saver {
    public:
        // Puts the bytes at the path; throws on failure. The real one
        // replaces the file atomically; tests hand in one that blocks or
        // fails.
        using Writer = std::function<void(const QString& path, const QByteArray& bytes)>;

        explicit Saver(Writer writer = {});
        ~Saver();

        Saver(const Saver&) = delete;
        Saver& operator=(const Saver&) = delete;

        // Encodes and writes `record` on the calling thread.
        void save(const StoredJob& record, const QString& path);
        // The same on the saver's own thread, which it starts on first use;
        // `done` then runs there with the error, or null on success.
        void saveLater(StoredJob record, QString path, std::function<void(std::exception_ptr)> done);

    private:
        Core::SerialExecutor& executor();

        Writer m_write;
        std::mutex m_writeMutex;
        std::mutex m_executorMutex;
        std::unique_ptr<Core::SerialExecutor> m_executor;
    };

    // Opens the job in `directory`: reads and decodes its "job.plist" (binary
    // or XML; one larger than maxRecordFileSize is refused unread) and
    // removes what record writes killed half-way left behind. A job found
    // with a transcription under way is marked interrupted, and the mark is
    // written. Throws the read or decode error; no store exists then and
    // nothing is written. `writer` replaces the atomic file write (tests).
    static std::shared_ptr<FilesJobStore> open(const QString& directory,
        const VoiceModelCatalogue& catalogue = *VoiceModelCatalogue::shared(), Saver::Writer writer = {});

    // Creates a new job directory in `root` (named by the job's new id) for
    // the media files `inputs`, copies each existing one in as an original
    // and writes the first record. The name is `name`, else the base name of
    // a single input. Throws Store::Errors (the directory could not be made,
    // an input could not be taken in) or the error of a write; on any failure
    // the new directory is removed again.
    //
    // The job is made in a hidden folder of `root` (".creating-" and the id)
    // and gets its name only once its record is written, so a crash leaves
    // no half-made job among the jobs. `writer` replaces the atomic file
    // write (tests).
    static std::shared_ptr<FilesJobStore> create(JobCategory category, const QList<QUrl>& inputs, const QString& root,
        const std::optional<QList<double>>& offsets, const InputVoiceModel& model, const InputLangauge& language,
        const std::optional<QString>& name = std::nullopt, Saver::Writer writer = {});

    // The same for a job opened from a document package: `origin` is its only
    // input and is not copied; the media files `originals` are copied in. The
    // name is the origin's base name.
    static std::shared_ptr<FilesJobStore> create(JobCategory category, const QUrl& origin, const QList<QUrl>& originals,
        const QString& rootDir, const std::optional<QList<double>>& offsets, const InputVoiceModel& model,
        const InputLangauge& language, Saver::Writer writer = {});

    // Removes the hidden staging folders of `root` that job creations killed
    // half-way left behind: those last changed before `startedAt` (the
    // start of this process) and not locked by a creation still running in
    // any process. Run once at start, before jobs are made.
    static void removeStaleStagingFolders(const QString& root, const QDateTime& startedAt);

    ~FilesJobStore() override;

    // Waits until no store of this process has a record left to write, or
    // `timeout` passed; true when all were written. Writes run on threads
    // that end with the process, so whatever ends the process (quitting,
    // a test's end) waits here first or loses the last edits.
    static bool waitForPendingWrites(std::chrono::milliseconds timeout);

    FilesJobStore(const FilesJobStore&) = delete;
    FilesJobStore& operator=(const FilesJobStore&) = delete;

    // Fixed for the store's life; callable from any thread.
    const JobFolder& folder() const { return m_folder; }
    QString directory() const { return m_folder.path(); }
    const QString& id() const { return m_id; }
    const std::shared_ptr<ArtefactManager>& artefactManager() const { return m_artefacts; }

    // ---- JobStore ----

    QFuture<LinkableJob> job() override;
    QFuture<JobSnapshot> currentJobSnapshot() override;
    std::shared_ptr<ArtefactStore> artefacts() override { return m_artefacts; }
    JobSnapshotStream observeJobSnapshots() override;

    QFuture<LinkableSegment> addSegment(
        std::int64_t start, std::int64_t end, const QString& content, const LinkableArtefact& source) override;
    QFuture<LinkableSegment> updateTag(const LinkableSegment& segment, const Tag& tag) override;
    QFuture<LinkableSegment> updateLabel(const LinkableSegment& segment, const QString& label) override;
    QFuture<LinkableSegment> updateComment(const LinkableSegment& segment, const QString& comment) override;
    QFuture<LinkableSegment> updateText(const LinkableSegment& segment, const QString& text) override;
    QFuture<LinkableSegment> updateStartTime(const LinkableSegment& segment, double start) override;
    QFuture<LinkableSegment> updateEndTime(const LinkableSegment& segment, double end) override;
    QFuture<void> update(
        const QList<LinkableSegment>& segments, const QList<Operations::SegmentUpdateOp>& updates) override;
    QFuture<void> clearSegments() override;
    QFuture<std::optional<MergeResult>> mergeSegments(const QList<LinkableSegment>& segments) override;
    QFuture<std::optional<SplitResult>> splitSegment(
        const LinkableSegment& segment, double at, const QString& firstText, const QString& secondText) override;
    QFuture<void> deleteSegments(const QStringList& ids) override;
    QFuture<QList<PlacedSegment>> exchangeSegments(
        const QStringList& leaving, const QList<PlacedSegment>& returning) override;

    QFuture<LinkableTag> updateColor(const Tag& tag, std::uint32_t color) override;
    QFuture<LinkableTag> updateContent(const Tag& tag, const QString& content) override;
    QFuture<LinkableTag> create(const Tag& tag) override;
    QFuture<void> clearTags() override;
    QFuture<void> replaceSpeakers(const QList<GenericTag>& tags, const QHash<QString, QUuid>& segmentTags) override;
    QFuture<void> syncTags() override;
    QFuture<void> removeTag(const QUuid& id) override;

    QFuture<void> update(const InputVoiceModel& model, const InputLangauge& language) override;
    QFuture<void> finishTranscoding() override;
    QFuture<void> beginTranscribing() override;
    QFuture<void> finishTranscribing() override;
    QFuture<void> failTranscribing() override;
    QFuture<void> rename(const QString& name) override;
    QFuture<void> updatePinnedState(bool isPinned) override;
    QFuture<void> updateDownloadedURL(const std::optional<QUrl>& url) override;
    QFuture<void> updateShareLinkURL(const std::optional<QUrl>& url) override;
    QFuture<void> updateShareLinkExpiry(const std::optional<QDateTime>& expiry) override;
    // Set by the meeting recorder on this store directly; both wait for
    // their write like the other job-level changes.
    QFuture<void> updateMeetingURL(const std::optional<QString>& url);
    QFuture<void> updateMeetingService(const std::optional<QString>& service);

    QFuture<void> flush() override;

    // ---- helpers shared with job creation ----

    // The bytes free for new files in a folder.
    using FreeSpace = std::function<qint64(const QString& folder)>;
    static qint64 freeSpace(const QString& folder);

    // One input record per address, in order: its base name, its extension
    // (empty when it has none) and the address itself.
    static QList<StoredInput> toInputs(const QList<QUrl>& urls);
    // Copies every input whose file exists into the job directory as an
    // original ("or_<id>.<ext>" beside "or_<id>_<ext>.plist") with its
    // measured duration, in input order; inputs whose file is missing are
    // passed over. Offset i belongs to input i. Copies keep the holes of
    // sparse files, and nothing is copied when the copies would not fit in
    // the space `available` reports. Throws Store::Errors::inputError or the
    // error of a metadata write.
    static QList<StoredArtefact> toOriginals(ArtefactManager& artefacts, const QList<StoredInput>& inputs,
        const std::optional<QList<double>>& offsets, const FreeSpace& available = freeSpace);
    // Package, video or audio, by the first input whose extension decides.
    static JobMediaKind mediaKind(const StoredJob& record);
    static JobSnapshot makeSnapshot(const StoredJob& record, std::uint64_t revision, const JobFolder& folder);

private:
    enum class PersistDurability { waitForWrite, returnAtOnce };

    // What a job-level change did to the record, so that it can be taken
    // back when its write fails.
    struct JobChange {
        StoredJob before;
        StoredJob after;
    };

    // A caller waiting until its revision is on disk.
    struct PersistWaiter {
        std::uint64_t revision;
        std::shared_ptr<QPromise<void>> promise;
        // Whether a snapshot goes out when the wait ends well (a job-level
        // change), or not (a flush).
        bool publishes;
        // The job-level change waiting, if any; undone when its write fails.
        std::shared_ptr<const JobChange> change;
        // A flush asked while a write was already under way: that write was
        // not its own try, so when it fails the record is written once more
        // before the flush fails.
        bool retriesOnce = false;
    };

    FilesJobStore(
        JobFolder folder, StoredJob stored, std::shared_ptr<ArtefactManager> artefacts, Saver::Writer writer = {});

    template <typename Fill>
    static std::shared_ptr<FilesJobStore> createJob(JobCategory category, const QString& root,
        const InputVoiceModel& model, const InputLangauge& language, Saver::Writer writer, Fill&& fill);

    // Runs `work` on the executor with this store and answers its result.
    template <typename R, typename Work> QFuture<R> perform(Work work);
    // A job-level change: `change` edits a copy of the record, which
    // replaces it; completes once a write holding it succeeded.
    QFuture<void> changeJob(std::function<void(StoredJob&)> change, bool touchesModified);

    // Everything below runs on the executor.
    void replace(StoredJob next);
    void persist(PersistDurability durability, std::shared_ptr<QPromise<void>> waiter = {},
        std::shared_ptr<const JobChange> change = {});
    void scheduleFlushIfNeeded();
    void writeNextPending();
    void didWrite(std::uint64_t revision, std::exception_ptr error);
    void waitForPersistence(std::uint64_t revision, std::shared_ptr<QPromise<void>> promise, bool publishes,
        std::shared_ptr<const JobChange> change = {}, bool retriesOnce = false);
    // Answers whether it published a snapshot.
    bool markPersisted(std::uint64_t revision);
    void failWaiters(std::uint64_t revision, std::exception_ptr error);
    void registerSnapshotObserver(const QUuid& id, JobSnapshotStream stream);
    void emitSnapshotUpdate();
    JobSnapshot snapshotNow() const;

    qsizetype indexOfSegment(const QString& id) const;
    // The first tag with the id of `tag`, else (when `byName`) the first
    // with its name; -1 for none.
    qsizetype indexOfTag(const Tag& tag, bool byName) const;
    LinkableSegment linkableSegment(const StoredSegment& segment) const;
    LinkableSegment editSegment(const LinkableSegment& given, const std::function<void(StoredSegment&)>& change);
    LinkableTag editTag(const GenericTag& given, const std::function<void(StoredTag&)>& change);
    QUrl resolveSourceArtefact(const LinkableArtefact& source) const;

    const JobFolder m_folder;
    const QString m_id;
    const std::shared_ptr<ArtefactManager> m_artefacts;
    const std::unique_ptr<Saver> m_saver;

    // Touched only on m_executor.
    StoredJob m_stored;
    std::optional<std::pair<std::uint64_t, LinkableJob>> m_linkable;
    // Segments left out of the job view are logged once while the job is open.
    bool m_reportedUnjoinedSegments = false;
    std::uint64_t m_revision = 1;
    std::uint64_t m_persistedRevision = 1;
    std::optional<StoredJob> m_pendingSnapshot;
    std::uint64_t m_pendingRevision = 0;
    std::vector<PersistWaiter> m_flushWaiters;
    bool m_isFlushing = false;
    std::exception_ptr m_pendingFlushError;
    QHash<QUuid, JobSnapshotStream> m_snapshotObservers;

    // Last, so that it goes first: work still queued runs while the state
    // above exists.
    const std::unique_ptr<Core::SerialExecutor> m_executor;
};

} // namespace Store
