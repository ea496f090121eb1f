/*
 * Checks three overlays that cover a window: the alert banner, the busy screen and the drop hint.
 * The first two follow their models, so show() or done() on the model must reach the widget by
 * itself, while the drop hint is switched directly with setShown(). The tests put an overlay on a
 * plain host widget and read back its visibility, geometry and label text. The alert's deadline
 * runs on fake timers, so nothing waits.
 */
#include "Screens/Main/Views/DnDViews/AlertOverlay.h"
#include "Screens/Main/Views/DnDViews/BusyOverlay.h"
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"

#include "Models/ShownJob/Alert.h"
#include "Models/BusyProcess/BusyProcess.h"

#include "../../Components/FakeOneShotTimer.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class AlertOverlayTest : public ::testing::Test {
protected:
    AlertOverlayTest()
    {
        host.resize(640, 480);
        overlay = new AlertOverlay(alert, &host, timers.factory());
        host.show();
    }

    // Declared before the host, so it is destroyed after it: the host deletes the overlay as its
    // child, and an overlay that goes away still ends its alert.
    Model::Alert alert;
    QWidget host;
    FakeTimers timers;
    AlertOverlay* overlay = nullptr;
};

TEST_F(AlertOverlayTest, TheBannerGoesFourSecondsAfterItCameOnScreen)
{
    EXPECT_FALSE(overlay->isVisible());
    alert.show(QStringLiteral("Error"), QStringLiteral("File not found"));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), host.rect());
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("File not found"));
    EXPECT_FALSE(overlay->glyphLabel()->pixmap().isNull()) << "the warning glyph comes first";
    EXPECT_TRUE(timers.last().active);
    EXPECT_EQ(timers.last().delay, std::chrono::milliseconds(4000));

    alert.show(QStringLiteral("Unable to open"), QStringLiteral("Document is corrupted"));
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("Document is corrupted")) << "the text changes at once";
    // The second show() came while the banner was up, so it replaces the text but leaves the
    // running timer alone: still one start, not two.
    EXPECT_EQ(timers.last().starts, 1) << "the first deadline holds";

    // Firing by hand stands for the four seconds passing; the model is ended too, not just the
    // widget hidden.
    timers.fire();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(overlay->isVisible());

    alert.show(QStringLiteral("Error"), QStringLiteral("Again"));
    EXPECT_EQ(timers.last().starts, 2) << "a new banner gets its own four seconds";
}

TEST_F(AlertOverlayTest, LeavingTheScreenEndsTheAlertAtOnce)
{
    alert.show(QStringLiteral("Error"), QStringLiteral("File is a directory"));
    overlay->hide();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(timers.last().active);

    alert.show(QStringLiteral("Error"), QStringLiteral("Gone with its window"));
    // Deleting the child also takes it out of the host, so the host does not delete it a second
    // time.
    delete overlay;
    EXPECT_FALSE(alert.isVisible());
}

TEST_F(AlertOverlayTest, TheMessageIsPlainTextAndTheTitleIsNeverShown)
{
    alert.show(QStringLiteral("Secret title"), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(overlay->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("<b>x</b>"));
    for (const QLabel* label : overlay->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("Secret title")));
}

TEST(BusyOverlay, ShowsOnlyWhileBusy)
{
    QWidget host;
    host.resize(400, 300);
    Model::BusyProcess busy;
    auto* overlay = new BusyOverlay(busy, &host);
    host.show();
    EXPECT_FALSE(overlay->isVisible());

    busy.show(QStringLiteral("<i>Loading...</i>"));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), host.rect());
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("<i>Loading...</i>"));
    EXPECT_EQ(overlay->messageLabel()->textFormat(), Qt::PlainText);

    busy.done();
    EXPECT_FALSE(overlay->isVisible());
    busy.show(QString());
    EXPECT_TRUE(overlay->isVisible()) << "an empty message still dims the window";
}

TEST(DropZoneOverlay, KeepsItsFrameTwentyPixelsFromEveryEdge)
{
    QWidget host;
    auto* overlay = new DropZoneOverlay(&host);
    host.show();
    overlay->setShown(true);
    // The frame follows each resize at once: 640 by 480 leaves 600 by 440 at (20, 20), and 1200 by
    // 300 leaves 1160 by 260.
    const QSize sizes[] = {{640, 480}, {1200, 300}};
    for (const QSize& size : sizes) {
        host.resize(size);
        EXPECT_EQ(overlay->size(), size);
        EXPECT_EQ(DropZoneOverlay::frameRect(overlay->size()), QRectF(20, 20, size.width() - 40, size.height() - 40));
    }
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("Drop file to transcribe"));
    overlay->setShown(false);
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
