/*
 * Exercises a sidebar that is resized by dragging its leading edge, using synthetic mouse events
 * and a settings store kept in memory. The fixture places one sidebar in a window, and drag()
 * turns a list of offsets into a press, moves and a release on the handle. The width passes
 * through the store under a single key, so the tests read it from the widget as well as from the
 * store.
 */
#include "Views/Components/ResizableSidebar.h"

#include "Utilities/Persistence/SettingsStore.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ResizableSidebarTest : public ::testing::Test {
protected:
    ResizableSidebarTest()
    {
        window.resize(900, 500);
        sidebar = new ResizableSidebar(new QLabel(QStringLiteral("Speakers")), *store, &window);
        window.show();
    }

    // Sends a mouse event to the handle at a global x (y fixed).
    void mouse(QEvent::Type type, double globalX, Qt::MouseButtons buttons)
    {
        QWidget* handle = sidebar->handle();
        const QPointF global(globalX, 100);
        // Derived from the global point for each event, so the two positions agree wherever the
        // handle is at that moment.
        const QPointF local = handle->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    }

    // Each translation counts from the press, not from the previous move, and the release repeats
    // the last one. The list must not be empty, as its last element is read.
    void drag(std::initializer_list<double> translations)
    {
        const double start = 1000;
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (const double t : translations)
            mouse(QEvent::MouseMove, start + t, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, start + *(translations.end() - 1), Qt::NoButton);
    }

    // Declared before the window so that it outlives it: the window deletes its child sidebars,
    // which were built on this store.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    QWidget window;
    ResizableSidebar* sidebar = nullptr;
};

TEST_F(ResizableSidebarTest, DraggingTheLeadingEdgeResizesWithinLimits)
{
    EXPECT_EQ(sidebar->width(), 280);
    EXPECT_EQ(sidebar->handle()->geometry(), QRect(0, 0, 6, sidebar->height()));
    EXPECT_EQ(sidebar->handle()->cursor().shape(), Qt::SizeHorCursor);

    // Moving left widens. From 280, -100 gives 380, -300 would give 580 but stops at 500, +100
    // would give 180 but stops at 220, and half a pixel leaves 280.
    const struct {
        double translation;
        int width;
    } cases[] = {{-100, 380}, {-300, 500}, {+100, 220}, {-0.5, 280}};
    for (const auto& c : cases) {
        // Without a stored value the width is 280 again, so each case starts from the same place.
        store->remove(ResizableSidebar::widthKey());
        drag({c.translation});
        EXPECT_EQ(sidebar->width(), c.width) << "dragged by " << c.translation;
    }
}

TEST_F(ResizableSidebarTest, FollowsTheDragFromItsStart)
{
    drag({-50, -100});
    EXPECT_EQ(sidebar->width(), 380) << "not 280 + 50 + 100";
}

TEST_F(ResizableSidebarTest, TheWidthIsStoredAndSharedByEverySidebar)
{
    auto* other = new ResizableSidebar(new QLabel(QStringLiteral("Properties")), *store, &window);
    drag({-100});
    EXPECT_EQ(store->doubleValue(ResizableSidebar::widthKey()), 380.0);
    EXPECT_EQ(other->width(), 380);

    store->setDouble(ResizableSidebar::widthKey(), 600);
    EXPECT_EQ(sidebar->width(), 600) << "a stored width is drawn as stored";
    drag({-1});
    EXPECT_EQ(sidebar->width(), 500) << "the first change of a drag brings it into range";

    ResizableSidebar later(nullptr, *store);
    EXPECT_EQ(later.width(), 500);
}

} // namespace
