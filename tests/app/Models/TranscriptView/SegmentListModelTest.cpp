/*
 * Checks how the segment list model shows a transcript: filtering, neighbours, speaker chips, the
 * playing mark and appending. Each test opens a few rows, changes the transcript, player or
 * controller, and reads the result from the model or from SegmentRowLook. Signal spies are
 * attached after opening, so they count just the changes under test and show whether rows were
 * touched singly or the model was reset.
 */
#include "SegmentListFixture.h"

#include "Screens/Transcript/Models/SegmentRowLook.h"

#include <QSignalSpy>

using Label = Model::VisibleSegment::Label;
using namespace TranscriptView;

namespace {

class SegmentRows : public SegmentListTest {
protected:
    // s1 Alice, s2 Bob, s3 Alice; s2 is a question.
    void openThree()
    {
        open({{"s1", 0, 1000, "one", m_alice}, {"s2", 1000, 2000, "two", m_bob}, {"s3", 2000, 3000, "three", m_alice}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
        at("s2")->setLabel(Label::question);
    }
};

TEST_F(SegmentRows, FiltersHideRowsByInsertAndRemoveNeverByReset)
{
    openThree();
    QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
    struct Case {
        QSet<QUuid> speakers;
        QSet<Label> labels;
        QStringList shown;
    };
    // An empty set means no filter, and the two filters must both match. The fourth case shows
    // nothing because the only question, s2, is Bob's and not Alice's.
    const Case cases[] = {
        {{}, {}, {"s1", "s2", "s3"}},
        {{m_alice}, {}, {"s1", "s3"}},
        {{}, {Label::question}, {"s2"}},
        {{m_alice}, {Label::question}, {}},
        {{}, {}, {"s1", "s2", "s3"}},
    };
    for (const Case& c : cases) {
        // Filters stay on the transcript between cases, so both are set each time, and the last
        // case proves that clearing them brings the rows back.
        m_transcript->setFilteredSpeakers(c.speakers);
        m_transcript->setFilteredLabels(c.labels);
        EXPECT_EQ(shownIds(), c.shown);
    }
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(SegmentRows, HiddenMiddleRowMakesItsNeighboursAdjacent)
{
    openThree();
    m_transcript->setFilteredSpeakers({m_alice});
    ASSERT_EQ(shownIds(), QStringList({"s1", "s3"}));
    // Arguments are positions among the shown rows. With s2 hidden, s3 is row 1 and its
    // predecessor is s1.
    EXPECT_EQ(m_model->previous(1)->id(), QStringLiteral("s1"));
    EXPECT_EQ(m_model->next(0)->id(), QStringLiteral("s3"));
    // The two ends differ: before the first row previous() gives the first row itself, while after
    // the last row next() gives null.
    EXPECT_EQ(m_model->previous(0)->id(), QStringLiteral("s1"));
    EXPECT_EQ(m_model->next(1), nullptr);
    // Both shown rows are Alice's: one block, one chip.
    EXPECT_TRUE(m_model->isFirstInSpeakerBlock(0));
    EXPECT_FALSE(m_model->isLastInSpeakerBlock(0));
    EXPECT_EQ(SegmentRowLook::chip(*m_model, 1, true), SegmentRowLook::Chip::none);
    EXPECT_EQ(m_model->data(m_model->index(1), Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Segment_s3"));
}

TEST_F(SegmentRows, ChipsNeedTwoSpeakersAndShownSpeakersAndCompareIdsNotNames)
{
    const QUuid otherAlice = QUuid::createUuid();
    open({{"s1", 0, 1000, "one", m_alice}, {"s2", 1000, 2000, "two", otherAlice}, {"s3", 2000, 3000, "three"}},
        {{m_alice, "Alice", 0x2F6FDBFF}, {otherAlice, "Alice", 0xD93A30FF}});
    using SegmentRowLook::Chip;
    // Both speakers are called "Alice" but have different ids, so row 1 starts a new block and
    // gets its own chip. Row 2 has no speaker and gets the unknown chip.
    EXPECT_EQ(SegmentRowLook::chip(*m_model, 0, true), Chip::named);
    EXPECT_EQ(SegmentRowLook::chip(*m_model, 1, true), Chip::named);
    EXPECT_EQ(SegmentRowLook::chip(*m_model, 2, true), Chip::unknown);
    EXPECT_EQ(SegmentRowLook::chip(*m_model, 0, false), Chip::none);
    // A row that is both playing and selected is drawn as playing.
    EXPECT_EQ(SegmentRowLook::background(true, true), SegmentRowLook::Background::playing);
    EXPECT_EQ(SegmentRowLook::background(false, true), SegmentRowLook::Background::selected);
}

TEST_F(SegmentRows, PlayingMarkCoversStartUpToButNotIncludingEnd)
{
    open({{"early", 12000, 12345, "a"}, {"late", 12345, 13000, "b"}});
    QSignalSpy changes(m_model.get(), &QAbstractItemModel::dataChanged);
    // 12.3456 s is 12345.6 ms. "early" ends at 12345 and "late" starts there, so the shared
    // boundary belongs to the later segment alone.
    m_player->moveTo(12.3456);
    EXPECT_FALSE(at("early")->currentlyPlaying());
    EXPECT_TRUE(at("late")->currentlyPlaying());
    // No row was marked before, so only "late" changes.
    EXPECT_EQ(changes.count(), 1);
    // The same mark again touches no row.
    m_player->moveTo(12.5);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SegmentRows, AppendAddsOneRowAndKeepsTheSelection)
{
    open({{"s1", 0, 1000, "one"}, {"s2", 1000, 2000, "two"}});
    m_controller->setSelection(ids({"s2"}));
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
    // The append must arrive as a single insertion: a reset or a remove and insert would make a
    // view lose its place.
    append(*m_transcript, 2000, 3000, QStringLiteral("three"));
    EXPECT_EQ(m_model->rowCount(), 3);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(m_controller->selection(), ids({"s2"}));
}

} // namespace
