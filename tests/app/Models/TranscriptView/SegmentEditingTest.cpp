/*
 * Edits segments and speakers the way the editors and menus do, then takes the edits back and
 * makes them again. An edit shows in the transcript's segments and, later, in the store's record,
 * so the tests drain or wait before they read the record. The undo tests note the record after
 * each edit and walk that list backwards with undo and forwards with redo. In-place edits come
 * first; merges, splits, deletions and trims follow with a larger transcript.
 */
#include "SegmentListFixture.h"

#include "Screens/Transcript/Models/SegmentEditing.h"

using namespace TranscriptView;

namespace {

class SegmentEditingTest : public SegmentListTest {
protected:
    void SetUp() override
    {
        SegmentListTest::SetUp();
        // Segment a starts at 12345 ms, which the time field shows as 00:12. A time read back from
        // the field would be 12000, so lost milliseconds can be told from kept ones.
        open({{"a", 12345, 20000, "hello", m_alice}, {"b", 20000, 30000, "world", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
    }
    QString storedText(const char* id)
    {
        // Changes reach the record later than the segment, so pending work has to finish before
        // the record is read. An id that is not in the record gives a null string, which compares
        // equal to an empty text.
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
        // What commitText returns; the text below is what both the segment and the store hold
        // afterwards, whether or not the commit wrote it.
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
        // The rows share one segment, so each first puts back the text that the editor opens with.
        at("a")->setText(QStringLiteral("hello"));
        // The edit remembers the text it was opened on, and the commit checks against it. In the
        // last row it starts from "hello", finds "theirs", and gives up "mine".
        const SegmentEditing::TextEdit edit = SegmentEditing::beginText(at("a"));
        if (c.meanwhile)
            at("a")->setText(*c.meanwhile);
        EXPECT_EQ(SegmentEditing::commitText(*m_transcript, edit, c.edited, true), c.written) << c.name;
        EXPECT_EQ(at("a")->text(), c.text) << c.name;
        EXPECT_EQ(storedText("a"), c.text) << c.name;
    }
    // The refused text must not turn up in the transcript's plain text either.
    EXPECT_TRUE(m_transcript->plain().isEmpty() || !m_transcript->plain().contains(QStringLiteral("mine")));
}

TEST_F(SegmentEditingTest, CommitAfterTheSegmentWasDeletedWritesNothing)
{
    const SegmentEditing::TextEdit edit = SegmentEditing::beginText(at("a"));
    m_transcript->deleteSegment(QStringLiteral("a"));
    EXPECT_FALSE(SegmentEditing::commitText(*m_transcript, edit, QStringLiteral("ghost"), true));
    // The edit holds on to its segment, so the segment can still be read after the deletion, with
    // its text untouched.
    EXPECT_EQ(edit.segment->text(), QStringLiteral("hello"));
}

TEST_F(SegmentEditingTest, TimeCommitKeepsAnUnchangedTimeAndWritesAnAcceptedOne)
{
    const Model::VisibleSegmentPtr a = at("a");
    // Return on the field as opened: the milliseconds stay.
    EXPECT_TRUE(SegmentEditing::commitTime(*m_transcript, *a, TimeText::End::start, QStringLiteral("00:12"), true)
                    .accepted());
    EXPECT_EQ(a->startTimeMillis(), 12345);
    // Five seconds is before the start at 12345 ms. The verdict carries the message for the user,
    // and the end stays at 20000.
    const TimeText::Verdict rejected
        = SegmentEditing::commitTime(*m_transcript, *a, TimeText::End::end, QStringLiteral("0:05"), true);
    EXPECT_EQ(rejected.error, QStringLiteral("End time must be after start time"));
    EXPECT_EQ(a->endTimeMillis(), 20000);
    // A different time is taken as typed, in whole seconds: 0:01 becomes 1000 ms, and the store
    // follows once drained.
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
    // The rows run in order on the same speaker. The first turns Alice into Bob, and the rest
    // start from Bob. The name is taken although another speaker already has it.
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
    // Two speakers are called Bob by now, so the id has to match as well as the name.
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
    // A snapshot of the stored fields that the edits below can change. A missing speaker or label
    // becomes a null id or an empty string, so two snapshots compare field by field.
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
    // Each edit looks up segment a when it runs, so it works on the segment as the previous edit
    // left it. The new end, 25000, lies past the start of b at 20000 and is accepted all the same.
    const QList<Edit> edits = {
        {"text", [&] { SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), "hi", true); }},
        {"start", [&] { SegmentEditing::commitTime(*m_transcript, *at("a"), TimeText::End::start, "0:02", true); }},
        {"end", [&] { SegmentEditing::commitTime(*m_transcript, *at("a"), TimeText::End::end, "0:25", true); }},
        {"speaker number", [&] { m_transcript->assignSpeaker(2, {QStringLiteral("a")}); }},
        {"next speaker", [&] { m_transcript->cycleSpeaker(QStringLiteral("a"), 1); }},
        {"speaker removed", [&] { m_transcript->deleteSegments({QStringLiteral("a")}, true); }},
    };
    // One state more than there are edits: states[i] is the record before edit i, and states[i +
    // 1] the record after it.
    QList<Stored> states{stored()};
    for (const Edit& edit : edits) {
        edit.make();
        states.append(stored());
        // An edit without effect would give two equal states, and undoing it would then prove
        // nothing.
        EXPECT_NE(states.last(), states.at(states.size() - 2)) << edit.name << " changed nothing";
    }
    // Undo starts from the latest edit. With six edits, the first undo has to lead from states[6]
    // back to states[5].
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        EXPECT_TRUE(m_transcript->undo()) << edits.at(i).name;
        EXPECT_EQ(stored(), states.at(i)) << "undoing " << edits.at(i).name;
    }
    // Opening the transcript is no step, so the history ends at the first edit.
    EXPECT_FALSE(m_transcript->undo()) << "nothing is left to undo";
    EXPECT_EQ(at("a")->text(), QStringLiteral("hello"));
    for (qsizetype i = 0; i < edits.size(); ++i) {
        EXPECT_TRUE(m_transcript->redo()) << edits.at(i).name;
        EXPECT_EQ(stored(), states.at(i + 1)) << "redoing " << edits.at(i).name;
    }
    EXPECT_FALSE(m_transcript->redo());
    // The plain text follows redo as well: "hi" has replaced "hello" there.
    EXPECT_FALSE(m_transcript->plain().contains(QStringLiteral("hello")));
}

TEST_F(SegmentEditingTest, ANewEditDropsWhatWasUndoneAndADeletedSegmentComesBackBeforeItsEditIsUndone)
{
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("b")), QStringLiteral("earth"), true);
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), QStringLiteral("hi"), true);
    ASSERT_TRUE(m_transcript->undo());
    EXPECT_EQ(at("a")->text(), QStringLiteral("hello"));
    // The undone "hi" is waiting for redo at this point. A new edit replaces it, so there is
    // nothing left to redo.
    SegmentEditing::commitText(*m_transcript, SegmentEditing::beginText(at("a")), QStringLiteral("hey"), true);
    EXPECT_FALSE(m_transcript->canRedo());
    EXPECT_FALSE(m_transcript->redo());

    // The deletion is the latest edit: Undo brings the segment back as it
    // was, and only the next one takes back its text.
    m_transcript->deleteSegment(QStringLiteral("a"));
    ASSERT_TRUE(m_transcript->undo());
    // The segment returns after undo() itself has returned, so the test waits for it before
    // reading its text.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return at("a") != nullptr; }));
    EXPECT_EQ(storedText("a"), QStringLiteral("hey"));
    ASSERT_TRUE(m_transcript->undo());
    EXPECT_EQ(storedText("a"), QStringLiteral("hello"));
    // The dropped "hi" is no longer a step, so the one before "hey" is the first edit, the text of
    // b.
    ASSERT_TRUE(m_transcript->undo());
    EXPECT_EQ(at("b")->text(), QStringLiteral("world"));
    EXPECT_EQ(storedText("b"), QStringLiteral("world"));
    EXPECT_FALSE(m_transcript->canUndo());
}

} // namespace

#include "Store/Files/RecordFile.h"

namespace {

// Merges, splits and deletions of every kind, with in-place edits between
// them, undone and made again one by one: after each step the store's
// record of the segments (ids, times, text, speaker, label, comment and
// source) is the one it was at that point, and the list shows just those.
class StructuralUndoTest : public SegmentListTest {
protected:
    void SetUp() override
    {
        SegmentListTest::SetUp();
        // Segments f and g share the text "six" under different speakers, which gives
        // deleteAllOccurrences more than one segment to find. Segment e has no speaker, so an
        // absent one has to survive the round trip too.
        open({{"a", 0, 2000, "one", m_alice}, {"b", 2000, 4000, "two", m_bob}, {"c", 4000, 6000, "three", m_alice},
                 {"d", 6000, 8000, "four", m_bob}, {"e", 8000, 10000, "five", std::nullopt},
                 {"f", 10000, 12000, "six", m_alice}, {"g", 12000, 14000, "six", m_bob},
                 {"h", 14000, 16000, "eight", m_alice}, {"i", 16000, 18000, "nine", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
        at("a")->setLabel(Model::VisibleSegment::Label::decision);
        at("a")->setComment(QStringLiteral("said first"));
        at("c")->setComment(QStringLiteral("a note"));
        at("d")->setLabel(Model::VisibleSegment::Label::question);
        // The labels and comments have to be in the record before a test takes its first state
        // from it.
        drain();
    }

    // Waits until the store holds `expected`, or gives up after the usual wait.
    QList<Store::StoredSegment> storedOnceItIs(const QList<Store::StoredSegment>& expected)
    {
        // The result of the wait is not used: after a timeout the record is returned as it is, and
        // the caller's comparison shows the difference.
        TestSupport::waitUntil([&] { return record().segments == expected; });
        drain();
        return record().segments;
    }
    QList<Store::StoredSegment> storedOnceItChanged(const QList<Store::StoredSegment>& before)
    {
        // The list passed in has to date from before the edit reached the store; otherwise no
        // difference appears and the wait runs to its end. The drain lets the rest of the edit
        // arrive after the first difference.
        TestSupport::waitUntil([&] { return record().segments != before; });
        drain();
        return record().segments;
    }
    void expectShownAsStored(const char* when)
    {
        // Ids are compared in order, which holds as long as no speaker filter hides a segment.
        EXPECT_EQ(TranscriptTest::shownIds(*m_transcript), storedIds()) << when;
        expectIndexConsistent(*m_transcript);
    }
    // The result points into the menu passed in, so callers keep that list in a variable while
    // they use the entry. It is null if no text matches exactly.
    static const MenuEntry* entry(const QList<MenuEntry>& menu, const QString& text)
    {
        for (const MenuEntry& candidate : menu) {
            if (candidate.text == text)
                return &candidate;
        }
        return nullptr;
    }
    // The id of the only shown segment starting at `start`.
    QString shownAt(std::int64_t start) const
    {
        // The pieces of a split have ids the test does not know beforehand, so it finds them by
        // their start.
        for (const Model::VisibleSegmentPtr& segment : m_transcript->visibleSegments()) {
            if (segment->startTimeMillis() == start)
                return segment->id();
        }
        return {};
    }
};

TEST_F(StructuralUndoTest, EveryEditOfTheSegmentsIsUndoneAndMadeAgainInOrderWithTheRecordAsItWas)
{
    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    // Filled by the merge and read by the two edits after it, so the edits have to be made in the
    // order of the list. Redo does not run them again.
    QString merged;
    // Nine segments become eight by the merge and nine again by the split. The merged segment runs
    // from 0 to 4000 and is split at 1.0 second, so its pieces start at 0 and 1000. The trims at
    // the end keep the piece at 1000 and remove what is left on either side.
    const QList<Edit> edits = {
        {"merge", [&] { merged = settle(m_transcript->mergeSegments(ids({"a", "b"}))); }},
        {"text of the merged segment",
            [&] {
                SegmentEditing::commitText(
                    *m_transcript, SegmentEditing::beginText(m_transcript->segment(merged)), "one, two", true);
            }},
        {"split of the merged segment",
            [&] { settle(m_transcript->splitSegment(m_transcript->segment(merged), 1.0, "one,", "two")); }},
        {"speaker for a selection from its menu",
            [&] {
                const QList<MenuEntry> menu = m_menus->forSelection({shownAt(0), QStringLiteral("c")});
                const MenuEntry* speaker = entry(menu, QStringLiteral("Speaker"));
                // A failed ASSERT_TRUE leaves this lambda, not the test. The loop that makes the
                // edits then finds the record unchanged and stops there.
                ASSERT_TRUE(speaker);
                const MenuEntry* bob = entry(speaker->children, QStringLiteral("Bob"));
                ASSERT_TRUE(bob);
                bob->run();
            }},
        {"cut",
            [&] {
                // Cutting is copying and then deleting. The copy has to come first, while the
                // selected segment still exists.
                m_controller->setSelection({QStringLiteral("c")});
                ASSERT_TRUE(m_controller->copySelection());
                m_controller->deleteSelection();
            }},
        {"delete from the selection's menu",
            [&] {
                const QList<MenuEntry> menu = m_menus->forSelection(ids({"d", "e"}));
                const MenuEntry* remove = entry(menu, QStringLiteral("Delete"));
                ASSERT_TRUE(remove);
                remove->run();
            }},
        {"delete all occurrences", [&] { m_transcript->deleteAllOccurrences(QStringLiteral("f")); }},
        {"trim before", [&] { settle(m_transcript->trimBefore(shownAt(1000))); }},
        {"trim after", [&] { settle(m_transcript->trimAfter(shownAt(1000))); }},
    };
    QList<QList<Store::StoredSegment>> states{record().segments};
    // The edits give segments other speakers but leave the list of speakers alone; it is compared
    // with the file at the end.
    const QList<Store::StoredTag> tags = record().tags;
    for (const Edit& edit : edits) {
        edit.make();
        states.append(storedOnceItChanged(states.last()));
        ASSERT_NE(states.last(), states.at(states.size() - 2)) << edit.name << " changed nothing";
        expectShownAsStored(edit.name);
    }
    ASSERT_EQ(states.last().size(), 1) << "only the second piece is left";

    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        EXPECT_TRUE(m_transcript->undo()) << edits.at(i).name;
        // undo() returns before the store has the result, so the comparison waits for the expected
        // record. All stored fields count, including the ids.
        EXPECT_EQ(storedOnceItIs(states.at(i)), states.at(i)) << "undoing " << edits.at(i).name;
        expectShownAsStored(edits.at(i).name);
    }
    EXPECT_FALSE(m_transcript->undo()) << "nothing is left to undo";
    // The merge had put a and b into one segment. Undoing it has to bring back what each had of
    // its own: comment, label and speaker.
    EXPECT_EQ(at("a")->comment(), QStringLiteral("said first"));
    EXPECT_EQ(at("a")->label(), Model::VisibleSegment::Label::decision);
    EXPECT_EQ(at("b")->tag()->id(), m_bob);
    for (qsizetype i = 0; i < edits.size(); ++i) {
        EXPECT_TRUE(m_transcript->redo()) << edits.at(i).name;
        EXPECT_EQ(storedOnceItIs(states.at(i + 1)), states.at(i + 1)) << "redoing " << edits.at(i).name;
        expectShownAsStored(edits.at(i).name);
    }
    EXPECT_FALSE(m_transcript->redo());

    // Asked faster than the store answers, the steps wait for each other;
    // what reaches the disk is the record the job started with.
    for (qsizetype i = 0; i < edits.size(); ++i)
        m_transcript->undo();
    EXPECT_EQ(storedOnceItIs(states.first()), states.first());
    // The record in memory can be ahead of the file, so the store writes it out before the file is
    // read.
    settle(m_store->flush());
    const Store::StoredJob onDisk
        = Store::StoredJob::fromData(Store::readRecordFile(m_store->directory() + QStringLiteral("/job.plist")));
    EXPECT_EQ(onDisk.segments, states.first());
    EXPECT_EQ(onDisk.tags, tags);
    expectShownAsStored("all undone");
    EXPECT_EQ(texts(*m_transcript),
        QStringList({"one", "two", "three", "four", "five", "six", "six", "eight", "nine"}));
    for (qsizetype i = 0; i < edits.size(); ++i)
        m_transcript->redo();
    EXPECT_EQ(storedOnceItIs(states.last()), states.last());
    expectShownAsStored("all made again");
}

TEST_F(StructuralUndoTest, ADeletedSegmentComesBackWithoutASpeakerTheJobNoLongerHas)
{
    m_transcript->deleteSegment(QStringLiteral("b"));
    const QList<Store::StoredSegment> deleted = storedOnceItChanged(record().segments);
    ASSERT_EQ(deleted.size(), 8);
    // Removing a speaker is no step of its own: it is not taken back.
    settle(m_transcript->remove(at("d")->tag()));
    EXPECT_TRUE(m_transcript->undo());
    TestSupport::waitUntil([&] { return m_transcript->segment(QStringLiteral("b")) != nullptr; });
    drain();
    const Store::StoredJob job = record();
    ASSERT_EQ(job.segments.size(), 9);
    // It is back in its old place between a and c. Its stored speaker is gone from the job, so it
    // returns with none and shows as unknown instead of keeping an id that leads nowhere.
    EXPECT_EQ(job.segments.at(1).id, QStringLiteral("b"));
    EXPECT_FALSE(job.segments.at(1).tag.has_value());
    EXPECT_TRUE(at("b")->tag()->isUnknown());
    expectShownAsStored("deleted segment back");
}

} // namespace
