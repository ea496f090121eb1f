#pragma once

#include "Store/Store/ArtefactStore.h"
#include "Store/Store/JobStore.h"

#include <memory>

namespace Store {

// A job store that stands for no job: it answers reads with one fixed sample
// job and accepts every change without doing anything. It serves objects
// that must write through a store but have no stored job behind them, such
// as the language of a document that is not a job yet.
//
// Stateless: every instance is alike, and every operation is answered at
// once and never fails.
class DummyJobStore final : public JobStore {
public:
    // The sample job's files, which the sample artefacts use too.
    static QUrl sampleAddress();
    // "Dummy job", with the all-zero id, no segments, tags or media.
    static LinkableJob dummyJob();
    // id "id", 0 to 99 ms, empty texts, a random speaker, the sample source.
    static LinkableSegment dummySegment();
    static LinkableArtefact dummyArtefact();
    static JobSnapshot sampleSnapshot();

    QFuture<LinkableJob> job() override;
    QFuture<JobSnapshot> currentJobSnapshot() override;
    std::shared_ptr<ArtefactStore> artefacts() override;
    // Delivers the sample snapshot once, then ends.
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
    // A sample segment at position -1.
    QFuture<std::optional<MergeResult>> mergeSegments(const QList<LinkableSegment>& segments) override;
    // Two sample segments at position -1.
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

    QFuture<void> flush() override;
};

} // namespace Store
