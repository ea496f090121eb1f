/*
 * Sends key presses straight to the controller and checks two things: whether the key was consumed
 * or passed on, and what it did to speakers, selection, focus, clipboard or playback. A test first
 * sets the filter, selection or focus, because the same key means different things depending on
 * them. Merges finish later, so their test waits for the rows and the selection. The last test
 * starts playback without a key.
 */
#include "SegmentListFixture.h"

using namespace TranscriptView;
using Press = SegmentsController::KeyPress;
using Outcome = SegmentsController::KeyOutcome;

namespace {

class SegmentKeys : public SegmentListTest {
protected:
    // Four segments; s1 Alice, s2 Bob, s3 "Unknown", s4 Bob; three named
    // speakers after Alice and Bob: Carol.
    void openFour()
    {
        open({{"s1", 0, 1000, "one", m_alice}, {"s2", 1000, 2000, "two", m_bob}, {"s3", 2000, 3000, "three"},
                 {"s4", 3000, 4000, "four", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}, {m_carol, "Carol", 0x30D93AFF}});
    }
    Outcome press(int key, Qt::KeyboardModifiers modifiers = {}, bool textEditorFocused = false)
    {
        // The controller is told whether a text editor has the keyboard, so a test can play either
        // side without showing one.
        return m_controller->handleKey(Press{key, modifiers, textEditorFocused});
    }
    // A segment stored without a speaker still has a tag, whose name is "Unknown", so this works
    // for s3 as well.
    QString speaker(const char* id) const { return at(id)->tag()->content(); }

    const QUuid m_carol = QUuid::createUuid();
};

TEST_F(SegmentKeys, SpeakerNumbersAndCycling)
{
    openFour();
    struct Case {
        QSet<QString> selection;
        int key;
        Outcome outcome;
        const char* segment;
        const char* speaker;
    };
    // The rows share one transcript, and each starts from what the last one left. The first makes
    // s1 and s2 Carol, which is why later rows expect Carol for s1. Stepping s4 forward goes from
    // Bob to Carol and then wraps round to Alice.
    const Case cases[] = {
        // Ctrl+3 gives both the third named speaker.
        {ids({"s1", "s2"}), Qt::Key_3, Outcome::consumed, "s2", "Carol"},
        // Ctrl+5 with three speakers changes nothing but is taken.
        {ids({"s1"}), Qt::Key_5, Outcome::consumed, "s1", "Carol"},
        // Ctrl+0 is no speaker number.
        {ids({"s1"}), Qt::Key_0, Outcome::passed, "s1", "Carol"},
        // Ctrl+[ with two selected is left alone.
        {ids({"s1", "s2"}), Qt::Key_BracketLeft, Outcome::passed, "s1", "Carol"},
        // "Unknown" steps back to the last named speaker, forward to the first.
        {ids({"s3"}), Qt::Key_BracketLeft, Outcome::consumed, "s3", "Carol"},
        {ids({"s4"}), Qt::Key_BracketRight, Outcome::consumed, "s4", "Carol"},
        {ids({"s4"}), Qt::Key_BracketRight, Outcome::consumed, "s4", "Alice"},
        // A speaker number with nothing selected is still taken.
        {{}, Qt::Key_1, Outcome::consumed, "s4", "Alice"},
    };
    for (const Case& c : cases) {
        m_controller->setSelection(c.selection);
        EXPECT_EQ(press(c.key, Qt::ControlModifier), c.outcome) << c.key;
        EXPECT_EQ(speaker(c.segment), QString::fromUtf8(c.speaker)) << c.key;
    }
}

TEST_F(SegmentKeys, ReturnOpensTheEditorAndEndsIt)
{
    openFour();
    struct Case {
        std::optional<QString> focusBefore;
        QSet<QString> selection;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool inTextField;
        Outcome outcome;
        std::optional<QString> focusAfter;
    };
    const std::optional<QString> none;
    // The Enter key of the number pad comes with KeypadModifier, which must not count as a held
    // modifier. Ctrl or Shift with Return opens no editor.
    const Case cases[] = {
        // Return with nothing selected is taken and does nothing.
        {none, {}, Qt::Key_Return, {}, false, Outcome::consumed, none},
        {none, ids({"s2"}), Qt::Key_Return, {}, false, Outcome::consumed, QStringLiteral("s2")},
        {none, ids({"s2"}), Qt::Key_Enter, Qt::KeypadModifier, false, Outcome::consumed, QStringLiteral("s2")},
        {none, ids({"s2"}), Qt::Key_Return, Qt::ControlModifier, false, Outcome::passed, none},
        {none, ids({"s2"}), Qt::Key_Return, Qt::ShiftModifier, false, Outcome::passed, none},
        // In the segment's editor: Return ends the edit, Shift+Return is a
        // line break, Ctrl does not prevent the end.
        {QStringLiteral("s2"), ids({"s2"}), Qt::Key_Return, {}, true, Outcome::consumed, none},
        {QStringLiteral("s2"), ids({"s2"}), Qt::Key_Return, Qt::ShiftModifier, true, Outcome::passed,
            QStringLiteral("s2")},
        {QStringLiteral("s2"), ids({"s2"}), Qt::Key_Return, Qt::ControlModifier, true, Outcome::consumed, none},
        // Another text field keeps its Return while no segment is focused.
        {none, ids({"s2"}), Qt::Key_Return, {}, true, Outcome::passed, none},
        {none, ids({"s2"}), Qt::Key_1, Qt::ControlModifier, true, Outcome::passed, none},
    };
    for (const Case& c : cases) {
        m_controller->setSegmentFocus(c.focusBefore);
        m_controller->setSelection(c.selection);
        EXPECT_EQ(press(c.key, c.modifiers, c.inTextField), c.outcome) << c.key << " " << int(c.modifiers);
        EXPECT_EQ(m_controller->segmentFocus(), c.focusAfter) << c.key << " " << int(c.modifiers);
        // Closes an editor that the row left open, so the next row does not begin in the middle of
        // an edit.
        m_controller->setSegmentFocus(std::nullopt);
    }
}

TEST_F(SegmentKeys, CtrlDeleteMakesSpeakersUnknownAndKeepsTheSelection)
{
    openFour();
    // In the second round the speakers are already unknown, and the key is still consumed.
    for (const int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        m_controller->setSelection(ids({"s1", "s2"}));
        EXPECT_EQ(press(key, Qt::ControlModifier), Outcome::consumed);
        EXPECT_EQ(speaker("s1"), QStringLiteral("Unknown"));
        EXPECT_EQ(m_controller->selection(), ids({"s1", "s2"}));
    }
    // With nothing selected this key is passed on, unlike a speaker number, which is consumed even
    // then.
    m_controller->setSelection({});
    EXPECT_EQ(press(Qt::Key_Backspace, Qt::ControlModifier), Outcome::passed);
}

TEST_F(SegmentKeys, DeleteSelectsTheNearestShownUnselectedSegment)
{
    struct Case {
        std::initializer_list<const char*> selected;
        QSet<QUuid> filter;
        QStringList remaining;
        QSet<QString> selectedAfter;
    };
    // The selection moves to the first shown segment after the deleted ones, or to the nearest
    // before them if none follows. Deleting s2 and s3 selects s4; deleting s3 and s4 selects s2;
    // deleting all leaves nothing selected.
    const QList<Case> cases = {
        {{"s2", "s3"}, {}, {"s1", "s4"}, {"s4"}},
        {{"s3", "s4"}, {}, {"s1", "s2"}, {"s2"}},
        {{"s1", "s2", "s3", "s4"}, {}, {}, {}},
        // s3 ("Unknown") is hidden: after s4 nothing is shown, so s1 before.
        {{"s2", "s4"}, {m_alice, m_bob}, {"s1"}, {"s1"}},
    };
    for (const Case& c : cases) {
        // Each row deletes segments, so it needs a fresh transcript.
        openFour();
        // The filter comes before the selection, since hidden ids are dropped from a selection. An
        // empty filter shows every segment.
        m_transcript->setFilteredSpeakers(c.filter);
        QSet<QString> selected;
        for (const char* id : c.selected)
            selected.insert(QString::fromUtf8(id));
        m_controller->setSelection(selected);
        EXPECT_EQ(press(Qt::Key_Delete), Outcome::consumed);
        EXPECT_EQ(shownIds(), c.remaining);
        EXPECT_EQ(m_controller->selection(), c.selectedAfter);
        // The deletion has to be through before the next row opens its transcript.
        drain();
    }
}

TEST_F(SegmentKeys, NoHiddenSegmentStaysSelected)
{
    openFour();
    m_controller->setSelection(ids({"s1", "s2", "s4"}));
    // Filtering after selecting takes s1 out of the selection, because Alice is now hidden.
    m_transcript->setFilteredSpeakers({m_bob});
    EXPECT_EQ(m_controller->selection(), ids({"s2", "s4"}));
    // A hidden id cannot be selected, not even by a search.
    m_controller->setSelection(ids({"s1"}));
    EXPECT_TRUE(m_controller->selection().isEmpty());
    // The only match is in the hidden s1. The search makes it the current segment, but the
    // selection stays empty.
    m_transcript->setSearchText(QStringLiteral("one"));
    m_transcript->handleSearchAction(Model::Transcript::SearchAction::searchNext);
    EXPECT_EQ(m_transcript->currentSearchSegment(), QStringLiteral("s1"));
    EXPECT_TRUE(m_controller->selection().isEmpty());
    // Ctrl+Delete then has nothing to act on.
    EXPECT_EQ(press(Qt::Key_Delete, Qt::ControlModifier), Outcome::passed);
    // The key did not fall back on the segment the search stands on.
    EXPECT_EQ(speaker("s1"), QStringLiteral("Alice"));
}

TEST_F(SegmentKeys, SearchMatchIsSelectedAndCtrlCCopiesOneText)
{
    openFour();
    m_transcript->setSearchText(QStringLiteral("three"));
    m_transcript->handleSearchAction(Model::Transcript::SearchAction::searchNext);
    EXPECT_EQ(m_controller->selection(), ids({"s3"}));
    // A QSet has no order, so the choice of s2 comes from the transcript, where it stands before
    // s4. One text is copied, not both.
    m_controller->setSelection(ids({"s4", "s2"}));
    EXPECT_EQ(press(Qt::Key_C, Qt::ControlModifier), Outcome::consumed);
    EXPECT_EQ(m_clipboard->text, QStringLiteral("two"));
}

TEST_F(SegmentKeys, CtrlMMergesAdjacentSegmentsOnly)
{
    openFour();
    // Segment s2 lies between these two, so they cannot be merged and the key is passed on.
    m_controller->setSelection(ids({"s1", "s3"}));
    EXPECT_EQ(press(Qt::Key_M, Qt::ControlModifier), Outcome::passed);
    m_controller->setSelection(ids({"s1", "s2"}));
    EXPECT_EQ(press(Qt::Key_M, Qt::ControlModifier), Outcome::consumed);
    // The merge finishes after the key press, turning four rows into three. The selection is
    // waited for separately, and it ends up on the merged segment in the first row.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->rowCount() == 3; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_controller->selection().size() == 1; }));
    EXPECT_EQ(*m_controller->selection().cbegin(), m_model->segmentAt(0)->id());
}

TEST_F(SegmentKeys, EditingThroughTheFocusPausesAndResumesPlayback)
{
    openFour();
    struct Case {
        bool pauseOnEdit;
        bool playing;
        QStringList calls;
    };
    // Opening the editor pauses even when nothing plays, but closing it resumes playback only if
    // it was running before. With the setting off, the player gets no call at all.
    const Case cases[] = {
        {true, true, {"pause", "play"}},
        {true, false, {"pause"}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        m_general->setPauseOnEdit(c.pauseOnEdit);
        m_player->playing = c.playing;
        m_player->calls.clear();
        m_controller->setSelection(ids({"s2"}));
        // The first Return opens the editor of s2. The second comes from inside that editor and
        // closes it, which is when playback may resume.
        press(Qt::Key_Return);
        press(Qt::Key_Return, {}, true);
        EXPECT_EQ(m_player->calls, c.calls);
    }
}

TEST_F(SegmentKeys, DoubleClickPlaysFromTheStart)
{
    open({{"s1", 61500, 62000, "one"}});
    m_controller->playFrom(QStringLiteral("s1"));
    // Segment times are in milliseconds and the player seeks in seconds, so 61500 becomes 61.5.
    // The seek comes before play, so that playback begins at the segment.
    EXPECT_EQ(m_player->calls, QStringList({"seek 61.5", "play"}));
}

} // namespace
