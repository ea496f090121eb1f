#include "FakeBarPlayer.h"
#include "SegmentListFixture.h"

#include "TestSupport/WaitUntil.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/StyledButton.h"
#include "Screens/Transcript/Views/PlayerProgressView.h"
#include "Screens/Transcript/Views/PlayerView.h"
#include "Screens/Transcript/Views/SegmentsList.h"
#include "Screens/Transcript/Views/SplitSegmentView.h"
#include "Screens/Transcript/Views/TextView/TextView.h"
#include "Screens/Transcript/Views/TrascriptContentView.h"

#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/Language.h"
#include "Models/TrascribeJob/TranscribeStatus.h"

#include <QAction>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <optional>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace TranscriptView;

namespace {

// A click where a user's would land: on the topmost child under the point.
void clickAt(QWidget* widget, const QPoint& at)
{
    QWidget* target = widget->childAt(at);
    if (!target)
        target = widget;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, at));
}

void sendMouse(QWidget* widget, QEvent::Type type, double x, Qt::MouseButtons buttons = Qt::NoButton)
{
    const QPointF local(x, widget->height() / 2.0);
    const Qt::MouseButton button
        = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class PlayerProgressViewTest : public SegmentListTest {
protected:
    void SetUp() override
    {
        SegmentListTest::SetUp();
        m_view = std::make_unique<PlayerProgressView>(m_settings.get());
        m_view->resize(200, m_view->height());
        QObject::connect(m_view.get(), &PlayerProgressView::seekRequested,
            [this](double fraction, bool inProgress) { m_requests.append({fraction, inProgress}); });
    }
    void TearDown() override
    {
        m_view.reset();
        SegmentListTest::TearDown();
    }

    std::unique_ptr<PlayerProgressView> m_view;
    QList<std::pair<double, bool>> m_requests;
};

TEST_F(PlayerProgressViewTest, HoverIsClampedAndGoesWithThePointer)
{
    const std::pair<double, double> cases[] = {{0, 0}, {50, 0.25}, {250, 1}, {-10, 0}};
    for (const auto& [x, fraction] : cases) {
        sendMouse(m_view.get(), QEvent::MouseMove, x);
        if (x >= 0 && x < 200)
            EXPECT_EQ(m_view->hoverProgress(), fraction) << x;
        EXPECT_EQ(PlayerProgressView::fractionAt(x, 200), fraction) << x;
    }
    EXPECT_EQ(PlayerProgressView::fractionAt(0, 0), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_view.get(), &leave);
    EXPECT_EQ(m_view->hoverProgress(), std::nullopt);
}

TEST_F(PlayerProgressViewTest, UnderTenPixelsIsAClickAndADragEndsWithOneFinalRequest)
{
    sendMouse(m_view.get(), QEvent::MouseButtonPress, 100, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseMove, 105, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, 105);
    EXPECT_EQ(m_requests, (QList<std::pair<double, bool>>{{0.525, false}}));
    EXPECT_EQ(m_view->currentProgress(), 0.525);

    m_requests.clear();
    sendMouse(m_view.get(), QEvent::MouseButtonPress, 20, Qt::LeftButton);
    for (const double x : {60.0, 100.0, 300.0})
        sendMouse(m_view.get(), QEvent::MouseMove, x, Qt::LeftButton);
    // Released far outside: the last position of the drag counts.
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, -50);
    EXPECT_EQ(m_requests, (QList<std::pair<double, bool>>{{0.3, true}, {0.5, true}, {1, true}, {1, false}}));
    // The player's position does not move the bar under a drag.
    m_requests.clear();
    sendMouse(m_view.get(), QEvent::MouseButtonPress, 20, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseMove, 60, Qt::LeftButton);
    m_view->setCurrentProgress(0.9);
    EXPECT_EQ(m_view->currentProgress(), 0.3);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, 60);
    EXPECT_EQ(m_requests.last(), (std::pair<double, bool>{0.3, false}));
}

TEST_F(PlayerProgressViewTest, TheSegmentMarkFollowsThePreference)
{
    m_settings->setShowSegmentOnPlayerTimeline(false);
    m_view->setHoveredSegmentStart(0.3);
    EXPECT_FALSE(m_view->showsSegmentMark());
    m_settings->setShowSegmentOnPlayerTimeline(true);
    EXPECT_TRUE(m_view->showsSegmentMark());
    EXPECT_EQ(m_view->markFraction(), 0.3);
    m_view->setHoveredSegmentStart(std::nullopt);
    EXPECT_FALSE(m_view->showsSegmentMark());
}

// The bar in a window with a text field and a button, over a fake player.
class PlayerViewTest : public SegmentListTest {
protected:
    void openBar()
    {
        open({{"a", 0, 5000, "one", m_alice}, {"b", 5000, 10000, "two", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
        m_window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_window.get());
        m_field = new QLineEdit(m_window.get());
        m_button = new QPushButton(QStringLiteral("Other"), m_window.get());
        m_bar = new PlayerView(&m_fake, m_transcript, m_settings.get(), m_window.get());
        column->addWidget(m_field);
        column->addWidget(m_button);
        column->addWidget(m_bar);
        m_window->resize(700, 200);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    void TearDown() override
    {
        m_window.reset();
        SegmentListTest::TearDown();
    }

    FakeBarPlayer m_fake;
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_field = nullptr;
    QPushButton* m_button = nullptr;
    PlayerView* m_bar = nullptr;
};

TEST_F(PlayerViewTest, SpaceTogglesPlaybackExceptInATextEditor)
{
    openBar();
    // A menu item on Space in the same window neither competes nor makes
    // the key ambiguous.
    int menuFired = 0;
    auto* action = new QAction(m_window.get());
    action->setShortcut(QKeySequence(Qt::Key_Space));
    QObject::connect(action, &QAction::triggered, [&] { ++menuFired; });
    m_window->addAction(action);
    int buttonClicked = 0;
    QObject::connect(m_button, &QPushButton::clicked, [&] { ++buttonClicked; });

    m_button->setFocus();
    QTest::keyClick(m_button, Qt::Key_Space);
    EXPECT_EQ(m_fake.calls, QStringList{"play"});
    EXPECT_EQ(m_bar->playButton()->accessibleName(), QStringLiteral("Pause"));
    QTest::keyClick(m_button, Qt::Key_Space);
    EXPECT_EQ(m_fake.calls, QStringList({"play", "pause"}));
    EXPECT_EQ(buttonClicked, 0);
    EXPECT_EQ(menuFired, 0);

    m_field->setFocus();
    QTest::keyClick(m_field, Qt::Key_Space);
    EXPECT_EQ(m_field->text(), QStringLiteral(" "));
    EXPECT_EQ(m_fake.calls, QStringList({"play", "pause"}));

    // Hidden (a video pane is open), the bar leaves the key to the window.
    m_bar->hide();
    m_button->setFocus();
    QTest::keyClick(m_button, Qt::Key_Space);
    EXPECT_EQ(m_fake.calls, QStringList({"play", "pause"}));
    EXPECT_EQ(menuFired, 1);
}

TEST_F(PlayerViewTest, TheErrorLayerExplainsAndTakesTheClicks)
{
    openBar();
    EXPECT_FALSE(m_bar->errorLayer()->isVisible());
    m_fake.fail(QStringLiteral("no decoder"));
    ASSERT_TRUE(m_bar->errorLayer()->isVisible());
    EXPECT_EQ(m_bar->errorLayer()->geometry(), m_bar->rect());

    clickAt(m_bar, m_bar->playButton()->geometry().center());
    clickAt(m_bar, m_bar->speedButton()->geometry().center());
    EXPECT_EQ(m_fake.calls, QStringList{});
    EXPECT_EQ(m_fake.speed, 1.0f);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), m_bar->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(m_bar->errorLayer(), &enter);
    ASSERT_NE(m_bar->bubble(), nullptr);
    EXPECT_TRUE(m_bar->bubble()->isVisible());
    EXPECT_EQ(m_bar->bubble()->text(), QStringLiteral("This audio cannot be played"));
    EXPECT_EQ(m_bar->bubble()->textFormat(), Qt::PlainText);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_bar->errorLayer(), &leave);
    EXPECT_FALSE(m_bar->bubble()->isVisible());

    m_fake.fail(QString());
    EXPECT_FALSE(m_bar->errorLayer()->isVisible());
    clickAt(m_bar, m_bar->playButton()->geometry().center());
    EXPECT_EQ(m_fake.calls, QStringList{"play"});
}

TEST_F(PlayerViewTest, TheSoundOutputsNoticeShowsWhileThereIsOne)
{
    openBar();
    EXPECT_FALSE(m_bar->noticeLabel()->isVisible());
    m_fake.tell(QStringLiteral("No audio output device: playing without sound"));
    EXPECT_TRUE(m_bar->noticeLabel()->isVisible());
    EXPECT_EQ(m_bar->noticeLabel()->text(), QStringLiteral("No audio output device: playing without sound"));
    EXPECT_EQ(m_bar->noticeLabel()->accessibleName(), m_bar->noticeLabel()->text());
    // The times stay readable beside it.
    EXPECT_TRUE(m_bar->elapsedLabel()->isVisible());
    EXPECT_TRUE(m_bar->remainingLabel()->isVisible());
    m_fake.tell(QString());
    EXPECT_FALSE(m_bar->noticeLabel()->isVisible());
}

TEST_F(PlayerViewTest, ADragShowsTheTextThereAboveTheBar)
{
    openBar();
    m_fake.length = 10;
    PlayerProgressView* timeline = m_bar->progressView();
    sendMouse(timeline, QEvent::MouseButtonPress, 10, Qt::LeftButton);
    sendMouse(timeline, QEvent::MouseMove, timeline->width() * 0.75, Qt::LeftButton);
    ASSERT_NE(m_bar->bubble(), nullptr);
    EXPECT_TRUE(m_bar->bubble()->isVisible());
    EXPECT_EQ(m_bar->bubble()->text(), QStringLiteral("two"));
    EXPECT_LT(m_bar->bubble()->geometry().bottom(), m_bar->geometry().top() + 10);
    EXPECT_EQ(m_bar->elapsedLabel()->text(), QStringLiteral("00:07"));
    sendMouse(timeline, QEvent::MouseButtonRelease, timeline->width() * 0.75);
    EXPECT_FALSE(m_bar->bubble()->isVisible());
    EXPECT_EQ(m_fake.calls, QStringList{"progress 0.75"});
}

class SplitSheetTest : public SegmentListTest {
protected:
    void TearDown() override
    {
        delete m_sheet;
        m_language.reset(); // it holds the job's store, which must be let go of
        SegmentListTest::TearDown();
    }
    void present()
    {
        open({{"s", 0, 10000, "Hello world. How are you?"}});
        m_sheet = SplitSegmentView::present(
            at("s"),
            [this](const Model::VisibleSegmentPtr& segment, double at, const QString& after, const QString& before) {
                m_calls << QStringLiteral("%1 %2 [%3] [%4]").arg(segment->id()).arg(at).arg(after, before);
            },
            18, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_sheet.data()));
        m_view = m_sheet->findChild<SplitSegmentView*>();
        ASSERT_NE(m_view, nullptr);
    }

    // What a typed or pasted text does to the field.
    void type(const QString& text)
    {
        m_view->timeField()->setText(text);
        Q_EMIT m_view->timeField()->textEdited(text);
    }

    // The content view of a finished English transcript with a player bar,
    // shown; the status, language and player live as long as the fixture.
    std::unique_ptr<TrascriptContentView> shownContentView(const char* text)
    {
        open({{"s", 0, 10000, text}});
        m_status.progress(Model::TranscribeStatus::Stage::done);
        m_language.emplace(m_store, Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en);
        auto view = std::make_unique<TrascriptContentView>(m_transcript, &m_status, &*m_language,
            EditorSettings{m_general.get(), m_settings.get(), m_summarization.get(), m_ignoreList.get()}, &m_player);
        view->resize(700, 500);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    QPointer<Sheet> m_sheet;
    SplitSegmentView* m_view = nullptr;
    QStringList m_calls;
    Model::TranscribeStatus m_status;
    std::optional<Model::Language> m_language;
    FakeBarPlayer m_player;
};

TEST_F(SplitSheetTest, ATypedTimeDistributesAndDoneHandsOverAfterThenBefore)
{
    present();
    EXPECT_EQ(m_sheet->width(), 800);
    EXPECT_EQ(m_view->timeField()->text(), QStringLiteral("0:05.000"));
    EXPECT_EQ(m_view->beforeEditor()->toPlainText(), QStringLiteral("Hello world. How are you?"));
    EXPECT_FALSE(m_view->doneButton()->isEnabled());
    type(QStringLiteral("4,4"));
    EXPECT_EQ(m_view->timeField()->text(), QStringLiteral("0:04.400"));
    EXPECT_EQ(m_view->beforeEditor()->toPlainText(), QStringLiteral("Hello world"));
    EXPECT_EQ(m_view->afterEditor()->toPlainText(), QStringLiteral(". How are you?"));
    EXPECT_EQ(m_view->slider()->value(), 44); // 4.4 s in steps of 100 ms

    type(QStringLiteral("11"));
    EXPECT_TRUE(m_view->validationLabel()->isVisible());
    EXPECT_EQ(m_view->validationLabel()->accessibleName(),
        QStringLiteral("Time input error: Time must be within segment range 0:00.000 \u2013 0:10.000"));
    EXPECT_FALSE(m_view->doneButton()->isEnabled());

    QTest::mouseClick(m_view->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(m_view->validationLabel()->isVisible());
    EXPECT_EQ(m_view->timeField()->text(), QStringLiteral("0:05.000"));
    EXPECT_EQ(m_view->beforeEditor()->toPlainText(), QStringLiteral("Hello world."));
    EXPECT_EQ(m_view->afterEditor()->toPlainText(), QStringLiteral("How are you?"));
    // The slider keeps the words typed into the editors.
    m_view->afterEditor()->setPlainText(QStringLiteral("How are you today?"));
    m_view->slider()->setValue(45);
    EXPECT_EQ(m_view->timeField()->text(), QStringLiteral("0:04.500"));
    EXPECT_EQ(m_view->beforeEditor()->toPlainText(), QStringLiteral("Hello world."));
    EXPECT_EQ(m_view->afterEditor()->toPlainText(), QStringLiteral("How are you today?"));
    ASSERT_TRUE(m_view->doneButton()->isEnabled());
    QTest::mouseClick(m_view->doneButton(), Qt::LeftButton);
    EXPECT_EQ(m_calls, QStringList{"s 4.5 [How are you today?] [Hello world.]"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_sheet || !m_sheet->isVisible(); }));
}

TEST_F(SplitSheetTest, EscapeClosesAndCallsNothing)
{
    present();
    m_view->slider()->setValue(50);
    QTest::keyClick(m_sheet.data(), Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_sheet || !m_sheet->isVisible(); }));
    EXPECT_EQ(m_calls, QStringList{});
}

// The floating bar over a job's content at the window's usual size.
class PlayerOverContentTest : public SegmentListTest {
protected:
    void show(Model::TranscribeStatus::Stage stage)
    {
        m_status.progress(stage);
        m_language = std::make_unique<Model::Language>(m_store, Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en);
        m_view = std::make_unique<TrascriptContentView>(m_transcript, &m_status, m_language.get(),
            EditorSettings{m_general.get(), m_settings.get(), m_summarization.get(), m_ignoreList.get()}, &m_fake);
        m_view->resize(1000, 620);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_bar = m_view->findChild<PlayerView*>();
        ASSERT_NE(m_bar, nullptr);
    }
    void TearDown() override
    {
        m_view.reset();
        m_language.reset();
        SegmentListTest::TearDown();
    }

    // Every child of the bar gets at least the room its text needs.
    static void expectNothingSqueezed(const PlayerView& bar)
    {
        for (const QWidget* child : bar.findChildren<QWidget*>()) {
            if (!child->isVisible() || child->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            EXPECT_GE(child->width(), child->minimumSizeHint().width()) << child->objectName().toStdString();
            if (const auto* label = qobject_cast<const QLabel*>(child))
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->objectName().toStdString() << " " << label->text().toStdString();
        }
    }

    FakeBarPlayer m_fake;
    Model::TranscribeStatus m_status;
    std::unique_ptr<Model::Language> m_language;
    std::unique_ptr<TrascriptContentView> m_view;
    PlayerView* m_bar = nullptr;
};

// Scrolled to its end, the list shows its last segment clear of the bar,
// also where a large desktop font makes the bar taller.
TEST_F(PlayerOverContentTest, TheLastSegmentScrollsClearOfTheBar)
{
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSizeF(desktop.pointSizeF() * 2);
    QApplication::setFont(large);
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
    QList<Row> rows;
    QList<QByteArray> ids;
    for (int i = 0; i < 40; ++i)
        ids.append(QByteArray::number(i));
    for (int i = 0; i < 40; ++i)
        rows.append({ids.at(i).constData(), i * 4000, i * 4000 + 3500,
            "When I wore a coat because the weather is cold tonight", i % 2 ? m_alice : m_bob});
    open(rows, {{m_alice, "Voice", 0x2F6FDBFF}, {m_bob, "System", 0x8E44ADFF}});
    show(Model::TranscribeStatus::Stage::done);
    auto* list = m_view->findChild<SegmentsList*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list->isVisible() && list->verticalScrollBar()->maximum() > 0; }));
    list->scrollToBottom();
    QScrollBar* scroll = list->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QApplication::processEvents();
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    const QRect row = list->visualRect(last).translated(list->viewport()->mapTo(m_view.get(), QPoint(0, 0)));
    ASSERT_TRUE(row.isValid());
    EXPECT_LE(row.bottom(), m_bar->geometry().top()) << "row ends at " << row.bottom() << ", bar starts at "
                                                      << m_bar->geometry().top();
}

// A job that is still loading lays the bar out as it stays once the text is
// in: as wide, with times that read whole.
TEST_F(PlayerOverContentTest, TheBarHasItsFinalSizeWhileTheJobLoads)
{
    open({{"a", 0, 5000, "When I wore a coat because the weather is cold tonight", std::nullopt}});
    m_fake.length = 6;
    show(Model::TranscribeStatus::Stage::transcoding);
    ASSERT_TRUE(m_bar->isVisible());
    QApplication::processEvents();
    const QRect loading = m_bar->geometry();
    expectNothingSqueezed(*m_bar);

    m_status.progress(Model::TranscribeStatus::Stage::done);
    QApplication::processEvents();
    auto* list = m_view->findChild<SegmentsList*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(m_bar->geometry(), loading);
    expectNothingSqueezed(*m_bar);
}

TEST_F(SplitSheetTest, TheContentViewMountsTheBarAndOffersSplit)
{
    const auto content = shownContentView("Hello world. How are you?");
    TrascriptContentView& view = *content;
    auto* bar = view.findChild<PlayerView*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());

    const QList<MenuEntry> menu = view.menus().forSegment(at("s"));
    const auto split = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.text == "Split"; });
    ASSERT_NE(split, menu.end());
    ASSERT_TRUE(split->enabled);
    split->run();
    auto* sheet = view.findChild<Sheet*>(QStringLiteral("splitSegmentSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
}

// The view's parts go before the view: what still signals while the rest
// of it is torn down (the text view reporting its width) places nothing on
// a list that is already gone.
TEST_F(SplitSheetTest, TheContentViewPlacesNothingWhileItIsTornDown)
{
    auto view = shownContentView("Hello world.");
    TextView* text = view->textView();
    int reported = 0;
    QObject::connect(view->segmentsView(), &QObject::destroyed, text, [text, &reported] {
        ++reported;
        Q_EMIT text->contentWidthChanged(321.0);
    });
    view.reset();
    EXPECT_EQ(reported, 1);
}

} // namespace
