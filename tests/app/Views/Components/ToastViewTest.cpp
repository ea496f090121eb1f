/*
 * Tests a message that appears at the top of its host and goes after ten seconds or at a click.
 * Its timers come from FakeTimers, so a test fires the timeout by hand and can read the delay, the
 * number of starts and whether a timer is still running. Only the arrival at the top position is
 * waited for in real time.
 */
#include "Views/Components/ToastView.h"

#include "FakeOneShotTimer.h"
#include "TestSupport/WaitUntil.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ToastViewTest : public ::testing::Test {
protected:
    ToastViewTest()
        : toast(new ToastView(&host, timers.factory()))
    {
        host.resize(500, 400);
        host.show();
        toast->setMessage(QStringLiteral("Copied <b>x</b>"));
    }

    QWidget host;
    FakeTimers timers;
    // Declared after host and timers because its initialiser uses both. The host is its parent and
    // deletes it.
    ToastView* toast;
};

TEST_F(ToastViewTest, ShowsAtTheTopCentreAndGoesAfterTenSeconds)
{
    toast->setPresented(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return toast->pos().y() == ToastView::topOffset; }));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->geometry().center().x(), host.rect().center().x());
    EXPECT_EQ(timers.last().delay, std::chrono::milliseconds(10000));
    EXPECT_EQ(toast->findChildren<QLabel*>().last()->textFormat(), Qt::PlainText);

    timers.fire();
    EXPECT_FALSE(toast->isPresented());
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(ToastViewTest, AClickHidesItAtOnce)
{
    int changes = 0;
    QObject::connect(toast, &ToastView::presentedChanged, [&](bool) { ++changes; });
    toast->setPresented(true);
    QTest::mouseClick(toast, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(toast->isPresented());
    EXPECT_FALSE(toast->isVisible());
    // One change for showing and one for the click.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(timers.last().active) << "nothing is left to hide it again";
}

TEST_F(ToastViewTest, ShownAgainItGetsItsFullTime)
{
    toast->setPresented(true);
    toast->setPresented(true);
    EXPECT_EQ(timers.last().starts, 1) << "showing a shown toast does not restart its time";

    // Hiding in between is what makes the next call a new appearance, so the count goes from 1 to
    // 2.
    toast->setPresented(false);
    toast->setPresented(true);
    EXPECT_EQ(timers.last().starts, 2);
    EXPECT_TRUE(timers.last().active) << "the first appearance no longer hides the second early";
    timers.fire();
    EXPECT_FALSE(toast->isPresented());
}

} // namespace
