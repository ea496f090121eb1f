#include "SegmentListFixture.h"

#include "Screens/Menus/FocusCommand.h"
#include "Screens/Transcript/Views/SegmentsList.h"
#include "Screens/Transcript/Views/SegmentsRow/RoundedCorner.h"
#include "Screens/Transcript/Views/SegmentsView.h"
#include "Screens/Transcript/Views/TrascriptContentView.h"
#include "Screens/Transcript/Views/MacTextView/MacTextView.h"
#include "Screens/Transcript/Views/TextView/TextView.h"

#include "Models/TrascribeJob/Language.h"
#include "Models/TrascribeJob/TranscribeStatus.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace TranscriptView;
using Stage = Model::TranscribeStatus::Stage;

namespace {

class SegmentsListView : public SegmentListTest {
protected:
    void openView(const QList<Row>& rows, const QList<Store::StoredTag>& tags = {})
    {
        open(rows, tags);
        m_status = std::make_unique<Model::TranscribeStatus>();
        m_status->progress(Stage::done);
        m_language
            = std::make_unique<Model::Language>(m_store, Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en);
        m_view = std::make_unique<TrascriptContentView>(m_transcript, m_status.get(), m_language.get(),
            EditorSettings{m_general.get(), m_settings.get(), m_summarization.get(), m_ignoreList.get()},
            m_player.get());
        m_view->resize(700, 500);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void TearDown() override
    {
        m_view.reset();
        m_language.reset();
        m_status.reset();
        SegmentListTest::TearDown();
    }
    SegmentsList* list() const { return m_view->segmentsView()->list(); }
    SegmentsController& controller() const { return m_view->controller(); }
    QPoint centreOf(int row, SegmentDelegate::Part part) const
    {
        return list()->segmentDelegate()->partRect(list()->model()->index(row, 0), part).center();
    }
    QImage grab() const
    {
        list()->viewport()->repaint();
        return list()->viewport()->grab().toImage();
    }
    // Runs `inspect` on the next menu that opens, then closes it.
    void onNextMenu(std::function<void(QMenu&)> inspect)
    {
        QTimer::singleShot(0, [inspect] {
            ASSERT_TRUE(TestSupport::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            inspect(*menu);
            menu->close();
        });
    }
    static QStringList titles(const QMenu& menu)
    {
        QStringList result;
        for (const QAction* action : menu.actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

    std::unique_ptr<Model::TranscribeStatus> m_status;
    std::unique_ptr<Model::Language> m_language;
    std::unique_ptr<TrascriptContentView> m_view;
};

TEST(TrascriptContent, ChoosesANoticeOnlyForAnEmptyFinishedJob)
{
    using Kind = TrascriptContentView::Choice::Kind;
    struct Case {
        Stage stage;
        bool empty;
        Kind kind;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        {Stage::failed, false, Kind::transcript, "", ""},
        {Stage::done, true, Kind::notice, "Couldn't transcribe audio",
            "Make sure the audio is more than 30 seconds and has recognizable speech"},
        // A failed run says only what failed: an empty or non-media file is
        // not helped by a hint about length and speech.
        {Stage::failed, true, Kind::notice, "Couldn't transcribe audio", "The file holds no audio track."},
        {Stage::cancelled, true, Kind::notice, "Transcription was cancelled by user", ""},
        {Stage::none, true, Kind::transcript, "", ""},
        {Stage::transcripting, true, Kind::transcript, "", ""},
    };
    for (const Case& c : cases) {
        const TrascriptContentView::Choice choice
            = TrascriptContentView::choose(c.stage, c.empty, QStringLiteral("The file holds no audio track."));
        EXPECT_EQ(choice.kind, c.kind) << int(c.stage);
        EXPECT_EQ(choice.title, QString::fromUtf8(c.title));
        EXPECT_EQ(choice.subtitle, QString::fromUtf8(c.subtitle));
    }
}

TEST(TrascriptContent, PlaceholderShowsUntilARunningJobHasASegment)
{
    struct Case {
        Stage stage;
        bool hasSegments;
        bool placeholder;
    };
    const Case cases[] = {
        {Stage::none, true, true},
        {Stage::transcoding, true, true},
        {Stage::transcripting, false, true},
        {Stage::transcripting, true, false},
        {Stage::done, false, false},
        {Stage::detectingSpeakers, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentsView::showsPlaceholder(c.stage, c.hasSegments), c.placeholder) << int(c.stage);
}

TEST_F(SegmentsListView, ContentFollowsPresentationAndLanguage)
{
    openView({{"s1", 0, 1000, "hello"}});
    EXPECT_EQ(m_view->currentContent(), m_view->segmentsView());
    EXPECT_TRUE(m_view->segmentsView()->showsList());
    m_general->setPresentation(QStringLiteral("transcript"));
    EXPECT_EQ(m_view->currentContent(), m_view->textView());
    EXPECT_TRUE(m_view->textView()->textView()->isReadOnly());
    struct Case {
        Sonari::VoiceLanguage language;
        Qt::LayoutDirection direction;
    };
    for (const Case& c : {Case{Sonari::VoiceLanguage::iw, Qt::RightToLeft}, Case{Sonari::VoiceLanguage::ar, Qt::RightToLeft},
             Case{Sonari::VoiceLanguage::fa, Qt::LeftToRight}}) {
        m_language->setDetected(c.language);
        EXPECT_EQ(m_view->textView()->layoutDirection(), c.direction);
        EXPECT_EQ(m_view->segmentsView()->layoutDirection(), c.direction);
    }
    m_transcript->deleteSegment(QStringLiteral("s1"));
    EXPECT_EQ(m_view->currentContent(), m_view->notice());
}

TEST_F(SegmentsListView, AFailedEmptyJobShowsItsOwnErrorAndNoLengthHint)
{
    openView({});
    m_status->progress(Stage::transcripting);
    m_status->progress(Stage::failed, QStringLiteral("The file is empty: it holds no audio."));
    ASSERT_EQ(m_view->currentContent(), m_view->notice());
    const auto* subtitle = m_view->findChild<QLabel*>(QStringLiteral("EmptyStateSubtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), QStringLiteral("The file is empty: it holds no audio."));
    EXPECT_FALSE(subtitle->text().contains(QStringLiteral("30 seconds")));
}

TEST_F(SegmentsListView, PlayerBarSitsBottomLeadingNoWiderThanTheText)
{
    openView({{"s1", 0, 1000, "hello"}});
    // Asks for far more room than the text column has.
    auto* bar = new QLabel(QString(400, QLatin1Char('x')));
    m_view->setPlayerBar(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), std::min(m_view->contentWidth(), m_view->width() - 32));
    EXPECT_EQ(bar->height(), 38);
    EXPECT_EQ(bar->geometry().left(), 16);
    EXPECT_EQ(bar->geometry().bottom(), m_view->height() - 16 - 1);
    m_language->setDetected(Sonari::VoiceLanguage::iw);
    m_view->setLayoutDirection(Qt::RightToLeft);
    m_view->setPlayerBar(bar);
    EXPECT_EQ(bar->geometry().right(), m_view->width() - 16 - 1);
}

TEST_F(SegmentsListView, RowsPaintPlayingOverSelectedAndABlockConnector)
{
    openView({{"s1", 0, 1000, "one", m_alice}, {"s2", 1000, 2000, "two", m_alice}, {"s3", 2000, 3000, "three", m_bob}},
        {{m_alice, "Alice", 0x2040F0FF}, {m_bob, "Bob", 0xF04020FF}});
    controller().setSelection(ids({"s1", "s2"}));
    m_player->moveTo(0.5);
    const QImage image = grab();
    const QRect first = list()->visualRect(list()->model()->index(0, 0));
    const QRect second = list()->visualRect(list()->model()->index(1, 0));
    const QPoint inside(first.center().x(), first.bottom() - 3);
    const QColor playing = image.pixelColor(inside);
    const QColor selected = image.pixelColor(second.center().x(), second.bottom() - 3);
    // Orange over the selection's tint: more red than blue.
    EXPECT_GT(playing.red(), playing.blue() + 20);
    EXPECT_NE(playing, selected);
    // Alice's bar runs unbroken from the first row into the second and
    // stops, rounded, at the end of the block.
    const int barX = first.left() + 4;
    EXPECT_NE(image.pixelColor(barX, first.bottom()), image.pixelColor(first.right() - 2, first.bottom()));
    EXPECT_NE(image.pixelColor(barX, second.top()), image.pixelColor(second.right() - 2, second.top()));
    const QRect third = list()->visualRect(list()->model()->index(2, 0));
    EXPECT_EQ(image.pixelColor(barX, third.top()), image.pixelColor(barX + 20, third.top()));

    // A cap is half a circle: its corner pixels stay clear.
    QImage cap(4, 2, QImage::Format_ARGB32);
    cap.fill(Qt::transparent);
    QPainter painter(&cap);
    painter.fillPath(RoundedCorner{2, RoundedCorner::topLeft | RoundedCorner::topRight}.path(QRectF(0, 0, 4, 2)), Qt::black);
    painter.end();
    EXPECT_LT(qAlpha(cap.pixel(0, 0)), 128);
    EXPECT_GT(qAlpha(cap.pixel(1, 1)), 128);
}

TEST_F(SegmentsListView, TheFirstSpeakerOfAJobIsNamedOnItsRowsUnlessSpeakersAreHidden)
{
    // A job without speakers: plain rows.
    openView({{"s1", 0, 1000, "one"}, {"s2", 1000, 2000, "two"}});
    const QModelIndex index = list()->model()->index(0, 0);
    EXPECT_TRUE(list()->segmentDelegate()->partRect(index, SegmentDelegate::Part::chip).isNull());

    // The one speaker the user gives the first segment: her name above it,
    // her bar along it, and "Unknown" above the rest.
    m_transcript->tags()->tag(QStringLiteral("Alice"));
    m_transcript->assignSpeaker(1, {QStringLiteral("s1")});
    ASSERT_EQ(m_transcript->tags()->all().size(), 1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !list()->segmentDelegate()->partRect(index, SegmentDelegate::Part::chip).isNull(); }));
    const QModelIndex second = list()->model()->index(1, 0);
    EXPECT_FALSE(list()->segmentDelegate()->partRect(second, SegmentDelegate::Part::chip).isNull());
    const QImage image = grab();
    const QRect first = list()->visualRect(index);
    EXPECT_NE(image.pixelColor(first.left() + 4, first.bottom() - 3),
        image.pixelColor(first.left() + 10, first.bottom() - 3));

    // Transcript > Show Speakers off hides them again.
    m_settings->setShowSpeakers(false);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return list()->segmentDelegate()->partRect(index, SegmentDelegate::Part::chip).isNull(); }));
}

TEST_F(SegmentsListView, RowsFollowTheWidthAndTheSettingsThatSizeThem)
{
    openView({{"s1", 0, 1000,
                  "several words that wrap onto more lines as the list narrows, several words that wrap onto more "
                  "lines as the list narrows, several words that wrap onto more lines as the list narrows",
                  m_alice},
                 {"s2", 1000, 2000, "short", m_bob}, {"s3", 2000, 3000, "short again", m_alice}},
        {{m_alice, "Alice", 0x2040F0FF}, {m_bob, "Bob", 0xF04020FF}});
    const auto rect = [&](int row) { return list()->visualRect(list()->model()->index(row, 0)); };
    const auto rowsAbut = [&] {
        for (int row = 1; row < 3; ++row) {
            if (rect(row).top() != rect(row - 1).bottom() + 1)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(TestSupport::waitUntil(rowsAbut));

    struct Change {
        const char* name;
        std::function<void()> apply;
        bool grows;
    };
    const QList<Change> changes = {
        {"narrower", [&] { m_view->resize(360, 500); }, true},
        {"as wide as before", [&] { m_view->resize(700, 500); }, false},
        {"larger text", [&] { m_settings->setFontSize(30); }, true},
        {"text at its size again", [&] { m_settings->setFontSize(18); }, false},
        {"speakers hidden", [&] { m_settings->setShowSpeakers(false); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const int before = rect(0).height();
        change.apply();
        // The first row takes its new height and the others follow it.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            const int now = rect(0).height();
            return (change.grows ? now > before : now < before) && rowsAbut();
        }));
    }
}

TEST_F(SegmentsListView, AScrolledListKeepsItsPlaceThroughChanges)
{
    // More rows than one layout batch: a layout started again from the top
    // would show in the scroll position.
    std::vector<QByteArray> names;
    std::vector<QByteArray> texts;
    for (int i = 0; i < 300; ++i) {
        names.push_back("s" + QByteArray::number(i));
        texts.push_back("Segment " + QByteArray::number(i) + " says a few words.");
    }
    QList<Row> rows;
    for (int i = 0; i < 300; ++i)
        rows.append({names[i].constData(), i * 2000LL, i * 2000LL + 1900, texts[i].constData(), (i / 4) % 2 ? m_alice : m_bob});
    openView(rows, {{m_alice, "Alice", 0x2040F0FF}, {m_bob, "Bob", 0xF04020FF}});
    const QModelIndex last = list()->model()->index(299, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list()->visualRect(last).isValid(); }));

    QScrollBar* bar = list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const auto idAt = [&](int y) {
        return list()->indexAt(QPoint(list()->viewport()->width() / 2, y)).data(SegmentListModel::IdRole).toString();
    };
    const int value = bar->value();
    const QString top = idAt(1);
    const QString middle = idAt(list()->viewport()->height() / 2);
    ASSERT_FALSE(top.isEmpty());
    ASSERT_FALSE(middle.isEmpty());
    const QByteArray middleId = middle.toUtf8();

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const QList<Change> changes = {
        {"a shown row takes a longer text",
            [&] { at(middleId)->setText(QStringLiteral("A longer text that no longer fits on one line of the list, "
                                                       "so that its row grows by a line or two.")); }},
        {"a shown row plays", [&] { m_player->moveTo(double(at(middleId)->startTimeMillis()) / 1000 + 0.5); }},
        {"a shown row gets a label", [&] { at(middleId)->setLabel(Model::VisibleSegment::Label::question); }},
        {"a segment is appended",
            [&] {
                const QFuture<void> appended = m_transcript->append(
                    Dorvel::Segment(700000, 701000, QStringLiteral("More words"), std::nullopt), *m_audio);
                ASSERT_TRUE(TestSupport::waitUntil([&] { return appended.isFinished(); }));
            }},
        {"the editor of a shown row grows",
            [&] {
                list()->openEditor(*controller().model()->rowOf(middle), SegmentDelegate::Part::text);
                auto* editor = list()->viewport()->findChild<QPlainTextEdit*>();
                ASSERT_TRUE(editor);
                editor->insertPlainText(QStringLiteral("\nanother line\nand one more"));
            }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        TestSupport::processPendingEvents();
        EXPECT_EQ(bar->value(), value);
        EXPECT_EQ(idAt(1).toStdString(), top.toStdString());
    }
}

TEST_F(SegmentsListView, ClickEditCommitAndEscape)
{
    openView({{"s1", 0, 1000, "hello"}, {"s2", 1000, 2000, "world"}});
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf(0, SegmentDelegate::Part::text));
    auto* editor = list()->viewport()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->hasFocus(); }));
    EXPECT_EQ(controller().selection(), ids({"s1"}));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello"));
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" there"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QPlainTextEdit*>(); }));
    EXPECT_EQ(at("s1")->text(), QStringLiteral("hello there"));

    // Escape writes nothing.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf(1, SegmentDelegate::Part::text));
    editor = list()->viewport()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QPlainTextEdit*>(); }));
    EXPECT_EQ(at("s2")->text(), QStringLiteral("world"));
}

TEST_F(SegmentsListView, ARejectedTimeStaysOpenInRedWithItsMessage)
{
    openView({{"s1", 12345, 20000, "hello"}});
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf(0, SegmentDelegate::Part::start));
    auto* field = list()->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("00:12"));
    field->setText(QStringLiteral("1:30.5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(list()->viewport()->findChild<QLineEdit*>(), field);
    EXPECT_EQ(field->toolTip(), QStringLiteral("Invalid time format"));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::red));
    field->setText(QStringLiteral("0:05"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QLineEdit*>(); }));
    EXPECT_EQ(at("s1")->startTimeMillis(), 5000);
}

TEST_F(SegmentsListView, LabelMenuHasThreeGroupsAndRemoveOnlyWithALabel)
{
    openView({{"s1", 0, 1000, "hello"}});
    QMenu menu;
    list()->fillLabelMenu(menu, 0);
    EXPECT_EQ(titles(menu), QStringList({"Decision", "Action Item", "Question", "-", "Highlight", "-", "Positive",
                                "Negative"}));
    menu.actions().at(2)->trigger();
    EXPECT_EQ(at("s1")->label(), Model::VisibleSegment::Label::question);
    QMenu again;
    list()->fillLabelMenu(again, 0);
    EXPECT_EQ(titles(again).mid(8), QStringList({"-", "Remove Label"}));
}

// The label menu's button says what it does: "Add Label" on a row without
// a label, the label's name on one with it; the rest of the row says nothing.
TEST_F(SegmentsListView, TheLabelButtonsToolTipNamesItsLabelOrOffersToAddOne)
{
    openView({{"s1", 0, 1000, "hello"}});
    const QModelIndex index = list()->model()->index(0, 0);
    SegmentDelegate* delegate = list()->segmentDelegate();
    EXPECT_EQ(delegate->toolTipAt(index, centreOf(0, SegmentDelegate::Part::label)), QStringLiteral("Add Label"));
    EXPECT_EQ(delegate->toolTipAt(index, centreOf(0, SegmentDelegate::Part::text)), QString());
    at("s1")->setLabel(Model::VisibleSegment::Label::actionItem);
    EXPECT_EQ(delegate->toolTipAt(index, centreOf(0, SegmentDelegate::Part::label)), QStringLiteral("Action Item"));
}

TEST_F(SegmentsListView, ContextMenusForOneSegmentAndForASelection)
{
    openView({{"s1", 0, 1000, "hello"}, {"s2", 1000, 2000, "world"}});
    QStringList single;
    onNextMenu([&](QMenu& menu) { single = titles(menu); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(0, SegmentDelegate::Part::text),
        list()->viewport()->mapToGlobal(centreOf(0, SegmentDelegate::Part::text)));
    QApplication::sendEvent(list()->viewport(), &event);
    EXPECT_EQ(single.mid(0, 4), QStringList({"Play", "-", "-", "Speaker"}));
    EXPECT_TRUE(single.contains(QStringLiteral("Delete all occurrences")));

    controller().setSelection(ids({"s1", "s2"}));
    QStringList multiple;
    onNextMenu([&](QMenu& menu) { multiple = titles(menu); });
    QContextMenuEvent second(QContextMenuEvent::Mouse, centreOf(1, SegmentDelegate::Part::text),
        list()->viewport()->mapToGlobal(centreOf(1, SegmentDelegate::Part::text)));
    QApplication::sendEvent(list()->viewport(), &second);
    EXPECT_EQ(multiple, QStringList({"Merge", "-", "Speaker", "-", "Copy", "-", "Delete"}));
}

TEST_F(SegmentsListView, KeysOfTheWindowReachTheControllerAheadOfShortcuts)
{
    openView({{"s1", 0, 1000, "hello"}, {"s2", 1000, 2000, "world"}});
    // A window shortcut on Return never fires while the list shows.
    bool shortcutFired = false;
    auto* action = new QAction(m_view.get());
    action->setShortcut(QKeySequence(Qt::Key_Return));
    QObject::connect(action, &QAction::triggered, [&] { shortcutFired = true; });
    m_view->addAction(action);
    list()->setFocus();
    controller().setSelection(ids({"s2"}));
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_FALSE(shortcutFired);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list()->viewport()->findChild<QPlainTextEdit*>(); }));
    EXPECT_EQ(controller().segmentFocus(), QStringLiteral("s2"));
    // Return in the editor ends the edit.
    QTest::keyClick(list()->viewport()->findChild<QPlainTextEdit*>(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QPlainTextEdit*>(); }));
    EXPECT_EQ(controller().segmentFocus(), std::nullopt);

    // Another window's keys are its own.
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    other.setFocus();
    controller().setSelection(ids({"s1"}));
    QTest::keyClick(&other, Qt::Key_Delete);
    EXPECT_EQ(m_transcript->visibleSegments().size(), 2);
}

TEST_F(SegmentsListView, EditMenuCommandsReachTheFocusedListAsItsKeysDo)
{
    openView({{"s1", 0, 1000, "hello"}, {"s2", 1000, 2000, "world"}, {"s3", 2000, 3000, "again"}});
    m_view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    const auto focusList = [&] {
        list()->setFocus();
        return TestSupport::waitUntil([&] { return QApplication::focusWidget() == list(); });
    };
    ASSERT_TRUE(focusList());

    // Copy: the selected row's text.
    controller().setSelection(ids({"s2"}));
    EXPECT_TRUE(Menus::sendToFocus("copy"));
    EXPECT_EQ(m_clipboard->text, QStringLiteral("world"));

    // Undo and Redo: a committed edit of a row goes and comes back.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf(0, SegmentDelegate::Part::text));
    auto* editor = list()->viewport()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" there"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QPlainTextEdit*>(); }));
    ASSERT_EQ(at("s1")->text(), QStringLiteral("hello there"));
    ASSERT_TRUE(focusList());
    EXPECT_TRUE(Menus::sendToFocus("undo"));
    EXPECT_EQ(at("s1")->text(), QStringLiteral("hello"));
    EXPECT_TRUE(Menus::sendToFocus("redo"));
    EXPECT_EQ(at("s1")->text(), QStringLiteral("hello there"));

    // Paste: the clipboard's text at the end of the selected row's text,
    // in its editor.
    QApplication::clipboard()->setText(QStringLiteral(" and more"));
    controller().setSelection(ids({"s3"}));
    ASSERT_TRUE(focusList());
    EXPECT_TRUE(Menus::sendToFocus("paste"));
    editor = list()->viewport()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("again and more"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !list()->viewport()->findChild<QPlainTextEdit*>(); }));

    // Cut: copied, then gone.
    controller().setSelection(ids({"s2"}));
    ASSERT_TRUE(focusList());
    m_clipboard->text.clear();
    EXPECT_TRUE(Menus::sendToFocus("cut"));
    EXPECT_EQ(m_clipboard->text, QStringLiteral("world"));
    EXPECT_EQ(m_transcript->segment(QStringLiteral("s2")), nullptr);

    // Nothing selected: nothing to do, so the menu may offer the command
    // to someone else.
    controller().setSelection({});
    EXPECT_FALSE(Menus::sendToFocus("copy"));
    EXPECT_FALSE(Menus::sendToFocus("paste"));
}

} // namespace
