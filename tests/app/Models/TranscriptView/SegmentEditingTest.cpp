#include "SegmentListFixture.h"

#include "Models/TranscriptView/SegmentEditing.h"

using namespace TranscriptView;

namespace {

class SegmentEditingTest : public SegmentListTest {
protected:
    void SetUp() override
    {
        SegmentListTest::SetUp();
        open({{"a", 12345, 20000, "hello", m_alice}, {"b", 20000, 30000, "world", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
    }
    QString storedText(const char* id)
    {
        drain();
        for (const Store::StoredSegment& segment : record().segments) {
            if (segment.id == QString::fromUtf8(id))
                return segment.content;
        }
        return {};
    }
};

TEST_F(SegmentEditingTest, TextCommitWritesOnlyAChangeToTheTextItStartedFrom)
{
    struct Case {
        const char* name;
        QString edited;
        // Another change of the segment while its editor is open.
        std::optional<QString> meanwhile;
        bool written;
        QString text;
    };
    const Case cases[] = {
        {"unchanged", QStringLiteral("hello"), std::nullopt, false, QStringLiteral("hello")},
        {"changed", QStringLiteral("hello there"), std::nullopt, true, QStringLiteral("hello there")},
        {"empty", QString(), std::nullopt, true, QString()},
        {"newer text stays", QStringLiteral("mine"), QStringLiteral("theirs"), false, QStringLiteral("theirs")},
    };
    for (const Case& c : cases) {
        at("a")->setText(QStringLiteral("hello"));
        const SegmentEditing::TextEdit edit = SegmentEditing::beginText(at("a"));
        if (c.meanwhile)
            at("a")->setText(*c.meanwhile);
        EXPECT_EQ(SegmentEditing::commitText(*m_transcript, edit, c.edited, true), c.written) << c.name;
        EXPECT_EQ(at("a")->text(), c.text) << c.name;
        EXPECT_EQ(storedText("a"), c.text) << c.name;
    }
    EXPECT_TRUE(m_transcript->plain().isEmpty() || !m_transcript->plain().contains(QStringLiteral("mine")));
}

TEST_F(SegmentEditingTest, CommitAfterTheSegmentWasDeletedWritesNothing)
{
    const SegmentEditing::TextEdit edit = SegmentEditing::beginText(at("a"));
    m_transcript->deleteSegment(QStringLiteral("a"));
    EXPECT_FALSE(SegmentEditing::commitText(*m_transcript, edit, QStringLiteral("ghost"), true));
    EXPECT_EQ(edit.segment->text(), QStringLiteral("hello"));
}

TEST_F(SegmentEditingTest, TimeCommitKeepsAnUnchangedTimeAndWritesAnAcceptedOne)
{
    const Model::VisibleSegmentPtr a = at("a");
    // Return on the field as opened: the milliseconds stay.
    EXPECT_TRUE(SegmentEditing::commitTime(*m_transcript, *a, TimeText::End::start, QStringLiteral("00:12"), true)
                    .accepted());
    EXPECT_EQ(a->startTimeMillis(), 12345);
    const TimeText::Verdict rejected
        = SegmentEditing::commitTime(*m_transcript, *a, TimeText::End::end, QStringLiteral("0:05"), true);
    EXPECT_EQ(rejected.error, QStringLiteral("End time must be after start time"));
    EXPECT_EQ(a->endTimeMillis(), 20000);
    EXPECT_TRUE(SegmentEditing::commitTime(*m_transcript, *a, TimeText::End::start, QStringLiteral("0:01"), true)
                    .accepted());
    EXPECT_EQ(a->startTimeMillis(), 1000);
    drain();
    EXPECT_EQ(record().segments.at(0).start, 1000);
}

TEST_F(SegmentEditingTest, RenameTrimsAndRefusesEmptyAndUnknown)
{
    struct Case {
        const char* typed;
        SegmentEditing::RenameOutcome outcome;
        const char* name;
    };
    using Outcome = SegmentEditing::RenameOutcome;
    const Case cases[] = {
        {" Bob \n", Outcome::renamed, "Bob"},
        {"Bob", Outcome::unchanged, "Bob"},
        {"   ", Outcome::refused, "Bob"},
        {"Unknown", Outcome::refused, "Bob"},
        {" Unknown ", Outcome::refused, "Bob"},
    };
    const Model::TagPtr alice = at("a")->tag();
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentEditing::renameSpeaker(*m_transcript->tags(), alice, QString::fromUtf8(c.typed)), c.outcome)
            << c.typed;
        EXPECT_EQ(alice->content(), QString::fromUtf8(c.name)) << c.typed;
    }
    drain();
    bool stored = false;
    for (const Store::StoredTag& tag : record().tags)
        stored = stored || (tag.id == m_alice && tag.content == QStringLiteral("Bob"));
    EXPECT_TRUE(stored);
}

} // namespace
