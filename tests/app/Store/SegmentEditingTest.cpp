/*
 * Exercises the segment edits of a job store: times and single fields, appending, batches,
 * clearing, merging, splitting and deleting. A test usually seeds the job through reopenWith,
 * takes segment handles with linkable, runs an edit through await, and then compares the answer
 * with record(), ids() and the snapshot revision. A freshly opened job is at revision 1 and its
 * modified time is kLongAgo, which is how tests tell a published change from none. Handles are
 * copies that may go stale, so the store has to look segments up again by id.
 */
#include "EditingFixture.h"

#include "Store/Errors/Errors.h"
#include "Store/Model/SegmentUpdateOp.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Store;
using Operations::SegmentProperty;
using Operations::SegmentUpdateOp;

namespace {

// Runs `edit` and checks that the store refused it as an invalid time,
// changing nothing.
template <typename Edit> void expectRefusedTime(const std::shared_ptr<FilesJobStore>& store, Edit&& edit)
{
    // Both the published revision and the stored record are kept, because an edit could leave a
    // trace in either: a snapshot sent without a change, or a half-applied change that was never
    // published.
    const JobSnapshot before = store->currentJobSnapshot().result();
    const StoredJob recordBefore = store->job().result().stored();
    // An exception of another type is not caught here and fails the test through GoogleTest.
    try {
        edit();
        ADD_FAILURE() << "the time was accepted";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::invalidTime) << error.what();
    }
    EXPECT_EQ(store->currentJobSnapshot().result().revision, before.revision);
    EXPECT_EQ(store->job().result().stored(), recordBefore);
}

// ---- time conversion ----

struct TimeCase {
    const char* name;
    bool start; // the start is set, else the end
    // Fractions are allowed on input, while the record holds whole milliseconds; truncation
    // happens before the range checks, as the cases show.
    double millis;
    // What is stored; refused when absent.
    std::optional<std::int64_t> stored;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimeTest : public EditingTest, public ::testing::WithParamInterface<TimeCase> { };

TEST_P(TimeTest, TruncatesTowardZeroAndRefusesTimesThatCannotBe)
{
    // The segment runs from 1000 to 5000 ms.
    reopenWith({segment(QStringLiteral("a"), 1000, 5000)});
    const TimeCase& c = GetParam();
    // The handle is fetched inside the lambda, and await rethrows what the store reports, so
    // expectRefusedTime sees a refusal as an ordinary exception.
    const auto edit = [&] {
        const LinkableSegment given = linkable(QStringLiteral("a"));
        return await(c.start ? m_store->updateStartTime(given, c.millis) : m_store->updateEndTime(given, c.millis));
    };
    if (!c.stored) {
        expectRefusedTime(m_store, edit);
        return;
    }
    const LinkableSegment answered = edit();
    const StoredSegment stored = record().segments.first();
    EXPECT_EQ(c.start ? stored.start : stored.end, *c.stored);
    EXPECT_EQ(c.start ? answered.start() : answered.end(), *c.stored);
    // The end of the segment that was not edited must keep its seeded value: 5000 when the start
    // was set, 1000 when the end was.
    EXPECT_EQ(c.start ? stored.end : stored.start, c.start ? 5000 : 1000);
}

INSTANTIATE_TEST_SUITE_P(Times, TimeTest,
    ::testing::Values(TimeCase{"start 1999.999 is 1999", true, 1999.999, 1999},
        TimeCase{"start 1234.9 is 1234", true, 1234.9, 1234}, TimeCase{"start -0.5 is 0", true, -0.5, 0},
        TimeCase{"start -1.5 is refused", true, -1.5, std::nullopt}, TimeCase{"start at the end", true, 5000.9, 5000},
        TimeCase{"start after the end is refused", true, 5001, std::nullopt},
        TimeCase{"end 4000.7 is 4000", false, 4000.7, 4000}, TimeCase{"end at the start", false, 1000, 1000},
        TimeCase{"end before the start is refused", false, 999.9, std::nullopt},
        TimeCase{"end not a number is refused", false, std::nan(""), std::nullopt},
        TimeCase{"end infinite is refused", false, std::numeric_limits<double>::infinity(), std::nullopt},
        TimeCase{"end beyond 64 bits is refused", false, 1e19, std::nullopt},
        TimeCase{"start far below zero is refused", true, -1e19, std::nullopt}));

// ---- single fields ----

struct FieldCase {
    const char* name;
    // The store and the segment are parameters because the cases are built without a fixture,
    // before any job is open.
    std::function<QFuture<LinkableSegment>(FilesJobStore&, const LinkableSegment&)> edit;
    // Applied twice, to the segment the edit answered with and to the one in the record, so the
    // two cannot drift apart.
    std::function<bool(const StoredSegment&)> holds;
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldTest : public EditingTest, public ::testing::WithParamInterface<FieldCase> { };

TEST_P(FieldTest, ChangesTheFieldInPlacePublishesAndSetsModified)
{
    // The edited segment stands between two others, so that moving it to either end of the list
    // would show.
    reopenWith({segment(QStringLiteral("a"), 0, 1000), segment(QStringLiteral("b"), 1000, 2000),
        segment(QStringLiteral("c"), 2000, 3000)});
    SnapshotLog log(m_store->observeJobSnapshots());
    // Lets the snapshot of the opened job arrive first; the edit should then bring revision 2.
    settle();

    const LinkableSegment answered = await(GetParam().edit(*m_store, linkable(QStringLiteral("b"))));
    EXPECT_TRUE(GetParam().holds(answered.stored()));
    const StoredJob after = record();
    EXPECT_EQ(ids(), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(GetParam().holds(after.segments[1]));
    EXPECT_EQ(after.segments[1].source, m_original->meta());
    EXPECT_GT(after.modified, kLongAgo);
    // Observers are told asynchronously, so the test waits for the snapshot instead of reading the
    // log once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.last().revision == 2u; }));
}

// A null QString still counts as a given value: label and comment become present but empty, which
// differs from having none. The start of 1500 lies between the neighbours' starts of 0 and 2000,
// so the order a, b, c holds there too.
INSTANTIATE_TEST_SUITE_P(Fields, FieldTest,
    ::testing::Values(
        FieldCase{"label",
            [](FilesJobStore& s, const LinkableSegment& g) { return s.updateLabel(g, QStringLiteral("Decision")); },
            [](const StoredSegment& s) { return s.label == QStringLiteral("Decision"); }},
        FieldCase{"empty label is present",
            [](FilesJobStore& s, const LinkableSegment& g) { return s.updateLabel(g, QString()); },
            [](const StoredSegment& s) { return s.label.has_value() && s.label->isEmpty(); }},
        FieldCase{"empty comment is present",
            [](FilesJobStore& s, const LinkableSegment& g) { return s.updateComment(g, QString()); },
            [](const StoredSegment& s) { return s.comment.has_value() && s.comment->isEmpty(); }},
        FieldCase{"text",
            [](FilesJobStore& s, const LinkableSegment& g) { return s.updateText(g, QStringLiteral("Hi")); },
            [](const StoredSegment& s) { return s.content == QStringLiteral("Hi"); }},
        FieldCase{"start within the segment",
            [](FilesJobStore& s, const LinkableSegment& g) { return s.updateStartTime(g, 1500); },
            [](const StoredSegment& s) { return s.start == 1500 && s.end == 2000; }}));

struct GhostCase {
    const char* name;
    // Each edit gets a speaker, though only one case uses it, so that all of them share one
    // signature.
    std::function<QFuture<LinkableSegment>(FilesJobStore&, const LinkableSegment&, const LinkableTag&)> edit;
};

void PrintTo(const GhostCase& c, std::ostream* os)
{
    *os << c.name;
}

class GhostTest : public EditingTest, public ::testing::WithParamInterface<GhostCase> { };

TEST_P(GhostTest, ASegmentTheJobDoesNotHoldComesBackUnchangedAndNothingIsPublished)
{
    const StoredTag speaker{QUuid::createUuid(), QStringLiteral("Ann"), 0x112233FFu};
    // The speaker is stored in the job, so in the case that sets it only the segment is unknown.
    reopenWith({segment(QStringLiteral("a"), 0, 1000)}, {speaker});
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    // Built by hand from a valid source and never added, so its id matches nothing in the job. The
    // times 100 to 200 make the 150 used by the start and end cases a valid value.
    const LinkableSegment ghost(segment(QStringLiteral("ghost"), 100, 200), *m_original);

    const LinkableSegment answered = await(GetParam().edit(*m_store, ghost, LinkableTag(speaker)));
    EXPECT_EQ(answered.stored(), ghost.stored());
    // Gives an unwanted snapshot time to arrive; counting at once could pass before it was
    // delivered. The single entry expected is the one from opening.
    settle();
    EXPECT_EQ(log.received().size(), 1u);
    EXPECT_EQ(m_store->currentJobSnapshot().result().revision, 1u);
    // An unmatched single edit leaves the modified time alone, in contrast to an unmatched batch
    // or delete, which still sets it.
    EXPECT_EQ(record().modified, kLongAgo);
}

INSTANTIATE_TEST_SUITE_P(Edits, GhostTest,
    ::testing::Values(GhostCase{"text",
                          [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) {
                              return s.updateText(g, QStringLiteral("x"));
                          }},
        GhostCase{"label",
            [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) {
                return s.updateLabel(g, QStringLiteral("x"));
            }},
        GhostCase{"comment",
            [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) {
                return s.updateComment(g, QStringLiteral("x"));
            }},
        GhostCase{"start",
            [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) { return s.updateStartTime(g, 150); }},
        GhostCase{"end",
            [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) { return s.updateEndTime(g, 150); }},
        GhostCase{"a stored speaker",
            [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag& t) { return s.updateTag(g, t); }},
        GhostCase{"no speaker", [](FilesJobStore& s, const LinkableSegment& g, const LinkableTag&) {
                      return s.updateTag(g, Tag::emptyTag());
                  }}));

// ---- appending ----

struct AddCase {
    const char* name;
    std::int64_t start;
    std::int64_t end;
    // Where the new segment stands; refused when absent.
    std::optional<qsizetype> position;
};

void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddTest : public EditingTest, public ::testing::WithParamInterface<AddCase> { };

TEST_P(AddTest, PlacesTheNewSegmentByItsStart)
{
    // "b" and "c" start together, which lets a case show on which side of equal starts a new
    // segment lands.
    reopenWith({segment(QStringLiteral("a"), 0, 900), segment(QStringLiteral("b"), 1000, 2000),
        segment(QStringLiteral("c"), 1000, 3000), segment(QStringLiteral("d"), 5000, 6000)});
    const AddCase& c = GetParam();
    const auto add = [&] { return await(m_store->addSegment(c.start, c.end, QStringLiteral("new"), *m_original)); };
    if (!c.position) {
        expectRefusedTime(m_store, add);
        return;
    }
    const LinkableSegment added = add();
    const QStringList order = ids();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order.indexOf(added.id()), *c.position);
    // Ids made by the store are upper case and 36 characters long, the length of a UUID written
    // without braces. The case matters, since ids are compared exactly; the delete test with "A"
    // relies on that.
    EXPECT_EQ(added.id(), added.id().toUpper());
    EXPECT_EQ(added.id().size(), 36);
    EXPECT_EQ(added.source().metaPath(), m_original->metaPath());
    EXPECT_EQ(record().segments[*c.position].source, m_original->meta());
    // A new segment begins without speaker, label or comment: absent, not empty.
    EXPECT_FALSE(added.tag() || added.label() || added.comment());
}

// A new segment goes behind those with the same start. Start 0 ties with "a" and lands at 1, and
// 1000 ties with "b" and "c" and lands at 3. Equal start and end, as in 1000 to 1000, are
// accepted. The pair -20 and -10 is in the right order but still refused, because neither time may
// be negative.
INSTANTIATE_TEST_SUITE_P(Starts, AddTest,
    ::testing::Values(AddCase{"earliest of all goes first", 0, 10, 1}, AddCase{"between", 500, 600, 1},
        AddCase{"after those starting together", 1000, 1000, 3}, AddCase{"latest goes last", 7000, 8000, 4},
        AddCase{"end before start is refused", 5000, 1000, std::nullopt},
        AddCase{"negative start is refused", -1, 10, std::nullopt},
        AddCase{"negative times are refused", -20, -10, std::nullopt}));

TEST_F(EditingTest, AddingToAnEmptyJobGivesOneSegment)
{
    // The job has no segments until something is added. The source stored is exactly the artefact
    // given, here the transcoding and not its original.
    const LinkableSegment added = await(m_store->addSegment(0, 1000, QStringLiteral("first"), *m_transcoding));
    EXPECT_EQ(ids(), QStringList({added.id()}));
    EXPECT_EQ(record().segments.first().source, m_transcoding->meta());
    EXPECT_GT(record().modified, kLongAgo);
}

TEST_F(EditingTest, AddingFromASourceWithoutMetadataFailsAndChangesNothing)
{
    // The store needs the source's metadata to add a segment, so with the file gone it must fail
    // before it touches the list.
    ASSERT_TRUE(QFile::remove(m_transcoding->metaPath()));
    EXPECT_THROW(await(m_store->addSegment(0, 1000, QStringLiteral("x"), *m_transcoding)), Core::Error);
    EXPECT_TRUE(record().segments.isEmpty());
    EXPECT_EQ(m_store->currentJobSnapshot().result().revision, 1u);
}

TEST_F(EditingTest, AnUpdateWhoseSourceVanishedFailsButKeepsTheChange)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    const LinkableSegment given = linkable(QStringLiteral("a"));
    ASSERT_TRUE(QFile::remove(m_original->metaPath()));
    // Unlike adding, an update is applied first, and the failure comes from the answer, which
    // needs the source. A caller must not take this exception to mean that the text was left as it
    // was.
    EXPECT_THROW(await(m_store->updateText(given, QStringLiteral("changed"))), Core::Error);
    EXPECT_EQ(record().segments.first().content, QStringLiteral("changed"));
    // The record in use changes ahead of the file, so the writes have to be flushed before the
    // disk is compared.
    await(m_store->flush());
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("changed"));
}

// ---- order ----

TEST_F(EditingTest, SegmentsStayInStartOrderWhenOpenedAndWhenTheirStartMoves)
{
    reopenWith({segment(QStringLiteral("c"), 3000, 4000), segment(QStringLiteral("a"), 0, 500),
        segment(QStringLiteral("b1"), 1000, 2000), segment(QStringLiteral("b2"), 1000, 1500)});
    // Opening sorts by start and is stable: "b1" and "b2" both start at 1000 and keep their seeded
    // order, though "b2" ends earlier.
    EXPECT_EQ(ids(), QStringList({"a", "b1", "b2", "c"}));

    // "c" now runs from 500 to 4000 and moves up from last to second, behind "a" at 0.
    await(m_store->updateStartTime(linkable(QStringLiteral("c")), 500));
    EXPECT_EQ(ids(), QStringList({"a", "c", "b1", "b2"}));
    // Segments that come to start together keep the order they had.
    await(m_store->updateEndTime(linkable(QStringLiteral("a")), 2500));
    // "a" ended at 500 until the call above, so a start of 1000 would have been refused without
    // it. Now it ties with "b1" and "b2" and stays ahead of them, as it was before, while "c" at
    // 500 becomes the first.
    await(m_store->updateStartTime(linkable(QStringLiteral("a")), 1000));
    EXPECT_EQ(ids(), QStringList({"c", "a", "b1", "b2"}));
    // Only the start decides: 1100 puts "b1" behind "b2" at 1000.
    await(m_store->updateStartTime(linkable(QStringLiteral("b1")), 1100));
    EXPECT_EQ(ids(), QStringList({"c", "a", "b2", "b1"}));
}

// ---- batch updates ----

struct BatchCase {
    const char* name;
    // Entries are taken per property, and the first entry for a property decides.
    QList<SegmentUpdateOp> updates;
    // Applied to the stored list to give the expected one; refused when
    // empty.
    std::function<void(QList<StoredSegment>&)> change;
};

void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fixed ids, so that the seeded list, the updates and the expected lists can name the same
// speakers. kOld is the speaker "a" and "b" start with; kNew is the replacement.
const QUuid kOld = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-0000000000AA}"));
const QUuid kNew = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-0000000000BB}"));

class BatchTest : public EditingTest, public ::testing::WithParamInterface<BatchCase> { };

TEST_P(BatchTest, GivesEveryMatchedSegmentTheFirstUsableValueOfEachProperty)
{
    // "a" and "c" are in the batch, "b" is not.
    QList<StoredSegment> seeded = {segment(QStringLiteral("a"), 0, 1000, kOld),
        segment(QStringLiteral("b"), 1000, 2000, kOld), segment(QStringLiteral("c"), 2000, 3000)};
    // Gives the case that removes a label something to remove; "c" has neither label nor speaker,
    // so removal leaves it as it is.
    seeded[0].label = QStringLiteral("Question");
    reopenWith(seeded);
    const auto apply = [&] {
        await(m_store->update({linkable(QStringLiteral("a")), linkable(QStringLiteral("c"))}, GetParam().updates));
    };
    if (!GetParam().change) {
        expectRefusedTime(m_store, apply);
        return;
    }
    apply();
    // The change is applied to a copy of the whole seeded list, so the comparison also proves that
    // "b" and all other fields stayed the same.
    QList<StoredSegment> expected = seeded;
    GetParam().change(expected);
    EXPECT_EQ(record().segments, expected);
    EXPECT_GT(record().modified, kLongAgo);
}

// A value must have the type its property expects. The plain int 5 is no start, and the 64-bit 7
// after it is not tried, so nothing changes. A start of 2600 would fit "c", which ends at 3000,
// but not "a", which ends at 1000; one misfit refuses the whole batch and "c" keeps its start too.
// An empty optional is a value and clears the field.
INSTANTIATE_TEST_SUITE_P(Batches, BatchTest,
    ::testing::Values(
        BatchCase{"the first of two texts",
            {{SegmentProperty::content, QStringLiteral("A")}, {SegmentProperty::content, QStringLiteral("B")}},
            [](QList<StoredSegment>& s) { s[0].content = s[2].content = QStringLiteral("A"); }},
        BatchCase{"a start of another type is no value",
            {{SegmentProperty::start, 5}, {SegmentProperty::start, std::int64_t(7)}}, [](QList<StoredSegment>&) {}},
        BatchCase{"a start given as a number of seconds is no value", {{SegmentProperty::start, 0.5}},
            [](QList<StoredSegment>&) {}},
        BatchCase{"no speaker takes the speaker away", {{SegmentProperty::tag, std::optional<QUuid>()}},
            [](QList<StoredSegment>& s) { s[0].tag.reset(); }},
        BatchCase{"a speaker's id", {{SegmentProperty::tag, std::optional<QUuid>(kNew)}},
            [](QList<StoredSegment>& s) { s[0].tag = s[2].tag = kNew; }},
        BatchCase{"a plain id serves for the optional one", {{SegmentProperty::tag, kNew}},
            [](QList<StoredSegment>& s) { s[0].tag = s[2].tag = kNew; }},
        BatchCase{"no label removes it", {{SegmentProperty::label, std::optional<QString>()}},
            [](QList<StoredSegment>& s) { s[0].label.reset(); }},
        BatchCase{"a comment", {{SegmentProperty::comment, std::optional<QString>(QStringLiteral("note"))}},
            [](QList<StoredSegment>& s) { s[0].comment = s[2].comment = QStringLiteral("note"); }},
        BatchCase{"ends", {{SegmentProperty::end, std::int64_t(2500)}},
            [](QList<StoredSegment>& s) { s[0].end = s[2].end = 2500; }},
        BatchCase{"starts that keep the order by start", {{SegmentProperty::start, std::int64_t(500)}},
            [](QList<StoredSegment>& s) {
                s[0].start = s[2].start = 500;
                // Both segments now start at 500, ahead of "b" at 1000, so "c" moves from index 2
                // to index 1 and the order is a, c, b.
                s.move(2, 1);
            }},
        BatchCase{"a start after an end is refused", {{SegmentProperty::start, std::int64_t(2600)}}, nullptr},
        BatchCase{"a negative end is refused", {{SegmentProperty::end, std::int64_t(-1)}}, nullptr}));

TEST_F(EditingTest, ABatchNamingNoStoredSegmentStillSetsModifiedAndPublishes)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    const LinkableSegment ghost(segment(QStringLiteral("ghost"), 0, 10), *m_original);
    // A batch counts as an edit even when no id matches: the segment keeps its text, but the
    // modified time and the revision move on.
    await(m_store->update({ghost}, {{SegmentProperty::content, QStringLiteral("x")}}));
    EXPECT_EQ(record().segments.first().content, QStringLiteral("a"));
    EXPECT_GT(record().modified, kLongAgo);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.last().revision == 2u; }));
}

TEST_F(EditingTest, ClearingSegmentsLeavesTheSpeakersUntilTheyAreSynced)
{
    const StoredTag ann{QUuid::createUuid(), QStringLiteral("Ann"), 1};
    reopenWith({segment(QStringLiteral("a"), 0, 1000, ann.id)}, {ann});
    // Removing segments does not touch the speaker list; syncTags is the separate step that drops
    // "Ann", whom no segment names any more. Code that wants unused speakers gone has to call it
    // after clearing.
    await(m_store->clearSegments());
    EXPECT_TRUE(record().segments.isEmpty());
    EXPECT_EQ(record().tags, QList<StoredTag>({ann}));
    EXPECT_FALSE(m_store->currentJobSnapshot().result().hasSegments);
    await(m_store->syncTags());
    EXPECT_TRUE(record().tags.isEmpty());
}

// ---- merging ----

struct Piece {
    // Also serves as the text of the segment, since the fixture's segment() fills the content with
    // the id; the expected merge texts are built on this.
    const char* id;
    std::int64_t start;
    std::int64_t end;
};

struct MergeCase {
    const char* name;
    QList<Piece> stored;
    // The segments handed to the merge, in this order.
    QStringList given;
    // The expected span of the merged segment, from the earliest start to the latest end among
    // those given.
    std::int64_t start;
    std::int64_t end;
    QString content;
    // The list afterwards, "*" standing for the merged segment.
    QStringList after;
};

void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MergeTest : public EditingTest, public ::testing::WithParamInterface<MergeCase> { };

TEST_P(MergeTest, ReplacesTheGivenSegmentsByOneWhereTheListShowsIt)
{
    const MergeCase& c = GetParam();
    QList<StoredSegment> seeded;
    for (const Piece& piece : c.stored)
        seeded.append(segment(QString::fromLatin1(piece.id), piece.start, piece.end));
    reopenWith(seeded);
    QList<LinkableSegment> given;
    for (const QString& id : c.given)
        given.append(linkable(id));

    const auto merged = await(m_store->mergeSegments(given));
    // An assertion, not an expectation, because the lines below dereference the optional answer.
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->segment.start(), c.start);
    EXPECT_EQ(merged->segment.end(), c.end);
    EXPECT_EQ(merged->segment.content(), c.content);
    // Even a merge of one segment yields a new id, so handles to the old one become stale.
    EXPECT_FALSE(c.given.contains(merged->segment.id()));

    QStringList expected = c.after;
    // The store makes up the id, so the placeholder can be filled in only after the merge.
    expected.replaceInStrings(QStringLiteral("*"), merged->segment.id());
    EXPECT_EQ(ids(), expected);
    // The position refers to the list after the merge, with the given segments already gone.
    EXPECT_EQ(merged->insertedAt, expected.indexOf(merged->segment.id()));
    // The merged segment plays from the converted audio of the original.
    EXPECT_EQ(merged->segment.source().metaPath(), m_transcoding->metaPath());
    EXPECT_GT(record().modified, kLongAgo);
}

// Text is joined in the order given, not by time: a, c, b gives "a c b", while the span still runs
// from 1000 to 4000. In the second case the merged segment starts at 1000 like "y", which was not
// part of the merge, and is placed behind it, giving w, y, merged.
INSTANTIATE_TEST_SUITE_P(Merges, MergeTest,
    ::testing::Values(
        MergeCase{"given out of order", {{"a", 1000, 2500}, {"b", 2000, 3500}, {"c", 3000, 4000}, {"z", 5000, 6000}},
            {"a", "c", "b"}, 1000, 4000, QStringLiteral("a c b"), {"*", "z"}},
        MergeCase{"after a segment that starts with it",
            {{"w", 0, 500}, {"x", 1000, 2000}, {"y", 1000, 1500}, {"z", 5000, 6000}}, {"x", "z"}, 1000, 6000,
            QStringLiteral("x z"), {"w", "y", "*"}},
        MergeCase{"neighbours in the middle", {{"a", 0, 1000}, {"b", 1000, 2000}, {"c", 2000, 3000}, {"d", 3000, 4000}},
            {"b", "c"}, 1000, 3000, QStringLiteral("b c"), {"a", "*", "d"}},
        MergeCase{"one segment becomes a copy", {{"a", 0, 1000}, {"b", 1000, 2000}}, {"b"}, 1000, 2000,
            QStringLiteral("b"), {"a", "*"}}));

TEST_F(EditingTest, MergePositionsMatchTheDisplayAfterOutOfOrderAppends)
{
    // An engine reports chunks as they finish, not in time order.
    const LinkableSegment late = await(m_store->addSegment(5000, 6000, QStringLiteral("late"), *m_original));
    const LinkableSegment early = await(m_store->addSegment(1000, 2000, QStringLiteral("early"), *m_original));
    const LinkableSegment middle = await(m_store->addSegment(3000, 4000, QStringLiteral("middle"), *m_original));
    // The list is kept by start time even though the segments were added in the order 5000, 1000,
    // 3000.
    EXPECT_EQ(ids(), QStringList({early.id(), middle.id(), late.id()}));

    const auto merged = await(m_store->mergeSegments({early, middle}));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->insertedAt, 0);
    const LinkableJob job = m_store->job().result();
    // The reported position must work as an index into the job's segment list, because a caller
    // uses it to find the new row.
    EXPECT_EQ(job.segments().at(merged->insertedAt).id(), merged->segment.id());
    EXPECT_EQ(job.segments().at(1).id(), late.id());
}

TEST_F(EditingTest, MergingSegmentsThatStartTogetherTakesTheFirstListed)
{
    const QUuid ann = QUuid::createUuid();
    const QUuid bob = QUuid::createUuid();
    QList<StoredSegment> seeded
        = {segment(QStringLiteral("a"), 1000, 2000, ann), segment(QStringLiteral("b"), 1000, 3000, bob)};
    seeded[0].label = QStringLiteral("Decision");
    seeded[1].label = QStringLiteral("Question");
    seeded[1].comment = QStringLiteral("ask again");
    reopenWith(seeded);

    // "b" is handed over first although "a" is listed first in the job. With equal starts the
    // order given decides, so speaker, label and comment all come from "b", and the "Decision" of
    // "a" is dropped.
    const auto merged = await(m_store->mergeSegments({linkable(QStringLiteral("b")), linkable(QStringLiteral("a"))}));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->segment.tag(), bob);
    EXPECT_EQ(merged->segment.label(), QStringLiteral("Question"));
    EXPECT_EQ(merged->segment.comment(), QStringLiteral("ask again"));
    EXPECT_EQ(merged->segment.end(), 3000);
    EXPECT_EQ(merged->segment.content(), QStringLiteral("b a"));
}

TEST_F(EditingTest, MergingNothingAnswersNothingAndWritesNothing)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    const int writes = m_writer.started();
    EXPECT_FALSE(await(m_store->mergeSegments({})).has_value());
    // The flush gives any write that was queued the chance to start; without it the count could
    // match merely because the write was still pending.
    await(m_store->flush());
    EXPECT_EQ(m_writer.started(), writes);
    EXPECT_EQ(m_store->currentJobSnapshot().result().revision, 1u);
}

// ---- splitting ----

struct SplitCase {
    const char* name;
    // In seconds, unlike the times of the other edits, and turned into whole milliseconds by
    // truncation.
    double seconds;
    // The boundary in milliseconds; refused when absent.
    std::optional<std::int64_t> boundary;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitTest : public EditingTest, public ::testing::WithParamInterface<SplitCase> { };

TEST_P(SplitTest, CutsTheSegmentAtTheTruncatedMillisecond)
{
    QList<StoredSegment> seeded = {segment(QStringLiteral("p"), 0, 1000), segment(QStringLiteral("s"), 2000, 6000),
        segment(QStringLiteral("q"), 7000, 8000)};
    // Speaker, label and comment are all set, so that losing any of them in either piece would
    // show.
    seeded[1].tag = QUuid::createUuid();
    seeded[1].label = QStringLiteral("Highlight");
    seeded[1].comment = QStringLiteral("keep");
    reopenWith(seeded);
    const auto split = [&] {
        return await(m_store->splitSegment(
            linkable(QStringLiteral("s")), GetParam().seconds, QStringLiteral("one"), QStringLiteral("two")));
    };
    if (!GetParam().boundary) {
        expectRefusedTime(m_store, split);
        return;
    }
    const auto pieces = split();
    ASSERT_TRUE(pieces.has_value());
    const std::int64_t boundary = *GetParam().boundary;
    EXPECT_EQ(pieces->firstSegment.start(), 2000);
    EXPECT_EQ(pieces->firstSegment.end(), boundary);
    EXPECT_EQ(pieces->secondSegment.start(), boundary);
    EXPECT_EQ(pieces->secondSegment.end(), 6000);
    EXPECT_EQ(pieces->firstSegment.content(), QStringLiteral("one"));
    EXPECT_EQ(pieces->secondSegment.content(), QStringLiteral("two"));
    // Both pieces take over the speaker, label and comment, play from the transcoding although the
    // segment was seeded from the original, and get new ids, so "s" itself is gone.
    for (const LinkableSegment* piece : {&pieces->firstSegment, &pieces->secondSegment}) {
        EXPECT_EQ(piece->tag(), seeded[1].tag);
        EXPECT_EQ(piece->label(), seeded[1].label);
        EXPECT_EQ(piece->comment(), seeded[1].comment);
        EXPECT_EQ(piece->source().metaPath(), m_transcoding->metaPath());
        EXPECT_NE(piece->id(), QStringLiteral("s"));
    }
    // The position is that of the first piece, in the place "s" had.
    EXPECT_EQ(pieces->insertedAt, 1);
    EXPECT_EQ(ids(), QStringList({"p", pieces->firstSegment.id(), pieces->secondSegment.id(), "q"}));
}

// The limits are inclusive: 2.0 and 6.0 are accepted and leave one piece with no length.
// Truncation comes first, so 3.5009 s is 3500.9 ms and cuts at 3500. The value 1.999 gives 1999,
// before the start at 2000, and 6.0011 gives 6001, past the end at 6000; both are refused.
INSTANTIATE_TEST_SUITE_P(Points, SplitTest,
    ::testing::Values(SplitCase{"3.5 s", 3.5, 3500}, SplitCase{"3.5009 s", 3.5009, 3500},
        SplitCase{"at the start", 2.0, 2000}, SplitCase{"at the end", 6.0, 6000},
        SplitCase{"before the segment", 1.999, std::nullopt}, SplitCase{"after the segment", 6.0011, std::nullopt},
        SplitCase{"not a number", std::nan(""), std::nullopt},
        SplitCase{"infinite", std::numeric_limits<double>::infinity(), std::nullopt}));

TEST_F(EditingTest, SplittingKeepsTheListInStartOrderAroundOverlaps)
{
    reopenWith({segment(QStringLiteral("s"), 0, 6000), segment(QStringLiteral("o"), 2000, 3000)});
    const auto pieces
        = await(m_store->splitSegment(linkable(QStringLiteral("s")), 4.0, QStringLiteral("1"), QStringLiteral("2")));
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->insertedAt, 0);
    // The pieces start at 0 and 4000 and "o" starts at 2000, so it falls between them. A caller
    // must not assume that the second piece sits right behind insertedAt.
    EXPECT_EQ(ids(), QStringList({pieces->firstSegment.id(), "o", pieces->secondSegment.id()}));
}

TEST_F(EditingTest, TheSecondPieceFollowsTheFirstAheadOfSegmentsStartingWithIt)
{
    reopenWith({segment(QStringLiteral("s"), 0, 6000), segment(QStringLiteral("o"), 4000, 5000)});
    const auto pieces
        = await(m_store->splitSegment(linkable(QStringLiteral("s")), 4.0, QStringLiteral("1"), QStringLiteral("2")));
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->insertedAt, 0);
    // Here the second piece and "o" both start at 4000, and the piece goes first. This is the
    // reverse of appending and merging, where the new segment goes behind those with an equal
    // start.
    EXPECT_EQ(ids(), QStringList({pieces->firstSegment.id(), pieces->secondSegment.id(), "o"}));
}

// A merge or split naming a segment the record no longer holds is stale: it
// answers nothing and changes nothing, so the segment does not come back.
struct StaleCase {
    const char* name;
    // Run before the request, on the job holding "a" and "b".
    std::function<void(FilesJobStore&)> before;
    // Tells whether the store answered with a result; a stale request must give false, not an
    // exception.
    std::function<bool(FilesJobStore&, const LinkableSegment& a, const LinkableSegment& b)> request;
};

void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class StaleTest : public EditingTest, public ::testing::WithParamInterface<StaleCase> { };

TEST_P(StaleTest, ARequestForASegmentNoLongerStoredChangesNothing)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000), segment(QStringLiteral("b"), 1000, 2000),
        segment(QStringLiteral("c"), 2000, 3000)});
    // Both handles are taken before the preparing edit runs, which is what makes one of them
    // stale.
    const LinkableSegment a = linkable(QStringLiteral("a"));
    const LinkableSegment b = linkable(QStringLiteral("b"));
    GetParam().before(*m_store);
    // Read after the preparing edit, so that only the effect of the request itself is compared.
    const QStringList before = ids();
    const std::uint64_t revision = m_store->currentJobSnapshot().result().revision;

    EXPECT_FALSE(GetParam().request(*m_store, a, b));
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(m_store->currentJobSnapshot().result().revision, revision);
}

// The cut at 1.5 s lies inside "b", which runs from 1000 to 2000, so the missing segment is the
// only reason to answer nothing. In both merge cases one of the two segments is still stored,
// which shows that a single missing id is enough to stop the merge.
INSTANTIATE_TEST_SUITE_P(Requests, StaleTest,
    ::testing::Values(
        StaleCase{"split after a delete", [](FilesJobStore& s) { await(s.deleteSegments({QStringLiteral("b")})); },
            [](FilesJobStore& s, const LinkableSegment&, const LinkableSegment& b) {
                return await(s.splitSegment(b, 1.5, QStringLiteral("1"), QStringLiteral("2"))).has_value();
            }},
        StaleCase{"merge after a delete", [](FilesJobStore& s) { await(s.deleteSegments({QStringLiteral("b")})); },
            [](FilesJobStore& s, const LinkableSegment& a, const LinkableSegment& b) {
                return await(s.mergeSegments({a, b})).has_value();
            }},
        StaleCase{"split of a segment merged away",
            [](FilesJobStore& s) {
                // Merges "b" and "c", at indexes 1 and 2, into a segment with a new id; "b" no
                // longer exists under its own.
                await(s.mergeSegments({s.job().result().segments().at(1), s.job().result().segments().at(2)}));
            },
            [](FilesJobStore& s, const LinkableSegment&, const LinkableSegment& b) {
                return await(s.splitSegment(b, 1.5, QStringLiteral("1"), QStringLiteral("2"))).has_value();
            }},
        StaleCase{"merge of a segment split meanwhile",
            [](FilesJobStore& s) {
                // Cuts "a" at 500 ms, so that both halves have new ids and the handle to "a"
                // points at nothing.
                await(s.splitSegment(s.job().result().segments().at(0), 0.5, QStringLiteral("1"), QStringLiteral("2")));
            },
            [](FilesJobStore& s, const LinkableSegment& a, const LinkableSegment& b) {
                return await(s.mergeSegments({a, b})).has_value();
            }}));

TEST_F(EditingTest, MergeAndSplitWorkFromTheSegmentsAsStoredNow)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000), segment(QStringLiteral("b"), 1000, 2000),
        segment(QStringLiteral("c"), 2000, 3000)});
    // These copies keep the old text and times while the edits below change the record; the store
    // should use them only to identify the segments.
    const LinkableSegment staleA = linkable(QStringLiteral("a"));
    const LinkableSegment staleB = linkable(QStringLiteral("b"));
    const LinkableSegment staleC = linkable(QStringLiteral("c"));
    await(m_store->updateText(staleA, QStringLiteral("edited a")));
    await(m_store->updateEndTime(staleB, 1800));
    await(m_store->updateEndTime(staleC, 3500));

    const auto merged = await(m_store->mergeSegments({staleA, staleB}));
    ASSERT_TRUE(merged.has_value());
    // "a" brings its edited text, and "b" its old one, since only its end was changed. The end of
    // 1800 again comes from the record, not from the copy, which still says 2000.
    EXPECT_EQ(merged->segment.content(), QStringLiteral("edited a ") + staleB.content());
    EXPECT_EQ(merged->segment.end(), 1800);
    // Inside the segment as it is now, though outside the caller's copy.
    const auto pieces = await(m_store->splitSegment(staleC, 3.2, QStringLiteral("1"), QStringLiteral("2")));
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->secondSegment.start(), 3200);
    EXPECT_EQ(pieces->secondSegment.end(), 3500);
}

// ---- deleting ----

TEST_F(EditingTest, DeletingUnknownIdsChangesNoSegmentButSetsModifiedAndPublishes)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    // "A" does not match "a", as ids are compared with their case. A delete that finds nothing
    // still counts as an edit and publishes revision 2.
    await(m_store->deleteSegments({QStringLiteral("A"), QStringLiteral("nothing")}));
    EXPECT_EQ(ids(), QStringList({"a"}));
    EXPECT_GT(record().modified, kLongAgo);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.last().revision == 2u; }));
}

TEST_F(EditingTest, DeletingEverySegmentOfASpeakerKeepsTheSpeaker)
{
    const StoredTag ann{QUuid::createUuid(), QStringLiteral("Ann"), 1};
    reopenWith({segment(QStringLiteral("a"), 0, 1000, ann.id), segment(QStringLiteral("b"), 1000, 2000)}, {ann});
    await(m_store->deleteSegments({QStringLiteral("a")}));
    EXPECT_EQ(ids(), QStringList({"b"}));
    // As with clearing, a speaker left without segments stays in the list; deleting does not sync
    // the speakers by itself.
    EXPECT_EQ(record().tags, QList<StoredTag>({ann}));
}

} // namespace
