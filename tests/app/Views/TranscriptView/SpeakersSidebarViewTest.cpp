// The transcript screen's sidebars offscreen: the one stored width both
// frames share, the close button and the toggle, the speakers sidebar over
// a real job, and the loading placeholder.

#include "TranscriptScreenFixture.h"

#include "Utilities/Persistence/SettingsStore.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Extensions/Color.h"
#include "Views/Components/ResizableSidebar.h"
#include "Screens/Transcript/Views/TranscriptSkeletonView.h"
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakerAvatar.h"
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakersSidebar.h"
#include "Screens/Transcript/Views/TranscriptView.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TranscriptView;
using TestSupport::waitUntil;
using Side = TranscriptView::TranscriptView::Sidebar;

namespace {

class SidebarsViewTest : public TranscriptViewTesting::TranscriptScreenFixture {
protected:
    void SetUp() override
    {
        TranscriptScreenFixture::SetUp();
        m_savedShared = SettingsStore::replaceShared(SettingsStore::inMemory());
        makeModel();
        openDoneJob(0.5, Record::transcribed);
    }
    void TearDown() override
    {
        m_view.reset();
        m_sidebar.reset();
        releaseJob();
        SettingsStore::replaceShared(std::move(m_savedShared));
        TranscriptScreenFixture::TearDown();
    }

    TranscriptView::TranscriptView& makeView()
    {
        return openScreen(std::make_shared<TranscriptViewTesting::StillPlayer>(),
            std::make_shared<TranscriptViewTesting::NoWork>(), {1100, 700});
    }

    SpeakersSidebar& makeSidebar()
    {
        m_sidebar = std::make_unique<SpeakersSidebar>(m_job, m_settings.get());
        m_sidebar->resize(300, 700);
        m_sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sidebar.get()));
        return *m_sidebar;
    }

    QToolButton* toggle(const char* name) const { return m_view->findChild<QToolButton*>(QString::fromLatin1(name)); }

    // Drags a frame's leading edge by `dx` (negative: wider).
    static void dragEdge(ResizableSidebar* frame, double dx)
    {
        QWidget* handle = frame->handle();
        const auto send = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
            const QPointF global(x, 100);
            const QPointF local = handle->mapFromGlobal(global);
            QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, 1000, Qt::LeftButton);
        send(QEvent::MouseMove, 1000 + dx, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, 1000 + dx, Qt::NoButton);
    }

    std::unique_ptr<SettingsStore> m_savedShared;
    std::unique_ptr<SpeakersSidebar> m_sidebar;
};

TEST_F(SidebarsViewTest, BothSidebarsShareTheStoredWidthClampedByTheDrag)
{
    auto& view = makeView();
    auto* properties = new QWidget;
    view.setSidebar(Side::properties, properties);
    ResizableSidebar* speakersFrame = view.sidebarFrame(Side::speakers);
    ResizableSidebar* propertiesFrame = view.sidebarFrame(Side::properties);
    ASSERT_NE(speakersFrame, nullptr);
    ASSERT_NE(propertiesFrame, nullptr);
    EXPECT_NE(speakersFrame->findChild<SpeakersSidebar*>(), nullptr) << "the screen mounts the speakers sidebar";
    EXPECT_EQ(properties->parentWidget(), propertiesFrame);

    toggle("RecognizeSpeakersButton")->click();
    QWidget* slot = view.sidebarSlot(Side::speakers);
    // The frame is drawn whole at the slot's trailing edge, after the line.
    const auto shownWhole = [](QWidget* slot, ResizableSidebar* frame, int width) {
        return slot->isVisible() && frame->width() == width && frame->geometry().right() == slot->rect().right();
    };
    EXPECT_TRUE(waitUntil([&] { return shownWhole(slot, speakersFrame, 280); }));

    const struct {
        double dx;
        int width;
    } drags[] = {{-100, 380}, {-400, 500}, {+600, 220}};
    for (const auto& d : drags) {
        dragEdge(speakersFrame, d.dx);
        EXPECT_EQ(speakersFrame->width(), d.width) << "dragged by " << d.dx;
        EXPECT_EQ(propertiesFrame->width(), d.width) << "one width for both";
        EXPECT_TRUE(waitUntil([&] { return shownWhole(slot, speakersFrame, d.width); })) << "the open slot follows";
    }
    EXPECT_EQ(SettingsStore::shared().doubleValue(ResizableSidebar::widthKey()), 220.0);

    // The properties toggle closes the speakers and opens at the shared width.
    toggle("PropertiesButton")->click();
    QWidget* propertiesSlot = view.sidebarSlot(Side::properties);
    EXPECT_TRUE(waitUntil([&] { return shownWhole(propertiesSlot, propertiesFrame, 220) && !slot->isVisible(); }));
}

TEST_F(SidebarsViewTest, TheCloseButtonClearsTheJobsFlagSoTheToggleOpensItAgain)
{
    auto& view = makeView();
    QToolButton* speakers = toggle("RecognizeSpeakersButton");
    ASSERT_NE(speakers, nullptr);
    EXPECT_TRUE(speakers->isVisible());
    EXPECT_TRUE(toggle("PropertiesButton")->isVisible());
    QWidget* slot = view.sidebarSlot(Side::speakers);
    auto* sidebar = slot->findChild<SpeakersSidebar*>();
    ASSERT_NE(sidebar, nullptr);

    for (int round = 0; round < 2; ++round) {
        speakers->click();
        ASSERT_TRUE(m_job->manageSpeakers());
        ASSERT_TRUE(waitUntil([&] { return slot->isVisible(); })) << "round " << round;
        EXPECT_EQ(sidebar->closeButton()->toolTip(), "Close sidebar");
        sidebar->closeButton()->click();
        EXPECT_FALSE(m_job->manageSpeakers());
        EXPECT_FALSE(view.screen().showSpeakersSidebar());
        ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); })) << "round " << round;
    }
}

TEST_F(SidebarsViewTest, SpeakersAreAddedRenamedRecolouredAndRemovedInTheirRows)
{
    auto& sidebar = makeSidebar();
    EXPECT_TRUE(sidebar.emptyState()->isVisible());
    EXPECT_TRUE(sidebar.rows().isEmpty());
    EXPECT_FALSE(sidebar.splitButton()->isVisible()) << "one plain track";
    ASSERT_NE(sidebar.detectionPanel(), nullptr);
    EXPECT_TRUE(sidebar.detectionPanel()->isVisible());

    EXPECT_EQ(sidebar.addButton()->toolTip(), "Add new speaker");
    sidebar.addButton()->click();
    ASSERT_EQ(sidebar.rows().size(), 1);
    EXPECT_FALSE(sidebar.emptyState()->isVisible());
    SpeakerRow* row = sidebar.rows().first();
    const Model::TagPtr tag = row->tag();
    EXPECT_EQ(row->nameField()->text(), "Speaker 1");
    EXPECT_EQ(row->avatar()->centre(), "S1");

    // Each keystroke renames; the badge follows.
    row->nameField()->setFocus();
    row->nameField()->selectAll();
    QStringList names;
    QStringList badges;
    QObject::connect(tag.get(), &Model::Tag::contentChanged, [&] {
        names << tag->content();
        badges << row->avatar()->centre();
    });
    QTest::keyClicks(row->nameField(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(names.first(), "<");
    EXPECT_EQ(names.last(), "<b>x</b>") << "taken as typed, never as markup";
    EXPECT_EQ(badges.last(), "<");
    EXPECT_EQ(sidebar.rows().first(), row) << "typing keeps the row and its field";

    // The badge opens the palette with no ring for a colour outside it;
    // a dot recolours the speaker and closes the popover.
    m_job->transcript()->tags()->updateTagColor(tag, QColor(1, 2, 3));
    QTest::mouseClick(row->avatar(), Qt::LeftButton);
    ASSERT_NE(row->colorPicker(), nullptr);
    EXPECT_EQ(row->colorPicker()->dots().size(), 11);
    EXPECT_EQ(row->colorPicker()->ringedDot(), std::nullopt);
    row->colorPicker()->dots().at(7)->click();
    EXPECT_EQ(Color::rgba(tag->color()), Color::rgba(QColor::fromRgb(QRgb(Color::standard().at(7).rgb))));
    EXPECT_TRUE(waitUntil([&] { return row->colorPicker() == nullptr; }));

    EXPECT_EQ(row->removeButton()->toolTip(), "Remove speaker");
    row->removeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return sidebar.rows().isEmpty() && sidebar.emptyState()->isVisible(); }));
}

TEST_F(SidebarsViewTest, ARecordingOfVoiceAndSystemOffersTheSplitBehindAQuestion)
{
    // Two tracks titled as our own recordings title them.
    const QString recording = media("recording.m4a",
        TestSupport::tone(440, 0.5) + TestSupport::tone(880, 0.5)
            + QStringList{"-map", "0:a", "-map", "1:a", "-metadata:s:a:0", "handler_name=voice", "-metadata:s:a:1",
                "handler_name=System", "-c:a", "aac"});
    m_job = makeJob({recording});
    auto& sidebar = makeSidebar();
    ASSERT_TRUE(waitUntil([&] { return sidebar.splitButton()->isVisible(); }));
    EXPECT_EQ(sidebar.splitButton()->text(), "Split by Channels");

    const auto answer = [&](const QString& button) {
        sidebar.splitButton()->click();
        QMessageBox* alert = sidebar.splitAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle(), "Split by Channels");
        EXPECT_EQ(alert->text(),
            "This will replace all existing speaker assignments with channel-based split (Microphone and System).");
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : alert->buttons()) {
            if (b->text() == button)
                chosen = b;
        }
        ASSERT_NE(chosen, nullptr);
        if (button == "Split")
            EXPECT_EQ(alert->buttonRole(chosen), QMessageBox::DestructiveRole);
        chosen->click();
        EXPECT_TRUE(waitUntil([&] { return sidebar.splitAlert() == nullptr; }));
    };
    answer("Cancel");
    answer("Split");
}

// The horizontal extent of painted pixels along one row of the image.
std::pair<int, int> paintedSpan(const QImage& image, int y)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST(TranscriptSkeleton, PaintsSixBarsAtTheirWidthsAndAnimatesOnlyWhileShown)
{
    TranscriptSkeletonView view;
    view.resize(640, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(waitUntil([&] { return view.opacity() == 1.0; })) << "faded in";

    QWidget* page = view.page();
    QImage image(page->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    page->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const QList<QRectF> bars = view.bars();
    ASSERT_EQ(bars.size(), 6);
    const double full = page->width() - 40;
    const double shares[] = {0.6, 0.5, 0.4, 0.25, 0.6, 0.4};
    for (int i = 0; i < 6; ++i) {
        const auto [first, last] = paintedSpan(image, int(bars.at(i).center().y()));
        EXPECT_NEAR(first, 20, 1) << "bar " << i;
        EXPECT_NEAR(last - first + 1, shares[i] * full, 2) << "bar " << i;
        if (i > 0)
            EXPECT_NEAR(bars.at(i).top() - bars.at(i - 1).bottom(), 20, 0.01);
    }
    EXPECT_EQ(paintedSpan(image, int(bars.last().bottom()) + 10).first, -1) << "nothing under the six";

    view.hide();
    EXPECT_FALSE(view.isAnimating());
    view.show();
    EXPECT_TRUE(view.isAnimating());
}

} // namespace
