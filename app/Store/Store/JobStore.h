#pragma once

#include "Store/Files/LinkableArtefact.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Files/LinkableSegment.h"
#include "Store/Files/LinkableTag.h"
#include "Store/Model/GenericTag.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"
#include "Store/Model/JobSnapshot.h"
#include "Store/Model/SegmentUpdateOp.h"
#include "Store/Model/Tag.h"
#include "Store/Store/ArtefactStore.h"
#include "Store/Store/JobSnapshotStream.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace Store {

// One job's persistent store, as every other part of the application sees
// it: every read and every change of the job's record.
//
// A store is an actor. Its operations run one at a time on the store's own
// thread, in the order they were called; each answers a QFuture, which
// callers chain on their own thread (`then(context, ...)`) or, off the main
// thread, wait for. A failed operation fails its future with the error.
// Values handed out (job views, segments, tags, snapshots) are immutable
// copies of their moment and may be used on any thread; to see later
// changes, read `job` again.
//
// Segment and tag edits complete at once: the change is visible to the next
// read, and a snapshot holding it has been given to every observer; writing
// it to disk follows in the background, and a failed write is reported
// through the snapshots (`JobSnapshot::writeError`), not to the edit. The
// job-level changes (model and language, flags, name, pin, addresses)
// complete only once a write holding them has succeeded, and fail with the
// write's error otherwise; their snapshot follows that write.
class JobStore {
public:
    // A segment as the record held it, and where it stood then in the job's
    // segment list.
    struct PlacedSegment {
        StoredSegment segment;
        qsizetype index = 0;
    };
    struct MergeResult {
        // Where the merged segment now stands in the job's segment list.
        qsizetype insertedAt;
        LinkableSegment segment;
        // The segments it replaced, in list order, as they stood before.
        QList<PlacedSegment> replaced;
    };
    struct SplitResult {
        LinkableSegment firstSegment;
        LinkableSegment secondSegment;
        // Where the first piece now stands in the job's segment list.
        qsizetype insertedAt;
        // Where the second piece now stands.
        qsizetype secondInsertedAt = -1;
        // The segment split, as it stood before.
        std::optional<PlacedSegment> replaced;
    };

    virtual ~JobStore() = default;

    // ---- reading ----

    // A consistent view of the record at one revision.
    virtual QFuture<LinkableJob> job() = 0;
    virtual QFuture<JobSnapshot> currentJobSnapshot() = 0;
    virtual std::shared_ptr<ArtefactStore> artefacts() = 0;
    // The current snapshot first, then one per change; only the newest one
    // waits for a slow observer. Cancel the stream (or destroy its receiver)
    // to stop observing.
    virtual JobSnapshotStream observeJobSnapshots() = 0;

    // ---- segments ----

    // A new segment of `source` with the given times (milliseconds) and text,
    // placed by its start among the others.
    virtual QFuture<LinkableSegment> addSegment(
        std::int64_t start, std::int64_t end, const QString& content, const LinkableArtefact& source)
        = 0;
    // Each answers the segment after the change, or the given segment when
    // the job does not hold it. Times are milliseconds.
    virtual QFuture<LinkableSegment> updateTag(const LinkableSegment& segment, const Tag& tag) = 0;
    virtual QFuture<LinkableSegment> updateLabel(const LinkableSegment& segment, const QString& label) = 0;
    virtual QFuture<LinkableSegment> updateComment(const LinkableSegment& segment, const QString& comment) = 0;
    virtual QFuture<LinkableSegment> updateText(const LinkableSegment& segment, const QString& text) = 0;
    virtual QFuture<LinkableSegment> updateStartTime(const LinkableSegment& segment, double start) = 0;
    virtual QFuture<LinkableSegment> updateEndTime(const LinkableSegment& segment, double end) = 0;
    // Applies the same changes to every stored segment among `segments`.
    virtual QFuture<void> update(
        const QList<LinkableSegment>& segments, const QList<Operations::SegmentUpdateOp>& updates)
        = 0;
    virtual QFuture<void> clearSegments() = 0;
    // Nothing for an empty list.
    virtual QFuture<std::optional<MergeResult>> mergeSegments(const QList<LinkableSegment>& segments) = 0;
    // `at` is in seconds.
    virtual QFuture<std::optional<SplitResult>> splitSegment(
        const LinkableSegment& segment, double at, const QString& firstText, const QString& secondText)
        = 0;
    virtual QFuture<void> deleteSegments(const QStringList& ids) = 0;
    // In one change: the segments with the ids `leaving` leave the job and
    // `returning` come back exactly as they were (id, times, text, speaker,
    // label, comment, source), each at its index where that keeps the list
    // in start order, else beside the segments with its start. So a change
    // taken back with the segments it answered leaves the list as it was.
    // A returning segment whose id the job holds stays out; one whose
    // speaker the job no longer has comes back without one. Answers the
    // segments that left, in list order, as they stood.
    virtual QFuture<QList<PlacedSegment>> exchangeSegments(
        const QStringList& leaving, const QList<PlacedSegment>& returning)
        = 0;

    // ---- speaker tags ----

    // Each answers the tag after the change, or the given tag when the job
    // does not hold it.
    virtual QFuture<LinkableTag> updateColor(const Tag& tag, std::uint32_t color) = 0;
    virtual QFuture<LinkableTag> updateContent(const Tag& tag, const QString& content) = 0;
    // The stored tag with the same id, else with the same name, else the
    // given tag newly added.
    virtual QFuture<LinkableTag> create(const Tag& tag) = 0;
    virtual QFuture<void> clearTags() = 0;
    // In one change: the job's speakers become `tags` (in that order) and
    // every segment gets the speaker `segmentTags` names for its id, or none
    // when it names none.
    virtual QFuture<void> replaceSpeakers(const QList<GenericTag>& tags, const QHash<QString, QUuid>& segmentTags) = 0;
    // Drops the tags no segment refers to.
    virtual QFuture<void> syncTags() = 0;
    // In one change: the tag with that id leaves the job's speakers and its
    // segments have none. Completes once a write holding it has succeeded
    // and fails with the write's error otherwise, so a caller keeps the
    // speaker on screen when it could not be dropped.
    virtual QFuture<void> removeTag(const QUuid& id) = 0;

    // ---- the job itself: each completes after its write ----

    virtual QFuture<void> update(const InputVoiceModel& model, const InputLangauge& language) = 0;
    virtual QFuture<void> finishTranscoding() = 0;
    // A transcription run begins: the job is marked as under way (and no
    // longer interrupted) until the run finishes or fails. A store that
    // opens a job marked under way marks it interrupted instead
    // (`JobSnapshot::isInterrupted`), as the run ended with the process that
    // ran it; a cancelled run keeps the mark, so quitting during a run shows
    // the job as interrupted at the next start.
    virtual QFuture<void> beginTranscribing() = 0;
    // Marks the job transcribed; the run is no longer under way.
    virtual QFuture<void> finishTranscribing() = 0;
    // The run failed and said why; the job is no longer under way.
    virtual QFuture<void> failTranscribing() = 0;
    virtual QFuture<void> rename(const QString& name) = 0;
    virtual QFuture<void> updatePinnedState(bool isPinned) = 0;
    virtual QFuture<void> updateDownloadedURL(const std::optional<QUrl>& url) = 0;
    virtual QFuture<void> updateShareLinkURL(const std::optional<QUrl>& url) = 0;
    virtual QFuture<void> updateShareLinkExpiry(const std::optional<QDateTime>& expiry) = 0;

    // Completes once every change made so far is on disk, writing the record
    // again if its last write failed, or fails while the flush waits for it;
    // fails with the error of the write it tried. Closing
    // a job and quitting call it, so that no edit is lost.
    virtual QFuture<void> flush() = 0;

protected:
    JobStore() = default;
};

} // namespace Store
