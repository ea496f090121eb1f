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

namespace {

// A committed edit of the editor, undone and made again: the segment and
// the stored record go back and forth, one edit per step, in order.
TEST_F(SegmentEditingTest, UndoTakesBackEachCommittedEditInOrderAndRedoMakesItAgain)
{
    struct Stored {
        std::int64_t start;
        std::int64_t end;
        QString text;
        QUuid tag;
        QString label;
        bool operator==(const Stored&) const = default;
    };
    const auto stored = [&] {
        drain();
        for (const Store::StoredSegment& segment : record().segments) {
            if (segment.id == QStringLiteral("a"))
                return Stored{segment.start, segment.end, segment.content, segment.tag.value_or(QUuid()),
                    segment.label.value_or(QString())};
        }
        return Stored{};
    };
    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    const QList<Edit> edits = {
        {"text", [&] { SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), "hi", true); }},
        {"start", [&] { SegmentEditing::commitTime(*m_transcript, *at("a"), TimeText::End::start, "0:02", true); }},
        {"end", [&] { SegmentEditing::commitTime(*m_transcript, *at("a"), TimeText::End::end, "0:25", true); }},
        {"speaker number", [&] { m_transcript->assignSpeaker(2, {QStringLiteral("a")}); }},
        {"next speaker", [&] { m_transcript->cycleSpeaker(QStringLiteral("a"), 1); }},
        {"speaker removed", [&] { m_transcript->deleteSegments({QStringLiteral("a")}, true); }},
    };
    QList<Stored> states{stored()};
    for (const Edit& edit : edits) {
        edit.make();
        states.append(stored());
        EXPECT_NE(states.last(), states.at(states.size() - 2)) << edit.name << " changed nothing";
    }
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        EXPECT_TRUE(m_transcript->undo()) << edits.at(i).name;
        EXPECT_EQ(stored(), states.at(i)) << "undoing " << edits.at(i).name;
    }
    EXPECT_FALSE(m_transcript->undo()) << "nothing is left to undo";
    EXPECT_EQ(at("a")->text(), QStringLiteral("hello"));
    for (qsizetype i = 0; i < edits.size(); ++i) {
        EXPECT_TRUE(m_transcript->redo()) << edits.at(i).name;
        EXPECT_EQ(stored(), states.at(i + 1)) << "redoing " << edits.at(i).name;
    }
    EXPECT_FALSE(m_transcript->redo());
    EXPECT_FALSE(m_transcript->plain().contains(QStringLiteral("hello")));
}

TEST_F(SegmentEditingTest, ANewEditDropsWhatWasUndoneAndAnEditOfADeletedSegmentIsPassedOver)
{
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("b")), QStringLiteral("earth"), true);
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), QStringLiteral("hi"), true);
    ASSERT_TRUE(m_transcript->undo());
    EXPECT_EQ(at("a")->text(), QStringLiteral("hello"));
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), QStringLiteral("hey"), true);
    EXPECT_FALSE(m_transcript->canRedo());
    EXPECT_FALSE(m_transcript->redo());

    // The latest edit's segment is gone: Undo takes back the one before.
    m_transcript->deleteSegment(QStringLiteral("a"));
    ASSERT_TRUE(m_transcript->undo());
    EXPECT_EQ(at("b")->text(), QStringLiteral("world"));
    EXPECT_EQ(storedText("b"), QStringLiteral("world"));
    EXPECT_FALSE(m_transcript->canUndo());
}

} // namespace
