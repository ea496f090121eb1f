/*
 * Checks the transcript's reading text and its search field, offscreen, in three layers that each
 * have a fixture. The first feeds hand-made cells to the text view and looks at how it patches its
 * document, keeps the scroll position and marks matches. The second puts the reading view over a
 * real transcript and a status, so that stage, justify flag and edits decide what is shown. The
 * third types into the search field and follows the search into the transcript and the segment
 * list. Expected text mostly comes from CellPatch::layout, so these tests compare the views with
 * that layout and do not prove the layout itself.
 */
#include "SegmentListFixture.h"

#include "Screens/Transcript/Views/MacTextView/MacTextView.h"
#include "Screens/Transcript/Views/TextView/TextView.h"
#include "Screens/Transcript/Views/ToolsView/SearchInputView.h"

#include "Screens/Main/Models/SearchCommands.h"
#include "Screens/Transcript/Models/CellPatch.h"
#include "Screens/Transcript/Models/SearchMatchCount.h"
#include "Models/TrascribeJob/TranscribeStatus.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

using namespace TranscriptView;
using Dorvel::TextCell;
using Stage = Model::TranscribeStatus::Stage;

namespace {

// Long enough that ten of them scroll in a small window.
QList<TextCell> paragraphs(qsizetype count)
{
    QList<TextCell> cells;
    // The index is both the cell's id and part of its text, so a longer list starts with exactly
    // the cells of a shorter one: going from paragraphs(10) to paragraphs(11) is a pure append.
    // The twelve repeats also give the search test its match count.
    for (qsizetype i = 0; i < count; ++i)
        cells.append({i, QStringLiteral("Paragraph %1. ").arg(i).repeated(12)});
    return cells;
}

// Drives the text view directly, without a transcript. Tests mark the blocks or note the scroll
// position, update the cells and then look at what survived.
class ReadingTextView : public TranscriptTest {
protected:
    void SetUp() override
    {
        TranscriptTest::SetUp();
        m_view = std::make_unique<MacTextView>(m_settings.get());
        // Kept small so that ten paragraphs overflow it; scrollHalfway needs room to scroll.
        m_view->resize(420, 260);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void TearDown() override
    {
        // The view was given a bare pointer to the settings, so it goes before the base TearDown.
        m_view.reset();
        TranscriptTest::TearDown();
    }
    QString text() const { return m_view->document()->toPlainText(); }
    QScrollBar* scroll() const { return m_view->verticalScrollBar(); }
    // Marks every block, so a block that was replaced shows.
    void markBlocks() const
    {
        // A new block has the user state -1, so numbers from 100 up can come only from this
        // marking. They survive an insertion elsewhere and are lost when the text is set anew.
        int i = 0;
        for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
            block.setUserState(100 + i++);
    }
    void expectFirstBlocksKept(int count) const
    {
        // Counts text blocks and not paragraphs: one paragraph laid out as "Hello there.\n\n"
        // already makes three blocks.
        QTextBlock block = m_view->document()->begin();
        for (int i = 0; i < count; ++i, block = block.next())
            EXPECT_EQ(block.userState(), 100 + i) << "block " << i;
    }
    // Scrolls halfway and answers the position.
    int scrollHalfway() const
    {
        // With little or no range, halfway would lie at or near the top, and a view that jumped
        // there would still seem to have kept its place.
        EXPECT_GT(scroll()->maximum(), 100);
        scroll()->setValue(scroll()->maximum() / 2);
        return scroll()->value();
    }
    void expectScrollKept(int position) const
    {
        // Lets layout and scroll changes that are still queued happen first, so a late jump is
        // caught.
        TestSupport::processPendingEvents();
        EXPECT_EQ(scroll()->value(), position);
    }
    // The view shows its search marks as extra selections, in the order of the matches.
    QList<QTextEdit::ExtraSelection> marks() const { return m_view->extraSelections(); }
    QString marked(qsizetype i) const { return marks().at(i).cursor.selectedText(); }

    std::unique_ptr<MacTextView> m_view;
};

TEST_F(ReadingTextView, AnAppendedParagraphIsInsertedInPlaceAndTheReaderStays)
{
    m_view->updateTextCells(paragraphs(10));
    markBlocks();
    const int position = scrollHalfway();
    m_view->updateTextCells(paragraphs(11));
    EXPECT_EQ(text(), CellPatch::layout(paragraphs(11)));
    // The kept states show that the new paragraph was put into the existing document; equal text
    // alone would not tell this from a full replacement.
    expectFirstBlocksKept(10);
    expectScrollKept(position);
}

TEST_F(ReadingTextView, TwoAppendedParagraphsReplaceTheTextAndTheReaderStays)
{
    m_view->updateTextCells(paragraphs(10));
    markBlocks();
    const int position = scrollHalfway();
    m_view->updateTextCells(paragraphs(12));
    EXPECT_EQ(text(), CellPatch::layout(paragraphs(12)));
    // The lost mark shows that the whole text was replaced. The scroll position must hold even so,
    // although a document set anew gives the view no place to keep.
    EXPECT_NE(m_view->document()->begin().userState(), 100);
    expectScrollKept(position);
}

TEST_F(ReadingTextView, DroppedParagraphsGoInPlace)
{
    m_view->updateTextCells(paragraphs(10));
    markBlocks();
    // Two paragraphs dropped from the end are cut out in place, while two appended ones replace
    // the text.
    m_view->updateTextCells(paragraphs(8));
    EXPECT_EQ(text(), CellPatch::layout(paragraphs(8)));
    expectFirstBlocksKept(8);
}

// Checks the result and not the way there: whichever path the view takes, its text and cells must
// equal the new list.
TEST_F(ReadingTextView, WhatCannotBePlacedExactlyIsShownAnew)
{
    struct Case {
        const char* name;
        QList<TextCell> shown;
        QList<TextCell> next;
    };
    QList<TextCell> edited = paragraphs(10);
    // Same count and same ids, so nothing but the value tells the lists apart. A view that
    // compared counts would keep the old text.
    edited[3].value = QStringLiteral("An edited third paragraph.");
    const QList<TextCell> four = paragraphs(4);
    // The emoji takes two UTF-16 units, the unit in which Qt counts document positions. An offset
    // counted in visible characters would fall one short for whatever follows it, here the second
    // inserted paragraph.
    const QList<TextCell> emoji{
        four[0], {10, QStringLiteral("Smile 😀 here.")}, four[1], {11, QStringLiteral("After.")}, four[2], four[3]};
    const Case cases[] = {
        {"oneToTwo", paragraphs(1), paragraphs(2)},
        {"editedAtSameCount", paragraphs(10), edited},
        {"afterAnEmojiParagraph", four, emoji},
        {"toNothing", four, {}},
    };
    for (const Case& c : cases) {
        // The view is shared by the cases, so each one first sets its own starting cells.
        m_view->updateTextCells(c.shown);
        m_view->updateTextCells(c.next);
        EXPECT_EQ(text(), CellPatch::layout(c.next)) << c.name;
        // Compares the stored cells too, since the next update is worked out from them.
        EXPECT_EQ(m_view->textCells(), c.next) << c.name;
    }
}

TEST_F(ReadingTextView, MatchesAreMarkedLiterallyByTheOptions)
{
    // The text holds both "a.b" and "axb", so a search that read the dot as a wildcard would find
    // two matches where one is expected.
    m_view->updateTextCells({{0, QStringLiteral("The cat sat in a.b and axb.")}, {1, QStringLiteral("A category.")}});
    struct Case {
        const char* search;
        bool matchCase;
        bool wholeWords;
        QStringList marked;
    };
    // "cat" as a whole word matches once and otherwise twice, as "category" contains it. "the"
    // finds "The" until case matters, and then finds nothing.
    const Case cases[] = {
        {"a.b", false, false, {"a.b"}},
        {"cat", false, true, {"cat"}},
        {"cat", false, false, {"cat", "cat"}},
        {"the", false, false, {"The"}},
        {"the", true, false, {}},
    };
    for (const Case& c : cases) {
        m_settings->setSearchMatchCase(c.matchCase);
        m_settings->setSearchMatchWholeWords(c.wholeWords);
        m_view->setSearchString(QString::fromUtf8(c.search));
        QStringList found;
        for (qsizetype i = 0; i < marks().size(); ++i)
            found << marked(i);
        EXPECT_EQ(found, c.marked) << c.search << c.matchCase << c.wholeWords;
        EXPECT_EQ(m_view->searchResults().size(), c.marked.size());
        // Clears the search between cases, because "cat" comes twice in a row and setting the same
        // text again need not count as a change.
        m_view->setSearchString(QString());
    }
}

TEST_F(ReadingTextView, NextAndPreviousWrapAndClearingRemovesEveryMark)
{
    m_view->updateTextCells(paragraphs(10));
    m_view->setSearchString(QStringLiteral("Paragraph 9."));
    // The tenth paragraph repeats "Paragraph 9." twelve times and no other paragraph contains it,
    // so the matches have the indexes 0 to 11.
    ASSERT_EQ(m_view->searchResults().size(), 12);
    // Uses the search index to pick the mark, which holds because marks and results are in the
    // same order.
    const auto current = [&] { return marks().at(m_view->currentSearchIndex()).format.background().color(); };
    EXPECT_EQ(m_view->currentSearchIndex(), 0);
    EXPECT_EQ(current(), QColor(0xFF, 0xCC, 0x00));
    // The matches that are not current get a faded mark, at 0.4 opacity.
    EXPECT_EQ(marks().at(1).format.background().color().alphaF(), 0.4f);
    // Going back from 0 wraps to 11, and the next step forward wraps to 0 again.
    m_view->perform(MacTextView::MacTextAction::searchPrevious);
    EXPECT_EQ(m_view->currentSearchIndex(), 11);
    m_view->perform(MacTextView::MacTextAction::searchNext);
    EXPECT_EQ(m_view->currentSearchIndex(), 0);
    // The current match is scrolled into view.
    for (int i = 0; i < 11; ++i)
        m_view->perform(MacTextView::MacTextAction::searchNext);
    // Eleven steps from 0 lead to the last match, near the end of a text much taller than the
    // window. cursorRect answers in viewport coordinates, so lying inside the viewport's rectangle
    // means being on screen.
    QTextCursor last(m_view->document());
    last.setPosition(int(m_view->searchResults().last().begin));
    EXPECT_TRUE(m_view->viewport()->rect().contains(m_view->cursorRect(last)));
    m_view->setSearchString(QString());
    EXPECT_TRUE(marks().isEmpty());
    EXPECT_TRUE(m_view->searchResults().isEmpty());
    // With no matches left there is no index to move to, so the command must change nothing.
    m_view->perform(MacTextView::MacTextAction::searchNext);
    EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ReadingTextView, FontFollowsTheSettingAndWidthIsReported)
{
    m_settings->setFontSize(24);
    EXPECT_EQ(m_view->document()->defaultFont().pixelSize(), 24);
    double reported = 0;
    QObject::connect(m_view.get(), &MacTextView::contentWidthChanged, [&](double width) { reported = width; });
    // Widens the view from 420 to 500 so that there is a change to report.
    m_view->resize(500, 260);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reported > 0; }));
    // The reported width is that of the viewport, not the 500 of the widget, which also has to
    // hold the frame and a scroll bar.
    EXPECT_EQ(reported, m_view->viewport()->width());
    EXPECT_EQ(m_view->contentWidth(), reported);
}

// Puts the reading view over the transcript and a status of the fixture's own, so a test can move
// the job through its stages by hand.
class ReadingView : public SegmentListTest {
protected:
    void openView(const QList<Row>& rows, Stage stage)
    {
        open(rows);
        m_status = std::make_unique<Model::TranscribeStatus>();
        // The stage is set before the view is built, so the view opens on the face that belongs to
        // it.
        m_status->progress(stage);
        m_view = std::make_unique<TextView>(m_transcript, m_status.get(), m_settings.get());
        m_view->resize(500, 400);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void TearDown() override
    {
        // The view works with a bare pointer to the status, so it is destroyed first.
        m_view.reset();
        m_status.reset();
        SegmentListTest::TearDown();
    }

    std::unique_ptr<Model::TranscribeStatus> m_status;
    std::unique_ptr<TextView> m_view;
};

// The view and SearchMatchCount search separately, the one in the justified text and the other
// over the transcript. This holds them to the same number for accents, letter case, whole words
// and signs such as "c++".
TEST_F(ReadingView, TheHighlightsAreTheMatchesTheFieldCounts)
{
    openView({{"s1", 0, 1000, "The cat sat in the café.", m_alice}, {"s2", 1000, 2000, "A category of cats.", m_bob},
                 {"s3", 2000, 3000, "Use c++ or c++x, cafe.", m_alice}},
        Stage::done);
    ASSERT_EQ(m_view->face(), ReadingFace::justified);
    // More than one paragraph is needed, so that matches are found beyond the first.
    ASSERT_GT(m_transcript->justified().size(), 1);
    SearchMatchCount count(m_transcript);
    struct Case {
        const char* search;
        bool matchCase;
        bool wholeWords;
    };
    const Case cases[] = {{"cat", false, false}, {"cat", false, true}, {"the", false, false}, {"The", true, false},
        {"cafe", false, true}, {"café", false, false}, {"c++", false, true}, {"c++", false, false}};
    for (const Case& c : cases) {
        // The text view takes its options from the settings and the counter from the transcript,
        // so both must be set alike or the numbers would differ for that reason alone.
        m_settings->setSearchMatchCase(c.matchCase);
        m_settings->setSearchMatchWholeWords(c.wholeWords);
        m_transcript->setMatchCase(c.matchCase);
        m_transcript->setMatchWholeWords(c.wholeWords);
        m_transcript->setSearchText(QString::fromUtf8(c.search));
        // Without this, two searches that both found nothing would agree and the case would prove
        // nothing.
        EXPECT_GT(count.count(), 0) << c.search;
        EXPECT_EQ(m_view->textView()->searchResults().size(), count.count()) << c.search << c.wholeWords;
        EXPECT_EQ(m_view->textView()->extraSelections().size(), count.count()) << c.search;
    }
}

TEST_F(ReadingView, FacesFollowTheStageAndTheJustifyFlag)
{
    // There is already a segment, yet during transcoding the placeholder is shown: the stage
    // decides, not the presence of text.
    openView({{"s1", 0, 1000, "Hello there."}}, Stage::transcoding);
    EXPECT_EQ(m_view->face(), ReadingFace::placeholder);
    EXPECT_TRUE(m_view->placeholder()->isVisible());
    m_status->progress(Stage::transcripting);
    EXPECT_EQ(m_view->face(), ReadingFace::justified);
    EXPECT_TRUE(m_view->textView()->isVisible());
    // The justified text ends each paragraph with two line breaks; the plain text further down has
    // none.
    EXPECT_EQ(m_view->textView()->document()->toPlainText(), QStringLiteral("Hello there.\n\n"));
    m_transcript->setSearchText(QStringLiteral("there"));
    EXPECT_EQ(m_view->textView()->searchResults().size(), 1);

    m_view->setShouldJustify(false);
    EXPECT_EQ(m_view->face(), ReadingFace::plain);
    EXPECT_TRUE(m_view->plainArea()->isVisible());
    EXPECT_EQ(m_view->plainText()->text(), QStringLiteral("Hello there."));
    EXPECT_EQ(m_view->plainText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(m_view->plainText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Next and previous belong to the justified face.
    const qsizetype before = m_view->textView()->currentSearchIndex();
    m_view->handleSearchAction(Model::Transcript::SearchAction::searchNext);
    EXPECT_EQ(m_view->textView()->currentSearchIndex(), before);
    m_settings->setFontSize(30);
    EXPECT_EQ(m_view->plainText()->font().pixelSize(), 30);
    // The width may not be a finite number until the plain face has been laid out, so the test
    // waits for one before comparing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::isfinite(m_view->contentWidth()); }));
    EXPECT_EQ(m_view->contentWidth(), m_view->plainArea()->viewport()->width() - 32);
}

TEST_F(ReadingView, AnEditedParagraphIsShownAtOnce)
{
    openView({{"s1", 0, 1000, "First words.", m_alice}, {"s2", 1000, 2000, "Second words.", m_bob},
                 {"s3", 2000, 3000, "Third words.", m_alice}},
        Stage::done);
    // The new text is in the document right after the rebuild, with no wait, so the view has to
    // update within that call.
    at("s2")->setText(QStringLiteral("Second words, corrected."));
    m_transcript->rebuild(false);
    EXPECT_TRUE(m_view->textView()->document()->toPlainText().contains(QStringLiteral("Second words, corrected.")));
    // Comparing the whole text also catches remains of the old paragraph, which the search for the
    // corrected words would miss.
    EXPECT_EQ(m_view->textView()->document()->toPlainText(), CellPatch::layout(m_transcript->justified()));
}

TEST_F(ReadingView, HiddenItWaitsAndShowsTheLatestTextWhenShown)
{
    openView({{"s1", 0, 1000, "First words.", m_alice}}, Stage::transcripting);
    m_view->hide();
    append(*m_transcript, 1000, 2000, QStringLiteral("Second words."));
    // A hidden view leaves its document as it was, so text that arrives while nobody looks costs
    // no update.
    EXPECT_EQ(m_view->textView()->document()->toPlainText(), QStringLiteral("First words.\n\n"));
    m_view->show();
    // Catching up happens within show(), before the events are processed, so the reader never sees
    // the old text first.
    EXPECT_EQ(m_view->textView()->document()->toPlainText(), CellPatch::layout(m_transcript->justified()));
    EXPECT_TRUE(m_view->textView()->document()->toPlainText().contains(QStringLiteral("Second words.")));
}

// Hosts the search field in a window of its own beside a second line edit, with the segment list's
// controller standing in for the screen.
class SearchField : public SegmentListTest {
protected:
    void openField(const QList<Row>& rows)
    {
        open(rows);
        m_window = std::make_unique<QWidget>();
        // Gives the focus another place to be. Without it the search field, as the sole input,
        // could hold the focus from the start and the focus tests would mean little.
        auto* other = new QLineEdit(m_window.get());
        other->setObjectName(QStringLiteral("Elsewhere"));
        other->setGeometry(0, 0, 100, 30);
        // Owned by the window through its parent, which is why TearDown resets the window alone.
        m_field = new SearchInputView(m_transcript, m_settings.get(), m_window.get());
        m_field->setGeometry(0, 40, 420, 36);
        // The screen's part: the next and previous requests go to the list.
        QObject::connect(m_field, &SearchInputView::searchNextRequested, m_controller.get(),
            [this] { m_controller->handleSearchAction(Model::Transcript::SearchAction::searchNext); });
        QObject::connect(m_field, &SearchInputView::searchPrevRequested, m_controller.get(),
            [this] { m_controller->handleSearchAction(Model::Transcript::SearchAction::searchPrevious); });
        m_window->resize(440, 100);
        m_window->show();
        // A widget reports hasFocus only in the active window, so the window is activated and
        // waited for before the focus is given out.
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        other->setFocus();
    }
    void TearDown() override
    {
        m_window.reset();
        SegmentListTest::TearDown();
    }
    void type(const QString& text) const
    {
        m_field->setFocused(true);
        QTest::keyClicks(m_field->field(), text);
    }

    std::unique_ptr<QWidget> m_window;
    SearchInputView* m_field = nullptr;
};

TEST_F(SearchField, CountsMatchesAndReturnStartsFromTheTop)
{
    openField({{"s1", 0, 1000, "zero"}, {"s2", 1000, 2000, "one cat"}, {"s3", 2000, 3000, "two cats"}});
    EXPECT_FALSE(m_field->clearButton()->isVisible());
    // The geometry asked for 420, but an empty field without focus holds itself to 200.
    EXPECT_LE(m_field->width(), 200);
    type(QStringLiteral("cat"));
    EXPECT_EQ(m_transcript->searchText(), QStringLiteral("cat"));
    EXPECT_EQ(m_field->countLabel()->text(), QStringLiteral("2 matches"));
    EXPECT_TRUE(m_field->clearButton()->isVisible());
    EXPECT_TRUE(m_field->nextButton()->isEnabled());
    // Puts the current match on the last hit. Moving on from there could also wrap to s2, so
    // Return is seen to land on the first match, s2, since s1 has none.
    m_transcript->setCurrentSearchSegment(QStringLiteral("s3"));
    QTest::keyClick(m_field->field(), Qt::Key_Return);
    EXPECT_EQ(m_transcript->currentSearchSegment(), QStringLiteral("s2"));
    // The list selects the segment as well, because the fixture passes the field's requests to the
    // controller.
    EXPECT_EQ(m_controller->selection(), ids({"s2"}));
    QTest::mouseClick(m_field->nextButton(), Qt::LeftButton);
    EXPECT_EQ(m_transcript->currentSearchSegment(), QStringLiteral("s3"));

    // Makes the search "catx", which matches nothing. Next is then disabled, but clearing must
    // stay possible.
    QTest::keyClicks(m_field->field(), QStringLiteral("x"));
    EXPECT_EQ(m_field->countLabel()->text(), QStringLiteral("0 matches"));
    EXPECT_FALSE(m_field->nextButton()->isEnabled());
    EXPECT_TRUE(m_field->clearButton()->isEnabled());
}

TEST_F(SearchField, ClearKeepsTheFocusAndEscapeGivesItUp)
{
    openField({{"s1", 0, 1000, "one cat"}});
    type(QStringLiteral("cat"));
    ASSERT_TRUE(m_field->field()->hasFocus());
    // A click on a button could take the focus from the field; here it must stay, so the user can
    // type the next search at once.
    QTest::mouseClick(m_field->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(m_transcript->searchText().isEmpty());
    EXPECT_TRUE(m_field->field()->hasFocus());
    EXPECT_TRUE(m_field->isFocused());
    // Focused, the box may grow past its empty width.
    EXPECT_GT(m_field->maximumWidth(), 200);

    // Typed straight into the field without the helper, which would set the focus itself and hide
    // a lost one.
    QTest::keyClicks(m_field->field(), QStringLiteral("cat"));
    QTest::keyClick(m_field->field(), Qt::Key_Escape);
    EXPECT_TRUE(m_transcript->searchText().isEmpty());
    EXPECT_FALSE(m_field->field()->hasFocus());
    EXPECT_FALSE(m_field->isFocused());
    EXPECT_EQ(m_field->maximumWidth(), 200);
}

TEST_F(SearchField, MenuCommandsFocusOrMoveWithoutFocusing)
{
    openField({{"s1", 0, 1000, "one cat"}, {"s2", 1000, 2000, "two cats"}});
    // The search is set on the transcript and not typed, so the field has had no reason to take
    // the focus.
    m_transcript->setSearchText(QStringLiteral("cat"));
    m_transcript->setCurrentSearchSegment(QStringLiteral("s1"));
    // The commands are signals of one shared object, as a menu sends them. The effect may come
    // later and is waited for.
    Q_EMIT SearchCommands::shared().searchNext();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_transcript->currentSearchSegment() == QStringLiteral("s2"); }));
    EXPECT_FALSE(m_field->field()->hasFocus());
    Q_EMIT SearchCommands::shared().searchPrev();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_transcript->currentSearchSegment() == QStringLiteral("s1"); }));
    Q_EMIT SearchCommands::shared().showSearch();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_field->field()->hasFocus(); }));
}

TEST_F(SearchField, OptionsAreRememberedAndCopiedIntoTheTranscript)
{
    // Stored before the field exists, so the transcript can have got it only from the settings.
    m_settings->setSearchMatchCase(true);
    openField({{"s1", 0, 1000, "The cat"}});
    // Coming on screen, the transcript takes the stored options.
    EXPECT_TRUE(m_transcript->matchCase());
    EXPECT_FALSE(m_transcript->matchWholeWords());
    EXPECT_TRUE(m_field->matchCaseAction()->isChecked());
    // Each action writes to the settings and to the transcript at once, so one trigger is checked
    // in both.
    m_field->wholeWordsAction()->trigger();
    EXPECT_TRUE(m_settings->searchMatchWholeWords());
    EXPECT_TRUE(m_transcript->matchWholeWords());
    m_field->matchCaseAction()->trigger();
    EXPECT_FALSE(m_settings->searchMatchCase());
    EXPECT_FALSE(m_transcript->matchCase());
    m_transcript->setSearchText(QStringLiteral("the"));
    // Matching the case was just turned off, so "the" finds "The"; whole words is still on and
    // fits, as "The" stands alone.
    EXPECT_EQ(m_field->countLabel()->text(), QStringLiteral("1 matches"));
}

} // namespace
