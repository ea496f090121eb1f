/*
 * Runs the edits of a job store and compares the places that must agree: the record in memory, the
 * file on disk and the snapshots sent to observers. Parameter tables pair a name with a function
 * that makes the edit, and shared test bodies run them. Edits to segments can finish before their
 * write, so those tests flush before they read the file; job-level changes such as a rename finish
 * after theirs. A writer that can be blocked or told to refuse brings about failures and overlaps,
 * after which a refused change must be gone from memory as well.
 */
#include "EditingFixture.h"

#include "Store/Model/GenericTag.h"
#include "Store/Model/SegmentUpdateOp.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

const QUuid kAnn = QUuid::fromString(QStringLiteral("{0000000A-0000-4000-8000-000000000001}"));

// Every edit of the store, with whether it makes the job count as changed.
struct ModifiedCase {
    const char* name;
    std::function<void(FilesJobStore&, const LinkableSegment& a, const LinkableArtefact& source)> edit;
    // True where the edit moves the modified date forward; false where the date must stay as it
    // was.
    bool setsModified;
};

void PrintTo(const ModifiedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModifiedTest : public EditingTest, public ::testing::WithParamInterface<ModifiedCase> { };

TEST_P(ModifiedTest, SetsTheModifiedDateOnlyWhereTheEditCounts)
{
    // Starts from segment a, spoken by Ann, and segment b without a speaker, in a record whose
    // modified date is kLongAgo. With that known start, a plain comparison shows whether an edit
    // moved the date.
    reopenWith({segment(QStringLiteral("a"), 0, 1000, kAnn), segment(QStringLiteral("b"), 1000, 2000)},
        {StoredTag{kAnn, QStringLiteral("Ann"), 1}});
    GetParam().edit(*m_store, linkable(QStringLiteral("a")), *m_original);
    const StoredJob after = record();
    if (GetParam().setsModified)
        EXPECT_GT(after.modified, kLongAgo);
    else
        EXPECT_EQ(after.modified, kLongAgo);
    // An edit of a segment may finish before it is written, so the file can be compared only after
    // the flush.
    await(m_store->flush());
    EXPECT_EQ(onDisk(), after);
}

using Seg = const LinkableSegment&;
using Src = const LinkableArtefact&;

// Changes to the transcript count as modifying the job, and so do a rename, a new model or
// language and the end of transcoding. Changes to a stored speaker, the pin, the links and the end
// of transcribing do not. Creating a speaker depends on its id: Bob has a new one and counts, Ann
// is stored already and does not.
INSTANTIATE_TEST_SUITE_P(Edits, ModifiedTest,
    ::testing::Values(ModifiedCase{"add a segment",
                          [](FilesJobStore& s, Seg, Src src) { await(s.addSegment(5, 6, "x", src)); }, true},
        ModifiedCase{"label", [](FilesJobStore& s, Seg a, Src) { await(s.updateLabel(a, "Question")); }, true},
        ModifiedCase{"comment", [](FilesJobStore& s, Seg a, Src) { await(s.updateComment(a, "c")); }, true},
        ModifiedCase{"text", [](FilesJobStore& s, Seg a, Src) { await(s.updateText(a, "t")); }, true},
        ModifiedCase{"start", [](FilesJobStore& s, Seg a, Src) { await(s.updateStartTime(a, 10)); }, true},
        ModifiedCase{"end", [](FilesJobStore& s, Seg a, Src) { await(s.updateEndTime(a, 900)); }, true},
        ModifiedCase{"batch",
            [](FilesJobStore& s, Seg a, Src) {
                await(s.update({a}, {{Operations::SegmentProperty::tag, std::optional<QUuid>()}}));
            },
            true},
        ModifiedCase{"clear segments", [](FilesJobStore& s, Seg, Src) { await(s.clearSegments()); }, true},
        ModifiedCase{"merge", [](FilesJobStore& s, Seg a, Src) { await(s.mergeSegments({a})); }, true},
        ModifiedCase{"split", [](FilesJobStore& s, Seg a, Src) { await(s.splitSegment(a, 0.5, "1", "2")); }, true},
        ModifiedCase{"delete", [](FilesJobStore& s, Seg, Src) { await(s.deleteSegments({"b"})); }, true},
        ModifiedCase{"create a new speaker",
            [](FilesJobStore& s, Seg, Src) { await(s.create(GenericTag(QUuid::createUuid(), "Bob", 2))); }, true},
        ModifiedCase{"create a stored speaker",
            [](FilesJobStore& s, Seg, Src) { await(s.create(GenericTag(kAnn, "Ann", 1))); }, false},
        ModifiedCase{"recolour a speaker",
            [](FilesJobStore& s, Seg, Src) { await(s.updateColor(GenericTag(kAnn, "Ann", 1), 5)); }, false},
        ModifiedCase{"rename a speaker",
            [](FilesJobStore& s, Seg, Src) { await(s.updateContent(GenericTag(kAnn, "Ann", 1), "Anna")); }, false},
        ModifiedCase{"clear speakers", [](FilesJobStore& s, Seg, Src) { await(s.clearTags()); }, false},
        ModifiedCase{"sync speakers", [](FilesJobStore& s, Seg, Src) { await(s.syncTags()); }, true},
        ModifiedCase{"give a speaker",
            [](FilesJobStore& s, Seg a, Src) { await(s.updateTag(a, GenericTag(QUuid::createUuid(), "Bob", 2))); },
            true},
        ModifiedCase{
            "take the speaker", [](FilesJobStore& s, Seg a, Src) { await(s.updateTag(a, Tag::emptyTag())); }, true},
        ModifiedCase{"model and language",
            [](FilesJobStore& s, Seg, Src) {
                await(s.update(InputVoiceModel{"large-v3-turbo-ggml", VoiceLanguage::de},
                    InputLangauge{VoiceLanguage::auto_, VoiceLanguage::de}));
            },
            true},
        ModifiedCase{"finish transcoding", [](FilesJobStore& s, Seg, Src) { await(s.finishTranscoding()); }, true},
        ModifiedCase{"finish transcribing", [](FilesJobStore& s, Seg, Src) { await(s.finishTranscribing()); }, false},
        ModifiedCase{"rename", [](FilesJobStore& s, Seg, Src) { await(s.rename("Name")); }, true},
        ModifiedCase{"pin", [](FilesJobStore& s, Seg, Src) { await(s.updatePinnedState(true)); }, false},
        ModifiedCase{"downloaded from",
            [](FilesJobStore& s, Seg, Src) { await(s.updateDownloadedURL(QUrl("https://example.org/v"))); }, false},
        ModifiedCase{"share link",
            [](FilesJobStore& s, Seg, Src) { await(s.updateShareLinkURL(QUrl("https://example.org/s"))); }, false},
        ModifiedCase{"share link expiry",
            [](FilesJobStore& s, Seg, Src) { await(s.updateShareLinkExpiry(QDateTime::currentDateTimeUtc())); }, false},
        ModifiedCase{"meeting link",
            [](FilesJobStore& s, Seg, Src) { await(s.updateMeetingURL(QString("https://meet.example.org/x"))); },
            false},
        ModifiedCase{"meeting service",
            [](FilesJobStore& s, Seg, Src) { await(s.updateMeetingService(QString("zoom"))); }, false}));

// ---- job-level changes ----

struct JobChangeCase {
    const char* name;
    std::function<void(FilesJobStore&)> change;
    std::function<void(const StoredJob&, const JobSnapshot&)> check;
};

void PrintTo(const JobChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobChangeTest : public EditingTest, public ::testing::WithParamInterface<JobChangeCase> { };

TEST_P(JobChangeTest, IsOnDiskWhenItReturnsAndThenPublished)
{
    // Observing begins before the change, and settle gives the snapshot of the state so far time
    // to arrive, so that the change shows up as one of its own.
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    GetParam().change(*m_store);
    // No flush: the change waited for its write.
    const StoredJob disk = onDisk();
    EXPECT_EQ(disk, record());
    // Snapshots may arrive later than the write. The first is the state at the start, so two are
    // needed before the last can show the change.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() >= 2; }));
    GetParam().check(disk, log.last());
}

INSTANTIATE_TEST_SUITE_P(Changes, JobChangeTest,
    ::testing::Values(JobChangeCase{"model and language",
                          [](FilesJobStore& s) {
                              // The languages differ, de for the model and fr for the input, so a
                              // mix-up of the two would show in the check.
                              await(s.update(InputVoiceModel{"large-v3-turbo-ggml", VoiceLanguage::de},
                                  InputLangauge{VoiceLanguage::auto_, VoiceLanguage::fr}));
                          },
                          [](const StoredJob& j, const JobSnapshot&) {
                              EXPECT_EQ(j.voiceModel, (StoredVoiceModel{"large-v3-turbo-ggml", VoiceLanguage::de}));
                              EXPECT_EQ(j.language, (StoredLanguage{VoiceLanguage::auto_, VoiceLanguage::fr}));
                          }},
        JobChangeCase{"transcoded", [](FilesJobStore& s) { await(s.finishTranscoding()); },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_TRUE(j.isTranscoded);
                EXPECT_TRUE(snap.isTranscoded);
            }},
        JobChangeCase{"transcribed", [](FilesJobStore& s) { await(s.finishTranscribing()); },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_TRUE(j.isTranscribed);
                EXPECT_TRUE(snap.isTranscribed);
            }},
        JobChangeCase{"a run begun is under way until it finishes",
            [](FilesJobStore& s) {
                await(s.beginTranscribing());
                // Looked at in the middle of the run, since by the time of the check the flag has
                // been taken back.
                EXPECT_TRUE(s.job().result().stored().isTranscribing);
                await(s.finishTranscribing());
            },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_FALSE(j.isTranscribing);
                EXPECT_TRUE(j.isTranscribed);
                EXPECT_FALSE(snap.isInterrupted);
            }},
        JobChangeCase{"a failed run is no longer under way",
            [](FilesJobStore& s) {
                await(s.beginTranscribing());
                await(s.failTranscribing());
            },
            [](const StoredJob& j, const JobSnapshot&) {
                EXPECT_FALSE(j.isTranscribing);
                EXPECT_FALSE(j.isTranscribed);
            }},
        JobChangeCase{"an empty name is a name", [](FilesJobStore& s) { await(s.rename(QString())); },
            [](const StoredJob& j, const JobSnapshot& snap) {
                // A name set to empty differs from no name: the record must hold a value even
                // though its text is empty, or the two states would merge on reading.
                ASSERT_TRUE(j.name.has_value());
                EXPECT_TRUE(j.name->isEmpty());
                EXPECT_EQ(snap.name, j.name);
            }},
        JobChangeCase{"pinned", [](FilesJobStore& s) { await(s.updatePinnedState(true)); },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_TRUE(j.isPinned);
                EXPECT_TRUE(snap.isPinned);
            }},
        JobChangeCase{"download address set and cleared",
            [](FilesJobStore& s) {
                await(s.updateDownloadedURL(QUrl("https://example.org/v")));
                await(s.updateDownloadedURL(std::nullopt));
            },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_FALSE(j.downloadedURL.has_value());
                EXPECT_FALSE(snap.downloadedURL.has_value());
            }},
        JobChangeCase{"clearing the share link keeps its expiry",
            [](FilesJobStore& s) {
                await(s.updateShareLinkURL(QUrl("https://example.org/s")));
                await(s.updateShareLinkExpiry(QDateTime::fromMSecsSinceEpoch(1800000000000LL, Qt::UTC)));
                // The address is cleared last, after the expiry was stored, so an expiry that went
                // with it would be missing in the check.
                await(s.updateShareLinkURL(std::nullopt));
            },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_FALSE(j.shareLinkURL.has_value());
                EXPECT_EQ(j.shareLinkExpiry, QDateTime::fromMSecsSinceEpoch(1800000000000LL, Qt::UTC));
                EXPECT_EQ(snap.shareLinkExpiry, j.shareLinkExpiry);
            }},
        JobChangeCase{"a share link that never expires",
            [](FilesJobStore& s) {
                await(s.updateShareLinkExpiry(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)));
            },
            [](const StoredJob& j, const JobSnapshot&) {
                EXPECT_EQ(j.shareLinkExpiry, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
            }},
        JobChangeCase{"a date before 1901",
            [](FilesJobStore& s) {
                // Counting seconds from 1970 in a signed 32-bit number reaches back to December
                // 1901, so this date needs more range. It also lies before 1970, where the count
                // is negative, and the 250 milliseconds must survive there too.
                await(s.updateShareLinkExpiry(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 250), Qt::UTC)));
            },
            [](const StoredJob& j, const JobSnapshot&) {
                EXPECT_EQ(j.shareLinkExpiry, QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 250), Qt::UTC));
            }},
        JobChangeCase{"meeting",
            [](FilesJobStore& s) {
                await(s.updateMeetingURL(QString("https://meet.example.org/x")));
                await(s.updateMeetingService(QString("zoom")));
            },
            [](const StoredJob& j, const JobSnapshot& snap) {
                EXPECT_EQ(j.meetingURL, QStringLiteral("https://meet.example.org/x"));
                EXPECT_EQ(snap.meetingService, QStringLiteral("zoom"));
            }}));

// ---- job-level changes whose write fails ----

struct FailedChangeCase {
    const char* name;
    // Hands back the future without waiting, so the test can wait for it where it expects the
    // error to be thrown.
    std::function<QFuture<void>(FilesJobStore&)> change;
};

void PrintTo(const FailedChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedJobChangeTest : public EditingTest, public ::testing::WithParamInterface<FailedChangeCase> {
protected:
    // The base class has to set up the store before it can be reopened with content. Ann is stored
    // and speaks segment a, so that removing her has something to take out.
    void SetUp() override
    {
        EditingTest::SetUp();
        reopenWith({segment(QStringLiteral("a"), 0, 1000, kAnn), segment(QStringLiteral("b"), 1000, 2000)},
            {StoredTag{kAnn, QStringLiteral("Ann"), 1}});
    }
};

TEST_P(FailedJobChangeTest, IsTakenBackSoNoLaterWriteCarriesIt)
{
    SnapshotLog log(m_store->observeJobSnapshots());
    const StoredJob before = record();
    m_writer.setMode(FakeWriter::Mode::refuse);
    EXPECT_THROW(await(GetParam().change(*m_store)), Core::Error);
    EXPECT_EQ(record(), before);
    // The failure reaches observers too, in a snapshot that has an error set and the old values in
    // place. It may arrive after the exception, hence the wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.received().empty() && log.last().writeError.has_value(); }));
    EXPECT_EQ(log.last().name, before.name);
    EXPECT_EQ(log.last().isPinned, before.isPinned);
    EXPECT_EQ(log.last().isTranscribed, before.isTranscribed);

    // The next write that succeeds holds the edit made since, not the
    // change the caller was told had failed.
    m_writer.setMode(FakeWriter::Mode::write);
    // Without the undoing, the record in memory would still hold the refused change, and this
    // write, which saves the whole record, would put it on the disk unnoticed.
    await(m_store->updateText(linkable(QStringLiteral("b")), QStringLiteral("saved")));
    await(m_store->flush());
    StoredJob expected = before;
    expected.segments[1].content = QStringLiteral("saved");
    StoredJob disk = onDisk();
    // The text edit moves the modified date to a time the test can't foresee, so that one field is
    // taken from the file.
    expected.modified = disk.modified;
    EXPECT_EQ(disk, expected);
}

// These changes touch different parts of the record. Removing the speaker reaches furthest, since
// both the list of speakers and the reference in segment a have to come back.
INSTANTIATE_TEST_SUITE_P(Changes, FailedJobChangeTest,
    ::testing::Values(FailedChangeCase{"speaker removal", [](FilesJobStore& s) { return s.removeTag(kAnn); }},
        FailedChangeCase{"rename", [](FilesJobStore& s) { return s.rename(QStringLiteral("Interview")); }},
        FailedChangeCase{"pin", [](FilesJobStore& s) { return s.updatePinnedState(true); }},
        FailedChangeCase{"transcribed", [](FilesJobStore& s) { return s.finishTranscribing(); }},
        FailedChangeCase{"run begun", [](FilesJobStore& s) { return s.beginTranscribing(); }},
        FailedChangeCase{"model and language",
            [](FilesJobStore& s) {
                return s.update(InputVoiceModel{"large-v3-turbo-ggml", VoiceLanguage::de},
                    InputLangauge{VoiceLanguage::auto_, VoiceLanguage::fr});
            }},
        FailedChangeCase{
            "share link", [](FilesJobStore& s) { return s.updateShareLinkURL(QUrl("https://example.org/s")); }},
        FailedChangeCase{"meeting link",
            [](FilesJobStore& s) { return s.updateMeetingURL(QString("https://meet.example.org/x")); }}));

TEST_F(EditingTest, UndoingAFailedSpeakerRemovalKeepsWhatWasEditedMeanwhile)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000, kAnn), segment(QStringLiteral("b"), 1000, 2000, kAnn)},
        {StoredTag{kAnn, QStringLiteral("Ann"), 1}});
    // Blocking holds the removal's write under way, and refusing decides how it ends once
    // released. Both are set before the removal, so that its write cannot slip through.
    m_writer.block();
    m_writer.setMode(FakeWriter::Mode::refuse);
    QFuture<void> removed = m_store->removeTag(kAnn);
    // Once the write has started, the removal has been applied in memory, so the edits below are
    // made on a record without Ann.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    // Edited while the removal waits for its write: "a" gets new text and
    // "b" another speaker; the undo leaves both edits alone.
    const QUuid bob = QUuid::createUuid();
    // Both edits finish although the writer is blocked, because an edit of a segment does not wait
    // for its write.
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edited meanwhile")));
    await(m_store->updateTag(linkable(QStringLiteral("b")), GenericTag(bob, QStringLiteral("Bob"), 2)));
    m_writer.release();
    EXPECT_THROW(await(removed), Core::Error);

    const StoredJob now = record();
    // Ann comes back to her old place ahead of Bob. Segment a regains her and keeps the new text,
    // while segment b, hers before, stays with Bob: the undo puts her back where no other speaker
    // was set in the meantime.
    ASSERT_EQ(now.tags.size(), 2);
    EXPECT_EQ(now.tags.at(0).id, kAnn);
    EXPECT_EQ(now.tags.at(1).id, bob);
    EXPECT_EQ(now.segments.at(0).tag, kAnn);
    EXPECT_EQ(now.segments.at(0).content, QStringLiteral("edited meanwhile"));
    EXPECT_EQ(now.segments.at(1).tag, bob);

    m_writer.setMode(FakeWriter::Mode::write);
    await(m_store->flush());
    const StoredJob disk = onDisk();
    EXPECT_EQ(disk.tags, now.tags);
    EXPECT_EQ(disk.segments, now.segments);
}

TEST_F(EditingTest, PinningAPinnedJobStillWritesAndPublishes)
{
    await(m_store->updatePinnedState(true));
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    const int writes = m_writer.started();
    await(m_store->updatePinnedState(true));
    // Nothing in the record changes its value the second time, yet the call still makes a write of
    // its own and a snapshot. Revision 1 is the opened job, 2 the first pin and 3 the second.
    EXPECT_EQ(m_writer.started(), writes + 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() == 2; }));
    EXPECT_EQ(log.last().revision, 3u);
}

TEST_F(EditingTest, AnEditMadeWhileARenameWaitsMayTravelInItsWrite)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("first")));
    // The first text has to be in its write, and held there, before the rename is asked for;
    // otherwise all three changes could go out together and the count at the end would differ.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    QFuture<void> renamed = m_store->rename(QStringLiteral("Named"));
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("during the rename")));
    m_writer.release();
    await(renamed);
    const StoredJob written = StoredJob::fromData(m_writer.written().last());
    EXPECT_EQ(written.name, QStringLiteral("Named"));
    EXPECT_EQ(written.segments.first().content, QStringLiteral("during the rename"));
    // Two writes for three changes: the first holds the first text, the second the rename together
    // with the text entered while it waited.
    EXPECT_EQ(m_writer.written().size(), 2);
}

} // namespace

namespace {

TEST_F(EditingTest, ADateNoRecordCanHoldIsRefusedAndLaterChangesStillWrite)
{
    const StoredJob before = record();
    // QDateTime can hold the year 5000000, as the check below confirms, so the refusal does not
    // come from an invalid date.
    const QDateTime farAway(QDate(5000000, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(farAway.isValid());
    EXPECT_THROW(await(m_store->updateShareLinkExpiry(farAway)), Core::Error);
    // The refused date must be gone from memory, since it would make later writes of the record
    // fail as well.
    EXPECT_EQ(record().shareLinkExpiry, before.shareLinkExpiry);

    // This rename writes the whole record, so it succeeds only if nothing unwritable was left in
    // it.
    await(m_store->rename(QStringLiteral("after")));
    EXPECT_EQ(onDisk().name, QStringLiteral("after"));
    EXPECT_EQ(onDisk().shareLinkExpiry, before.shareLinkExpiry);
}

} // namespace
