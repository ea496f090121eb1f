// The transcript screen offscreen: the video area's three parts, the bar's
// drags and taps, the sidebar slots and the alert.

#include "TranscriptScreenFixture.h"

#include "Models/Settings/General.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Screens/Transcript/Views/ExportPreview/ExportPreviewView.h"
#include "Screens/Transcript/Views/ResizableDivider.h"
#include "Screens/Transcript/Views/ToolsView/ToolsView.h"
#include "Screens/Transcript/Views/TranscriptToolbar/TranscriptToolbar.h"
#include "Screens/Transcript/Views/TranscriptView.h"
#include "Screens/Transcript/Views/TrascriptContentView.h"
#include "Screens/Transcript/Views/VideoPlayerView/VideoPlayerView.h"
#include "Views/Platform/AccessibleComboBox.h"

#include "../../Shell/WindowAudit.h"

#include "TestSupport/WaitUntil.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TranscriptView;
using TestSupport::waitUntil;

namespace {

class FakeScreenPlayer final : public ScreenPlayer {
public:
    void reset() override { }
    void stop() override { }
    void load(const PlayableMedia&) override { }
    bool hasVideo() const override { return video; }
    bool detachedVideoShown() const override { return detached; }
    void setDetachedVideoShown(bool shown) override
    {
        detached = shown;
        Q_EMIT detachedVideoShownChanged();
    }
    void setVideo(bool value)
    {
        video = value;
        Q_EMIT hasVideoChanged();
    }

    bool video = false;
    bool detached = false;
};

class TranscriptScreenViewTest : public TranscriptViewTesting::TranscriptScreenFixture {
protected:
    void SetUp() override
    {
        TranscriptScreenFixture::SetUp();
        makeModel();
        openDoneJob(0.5);
    }
    void TearDown() override
    {
        m_view.reset();
        releaseJob();
        TranscriptScreenFixture::TearDown();
    }

    TranscriptView::TranscriptView& makeView() { return openScreen(m_player, m_work, {800, 700}); }

    // Pane, bar and content as drawn: their heights, top to bottom.
    struct Drawn {
        int pane = -1; // -1: not shown
        int bar = -1;
        int content = 0;
        int area = 0;
    };
    Drawn drawn() const
    {
        Drawn d;
        d.area = m_view->videoArea()->height();
        if (m_view->videoPane()->isVisible())
            d.pane = m_view->videoPane()->height();
        if (m_view->divider()->isVisible())
            d.bar = m_view->divider()->height();
        d.content = m_view->content()->height();
        return d;
    }

    std::shared_ptr<FakeScreenPlayer> m_player = std::make_shared<FakeScreenPlayer>();
    std::shared_ptr<TranscriptViewTesting::NoWork> m_work = std::make_shared<TranscriptViewTesting::NoWork>();
};

TEST_F(TranscriptScreenViewTest, AVideoShowsThePaneOverTheBarAndTheContentFillingTheArea)
{
    auto& view = makeView();
    Drawn d = drawn();
    EXPECT_EQ(d.pane, -1) << "audio only: no pane";
    EXPECT_EQ(d.bar, -1) << "and no bar";
    EXPECT_EQ(d.content, d.area);

    m_player->setVideo(true);
    d = drawn();
    ASSERT_GT(d.pane, 0);
    EXPECT_EQ(d.bar, 6);
    EXPECT_EQ(d.pane + d.bar + d.content, d.area);
    EXPECT_EQ(d.pane, qRound(0.4 * d.area + 13));
    EXPECT_EQ(view.divider()->geometry().top(), d.pane);
    EXPECT_EQ(view.content()->geometry().top(), d.pane + 6);

    m_player->setDetachedVideoShown(true);
    d = drawn();
    EXPECT_EQ(d.pane, -1) << "detached: the video is elsewhere";
    EXPECT_EQ(d.bar, -1);
    EXPECT_EQ(d.content, d.area);
}

// What a screen reader finds on the transcript screen and its export sheet
// at the size a user meets them: every control named in words, by its
// label, not its value.
TEST_F(TranscriptScreenViewTest, TheScreenAndItsExportSheetNameEveryControlInWords)
{
    Views::AccessibleComboBox::install();
    auto& view = openScreen(m_player, m_work, {1280, 800});
    TestSupport::processPendingEvents();
    EXPECT_EQ(WindowAudit::unnamedControls(&view).join(u'\n').toStdString(), "");

    ExportPreviewView* sheet = ExportPreviewView::open(*m_job, *m_settings, &view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    TestSupport::processPendingEvents();
    EXPECT_EQ(WindowAudit::unnamedControls(sheet).join(u'\n').toStdString(), "");
    EXPECT_EQ((WindowAudit::layoutFaults(sheet) + WindowAudit::cutLines(sheet) + WindowAudit::arrowsUnderText(sheet))
                  .join(u'\n')
                  .toStdString(),
        "");
    sheet->close();
    TestSupport::processPendingEvents();
}

// The export sheet over the screen in a window with a menu bar and the
// job's title above it, as the application shows it: the sheet's top edge
// runs through none of the header's buttons, and the switch stays whole.
TEST_F(TranscriptScreenViewTest, TheExportSheetStartsBelowTheScreensHeader)
{
    for (const QSize size : {QSize(1280, 800), QSize(1000, 760)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        auto& view = openScreen(m_player, m_work, size);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* above = new QWidget(&window);
        above->setFixedHeight(60);
        column->addWidget(above);
        column->addWidget(&view);
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        TestSupport::processPendingEvents();
        // The window owns the screen only for the test.
        const auto release = qScopeGuard([&] {
            view.hide();
            view.setParent(nullptr);
        });

        view.screen().openExportPreview(m_job->id());
        auto* sheet = window.findChild<ExportPreviewView*>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        TestSupport::processPendingEvents();
        const QRect edge = sheet->geometry();
        EXPECT_TRUE(window.geometry().contains(edge));

        QList<QWidget*> header{view.toolbar(), view.tools()};
        header += view.toolbar()->findChildren<QWidget*>();
        header += view.tools()->findChildren<QWidget*>();
        for (const QWidget* widget : header) {
            if (!widget->isVisibleTo(&window) || widget->window() != &window)
                continue;
            const QRect drawn(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            if (drawn.right() < edge.left() || drawn.left() > edge.right())
                continue;
            EXPECT_FALSE(drawn.top() < edge.top() && drawn.bottom() >= edge.top())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " from "
                << drawn.top() << " to " << drawn.bottom() << ", the sheet from " << edge.top();
        }
        for (const QWidget* button : {static_cast<QWidget*>(view.toolbar()->transcriptButton()),
                 static_cast<QWidget*>(view.toolbar()->summaryButton())}) {
            if (button->isVisibleTo(&window))
                EXPECT_LT(button->mapToGlobal(QPoint(0, button->height() - 1)).y(), edge.top()) << "the switch";
        }
        sheet->close();
        TestSupport::processPendingEvents();
    }
}

TEST_F(TranscriptScreenViewTest, TheToolsBarStandsAboveTheVideoAreaAndItsRefreshRunsTheJobAgain)
{
    auto& view = makeView();
    ASSERT_NE(view.tools(), nullptr);
    EXPECT_TRUE(view.tools()->isVisible());
    EXPECT_LT(view.tools()->geometry().bottom(), view.videoArea()->geometry().top());

    ASSERT_NE(view.tools()->searchField(), nullptr);
    EXPECT_TRUE(view.tools()->searchField()->inherits("TranscriptView::SearchInputView"));

    const int before = m_work->starts;
    auto* refresh = view.tools()->findChild<QToolButton*>(QStringLiteral("RefreshButton"));
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    EXPECT_EQ(m_work->starts, before + 1);
}

TEST_F(TranscriptScreenViewTest, AStoredCollapseOpensAtItsBarAndATapSpringsItOpen)
{
    m_settings->general()->setVideoPlayerCollapsed(true);
    m_player->video = true;
    auto& view = makeView();
    EXPECT_DOUBLE_EQ(view.screen().split().ratio(), 0.01);
    Drawn d = drawn();
    EXPECT_EQ(d.pane, -1);
    EXPECT_EQ(d.bar, 6);
    EXPECT_EQ(d.content, d.area - 6);

    QTest::mouseClick(view.divider(), Qt::LeftButton, {}, QPoint(100, 3));
    EXPECT_FALSE(m_settings->general()->videoPlayerCollapsed());
    ASSERT_TRUE(waitUntil([&] {
        const Drawn now = drawn();
        return now.pane == qRound(0.2 * now.area + 13) && now.pane + now.bar + now.content == now.area;
    })) << drawn().pane;
}

TEST_F(TranscriptScreenViewTest, DraggingTheBarUpFarCollapsesThePaneAndStoresIt)
{
    m_player->video = true;
    auto& view = makeView();
    ResizableDivider* bar = view.divider();
    const int area = view.videoArea()->height();

    // A drag by a tenth of the height moves the bar with it.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 3));
    QTest::mouseMove(bar, QPoint(100, 3 + area / 10));
    EXPECT_NEAR(view.screen().split().ratio(), 0.5, 0.01);
    EXPECT_EQ(drawn().pane, qRound(view.screen().split().ratio() * area + 13));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(100, 3 + area / 10));

    // Far up: it springs shut, and stays shut in the settings.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 3));
    QTest::mouseMove(bar, QPoint(100, 3 - int(area * 0.45)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(100, 3 - int(area * 0.45)));
    EXPECT_TRUE(view.screen().split().isCollapsed());
    EXPECT_TRUE(m_settings->general()->videoPlayerCollapsed());
    ASSERT_TRUE(waitUntil([&] { return drawn().pane == -1; }));
    EXPECT_EQ(drawn().content, area - 6);
}

TEST_F(TranscriptScreenViewTest, ASidebarSlidesInWithItsJobFlagAndItsCloseClearsTheFlag)
{
    auto& view = makeView();
    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(220);
    view.setSidebar(TranscriptView::TranscriptView::Sidebar::speakers, sidebar);
    QWidget* slot = view.sidebarSlot(TranscriptView::TranscriptView::Sidebar::speakers);
    EXPECT_FALSE(slot->isVisible());

    m_job->setManageSpeakers(true);
    ASSERT_TRUE(waitUntil([&] { return slot->isVisible() && sidebar->width() == 220; }));
    EXPECT_TRUE(waitUntil([&] { return view.modes()->width() + slot->width() == view.width(); }))
        << "the transcript makes room";
    EXPECT_FALSE(view.sidebarSlot(TranscriptView::TranscriptView::Sidebar::properties)->isVisible());

    view.screen().setShowSpeakersSidebar(false); // the sidebar's close button
    EXPECT_FALSE(m_job->manageSpeakers());
    ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); }));

    // In the summary mode the transcript's sidebars step aside and return.
    m_job->setManageSpeakers(true);
    view.screen().setMode(TranscriptScreen::Mode::summary);
    ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); }));
    EXPECT_TRUE(m_job->manageSpeakers());
    view.screen().setMode(TranscriptScreen::Mode::transcript);
    EXPECT_TRUE(waitUntil([&] { return slot->isVisible(); }));
}

TEST_F(TranscriptScreenViewTest, TheJobsSaveFlagRaisesTheAlertAndGotItClearsIt)
{
    auto& view = makeView();
    EXPECT_EQ(view.saveInProgressAlert(), nullptr);
    m_job->setShowSaveInProgressAlert(true);
    QMessageBox* alert = view.saveInProgressAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->text(), "Please wait until the audio transcription is complete before saving.");
    EXPECT_EQ(alert->windowTitle(), "Transcription in Progress");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "Got it");
    alert->buttons().first()->click();
    EXPECT_FALSE(m_job->showSaveInProgressAlert());
    EXPECT_TRUE(waitUntil([&] { return view.saveInProgressAlert() == nullptr; }));
}

} // namespace
