/*
 * Edits a restored transcript by trimming, deleting, merging, splitting and changing fields, and
 * checks that the visible segments, the index, the plain text and the stored record still agree.
 * Calls that return a future are awaited with settle, while setters and deletions show at once and
 * reach the store later, so the tests call drain before they read the record. A recorder in the
 * fixture collects the usage signals the edits send.
 */
#include "TranscriptFixture.h"

#include "Models/TrascribeJob/Transcript/TranscriptError.h"

#include "Store/Errors/Errors.h"

#include "Core/Error.h"

#include <QFile>

#include <atomic>

#include "../../../Models/Settings/UsageRecorder.h"

using Model::Transcript;
using Model::VisibleSegmentPtr;

namespace {

class TranscriptEditing : public TranscriptTest {
protected:
    // Five segments "s0".."s4" a second each, with the given texts.
    Model::TranscriptPtr withSegments(const QStringList& texts)
    {
        // Ids and times follow from the position, so "s1" runs from 1000 to 2000 ms. The expected
        // times in the tests below rest on this.
        QList<Store::StoredSegment> segments;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            Store::StoredSegment segment = stored(QStringLiteral("s%1").arg(i), i * 1000, i * 1000 + 1000);
            segment.content = texts.at(i);
            segments.append(segment);
        }
        // The segments are put into the job before the transcript is restored, so the tests start
        // from stored data and not from edits still on their way.
        reopenWith(segments);
        return restore();
    }

    UsageRecorder m_usage;
};

TEST_F(TranscriptEditing, TrimKeepsTheSegmentAndOneSideInStoreAndOnScreen)
{
    const auto transcript = withSegments({"a", "b", "c", "d", "e"});
    // The named segment itself stays: only what lies before it goes, here "s0".
    settle(transcript->trimBefore(QStringLiteral("s1")));
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s1", "s2", "s3", "s4"}));
    settle(transcript->trimAfter(QStringLiteral("s3")));
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s1", "s2", "s3"}));
    expectIndexConsistent(*transcript);
    EXPECT_EQ(storedIds(), shownIds(*transcript));
    EXPECT_EQ(transcript->plain(), QStringLiteral("b c d"));

    // At the edge nothing goes, and the signal is still sent.
    settle(transcript->trimBefore(QStringLiteral("s1")));
    settle(transcript->trimAfter(QStringLiteral("s3")));
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s1", "s2", "s3"}));
    const QList<UsageReport> reports = m_usage.reports();
    // Two signals for two calls, although the second call had nothing to remove.
    EXPECT_EQ(reports.count(UsageReport{QStringLiteral("App_Transcript_Trim_Before_clicked"), {}}), 2);
    EXPECT_EQ(reports.count(UsageReport{QStringLiteral("App_Transcript_Trim_After_clicked"), {}}), 2);
}

TEST_F(TranscriptEditing, TrimRemovesOnlyWhatIsStillShownAfterTheStoreAnswered)
{
    const auto transcript = withSegments({"a", "b", "c", "d"});
    // Not awaited yet, so that the deletion falls between the request and its result. At the
    // request two segments stand before "s2", but after the deletion only "s1" does, and removing
    // two from the front would take "s2" as well.
    auto trimmed = transcript->trimBefore(QStringLiteral("s2"));
    // Deleted meanwhile: the trim must not count positions taken before.
    transcript->deleteSegment(QStringLiteral("s0"));
    settle(trimmed);
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s2", "s3"}));
    expectIndexConsistent(*transcript);
}

TEST_F(TranscriptEditing, DeleteAllOccurrencesMatchesTheWholeTextCaseSensitively)
{
    // Only "s0" and "s3" equal the chosen text exactly. "s1" differs in case, "s2" lacks the full
    // stop and "s4" goes on after it.
    const auto transcript = withSegments({"Thank you.", "thank you.", "Thank you", "Thank you.", "Thank you. Bye."});
    transcript->deleteAllOccurrences(QStringLiteral("s3"));
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s1", "s2", "s4"}));
    expectIndexConsistent(*transcript);
    drain();
    EXPECT_EQ(storedIds(), shownIds(*transcript));
    EXPECT_EQ(transcript->plain(), QStringLiteral("thank you. Thank you Thank you. Bye."));
    // The signal tells how long the text was, never what it said.
    const QList<UsageReport> reports = m_usage.reports();
    // Deleting two segments is one action and sends one signal.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).name, QStringLiteral("App_Transcript_DeleteAllOccurences_clicked"));
    for (const QString& value : reports.at(0).parameters)
        EXPECT_FALSE(value.contains(QStringLiteral("Thank")));
}

TEST_F(TranscriptEditing, MergeJoinsSegmentsInStoreAndOnScreenWithTheFirstOnesSpeakerAndLabel)
{
    const auto transcript = withSegments({"a", "b", "c", "d"});
    auto alice = transcript->tags()->tag(QStringLiteral("Alice"));
    // Only the first of the two segments gets a speaker and a label, so finding them on the merged
    // one shows that they were carried over.
    transcript->segment(QStringLiteral("s1"))->setTag(alice);
    transcript->segment(QStringLiteral("s1"))->setLabel(Model::VisibleSegment::Label::question);
    drain();

    // Merging nothing is no error: the future yields an empty id and the transcript stays
    // unchanged.
    EXPECT_TRUE(settle(transcript->mergeSegments({})).isEmpty());
    const QString merged = settle(transcript->mergeSegments({QStringLiteral("s1"), QStringLiteral("s2")}));
    ASSERT_FALSE(merged.isEmpty());
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s0", merged, "s3"}));
    expectIndexConsistent(*transcript);
    const VisibleSegmentPtr shown = transcript->segment(merged);
    EXPECT_EQ(shown->tag(), alice);
    EXPECT_EQ(shown->label(), Model::VisibleSegment::Label::question);
    // The merged segment spans both: it takes the start of "s1" and the end of "s2".
    EXPECT_EQ(shown->startTimeMillis(), 1000);
    EXPECT_EQ(shown->endTimeMillis(), 3000);
    drain();
    EXPECT_EQ(storedIds(), shownIds(*transcript));
    EXPECT_EQ(m_usage.reports().constLast(),
        (UsageReport{QStringLiteral("App_Transcript_Merge_clicked"), {{QStringLiteral("segmentsCount"), "2"}}}));
}

TEST_F(TranscriptEditing, SplitPutsBothPiecesWhereTheSegmentStood)
{
    const auto transcript = withSegments({"a", "b c", "d"});
    const VisibleSegmentPtr middle = transcript->segment(QStringLiteral("s1"));
    // Set before the split so that both pieces can be checked for a copy of it.
    middle->setComment(QStringLiteral("check"));
    drain();

    // The split point is in seconds while segments count milliseconds, so 1.5 becomes the end of
    // the first piece and the start of the second at 1500.
    const auto [first, second]
        = settle(transcript->splitSegment(middle, 1.5, QStringLiteral("b"), QStringLiteral("c")));
    EXPECT_EQ(shownIds(*transcript), (QStringList{"s0", first, second, "s2"}));
    expectIndexConsistent(*transcript);
    EXPECT_EQ(transcript->segment(first)->endTimeMillis(), 1500);
    EXPECT_EQ(transcript->segment(second)->startTimeMillis(), 1500);
    for (const QString& id : {first, second})
        EXPECT_EQ(transcript->segment(id)->comment(), QStringLiteral("check"));
    EXPECT_EQ(transcript->plain(), QStringLiteral("a b c d"));
    drain();
    EXPECT_EQ(storedIds(), shownIds(*transcript));
    // The signal carries the length of the text that was split, "b c", which is three characters.
    EXPECT_EQ(m_usage.reports().constLast(),
        (UsageReport{QStringLiteral("App_Transcript_Split_clicked"), {{QStringLiteral("charCount"), "3"}}}));
}

TEST_F(TranscriptEditing, SplittingADeletedSegmentFailsWithSegmentNotFound)
{
    const auto transcript = withSegments({"a", "b"});
    // The shared pointer keeps the object alive after the deletion, so the split gets a valid
    // segment that the transcript no longer contains.
    const VisibleSegmentPtr gone = transcript->segment(QStringLiteral("s1"));
    transcript->deleteSegment(QStringLiteral("s1"));
    try {
        // The error travels through the future and is thrown here, while waiting, so the call has
        // to stand inside the try block.
        settle(transcript->splitSegment(gone, 1.5, QStringLiteral("x"), QStringLiteral("y")));
        FAIL() << "the split went through";
    } catch (const Model::TranscriptError& error) {
        EXPECT_EQ(error.code(), Model::TranscriptError::Code::segmentNotFound);
        EXPECT_EQ(error.userMessage(), QStringLiteral("Segment not found"));
    }
    // A failed split must leave nothing behind, neither of its pieces nor the deleted segment.
    EXPECT_EQ(shownIds(*transcript), QStringList{"s0"});
}

TEST_F(TranscriptEditing, AnEndBeforeTheStartIsPutBackOnScreen)
{
    const auto transcript = withSegments({"a", "b"});
    const VisibleSegmentPtr segment = transcript->segment(QStringLiteral("s1"));
    // The segment starts at 1000, so an end of 500 is invalid. It still shows at once, and only
    // when the store has refused it does the old value of 2000 come back.
    segment->setEndTimeMillis(500);
    EXPECT_EQ(segment->endTimeMillis(), 500);
    drain();
    EXPECT_EQ(segment->endTimeMillis(), 2000);
    EXPECT_EQ(record().segments.at(1).end, 2000);

    // An accepted edit stays, and a later refusal goes back to it.
    segment->setEndTimeMillis(2500);
    drain();
    // The start is refused and returns to 1000, but the end must stay at the accepted 2500 and not
    // fall back to the 2000 it was restored with.
    segment->setStartTimeMillis(-1000);
    drain();
    EXPECT_EQ(segment->endTimeMillis(), 2500);
    EXPECT_EQ(segment->startTimeMillis(), 1000);
    EXPECT_EQ(record().segments.at(1).end, 2500);
}

TEST_F(TranscriptEditing, EditsAreWrittenBackOnePerAssignment)
{
    const auto transcript = withSegments({"a"});
    const VisibleSegmentPtr segment = transcript->segment(QStringLiteral("s0"));
    segment->setText(QStringLiteral("edited"));
    segment->setLabel(Model::VisibleSegment::Label::decision);
    segment->setComment(QStringLiteral("note"));
    segment->setStartTimeMillis(100);
    // Two assignments to the same field in a row: the later one must win in the store, so 200 is
    // expected and not 100.
    segment->setStartTimeMillis(200);
    segment->setCurrentlyPlaying(true);
    drain();
    Store::StoredSegment stored = record().segments.at(0);
    EXPECT_EQ(stored.content, QStringLiteral("edited"));
    EXPECT_EQ(stored.label, QStringLiteral("Decision"));
    EXPECT_EQ(stored.comment, QStringLiteral("note"));
    EXPECT_EQ(stored.start, 200);

    segment->setLabel(std::nullopt);
    segment->setComment(std::nullopt);
    // "Unknown" clears the stored speaker whatever the tag's id.
    segment->setTag(std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("Unknown")));
    drain();
    stored = record().segments.at(0);
    // A cleared label or comment may be stored as null or as an empty string, since QString
    // compares the two as equal.
    EXPECT_EQ(stored.label, QString());
    EXPECT_EQ(stored.comment, QString());
    EXPECT_FALSE(stored.tag.has_value());
    // The "Unknown" tag isn't added to the job's list of speakers either.
    EXPECT_TRUE(record().tags.isEmpty());
}

TEST_F(TranscriptEditing, AFailedWriteOfTheJobShowsUntilALaterWriteSucceeds)
{
    // Stands in for a disk that refuses writes until told otherwise.
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    reopenWith({stored(QStringLiteral("s0"), 0, 1000)}, {}, [refusing](const QString& path, const QByteArray& bytes) {
        if (*refusing)
            throw Core::Error(QStringLiteral("Unable to write \"%1\": No space left on device").arg(path));
        QFile file(path);
        // A write that stores fewer bytes than given counts as failed, just like a file that can't
        // be opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw Core::Error(QStringLiteral("Unable to write \"%1\"").arg(path));
    });
    const auto transcript = restore();
    // Opening the job alone shows no error: it takes an edit that has to be written.
    EXPECT_FALSE(transcript->writeError().has_value());

    transcript->segment(QStringLiteral("s0"))->setText(QStringLiteral("kept on screen"));
    // The write happens after the setter has returned, so its error has to be waited for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transcript->writeError().has_value(); }));
    EXPECT_TRUE(transcript->writeError()->contains(QStringLiteral("No space left on device")));

    *refusing = false;
    // Accepting writes again isn't enough to clear the error, so another edit is made to cause a
    // write that succeeds.
    transcript->segment(QStringLiteral("s0"))->setText(QStringLiteral("written"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !transcript->writeError().has_value(); }));
}

} // namespace
