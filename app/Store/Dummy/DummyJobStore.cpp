/*
 * Answers the job store interface with values built on the spot: static builders make the sample
 * job, snapshot, segment and artefact, and the overrides wrap these, or the caller's own argument,
 * in futures that are already finished. Nothing is kept between calls, so a change is never
 * visible in a later read and calls may come in any order. Updates of a segment or tag drop the
 * new value and give back the one passed in.
 */
#include "Store/Dummy/DummyJobStore.h"

#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/UUID/UUIDv6.h"

#include <QDateTime>
#include <QUuid>

namespace Store {

namespace {

// Shared by the sample job and the sample snapshot, so that both agree on the name.
const QString kDummyName = QStringLiteral("Dummy job");

// The sample artefacts: files that do not exist, made nowhere.
class DummyArtefacts final : public ArtefactStore {
public:
    // Stays empty even after newArtefact has handed one out, since nothing made here is recorded;
    // all() behaves the same.
    QList<LinkableArtefact> originals() override { return {}; }
    LinkableArtefact newArtefact(const ArtefactKind&, const QString&, const QString&) override
    {
        return DummyJobStore::dummyArtefact();
    }
    LinkableArtefact newArtefact(
        const ArtefactKind&, const QString&, const QString&, const ArtefactLocation&, const LinkableArtefact&) override
    {
        return DummyJobStore::dummyArtefact();
    }
    LinkableArtefact newTranscoding(const LinkableArtefact&) override { return DummyJobStore::dummyArtefact(); }
    QList<LinkableArtefact> all(const ArtefactKind&) override { return {}; }
};

// Copies the tag as passed. updateColor and updateContent answer through it, so their result shows
// the old colour or text, not the requested one.
LinkableTag asLinkable(const Tag& tag)
{
    return LinkableTag(StoredTag{tag.id(), tag.content(), tag.color()});
}

// The common answer of operations without a result: finished before the caller gets it, so waiting
// on it does not block.
QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

QUrl DummyJobStore::sampleAddress()
{
    return QUrl(QStringLiteral("https://example.com/watch?v=orvanta-sample"));
}

// The record has addresses, but the local paths are empty and no manager stands behind the
// artefact, so callers must not count on a file to open.
LinkableArtefact DummyJobStore::dummyArtefact()
{
    StoredArtefact stored;
    stored.binary = sampleAddress();
    stored.meta = sampleAddress();
    stored.name = QStringLiteral("name");
    stored.ext = QStringLiteral("ext");
    stored.alternate = QStringLiteral("alternate");
    stored.location = ArtefactLocation{0, 0};
    stored.offset = 0;
    // In seconds, unlike segment times, which are in milliseconds: 120 is two minutes.
    stored.duration = 120;
    return LinkableArtefact(stored, QString(), QString(), nullptr);
}

// Draws a new random speaker on each call, so two sample segments share the identifier "id" but
// not the speaker. The source address equals the metadata address of the artefact passed beside
// it, which keeps the two in step.
LinkableSegment DummyJobStore::dummySegment()
{
    return LinkableSegment(StoredSegment{QStringLiteral("id"), 0, 99, QString(), QUuid::createUuid(), QString(),
                               QString(), sampleAddress()},
        dummyArtefact());
}

LinkableJob DummyJobStore::dummyJob()
{
    StoredJob stored;
    stored.id = UUID::text(QUuid());
    stored.dir = sampleAddress();
    stored.meta = sampleAddress();
    stored.timestamp = QDateTime::currentDateTimeUtc();
    // Copied, not read from the clock again, so that both times are exactly equal.
    stored.modified = stored.timestamp;
    stored.name = kDummyName;
    stored.category = JobCategory::standard;
    stored.voiceModel = StoredVoiceModel{VoiceModelCatalogue::shared()->bundled(), Sonari::VoiceLanguage::en};
    stored.language = StoredLanguage{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en};
    return LinkableJob::build(nullptr, std::move(stored));
}

// Repeats the values of dummyJob by hand, so a change to one must be carried over for job() and
// currentJobSnapshot() to describe the same job. Timestamps still differ between calls, as each
// takes the present time.
JobSnapshot DummyJobStore::sampleSnapshot()
{
    JobSnapshot snapshot;
    snapshot.id = UUID::text(QUuid());
    snapshot.dir = sampleAddress();
    snapshot.meta = sampleAddress();
    snapshot.category = JobCategory::standard;
    snapshot.name = kDummyName;
    snapshot.timestamp = QDateTime::currentDateTimeUtc();
    snapshot.modified = snapshot.timestamp;
    snapshot.mediaKind = JobMediaKind::audio;
    snapshot.revision = 0;
    return snapshot;
}

QFuture<LinkableJob> DummyJobStore::job()
{
    return QtFuture::makeReadyFuture(dummyJob());
}

QFuture<JobSnapshot> DummyJobStore::currentJobSnapshot()
{
    return QtFuture::makeReadyFuture(sampleSnapshot());
}

// A new object per call is enough, because DummyArtefacts has no members to share.
std::shared_ptr<ArtefactStore> DummyJobStore::artefacts()
{
    return std::make_shared<DummyArtefacts>();
}

JobSnapshotStream DummyJobStore::observeJobSnapshots()
{
    JobSnapshotStream stream;
    stream.push(sampleSnapshot());
    // Without this, a reader that loops until the end of the stream would keep waiting after the
    // single snapshot.
    stream.finish();
    return stream;
}

// Ignores the requested times: adding 500 to 900 still yields the segment from 0 to 99.
QFuture<LinkableSegment> DummyJobStore::addSegment(std::int64_t, std::int64_t, const QString&, const LinkableArtefact&)
{
    return QtFuture::makeReadyFuture(dummySegment());
}

// Like the five segment edits after it, returns the segment as it came in, so a view that shows
// the result shows no change.
QFuture<LinkableSegment> DummyJobStore::updateTag(const LinkableSegment& segment, const Tag&)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<LinkableSegment> DummyJobStore::updateLabel(const LinkableSegment& segment, const QString&)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<LinkableSegment> DummyJobStore::updateComment(const LinkableSegment& segment, const QString&)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<LinkableSegment> DummyJobStore::updateText(const LinkableSegment& segment, const QString&)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<LinkableSegment> DummyJobStore::updateStartTime(const LinkableSegment& segment, double)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<LinkableSegment> DummyJobStore::updateEndTime(const LinkableSegment& segment, double)
{
    return QtFuture::makeReadyFuture(segment);
}

QFuture<void> DummyJobStore::update(const QList<LinkableSegment>&, const QList<Operations::SegmentUpdateOp>&)
{
    return done();
}

QFuture<void> DummyJobStore::clearSegments()
{
    return done();
}

QFuture<std::optional<JobStore::MergeResult>> DummyJobStore::mergeSegments(const QList<LinkableSegment>&)
{
    // Holds a value even for an empty list. As -1 is no list index, a caller must not use it to
    // place the segment.
    return QtFuture::makeReadyFuture(std::optional<MergeResult>(MergeResult{-1, dummySegment()}));
}

QFuture<std::optional<JobStore::SplitResult>> DummyJobStore::splitSegment(
    const LinkableSegment&, double, const QString&, const QString&)
{
    // Both halves span 0 to 99 and carry the same identifier, so they cannot be told apart by it.
    return QtFuture::makeReadyFuture(std::optional<SplitResult>(SplitResult{dummySegment(), dummySegment(), -1}));
}

QFuture<void> DummyJobStore::deleteSegments(const QStringList&)
{
    return done();
}

QFuture<QList<JobStore::PlacedSegment>> DummyJobStore::exchangeSegments(
    const QStringList&, const QList<PlacedSegment>&)
{
    // Empty whatever was passed: neither the leaving identifiers nor the returning segments are
    // looked at.
    return QtFuture::makeReadyFuture(QList<PlacedSegment>());
}

QFuture<LinkableTag> DummyJobStore::updateColor(const Tag& tag, std::uint32_t)
{
    return QtFuture::makeReadyFuture(asLinkable(tag));
}

QFuture<LinkableTag> DummyJobStore::updateContent(const Tag& tag, const QString&)
{
    return QtFuture::makeReadyFuture(asLinkable(tag));
}

QFuture<LinkableTag> DummyJobStore::create(const Tag& tag)
{
    // The tag keeps the identifier it arrived with.
    return QtFuture::makeReadyFuture(asLinkable(tag));
}

QFuture<void> DummyJobStore::clearTags()
{
    return done();
}

QFuture<void> DummyJobStore::replaceSpeakers(const QList<GenericTag>&, const QHash<QString, QUuid>&)
{
    return done();
}

QFuture<void> DummyJobStore::syncTags()
{
    return done();
}

QFuture<void> DummyJobStore::removeTag(const QUuid&)
{
    return done();
}

QFuture<void> DummyJobStore::update(const InputVoiceModel&, const InputLangauge&)
{
    return done();
}

QFuture<void> DummyJobStore::finishTranscoding()
{
    return done();
}

QFuture<void> DummyJobStore::beginTranscribing()
{
    return done();
}

QFuture<void> DummyJobStore::finishTranscribing()
{
    return done();
}

QFuture<void> DummyJobStore::failTranscribing()
{
    return done();
}

QFuture<void> DummyJobStore::rename(const QString&)
{
    return done();
}

QFuture<void> DummyJobStore::updatePinnedState(bool)
{
    return done();
}

QFuture<void> DummyJobStore::updateDownloadedURL(const std::optional<QUrl>&)
{
    return done();
}

QFuture<void> DummyJobStore::updateShareLinkURL(const std::optional<QUrl>&)
{
    return done();
}

QFuture<void> DummyJobStore::updateShareLinkExpiry(const std::optional<QDateTime>&)
{
    return done();
}

QFuture<void> DummyJobStore::flush()
{
    return done();
}

} // namespace Store
