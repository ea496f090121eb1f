/*
 * Runs the store's tag calls on a freshly opened job and compares both the answer of a call and
 * the stored record afterwards. The usual starting job has Ann on segment "a", Bob on "b" and
 * nobody on "c". Recolouring and renaming match a tag by id, while creating and assigning also
 * match by name; taking a speaker away and syncing remove tags that no segment carries. Calls are
 * awaited before the record is read, and the tests that count snapshots subscribe and settle
 * before they change anything.
 */
#include "EditingFixture.h"

#include "Store/Model/GenericTag.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Store;

namespace {

const QUuid kAnnTag = QUuid::fromString(QStringLiteral("{0000000A-0000-4000-8000-000000000001}"));
const QUuid kBob = QUuid::fromString(QStringLiteral("{0000000B-0000-4000-8000-000000000002}"));
// Not in the starting tag list, so a call given this id can match a stored tag by its name at
// most.
const QUuid kNewTag = QUuid::fromString(QStringLiteral("{0000000C-0000-4000-8000-000000000003}"));

StoredTag ann()
{
    return StoredTag{kAnnTag, QStringLiteral("Ann"), 0xAA0000FFu};
}

StoredTag bob()
{
    return StoredTag{kBob, QStringLiteral("Bob"), 0x00BB00FFu};
}

class TagEditingTest : public EditingTest {
protected:
    // Bob is listed before Ann.
    void SetUp() override
    {
        EditingTest::SetUp();
        // The tags are listed in the reverse order of the segments, so a comparison with {bob(),
        // ann()} also shows that a call kept the list's order and did not rebuild it from the
        // segments.
        reopenWith({segment(QStringLiteral("a"), 0, 1000, kAnnTag), segment(QStringLiteral("b"), 1000, 2000, kBob),
                       segment(QStringLiteral("c"), 2000, 3000)},
            {bob(), ann()});
    }
};

// ---- recolouring and renaming ----

struct TagUpdateCase {
    const char* name;
    // The tag handed in.
    QUuid id;
    // Name of the tag handed in, as Latin-1. It may belong to another stored tag, to show that it
    // plays no part in the search.
    const char* content;
    bool recolour; // else rename
    // The tag list afterwards.
    std::function<QList<StoredTag>()> after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TagUpdateCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const TagUpdateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagUpdateTest : public TagEditingTest, public ::testing::WithParamInterface<TagUpdateCase> { };

TEST_P(TagUpdateTest, FindsTheTagByItsIdOnly)
{
    const TagUpdateCase& c = GetParam();
    // No stored tag has this colour, so it would show up in the record if the caller's copy were
    // written there in place of the single changed field.
    const GenericTag given(c.id, QString::fromLatin1(c.content), 0x123456FFu);
    const LinkableTag answered = await(
        c.recolour ? m_store->updateColor(given, 0x0000CCFFu) : m_store->updateContent(given, QStringLiteral("Cleo")));
    const QList<StoredTag> expected = c.after();
    EXPECT_EQ(record().tags, expected);
    // Modified stays: a speaker's look is no edit of the transcript.
    EXPECT_EQ(record().modified, kLongAgo);
    // For a stored id the answer is the tag as it stands after the change. For an unknown id it is
    // the tag handed in, untouched: kNewTag with "Ann" comes back with 0x123456FF, not with the
    // requested 0x0000CCFF.
    const auto changed
        = std::find_if(expected.begin(), expected.end(), [&](const StoredTag& t) { return t.id == c.id; });
    if (changed != expected.end())
        EXPECT_EQ(answered.stored(), *changed);
    else
        EXPECT_EQ(answered.stored(), (StoredTag{given.id(), given.content(), given.color()}));
}

INSTANTIATE_TEST_SUITE_P(Updates, TagUpdateTest,
    ::testing::Values(TagUpdateCase{"recolour by id though the name is another's", kAnnTag, "Bob", true,
                          [] {
                              StoredTag changed = ann();
                              // Ann's id is handed in with Bob's name: her colour goes from
                              // 0xAA0000FF to 0x0000CCFF, and her stored name stays "Ann".
                              changed.color = 0x0000CCFFu;
                              return QList<StoredTag>{bob(), changed};
                          }},
        TagUpdateCase{"rename by id", kBob, "Bob", false,
            [] {
                StoredTag changed = bob();
                // Renaming touches the name alone: Bob keeps 0x00BB00FF although the tag handed in
                // had another colour.
                changed.content = QStringLiteral("Cleo");
                return QList<StoredTag>{changed, ann()};
            }},
        TagUpdateCase{"a name alone finds no tag to recolour", kNewTag, "Ann", true,
            [] {
                return QList<StoredTag>{bob(), ann()};
            }},
        TagUpdateCase{"a name alone finds no tag to rename", kNewTag, "Bob", false, [] {
                          return QList<StoredTag>{bob(), ann()};
                      }}));

TEST_F(TagEditingTest, RenamingMayGiveTwoSpeakersOneName)
{
    // A name already in use is accepted, so names are not unique in the tag list and cannot stand
    // in for ids.
    await(m_store->updateContent(LinkableTag(ann()), QStringLiteral("Bob")));
    EXPECT_EQ(record().tags[0].content, QStringLiteral("Bob"));
    EXPECT_EQ(record().tags[1].content, QStringLiteral("Bob"));
}

// ---- creating ----

TEST_F(TagEditingTest, CreatingFindsByIdThenByNameThenAdds)
{
    // Subscribed and settled before the first create, so that the count of 2 below means one
    // snapshot from before the call and one published by it.
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();

    // Another id, a stored name: the stored tag, nothing added, yet published.
    const LinkableTag byName = await(m_store->create(GenericTag(kNewTag, QStringLiteral("Ann"), 1)));
    // The id and the colour 1 handed in are both dropped; the stored tag is answered whole.
    EXPECT_EQ(byName.stored(), ann());
    EXPECT_EQ(record().tags.size(), 2);
    EXPECT_EQ(record().modified, kLongAgo);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() == 2; }));

    // A stored id wins over a name that belongs to another tag.
    const LinkableTag byId = await(m_store->create(GenericTag(kAnnTag, QStringLiteral("Bob"), 1)));
    EXPECT_EQ(byId.stored(), ann());

    // Neither the id nor the name is stored by now, so the tag goes to the end of the list with
    // the id and colour given, and this time modified moves.
    const LinkableTag added = await(m_store->create(GenericTag(kNewTag, QStringLiteral("Cleo"), 0x0C0C0CFFu)));
    EXPECT_EQ(added.stored(), (StoredTag{kNewTag, QStringLiteral("Cleo"), 0x0C0C0CFFu}));
    EXPECT_EQ(record().tags, QList<StoredTag>({bob(), ann(), added.stored()}));
    EXPECT_GT(record().modified, kLongAgo);
}

// ---- giving a segment a speaker ----

TEST_F(TagEditingTest, AssigningANewSpeakerAddsItAndPublishesOnce)
{
    SnapshotLog log(m_store->observeJobSnapshots());
    settle();
    const LinkableSegment answered
        = await(m_store->updateTag(linkable(QStringLiteral("c")), GenericTag(kNewTag, QStringLiteral("Cleo"), 7)));
    EXPECT_EQ(answered.tag(), kNewTag);
    EXPECT_EQ(record().tags.last(), (StoredTag{kNewTag, QStringLiteral("Cleo"), 7}));
    EXPECT_EQ(record().segments[2].tag, kNewTag);
    // The new tag and the segment's reference to it go out together as one revision, so the log
    // ends with two snapshots, not three.
    EXPECT_EQ(m_store->currentJobSnapshot().result().revision, 2u);
    // Settling gives a surplus snapshot time to arrive. Waiting for a size of 2 would stop too
    // early to notice a third.
    settle();
    EXPECT_EQ(log.received().size(), 2u);
}

TEST_F(TagEditingTest, AssigningByNameGivesTheStoredSpeakersId)
{
    const LinkableSegment answered
        = await(m_store->updateTag(linkable(QStringLiteral("c")), GenericTag(kNewTag, QStringLiteral("Bob"), 7)));
    // The name matches Bob, so the segment takes his stored id. Keeping kNewTag would leave it
    // pointing at a tag that is not in the list.
    EXPECT_EQ(answered.tag(), kBob);
    EXPECT_EQ(record().tags, QList<StoredTag>({bob(), ann()}));
}

TEST_F(TagEditingTest, AssigningANewSpeakerToASegmentThatIsGoneKeepsTheSpeaker)
{
    // The job has no segment "ghost", so there is nothing to put the tag on and the segment comes
    // back as it was handed in. The speaker is still added, and the list grows from 2 to 3.
    const LinkableSegment ghost(segment(QStringLiteral("ghost"), 0, 10), *m_original);
    const LinkableSegment answered = await(m_store->updateTag(ghost, GenericTag(kNewTag, QStringLiteral("Cleo"), 7)));
    EXPECT_EQ(answered.stored(), ghost.stored());
    EXPECT_EQ(record().tags.size(), 3);
    // Queued like any change: closing the job writes it.
    await(m_store->flush());
    EXPECT_EQ(onDisk().tags.size(), 3);
}

// ---- taking a speaker away ----

TEST_F(TagEditingTest, TakingTheLastSegmentOfASpeakerRemovesTheSpeaker)
{
    // Ann needs a second segment first; in the starting job, clearing "a" would already remove
    // her.
    await(m_store->updateTag(linkable(QStringLiteral("c")), LinkableTag(ann())));
    // Two segments carry Ann: taking her from one keeps her.
    const LinkableSegment cleared = await(m_store->updateTag(linkable(QStringLiteral("a")), Tag::emptyTag()));
    EXPECT_FALSE(cleared.tag().has_value());
    EXPECT_EQ(record().tags, QList<StoredTag>({bob(), ann()}));
    // From the second, she goes.
    await(m_store->updateTag(linkable(QStringLiteral("c")), Tag::emptyTag()));
    EXPECT_EQ(record().tags, QList<StoredTag>({bob()}));
    EXPECT_GT(record().modified, kLongAgo);
}

TEST_F(TagEditingTest, TakingASpeakerAwayLooksAtTheSegmentAsStoredNotAsTheCallerRemembersIt)
{
    // The caller's copy of "a" still says Ann; since it was taken, "a" went
    // to Bob and "b" to Ann.
    const LinkableSegment stale = linkable(QStringLiteral("a"));
    // After this call Bob is on both "a" and "b" and Ann on neither; the next one moves "b" to
    // her, which leaves one segment each.
    await(m_store->updateTag(linkable(QStringLiteral("a")), LinkableTag(bob())));
    await(m_store->updateTag(linkable(QStringLiteral("b")), LinkableTag(ann())));
    ASSERT_EQ(record().tags, QList<StoredTag>({bob(), ann()}));

    // Going by the stale copy would mean checking Ann, who still has "b", and would leave Bob
    // listed without a segment.
    await(m_store->updateTag(stale, Tag::emptyTag()));
    // Bob lost his last segment and goes; Ann keeps hers.
    EXPECT_EQ(record().tags, QList<StoredTag>({ann()}));
    EXPECT_FALSE(record().segments[0].tag.has_value());
}

TEST_F(TagEditingTest, TakingTheSpeakerFromASegmentWithoutOneLeavesTheSpeakers)
{
    // Segment "c" starts without a tag, so there is no speaker whose last segment this could be.
    await(m_store->updateTag(linkable(QStringLiteral("c")), Tag::emptyTag()));
    EXPECT_EQ(record().tags, QList<StoredTag>({bob(), ann()}));
}

// ---- clearing and syncing ----

TEST_F(TagEditingTest, ClearingTagsLeavesTheSegmentsIdsAndModified)
{
    await(m_store->clearTags());
    EXPECT_TRUE(record().tags.isEmpty());
    // The segment keeps Ann's id though the list is empty, so readers of segments must cope with
    // an id that has no tag.
    EXPECT_EQ(record().segments[0].tag, kAnnTag);
    EXPECT_EQ(record().modified, kLongAgo);
}

TEST_F(TagEditingTest, SyncingDropsTheSpeakersNoSegmentCarries)
{
    // "b" is the one segment that carries Bob, so after the sync only Ann is left, held by "a".
    await(m_store->deleteSegments({QStringLiteral("b")}));
    await(m_store->syncTags());
    EXPECT_EQ(record().tags, QList<StoredTag>({ann()}));
}

TEST_F(EditingTest, SyncingAJobWithoutSegmentsEmptiesTheTagsAndSetsModified)
{
    // No segment carries Ann here, so the sync drops her; unlike clearTags, it also moves
    // modified.
    reopenWith({}, {StoredTag{kAnnTag, QStringLiteral("Ann"), 1}});
    await(m_store->syncTags());
    EXPECT_TRUE(record().tags.isEmpty());
    EXPECT_GT(record().modified, kLongAgo);
}

} // namespace
