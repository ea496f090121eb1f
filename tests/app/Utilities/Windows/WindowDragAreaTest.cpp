#include "Views/Components/WindowDragArea.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

TEST(WindowDragArea, ALeftPressAsksForOneSystemMoveOfItsWindow)
{
    QWidget window;
    QList<QWindow*> moved;
    auto* area = new WindowDragArea(&window, [&](QWindow* w) {
        moved.append(w);
        return true;
    });
    area->setGeometry(0, 0, 200, 100);
    window.resize(200, 100);
    window.show();

    QTest::mousePress(area, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(moved.isEmpty()) << "only the left button drags";
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.first(), window.windowHandle());
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(moved.size(), 1);
}

} // namespace
