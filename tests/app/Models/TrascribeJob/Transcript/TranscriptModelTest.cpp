/*
 * Tests how a transcript is restored, grown, filtered and emptied, and how its text is put
 * together. Restoring tests write a record with reopenWith and then call restore; live tests call
 * makeNew and append, then look at the model and, mostly after drain, at the store's record. Text
 * that grows by appending is compared with a rebuild from the same segments, since both ways must
 * give the same result.
 */
#include "TranscriptFixture.h"

#include "Services/TestProcessing/DefaultTextProcessor.h"

#include "Dorvel/TextUtils.h"

#include <QUuid>

using Model::Transcript;
using Model::VisibleSegmentPtr;

namespace {

// Made once per run and shared by the tests below, so a segment and the tag list can name the same
// speaker.
const QUuid kAlice = QUuid::createUuid();
const QUuid kBob = QUuid::createUuid();

// What a full rebuild writes for the transcript's current segments.
Transcript::Text fullRebuild(const Transcript& transcript, bool labels)
{
    return Transcript::rebuild(transcript.visibleSegments(), labels);
}

TEST_F(TranscriptTest, ANewTranscriptIsEmpty)
{
    const auto transcript = makeNew();
    EXPECT_TRUE(transcript->plain().isEmpty());
    EXPECT_TRUE(transcript->visibleSegments().isEmpty());
    EXPECT_TRUE(transcript->tags()->all().isEmpty());
    EXPECT_FALSE(transcript->finishedRecognizingSpeakers());
}

TEST_F(TranscriptTest, RestoringShowsSegmentsSortedByStartWithTheIndexRight)
{
    // Written out of order; "b1" and "b2" start together and keep their
    // stored order.
    reopenWith({stored(QStringLiteral("c"), 5000, 6000), stored(QStringLiteral("b1"), 2000, 3000),
        stored(QStringLiteral("a"), 0, 1000), stored(QStringLiteral("b2"), 2000, 2500)});
    const auto transcript = restore();
    EXPECT_EQ(shownIds(*transcript),
        (QStringList{QStringLiteral("a"), QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("c")}));
    expectIndexConsistent(*transcript);
    // Each segment's text is its id, so the plain text shows the sorted order as well.
    EXPECT_EQ(transcript->plain(), QStringLiteral("a b1 b2 c"));
}

TEST_F(TranscriptTest, RestoringAdoptsSpeakersLabelsAndComments)
{
    Store::StoredSegment labelled = stored(QStringLiteral("one"), 0, 1000, kAlice);
    labelled.label = QStringLiteral("Action Item");
    labelled.comment = QStringLiteral("follow up");
    // This tag id is made on the spot and is missing from the tag list passed to reopenWith.
    Store::StoredSegment lowerCase = stored(QStringLiteral("two"), 1000, 2000, QUuid::createUuid());
    lowerCase.label = QStringLiteral("decision");
    reopenWith({labelled, lowerCase}, {{kAlice, QStringLiteral("Alice"), 0xFF000080}});

    const auto transcript = restore();
    const VisibleSegmentPtr one = transcript->segment(QStringLiteral("one"));
    EXPECT_EQ(one->tag()->content(), QStringLiteral("Alice"));
    // The stored number holds red, green, blue and alpha from the top byte down: 0xFF000080 gives
    // red 0xFF = 255, green 0, blue 0 and alpha 0x80 = 128. Qt's own QRgb puts alpha first, so the
    // number can't be handed to it as it stands.
    EXPECT_EQ(one->tag()->color(), QColor(255, 0, 0, 128));
    EXPECT_EQ(one->label(), Model::VisibleSegment::Label::actionItem);
    EXPECT_EQ(one->comment(), QStringLiteral("follow up"));
    // A tag id the list lacks gives "no speaker"; a label in the wrong case
    // gives no label.
    const VisibleSegmentPtr two = transcript->segment(QStringLiteral("two"));
    EXPECT_EQ(two->tag()->content(), QStringLiteral("Unknown"));
    EXPECT_TRUE(two->tag()->id().isNull());
    EXPECT_FALSE(two->label().has_value());
    // Falling back to "no speaker" for the second segment must not add a tag to the list.
    EXPECT_EQ(transcript->tags()->all().size(), 1);
}

// One stored job, shown under different settings. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores; plain is the whole text expected.
struct RestoredTextCase {
    const char* name;
    bool showSpeakers;
    bool withTags;
    const char* plain;
};

class RestoredText : public TranscriptTest, public ::testing::WithParamInterface<RestoredTextCase> { };

TEST_P(RestoredText, HasSpeakerLabelsOnlyWhenShownAndRecognised)
{
    const RestoredTextCase& c = GetParam();
    m_settings->setShowSpeakers(c.showSpeakers);
    const QList<Store::StoredTag> tags = c.withTags
        ? QList<Store::StoredTag>{{kAlice, QStringLiteral("Alice"), 0}, {kBob, QStringLiteral("Bob"), 0}}
        : QList<Store::StoredTag>{};
    // The segments carry speaker ids in every case, even when the tag list is empty; such ids then
    // lead to no tag.
    reopenWith({stored(QStringLiteral("t1"), 0, 1000, kAlice), stored(QStringLiteral("t2"), 1000, 2000, kAlice),
                   stored(QStringLiteral("t3"), 2000, 3000, kBob)},
        tags);
    const auto transcript = restore();
    // Whether speakers count as recognised follows from the stored tags and not from the show
    // setting: the "hidden" case has it true although no label is written.
    EXPECT_EQ(transcript->finishedRecognizingSpeakers(), c.withTags);
    EXPECT_EQ(transcript->plain(), QString::fromUtf8(c.plain));
}

// A label is written as "\nAlice:\n\n", segments of one turn are joined by a space, and turns are
// parted by "\n\n". Between "t2" and "Bob:" that makes three line breaks, two from the turn and
// one that opens the label. With labels hidden the turn break stays, giving "t1 t2\n\nt3".
INSTANTIATE_TEST_SUITE_P(Cases, RestoredText,
    ::testing::Values(RestoredTextCase{"labels", true, true, "\nAlice:\n\nt1 t2\n\n\nBob:\n\nt3"},
        RestoredTextCase{"hidden", false, true, "t1 t2\n\nt3"},
        // Without tags every segment is "Unknown": one speaker.
        RestoredTextCase{"noSpeakers", true, false, "t1 t2 t3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptTest, ReopeningAJobTranscribedWithoutSpeakersShowsNoUnknownHeader)
{
    auto live = makeNew();
    append(*live, 0, 1000, QStringLiteral("Hello there."));
    append(*live, 1000, 2000, QStringLiteral("How are you?"));
    drain();
    // No speaker is stored as no speaker, not as a tag named "Unknown".
    EXPECT_TRUE(record().tags.isEmpty());
    for (const Store::StoredSegment& segment : record().segments)
        EXPECT_FALSE(segment.tag.has_value());
    // The first transcript is let go before the second is made, so what is shown next comes from
    // the record alone.
    live.reset();

    const auto reopened = restore();
    EXPECT_FALSE(reopened->finishedRecognizingSpeakers());
    EXPECT_EQ(reopened->plain(), QStringLiteral("Hello there. How are you?"));
}

TEST_F(TranscriptTest, AStoredTagNamedUnknownMeansNoSpeaker)
{
    // Records written by older versions held "Unknown" as a real tag.
    const QUuid unknown = QUuid::createUuid();
    reopenWith({stored(QStringLiteral("a"), 0, 1000, unknown), stored(QStringLiteral("b"), 1000, 2000, unknown)},
        {{unknown, QStringLiteral("Unknown"), 0x7F7F7FFF}});
    const auto transcript = restore();
    EXPECT_FALSE(transcript->finishedRecognizingSpeakers());
    EXPECT_FALSE(transcript->plain().contains(QStringLiteral("Unknown:")));
    // The tag has a real id in the record, yet the segment ends up with the null id: the name
    // "Unknown" decides here, not the id.
    EXPECT_TRUE(transcript->segment(QStringLiteral("a"))->tag()->id().isNull());
}

TEST_F(TranscriptTest, AppendingInAndOutOfOrderKeepsTextEqualToAFullRebuild)
{
    const auto transcript = makeNew();
    append(*transcript, 0, 1000, QStringLiteral("first"));
    append(*transcript, 2000, 3000, QStringLiteral("third"));
    EXPECT_EQ(transcript->plain(), QStringLiteral("first third"));
    // Ids of appended segments aren't chosen by the test, so this one is noted while its position
    // is still 1, to follow it to 2 below.
    const QString third = transcript->visibleSegments().at(1)->id();

    // Earlier than the last: it goes before it, and the last moves up.
    append(*transcript, 1000, 2000, QStringLiteral("second"));
    EXPECT_EQ(
        texts(*transcript), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(transcript->position(third), std::optional<qsizetype>(2));
    // The same start as the last goes after it.
    append(*transcript, 2000, 2500, QStringLiteral("fourth"));
    // Only the start counts for the order: this segment ends at 2500, before the 3000 of "third",
    // and still comes after it.
    EXPECT_EQ(texts(*transcript).constLast(), QStringLiteral("fourth"));
    expectIndexConsistent(*transcript);

    const Transcript::Text rebuilt = fullRebuild(*transcript, false);
    // One segment was put in the middle, so text that had merely been added to at the end would
    // differ from the rebuild here.
    EXPECT_EQ(transcript->plain(), rebuilt.plain);
    EXPECT_EQ(transcript->justified(), rebuilt.justified);
    // The store must keep the same order as the transcript, including the segment that arrived
    // late.
    EXPECT_EQ(storedIds(), shownIds(*transcript));
}

TEST_F(TranscriptTest, AppendingWithRecognisedSpeakersWritesTheirLabelsAsARebuildWould)
{
    const auto transcript = makeNew();
    // Labels need this flag as well as the show setting, which is left at its default here.
    transcript->setFinishedRecognizingSpeakers(true);
    append(*transcript, 0, 1000, QStringLiteral("Hi."), QStringLiteral("Alice"));
    append(*transcript, 1000, 2000, QStringLiteral("Hello."), QStringLiteral("Bob"));
    append(*transcript, 2000, 3000, QStringLiteral("Bye."), QStringLiteral("Bob"));
    // Bob's second segment carries on his turn, so it follows after a space and gets no second
    // label.
    EXPECT_EQ(transcript->plain(), QStringLiteral("\nAlice:\n\nHi.\n\n\nBob:\n\nHello. Bye."));
    EXPECT_EQ(transcript->justified(), fullRebuild(*transcript, true).justified);
    // A name no tag had yet made a tag, which the store learnt with the
    // segment.
    EXPECT_EQ(transcript->tags()->all().size(), 2);
    drain();
    EXPECT_EQ(record().tags.size(), 2);
}

// The offset is in seconds, and start and end are the times expected in milliseconds for a segment
// recognised at 1000 to 2000 within its audio.
struct OffsetCase {
    const char* name;
    std::optional<double> offset;
    std::int64_t start;
    std::int64_t end;
};

class AppendOffset : public TranscriptTest, public ::testing::WithParamInterface<OffsetCase> { };

TEST_P(AppendOffset, MovesTheSegmentOntoTheJobTimelineToTheMillisecond)
{
    const OffsetCase& c = GetParam();
    const auto transcript = makeNew();
    settle(transcript->append(Dorvel::Segment(1000, 2000, QStringLiteral("moved")), audioAt(c.offset)));
    ASSERT_EQ(transcript->visibleSegments().size(), 1);
    EXPECT_EQ(transcript->visibleSegments().at(0)->startTimeMillis(), c.start);
    EXPECT_EQ(transcript->visibleSegments().at(0)->endTimeMillis(), c.end);
    // The store must hold the moved time too, or a reopened job would show the segment at its
    // place in the audio file.
    EXPECT_EQ(record().segments.at(0).start, c.start);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendOffset,
    ::testing::Values(OffsetCase{"fraction", 12.75, 13750, 14750}, OffsetCase{"none", std::nullopt, 1000, 2000},
        OffsetCase{"subMillisecond", 0.0019, 1001, 2001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptTest, AppendingDropsEmptyTextButKeepsAChangeToThePreviousSegment)
{
    // "New" | "York" becomes "New York" in the previous segment and leaves
    // nothing of the new one.
    auto processor = std::make_shared<TextProcessing::DefaultTextProcessor>(QStringList{},
        QList<Dorvel::TextUtils::FindReplaceRule>{{QStringLiteral("New York"), QStringLiteral("NYC"), false}});
    const auto transcript = makeNew(false, processor);
    append(*transcript, 0, 1000, QStringLiteral("I live in New"));
    append(*transcript, 1000, 2000, QStringLiteral("York"));
    EXPECT_EQ(texts(*transcript), QStringList{QStringLiteral("I live in NYC")});
    EXPECT_EQ(transcript->plain(), QStringLiteral("I live in NYC"));
    drain();
    // The changed text has to replace the first segment's record, and the emptied second one must
    // not be stored.
    ASSERT_EQ(record().segments.size(), 1);
    EXPECT_EQ(record().segments.at(0).content, QStringLiteral("I live in NYC"));
}

TEST_F(TranscriptTest, DuplicateFilteringDropsRepeatsOnlyWhenAskedFor)
{
    for (const bool filter : {true, false}) {
        const auto transcript = makeNew(filter);
        // Both rounds run against the same store, so what the first one left is cleared before the
        // second counts its segments.
        settle(transcript->clearSegments());
        append(*transcript, 0, 1000, QStringLiteral("Thank you."));
        // The repeat starts four seconds after the first one ends, and the filter still takes it
        // for a duplicate.
        append(*transcript, 5000, 6000, QStringLiteral("Thank you."));
        EXPECT_EQ(transcript->visibleSegments().size(), filter ? 1 : 2) << "filter " << filter;
    }
}

TEST_F(TranscriptTest, ResetEmptiesTextSpeakersAndSegmentsInMemoryAndInTheStore)
{
    const auto transcript = makeNew();
    append(*transcript, 0, 1000, QStringLiteral("one"), QStringLiteral("Alice"));
    settle(transcript->reset());
    EXPECT_TRUE(transcript->plain().isEmpty());
    EXPECT_TRUE(transcript->visibleSegments().isEmpty());
    EXPECT_TRUE(transcript->tags()->all().isEmpty());
    EXPECT_FALSE(transcript->position(QStringLiteral("one")).has_value());
    drain();
    // Segments and tags must both go: tags left in the record would make a reopened job count its
    // speakers as recognised.
    EXPECT_TRUE(record().segments.isEmpty());
    EXPECT_TRUE(record().tags.isEmpty());
    // The text starts afresh.
    append(*transcript, 0, 1000, QStringLiteral("again"));
    EXPECT_EQ(transcript->plain(), QStringLiteral("again"));
}

// Needs no fixture, since rebuild is static and works from the list of segments it is given,
// without a store or settings.
TEST(TranscriptText, RebuildWritesSpeakerTurnsWithAndWithoutLabels)
{
    auto alice = std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("A"));
    auto bob = std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("B"));
    // Two "Unknown" tags share the all-zero id: one speaker.
    auto unknown1 = Model::Tags::defaultTag();
    auto unknown2 = Model::Tags::defaultTag();
    // All times are 0 and there is no source audio, so the turns below follow from the order of
    // the list, the texts and the tags.
    auto make = [](const char* text, Model::TagPtr tag) {
        return std::make_shared<Model::VisibleSegment>(QUuid::createUuid().toString(), 0, 0, QString::fromUtf8(text),
            tag, std::nullopt, std::nullopt, nullptr, std::nullopt);
    };
    const QList<VisibleSegmentPtr> turns{make("t1", alice), make("t2", alice), make("t3", bob)};
    EXPECT_EQ(Transcript::rebuild(turns, true).plain, QStringLiteral("\nA:\n\nt1 t2\n\n\nB:\n\nt3"));
    EXPECT_EQ(Transcript::rebuild(turns, false).plain, QStringLiteral("t1 t2\n\nt3"));
    // The tags are two separate objects, so this holds only if speakers are compared by id and not
    // by pointer; otherwise a turn break would part "u1" and "u2".
    EXPECT_EQ(Transcript::rebuild({make("u1", unknown1), make("u2", unknown2)}, false).plain, QStringLiteral("u1 u2"));
    EXPECT_TRUE(Transcript::rebuild({}, true).plain.isEmpty());

    // The label is the tag's current name.
    bob->setContent(QStringLiteral("Robert"));
    EXPECT_TRUE(Transcript::rebuild(turns, true).plain.endsWith(QStringLiteral("Robert:\n\nt3")));
    const Transcript::Text text = Transcript::rebuild(turns, false);
    // The justified form is the plain text split with the default cells, so it can be worked out
    // again from plain alone.
    EXPECT_EQ(text.justified,
        Dorvel::TextUtils::split(text.plain, Dorvel::TextUtils::BreakApproach::Text, Dorvel::TextUtils::Cells{}));
}

} // namespace
