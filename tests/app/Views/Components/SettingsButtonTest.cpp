/*
 * Checks that a settings button, its menu action and a direct open() call all run the caller's
 * action and then bring the settings window forward. The window comes from a provider function
 * shared by the whole process; setWindow() installs one and hands back the previous one. Window
 * activation takes effect through the event loop, so the tests wait for it instead of checking
 * once.
 */
#include "Views/Components/SettingsButton.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Installs a plain window as the application's settings window.
class SettingsButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QStringLiteral("General"));
        m_window->resize(300, 200);
        m_previous = SettingsButton::setWindow([this] { return m_window.get(); });
    }
    // Runs before the members are destroyed, so the provider that captures this fixture is
    // uninstalled while m_window still exists.
    void TearDown() override { SettingsButton::setWindow(std::move(m_previous)); }

    bool windowInFront() const
    {
        return TestSupport::waitUntil([this] {
            return m_window->isVisible() && !m_window->isMinimized() && QApplication::activeWindow() == m_window.get();
        });
    }

    std::unique_ptr<QWidget> m_window;
    SettingsButton::Window m_previous;
};

TEST_F(SettingsButtonTest, ThePressRunsTheActionBeforeTheWindowComesForward)
{
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &other; }));

    // Gets one entry per press, so it shows both how often the action ran and whether the window
    // was already visible at that moment.
    QList<bool> visibleDuringAction;
    SettingsButton button([&] { visibleDuringAction.append(m_window->isVisible()); });
    button.setText(QStringLiteral("Settings"));
    button.resize(80, 30);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(visibleDuringAction, QList<bool>{false}) << "the page is chosen before the window shows";
    EXPECT_TRUE(windowInFront());

    // Already open but behind another window and minimised: brought back.
    other.activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &other; }));
    m_window->showMinimized();
    QTest::mouseClick(&button, Qt::LeftButton);
    // Qt still counts a minimised window as visible, hence true for the second press. That is also
    // why windowInFront() tests isMinimized() separately.
    EXPECT_EQ(visibleDuringAction, (QList<bool>{false, true}));
    EXPECT_TRUE(windowInFront());
}

TEST_F(SettingsButtonTest, TheMenuItemDoesWhatTheButtonDoes)
{
    int runs = 0;
    // Made without a parent, so the test owns the action.
    std::unique_ptr<QAction> item(SettingsButton::makeAction(
        QStringLiteral("Manage Models"), QIcon(), [&] { ++runs; }, nullptr));
    EXPECT_EQ(item->text(), QStringLiteral("Manage Models"));
    item->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(windowInFront());
}

TEST_F(SettingsButtonTest, WithoutASettingsWindowTheActionStillRunsAndTheGapIsLogged)
{
    // The returned provider is the fixture's own and can be dropped; m_previous still holds the
    // one that TearDown() puts back.
    SettingsButton::setWindow({});
    TestSupport::LogCapture log("orvanta.SettingsButton");
    int runs = 0;
    SettingsButton::open([&] { ++runs; });
    SettingsButton::open({});
    EXPECT_EQ(runs, 1);
    // Both calls log, including the one with an empty action, while the counter rises only once.
    EXPECT_EQ(log.messages(), QStringList(2, QStringLiteral("No settings window is installed")));
    EXPECT_FALSE(m_window->isVisible());
}

} // namespace
