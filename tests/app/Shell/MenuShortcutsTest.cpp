/*
 * Sends each menu shortcut to the real main window as a key press and checks that it runs the
 * handler of its own command and no other. The platform is picked during static initialisation,
 * and the test skips itself without an X server. The order in the test matters: the window becomes
 * active first, then recording handlers replace the real ones and the menu bar is rebuilt, and
 * only then are keys sent.
 */
#include "ShellFixture.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Views/MainWindow.h"
#include "Screens/Menus/CommandHandlers.h"
#include "Screens/Menus/MainMenuBar.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QTest>

namespace {

// On a display, through Qt's X11 platform (set before the test's
// application object exists); offscreen otherwise.
const bool onX11 = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class MenuShortcutsTest : public ShellTest { };

TEST_F(MenuShortcutsTest, EveryShortcutReachesItsHandler)
{
    if (!onX11)
        GTEST_SKIP() << "needs an X server";
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    Views::MainWindow& window = orvanta.mainWindow();
    window.present();
    QApplication::setActiveWindow(&window);
    // Qt matches window shortcuts only in the active window, and the X server grants activation
    // asynchronously, so the keys have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Nothing of the window may take the keys for itself.
    window.setFocus();

    // The handlers hold a reference to this local list, so none of them may run after the test
    // body returns.
    QList<Commands::Id> reached;
    // Record instead of acting: Quit would end the test, Open and Print show
    // dialogs.
    const QList<std::tuple<Commands::Id, Qt::Key, Qt::KeyboardModifiers>> shortcuts{
        {Commands::Id::quit, Qt::Key_Q, Qt::ControlModifier},
        {Commands::Id::settings, Qt::Key_Comma, Qt::ControlModifier},
        {Commands::Id::open, Qt::Key_O, Qt::ControlModifier},
        {Commands::Id::print, Qt::Key_P, Qt::ControlModifier},
        {Commands::Id::undo, Qt::Key_Z, Qt::ControlModifier},
        {Commands::Id::redo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        {Commands::Id::cut, Qt::Key_X, Qt::ControlModifier},
        {Commands::Id::copy, Qt::Key_C, Qt::ControlModifier},
        {Commands::Id::paste, Qt::Key_V, Qt::ControlModifier},
        {Commands::Id::selectAll, Qt::Key_A, Qt::ControlModifier},
        {Commands::Id::find, Qt::Key_F, Qt::ControlModifier},
        {Commands::Id::findNext, Qt::Key_G, Qt::ControlModifier},
        {Commands::Id::findPrevious, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier},
        {Commands::Id::playPause, Qt::Key_Space, Qt::NoModifier},
        {Commands::Id::skipForward, Qt::Key_Right, Qt::ControlModifier},
        {Commands::Id::rewind, Qt::Key_Left, Qt::ControlModifier},
        {Commands::Id::nextSpeaker, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
        {Commands::Id::previousSpeaker, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
        {Commands::Id::increaseFontSize, Qt::Key_Plus, Qt::ControlModifier},
        {Commands::Id::decreaseFontSize, Qt::Key_Minus, Qt::ControlModifier},
        {Commands::Id::defaultFontSize, Qt::Key_0, Qt::ControlModifier},
    };
    // The capture copies id because C++17 lambdas cannot capture a structured binding by name, and
    // the copy stays valid after the loop.
    for (const auto& [id, key, modifiers] : shortcuts)
        orvanta.commands().set(id, [&reached, id = id](const Commands::Item&) { reached.append(id); });
    orvanta.menuBar().rebuild();

    for (const auto& [id, key, modifiers] : shortcuts) {
        // Emptied each round, so a command recorded for the previous shortcut cannot count for
        // this one.
        reached.clear();
        QTest::keyClick(&window, key, modifiers);
        // Comparing the whole list also catches wrong and doubled commands: Ctrl+Shift+Z must give
        // exactly redo, so an empty list, undo alone or undo with redo fails. Nothing waits here,
        // so the handler must have run by the time keyClick returns.
        EXPECT_EQ(reached, QList<Commands::Id>{id}) << "shortcut for command " << int(id);
    }
}

} // namespace
