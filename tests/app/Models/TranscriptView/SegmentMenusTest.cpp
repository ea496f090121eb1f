/*
 * Checks the context menus of the segment list and the actions behind them. A test opens rows,
 * asks SegmentMenus for the entries of one segment or a selection, finds an entry by its text and
 * runs it, then reads the effect from the transcript, controller, clipboard or ignore list. The
 * punctuation tests also use the fake model's gate to place events between request and answer.
 * Those requests finish asynchronously, so their futures are settled before results are read.
 */
#include "SegmentListFixture.h"

#include "TestSupport/LogCapture.h"

using namespace TranscriptView;

namespace {

class SegmentMenusTest : public SegmentListTest {
protected:
    // Flattens a menu to its texts with "-" for a separator, so that order and grouping can be
    // compared in one list.
    static QStringList texts(const QList<MenuEntry>& entries)
    {
        QStringList result;
        for (const MenuEntry& entry : entries)
            result << (entry.kind == MenuEntry::Kind::separator ? QStringLiteral("-") : entry.text);
        return result;
    }
    // The pointer leads into `entries`. On a temporary menu it is good only until the end of the
    // full expression, which is enough for find(...)->run(); to use it longer, keep the list in a
    // variable. Null means no entry has that text.
    static const MenuEntry* find(const QList<MenuEntry>& entries, const QString& text)
    {
        for (const MenuEntry& entry : entries) {
            if (entry.text == text)
                return &entry;
        }
        return nullptr;
    }
    // Returns the children by value, so the submenu outlives the menu it came from. A menu without
    // "Speaker" gives an empty list.
    QList<MenuEntry> speakerMenu(const QList<MenuEntry>& menu) const
    {
        const MenuEntry* speaker = find(menu, QStringLiteral("Speaker"));
        return speaker ? speaker->children : QList<MenuEntry>{};
    }
};

TEST_F(SegmentMenusTest, CopyTextCarriesTimesAndSpeaker)
{
    open({{"a", 65000, 70500, "hello", m_alice}, {"b", 3599999, 3600500, "late", m_bob}},
        {{m_alice, "Speaker 1", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
    // Times are cut to whole seconds, not rounded: 70500 ms is 70.5 s and shows as 01:10.
    EXPECT_EQ(SegmentMenus::copyText(*at("a")), QStringLiteral("[01:05 - 01:10] Speaker 1\nhello"));
    // Hours appear only from 3600 s on, and each end is formatted by itself: 3599999 ms gives
    // 59:59 while 3600500 ms gives 01:00:00.
    EXPECT_TRUE(SegmentMenus::copyText(*at("b")).startsWith(QStringLiteral("[59:59 - 01:00:00] Bob\n")));
    // Chosen bottom-up, copied in transcript order.
    m_controller->setSelection({QStringLiteral("b")});
    m_controller->setSelection(ids({"b", "a"}));
    find(m_menus->menuFor(ids({"b", "a"})), QStringLiteral("Copy"))->run();
    EXPECT_EQ(m_clipboard->text,
        QStringLiteral("[01:05 - 01:10] Speaker 1\nhello\n\n[59:59 - 01:00:00] Bob\nlate"));
}

TEST_F(SegmentMenusTest, OneSegmentMenuFollowsThePlayerAndTheSpeakers)
{
    // Segment "b" names m_alice, but no speaker is stored with that id, so it counts as "Unknown"
    // just like "a".
    open({{"a", 0, 1000, "one"}, {"b", 1000, 2000, "two", m_alice}});
    QList<MenuEntry> menu = m_menus->forSegment(at("a"));
    EXPECT_EQ(texts(menu).mid(0, 4), QStringList({"Play", "-", "-", "Speaker"}));
    // Only "Unknown" speakers: no picker, no remove for an "Unknown" segment.
    m_player->failed = true;
    menu = m_menus->forSegment(at("a"));
    EXPECT_EQ(texts(menu).mid(0, 2), QStringList({"-", "Speaker"}));
    // No language model has been configured in this test.
    EXPECT_FALSE(find(menu, QStringLiteral("Improve punctuation"))->enabled);
    EXPECT_FALSE(find(menu, QStringLiteral("Split"))->enabled);
    EXPECT_EQ(texts(speakerMenu(menu)), QStringList({"Add speaker"}));
    // Adding makes "Speaker 1" and gives it to the segment.
    find(speakerMenu(menu), QStringLiteral("Add speaker"))->run();
    EXPECT_EQ(at("a")->tag()->content(), QStringLiteral("Speaker 1"));
}

TEST_F(SegmentMenusTest, AddSpeakerReusesAnExistingNameAndNamesAreEscaped)
{
    const QUuid third = QUuid::createUuid();
    open({{"a", 0, 1000, "one", m_alice}, {"b", 1000, 2000, "two", m_bob}},
        {{m_alice, "Speaker 1", 0x2F6FDBFF}, {m_bob, "Speaker 3", 0xD93A30FF}, {third, "Tom & Jerry", 0x30D93AFF}});
    const QList<MenuEntry> speaker = speakerMenu(m_menus->forSegment(at("a")));
    // The ampersand is doubled because Qt reads a single one in a menu text as the mark of a
    // mnemonic.
    EXPECT_EQ(texts(speaker),
        QStringList({"Speaker 1", "Speaker 3", "Tom && Jerry", "-", "Add speaker", "Remove speaker"}));
    // Shortcuts follow the position in the picker, not the number in the name: the third entry
    // gets Ctrl+3 although "Speaker 3" is second.
    EXPECT_EQ(speaker.at(2).shortcut, QKeySequence(Qt::CTRL | Qt::Key_3));
    const qsizetype before = m_transcript->tags()->all().size();
    // Three named speakers: "Speaker 4" is new.
    find(speaker, QStringLiteral("Add speaker"))->run();
    EXPECT_EQ(at("a")->tag()->content(), QStringLiteral("Speaker 4"));
    EXPECT_EQ(m_transcript->tags()->all().size(), before + 1);
}

TEST_F(SegmentMenusTest, AddSpeakerFindsTheNameItWouldMake)
{
    open({{"a", 0, 1000, "one", m_alice}, {"b", 1000, 2000, "two", m_bob}},
        {{m_alice, "Speaker 1", 0x2F6FDBFF}, {m_bob, "Speaker 3", 0xD93A30FF}});
    // The new name is the count of named speakers plus one. Two speakers give "Speaker 3", which
    // Bob's tag already has, so that tag is assigned and no second one is made.
    find(speakerMenu(m_menus->forSegment(at("a"))), QStringLiteral("Add speaker"))->run();
    EXPECT_EQ(at("a")->tag()->id(), m_bob);
    EXPECT_EQ(m_transcript->tags()->all().size(), 2);
}

TEST_F(SegmentMenusTest, RemoveSpeakerIsHiddenByTheNameUnknown)
{
    // A stored speaker with an id of its own that merely carries the name "Unknown". It is treated
    // like no speaker at all.
    const QUuid oddUnknown = QUuid::createUuid();
    open({{"a", 0, 1000, "one", oddUnknown}, {"b", 1000, 2000, "two", m_alice}, {"c", 2000, 3000, "three"}},
        {{oddUnknown, "Unknown", 0x7F7F7FFF}, {m_alice, "Alice", 0x2F6FDBFF}});
    EXPECT_FALSE(find(speakerMenu(m_menus->forSegment(at("a"))), QStringLiteral("Remove speaker")));
    EXPECT_TRUE(find(speakerMenu(m_menus->forSegment(at("b"))), QStringLiteral("Remove speaker")));
    // Neither "a" nor "c" has a real speaker, so there is nothing to remove. In the next selection
    // Alice's segment alone is enough to bring the entry back.
    EXPECT_FALSE(find(speakerMenu(m_menus->forSelection(ids({"a", "c"}))), QStringLiteral("Remove speaker")));
    EXPECT_TRUE(find(speakerMenu(m_menus->forSelection(ids({"a", "b"}))), QStringLiteral("Remove speaker")));
}

TEST_F(SegmentMenusTest, SelectionMenuMergesOnlyAdjacentSegments)
{
    open({{"a", 0, 1000, "one"}, {"b", 1000, 2000, "two"}, {"c", 2000, 3000, "three"}});
    // "b" lies between the two selected segments, so "Merge" is left out along with its separator.
    EXPECT_EQ(texts(m_menus->forSelection(ids({"a", "c"}))), QStringList({"Speaker", "-", "Copy", "-", "Delete"}));
    const QList<MenuEntry> menu = m_menus->forSelection(ids({"a", "b"}));
    EXPECT_EQ(texts(menu).mid(0, 3), QStringList({"Merge", "-", "Speaker"}));
    // A picker with no named speaker shows no button.
    EXPECT_EQ(texts(speakerMenu(menu)), QStringList({"-", "Add speaker"}));
}

TEST_F(SegmentMenusTest, TwelveSpeakersCarryShortcutsOnTheFirstNine)
{
    QList<Store::StoredTag> tags;
    for (int i = 1; i <= 12; ++i)
        tags.append({QUuid::createUuid(), QStringLiteral("P%1").arg(i), 0x2F6FDBFF});
    open({{"a", 0, 1000, "one", tags.at(0).id}, {"b", 1000, 2000, "two"}}, tags);
    QList<Model::TagPtr> named;
    for (const Model::TagPtr& tag : m_transcript->tags()->all())
        named.append(tag);
    Model::TagPtr chosen;
    // The callback writes to `chosen` by reference, so the variable has to outlive the entries
    // that are run.
    const QList<MenuEntry> picker = SegmentMenus::speakerPicker(named, [&](const Model::TagPtr& tag) { chosen = tag; });
    ASSERT_EQ(picker.size(), 12);
    EXPECT_EQ(picker.at(8).shortcut, QKeySequence(Qt::CTRL | Qt::Key_9));
    // The digits 1 to 9 are used up at index 8, so the tenth entry has no shortcut but can still
    // be run.
    EXPECT_TRUE(picker.at(9).shortcut.isEmpty());
    // Checks that each entry is bound to its own tag and not to the last one seen: index 11 must
    // hand back named[11].
    picker.at(11).run();
    EXPECT_EQ(chosen, named.at(11));
}

TEST_F(SegmentMenusTest, DeleteAndIgnoreAddsTheLiteralTextAndDeletesEveryCopy)
{
    // "c" repeats the text of "a", so running the entry on "a" must remove both and leave "keep".
    // The dot must reach the ignore list unescaped.
    open({{"a", 0, 1000, "a.b"}, {"b", 1000, 2000, "keep"}, {"c", 2000, 3000, "a.b"}});
    find(m_menus->forSegment(at("a")), QStringLiteral("Delete and ignore in the future"))->run();
    ASSERT_EQ(m_ignoreList->items().size(), 1);
    EXPECT_EQ(m_ignoreList->items().at(0).text, QStringLiteral("a.b"));
    EXPECT_EQ(shownIds(), QStringList({"b"}));
}

TEST_F(SegmentMenusTest, SplitWaitsForTheSheetAndSelectsNothingAfter)
{
    open({{"a", 0, 4000, "one two"}});
    Model::VisibleSegmentPtr asked;
    // Stands in for the sheet. Running "Split" only hands the segment to the presenter; the cut
    // itself happens when the controller's split() is called.
    m_menus->setSplitPresenter([&](const Model::VisibleSegmentPtr& segment) { asked = segment; });
    const QList<MenuEntry> menu = m_menus->forSegment(at("a"));
    const MenuEntry* split = find(menu, QStringLiteral("Split"));
    ASSERT_TRUE(split->enabled);
    split->run();
    ASSERT_EQ(asked, at("a"));
    // Selected on purpose, so that the empty selection at the end proves split() cleared it.
    m_controller->setSelection(ids({"a"}));
    // The text of the later part comes before that of the earlier one in the arguments: "two" ends
    // up in row 1 and "one" in row 0.
    m_controller->split(asked, 2.0, QStringLiteral("two"), QStringLiteral("one"));
    // The new row need not be there when split() returns, so the test waits for it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->rowCount() == 2; }));
    EXPECT_EQ(m_model->segmentAt(0)->text(), QStringLiteral("one"));
    EXPECT_EQ(m_model->segmentAt(1)->text(), QStringLiteral("two"));
    EXPECT_TRUE(m_controller->selection().isEmpty());
}

// Starts each test with one segment, "hello world", and an active language model configuration.
class PunctuationRepair : public SegmentMenusTest {
protected:
    void SetUp() override
    {
        SegmentMenusTest::SetUp();
        open({{"a", 0, 1000, "hello world"}});
        // The controller holds a pointer to these same settings, so a configuration added after
        // open() still takes effect.
        configureLanguageModel();
    }
};

TEST_F(PunctuationRepair, AppliesTheAnswerAndRebuildsTheText)
{
    m_languageModel->answer = QStringLiteral("Hello, world.");
    EXPECT_TRUE(find(m_menus->forSegment(at("a")), QStringLiteral("Improve punctuation"))->enabled);
    // The gate is open, yet the segment must still be marked as in progress when the call returns.
    // That mark disables the menu entry, which prevents a second request for the same segment.
    QFuture<void> done = m_menus->improvePunctuation(at("a"));
    EXPECT_EQ(m_controller->improvingPunctuation(), QStringLiteral("a"));
    EXPECT_FALSE(find(m_menus->forSegment(at("a")), QStringLiteral("Improve punctuation"))->enabled);
    settle(done);
    EXPECT_EQ(at("a")->text(), QStringLiteral("Hello, world."));
    // The transcript's joined text must follow the segment, not just the segment's own text.
    EXPECT_TRUE(m_transcript->plain().contains(QStringLiteral("Hello, world.")));
    EXPECT_EQ(m_controller->improvingPunctuation(), std::nullopt);
}

TEST_F(PunctuationRepair, LeavesTheSegmentWhenTheAnswerDoesNotFit)
{
    struct Case {
        const char* name;
        QString answer;
        bool editMeanwhile;
        bool editorOpen;
        QString text;
    };
    // The oversized answer has 2 * 11 + 201 = 223 characters, where 11 is the length of "hello
    // world"; that is one more than twice the length plus 200. In each case the text must end as
    // it would have without an answer.
    const Case cases[] = {
        {"edit meanwhile wins", QStringLiteral("Hello, world."), true, false, QStringLiteral("edited")},
        {"open editor wins", QStringLiteral("Hello, world."), false, true, QStringLiteral("hello world")},
        {"oversized answer", QString(2 * 11 + 201, QLatin1Char('x')), false, false, QStringLiteral("hello world")},
        {"blank answer", QStringLiteral("  "), false, false, QStringLiteral("hello world")},
    };
    for (const Case& c : cases) {
        // The cases share one segment, so an edit left by the previous case is undone first.
        at("a")->setText(QStringLiteral("hello world"));
        m_languageModel->answer = c.answer;
        // Closed before the request is made, so the answer cannot arrive ahead of the edit below.
        m_languageModel->open = false;
        m_controller->setOpenEditor(c.editorOpen ? std::optional<QString>(QStringLiteral("a")) : std::nullopt);
        QFuture<void> done = m_menus->improvePunctuation(at("a"));
        // Once the request is recorded, its text has already been taken, so the edit that follows
        // really falls between question and answer. The lock is needed because the fake appends to
        // `asked` under the same mutex.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const std::lock_guard lock(m_languageModel->mutex);
            return !m_languageModel->asked.isEmpty();
        }));
        if (c.editMeanwhile)
            at("a")->setText(QStringLiteral("edited"));
        m_languageModel->release();
        settle(done);
        EXPECT_EQ(at("a")->text(), c.text) << c.name;
        EXPECT_EQ(m_controller->improvingPunctuation(), std::nullopt) << c.name;
        // Otherwise the next case would find this request in the list and stop waiting too early.
        m_languageModel->asked.clear();
    }
}

TEST_F(PunctuationRepair, BlankTextAndMissingConfigurationSendNothing)
{
    at("a")->setText(QStringLiteral("   "));
    settle(m_menus->improvePunctuation(at("a")));
    EXPECT_EQ(at("a")->text(), QStringLiteral("   "));
    EXPECT_EQ(m_controller->improvingPunctuation(), std::nullopt);

    m_summarization->setActiveConfigurationIdString(QString());
    EXPECT_FALSE(find(m_menus->forSegment(at("a")), QStringLiteral("Improve punctuation"))->enabled);
    TestSupport::LogCapture log("SegmentsList");
    // The text is still blank here, but the missing configuration is what gets logged, so that
    // check comes before the one for blank text.
    settle(m_menus->improvePunctuation(at("a")));
    EXPECT_EQ(log.messages(), QStringList({"No active LLM configuration found"}));
    EXPECT_EQ(m_controller->improvingPunctuation(), std::nullopt);
    // Covers both calls above: neither the blank text nor the missing configuration led to a
    // request.
    EXPECT_TRUE(m_languageModel->asked.isEmpty());
}

} // namespace
