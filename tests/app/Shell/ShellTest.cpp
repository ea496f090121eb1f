#include "ShellFixture.h"

#include "../Models/Main/PermissionFakes.h"

#include "Features/Permissions/Views/MainView.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Views/Components/SettingsButton.h"
#include "Screens/Main/Views/DropDecoration.h"
#include "Screens/Main/Views/LandingView/LandingView.h"
#include "Screens/Main/Views/MainView.h"
#include "Screens/Main/Views/MainWindow.h"
#include "Screens/Menus/CommandHandlers.h"
#include "Screens/Menus/KeyboardShortcutsWindow.h"
#include "Screens/Menus/MainMenuBar.h"
#include "Screens/Menus/Printing.h"
#include "Screens/Menus/TrayIcon.h"
#include "Screens/Settings/Views/AboutView.h"
#include "Screens/Settings/Views/AboutWindow.h"
#include "Screens/Settings/Views/DownloadsView.h"
#include "Screens/Settings/Views/SettingsView.h"
#include "Screens/Settings/Views/SettingsWindow.h"

#include "Features/Recording/Services/FileWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"
#include "Utilities/FileSystem/Directories.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <latch>

namespace {

QStringList withPrefix(const QStringList& messages, const QString& prefix)
{
    QStringList result;
    for (const QString& message : messages) {
        if (message.startsWith(prefix))
            result.append(message.mid(prefix.size()));
    }
    return result;
}

TEST_F(ShellTest, StartsAndQuitsInOrder)
{
    FakeRecorder recorder;
    auto p = parts();
    p.recorder = &recorder;
    QStringList started;
    {
        TestSupport::LogCapture startLog("orvanta.App");
        app(std::move(p));
        started = withPrefix(startLog.messages(), "Start step: ");
    }
    EXPECT_EQ(started,
        (QStringList{"delegate", "settings", "interface model", "label manager", "meeting panel manager",
            "update manager", "dictation history", "dictation service", "always on top", "shortcuts actions",
            "watch folders", "calendar"}));
    OrvantaApp& orvanta = *m_app;
    TestSupport::LogCapture quitLog("orvanta.Quit");
    orvanta.start();
    auto job = std::make_shared<FakeJob>(QStringLiteral("running"), false);
    orvanta.model().setCurrentJob(job);

    orvanta.quit();
    EXPECT_EQ(withPrefix(quitLog.messages(), "Quit step: "),
        (QStringList{"stop taking addresses", "finalise the recorder", "cancel job tasks and wait", "stop services",
            "close windows", "stop the developer server", "flush job stores", "close the dictation store"}));
    EXPECT_EQ(recorder.finalized, 1);
    EXPECT_EQ(job->cancelled, 1);
    EXPECT_FALSE(orvanta.mainWindow().isVisible());
    EXPECT_EQ(m_exitCodes, QList<int>{0});
    // Every road out meets the same steps once.
    orvanta.quit(true);
    EXPECT_EQ(m_exitCodes, QList<int>{0});
    EXPECT_EQ(m_relaunches, 0);
}

TEST_F(ShellTest, ARestartStartsAgainAfterTheSteps)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.quit(true);
    EXPECT_EQ(m_relaunches, 1);
    EXPECT_EQ(m_exitCodes, QList<int>{0});
}

TEST_F(ShellTest, AnUnopenableDictationStoreStopsTheStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QFile blocker(m_dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EXIT(
        {
            auto p = parts();
            p.dictationFolder = blocker.fileName();
            app(std::move(p));
        },
        ::testing::ExitedWithCode(1), "cannot setup persistence: ");
}

// The start installs the sound server's microphones as the shared device
// list (or the list given in its place) and gives the one before back when
// the application ends.
TEST_F(ShellTest, TheStartInstallsTheDeviceListTheMicrophoneChoiceReads)
{
    const bool privateServer = !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !qEnvironmentVariableIsEmpty("ORVANTA_TEST_SINK");
    const Devices* before = &Devices::shared();
    const struct {
        const char* name;
        bool fake;
        const char* expected;
    } cases[] = {
        { "sound server", false, "mic1" },
        { "given list", true, "usb-headset" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fake && !privateServer) {
            continue; // the real layer needs the test command's private sound server
        }
        auto p = parts();
        if (c.fake) {
            const Devices::Device headset { QStringLiteral("usb-headset"), QStringLiteral("Headset") };
            p.devices = std::make_unique<FakeDevices>(QList<Devices::Device> { headset }, headset);
        }
        OrvantaApp& orvanta = app(std::move(p));
        orvanta.settings().general()->setMicrophoneMode(MicrophoneMode::systemDefault);
        EXPECT_EQ(orvanta.settings().general()->effectiveMicrophoneId(), QString::fromLatin1(c.expected));
        m_app.reset();
        EXPECT_EQ(&Devices::shared(), before);
    }
    if (!privateServer)
        GTEST_SKIP() << "no private sound server (PULSE_SERVER): only the given list was checked";
}

TEST_F(ShellTest, TheMenuBarFollowsTheJobOnScreen)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    const QStringList bare{"Orvanta", "File", "Edit", "Help"};
    EXPECT_EQ(orvanta.menuBar().menuTitles(), bare);
    EXPECT_FALSE(orvanta.menuBar().action(Commands::Id::print));

    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    EXPECT_EQ(
        orvanta.menuBar().menuTitles(), (QStringList{"Orvanta", "File", "Edit", "Controls", "Transcript", "Help"}));
    ASSERT_TRUE(orvanta.menuBar().action(Commands::Id::print));

    // The check marks follow the setting.
    orvanta.menuBar().action(Commands::Id::showSpeakers)->trigger();
    EXPECT_FALSE(orvanta.settings().transcript()->showSpeakers());
    EXPECT_FALSE(orvanta.menuBar().action(Commands::Id::showSpeakers)->isChecked());
    orvanta.menuBar().action(Commands::Id::increaseFontSize)->trigger();
    EXPECT_EQ(orvanta.settings().transcript()->fontSize(), 22);

    orvanta.model().setCurrentJob(nullptr);
    EXPECT_EQ(orvanta.menuBar().menuTitles(), bare);
}

TEST_F(ShellTest, FileNewRecordingBringsUpTheRecordingSheet)
{
    FakeRecorder recorder;
    auto p = parts();
    p.recorder = &recorder;
    OrvantaApp& orvanta = app(std::move(p));
    orvanta.start();
    const auto sheetShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<QWidget*>(QStringLiteral("RecordingSheet")))
                return true;
        }
        return false;
    };
    QAction* item = orvanta.menuBar().action(Commands::Id::newRecording);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("New Recording"));
    item->trigger();
    EXPECT_TRUE(orvanta.model().recorderShown());
    EXPECT_TRUE(TestSupport::waitUntil(sheetShown));
    orvanta.model().setRecorderShown(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !sheetShown(); }));

    // With a job on screen the item is left out.
    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    EXPECT_FALSE(orvanta.menuBar().action(Commands::Id::newRecording));
}

// The tray's Start Recording shows no choice of one application, so it
// records all of them whatever the sheet chose before.
TEST_F(ShellTest, TheTraysStartRecordsAllApplications)
{
    FakeRecorder recorder;
    auto p = parts();
    p.recorder = &recorder;
    OrvantaApp& orvanta = app(std::move(p));
    orvanta.start();
    orvanta.settings().general()->setSystemAudioTargetApp(QStringLiteral("firefox"));
    orvanta.commands().dispatch(Commands::Item::action(QStringLiteral("Start Recording"), Commands::Id::startRecording));
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(orvanta.settings().general()->systemAudioTargetApp(), QString());
}

TEST_F(ShellTest, FileExportIsASubmenuOfFileHoldingTheJobsExportMenu)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.commands().setMenu(Commands::Id::exportJob, [](QWidget* parent) {
        auto* menu = new QMenu(parent);
        menu->addAction(QStringLiteral("Text"));
        return menu;
    });
    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));

    QMenu* file = nullptr;
    for (QAction* action : orvanta.mainWindow().menuBar()->actions()) {
        if (action->text() == QStringLiteral("File"))
            file = action->menu();
    }
    ASSERT_TRUE(file);
    QAction* exportItem = nullptr;
    for (QAction* action : file->actions()) {
        if (action->text() == QStringLiteral("Export"))
            exportItem = action;
    }
    ASSERT_TRUE(exportItem);
    ASSERT_TRUE(exportItem->menu()) << "Export opens a submenu of File rather than a menu at the pointer";
    QStringList entries;
    for (QAction* action : exportItem->menu()->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, QStringList{QStringLiteral("Text")});
}

TEST_F(ShellTest, SettingsAndAboutAreOneWindowEachOpenedFromTheMenuAndTheTray)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    QAction* settings = orvanta.menuBar().action(Commands::Id::settings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->text(), QStringLiteral("Settings\u2026"));
    settings->trigger();
    SettingsWindow& window = orvanta.settingsWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "General");

    // Another page chosen elsewhere; the tray's item brings back the one window on it.
    window.close();
    orvanta.settings().setSection(SettingsSection::about);
    orvanta.commands().dispatch(Commands::Item::action(QStringLiteral("Settings"), Commands::Id::settings));
    EXPECT_EQ(&orvanta.settingsWindow(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "About");

    // A settings button elsewhere: its action chooses the page the window opens on.
    window.close();
    SettingsButton button([&] { orvanta.settings().setSection(SettingsSection::downloads); });
    button.click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Downloads");
    EXPECT_NE(qobject_cast<DownloadsView*>(window.view().page()), nullptr);

    orvanta.menuBar().action(Commands::Id::about)->trigger();
    AboutWindow* about = orvanta.aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "About Orvanta");
    ASSERT_TRUE(about->findChild<AboutView*>());
    about->close();
    orvanta.menuBar().action(Commands::Id::about)->trigger();
    EXPECT_EQ(orvanta.aboutWindow(), about);
    EXPECT_TRUE(about->isVisible());
}

TEST_F(ShellTest, TheLandingPageShowsUntilAJobOpens)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    auto* landing = qobject_cast<Views::LandingView*>(orvanta.mainView().landingDecoration()->content());
    ASSERT_TRUE(landing);
    EXPECT_TRUE(landing->isVisible());
    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("job")));
    EXPECT_TRUE(orvanta.mainView().showsJob());
    EXPECT_FALSE(landing->isVisible());
    orvanta.model().setCurrentJob(nullptr);
    EXPECT_TRUE(landing->isVisible());
}

TEST_F(ShellTest, HandedOverFilesBecomeJobs)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.mainWindow().hide();
    QFile file(m_dir.filePath("talk.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    orvanta.receive({QUrl::fromLocalFile(file.fileName()), QUrl("orvanta://open?id=1")});
    EXPECT_TRUE(orvanta.mainWindow().isVisible()) << "the window comes forward";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return orvanta.model().currentJob() != nullptr; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests[0].inputs, QList<QUrl>{QUrl::fromLocalFile(file.fileName())});

    // Nothing handed over: only the window.
    orvanta.mainWindow().hide();
    orvanta.receive({});
    EXPECT_TRUE(orvanta.mainWindow().isVisible());
    EXPECT_EQ(m_jobs->requests.size(), 1);
}

TEST_F(ShellTest, LaunchWorkRunsWithEachShowingOfTheMainWindow)
{
    OrvantaApp& orvanta = app();
    QStringList steps;
    QObject::connect(&orvanta, &OrvantaApp::launchStep, [&](const QString& step) { steps << step; });
    orvanta.start();
    orvanta.mainWindow().hide();
    orvanta.mainWindow().present();
    EXPECT_EQ(steps.count("hand-over"), 2);
    EXPECT_EQ(steps.count("update check"), 2);
    EXPECT_EQ(steps.count("App_launched"), 1) << "once per process";
}

TEST_F(ShellTest, TheDesktopsMediaControlsBringTheWindowBack)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.mainWindow().hide();
    ASSERT_TRUE(orvanta.model().player());
    Q_EMIT orvanta.model().player()->raiseRequested();
    EXPECT_TRUE(orvanta.mainWindow().isVisible());
}

// A desktop without a microphone source, dictation on (as by default): the
// start asks about the microphone alone, and not again when the window is
// shown again.
TEST_F(ShellTest, TheStartAsksOnceAboutWhatATurnedOnFeatureLacks)
{
    const InstalledProbes desktop; // no microphone source, everything else there
    OrvantaApp& orvanta = app();
    orvanta.start();
    const auto onboarding = [&] { return orvanta.mainWindow().findChild<Permissions::MainView*>(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return onboarding() != nullptr; }));
    EXPECT_EQ(onboarding()->shownRows(), QList<Permissions::Kind>{Permissions::Kind::microphone});
    // It says what it is: dictation, on by default, lacks a microphone.
    const QLabel* subtitle = onboarding()->findChild<QLabel*>(QStringLiteral("subtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("Dictation is on by default and needs a microphone source")))
        << subtitle->text().toStdString();
    onboarding()->findChild<QPushButton*>(QStringLiteral("done"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !orvanta.permissions().permissionsSheetShown(); }));

    TestSupport::LogCapture log("orvanta.App");
    orvanta.mainWindow().hide();
    orvanta.mainWindow().present();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return log.messages().contains(QStringLiteral("Permissions: nothing to ask at start")); }));
    EXPECT_FALSE(orvanta.permissions().permissionsSheetShown());
}

// A window hidden before the start's answer about what is lacking: nothing
// is asked while it is away, the log says so (as it says every decision),
// and the question comes when the window is shown again.
TEST_F(ShellTest, AStartWhoseWindowWasHiddenAsksWhenItIsShownAgain)
{
    const InstalledProbes desktop; // no microphone source, everything else there
    std::latch answer(1);
    desktop->heldUntil = &answer;
    TestSupport::LogCapture log("orvanta.App");
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.mainWindow().hide();
    answer.count_down();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return log.messages().contains(
            QStringLiteral("Permissions: the window is hidden, nothing asked until it is shown"));
    })) << log.messages().join(u'\n').toStdString();
    EXPECT_FALSE(orvanta.permissions().permissionsSheetShown());

    orvanta.mainWindow().present();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return orvanta.mainWindow().findChild<Permissions::MainView*>() != nullptr; }));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Permissions: asking once about microphone")))
        << log.messages().join(u'\n').toStdString();
}

TEST_F(ShellTest, KeyboardShortcutsAreListedInAWindowOfTheirOwn)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    QAction* help = orvanta.menuBar().action(Commands::Id::keyboardShortcuts);
    ASSERT_TRUE(help);
    help->trigger();

    // A local window, not a web page that may not be reachable.
    Menus::KeyboardShortcutsWindow* window = orvanta.shortcutsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->inherits("OVWebView"));

    // Each menu a group, each item with its keys as the menu shows them.
    const QAbstractItemModel& rows = *window->list()->model();
    QHash<QString, QString> keysOf;
    QStringList groups;
    for (int group = 0; group < rows.rowCount(); ++group) {
        const QModelIndex parent = rows.index(group, 0);
        groups << parent.data().toString();
        for (int row = 0; row < rows.rowCount(parent); ++row)
            keysOf.insert(parent.data().toString() + '/' + rows.index(row, 0, parent).data().toString(),
                rows.index(row, 1, parent).data().toString());
    }
    EXPECT_EQ(groups, (QStringList{"Orvanta", "File", "Edit", "Controls", "Transcript"}));
    const auto native = [](QKeySequence keys) { return keys.toString(QKeySequence::NativeText); };
    EXPECT_EQ(keysOf.value("File/Open"), native(QKeySequence(Qt::CTRL | Qt::Key_O)));
    EXPECT_EQ(keysOf.value("Controls/Play/Pause"), native(QKeySequence(Qt::Key_Space)));
    EXPECT_EQ(keysOf.value(QStringLiteral("Transcript/Font Size \u203A Default Size")),
        native(QKeySequence(Qt::CTRL | Qt::Key_0)));

    // Asked again: the same window, listed once.
    window->close();
    help->trigger();
    EXPECT_EQ(orvanta.shortcutsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->list()->model()->rowCount(), groups.size());
}

// A recording kept after a crash is offered in a box over the main window,
// shown once the window is on screen: one mapped before it lies beneath it.
TEST_F(ShellTest, TheRecoveredRecordingIsOfferedAboveTheShownMainWindow)
{
    const QString folder = QDir(Directories::recordings()).filePath(QStringLiteral("Orvanta"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("Recording kept.m4a"));
    for (const QString& path : {file, Recording::FileWriter::recoveredMarkerPath(file)}) {
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    struct Watch : QObject {
        QWidget* main = nullptr;
        QMessageBox* box = nullptr;
        bool mainOnScreen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && !box) {
                if (auto* shown = qobject_cast<QMessageBox*>(watched)) {
                    box = shown;
                    mainOnScreen = main && main->windowHandle() && main->windowHandle()->isVisible();
                }
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    OrvantaApp& orvanta = app();
    watch.main = &orvanta.mainWindow();
    orvanta.start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return watch.box != nullptr; }));
    qApp->removeEventFilter(&watch);
    ASSERT_TRUE(watch.box);
    EXPECT_EQ(watch.box->parentWidget(), &orvanta.mainWindow());
    EXPECT_TRUE(watch.mainOnScreen) << "the box was shown before the window it belongs to";
    EXPECT_TRUE(watch.box->informativeText().contains(QStringLiteral("Recording kept.m4a")));
    watch.box->close();
    QFile::remove(Recording::FileWriter::recoveredMarkerPath(file));
    QFile::remove(file);
}

// Windows with nothing to confirm close on Escape, as a dialog does.
TEST_F(ShellTest, EscapeClosesTheAboutAndKeyboardShortcutsWindows)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.showAboutPanel();
    orvanta.showKeyboardShortcuts();
    for (QWidget* window : std::initializer_list<QWidget*>{orvanta.aboutWindow(), orvanta.shortcutsWindow()}) {
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
    }
}

TEST_F(ShellTest, ClosingTheMainWindowWithoutATrayQuitsWhenNothingNeedsTheApplication)
{
    OrvantaApp& orvanta = app();
    orvanta.settings().dictation()->setIsEnabled(false);
    orvanta.start();
    ASSERT_FALSE(orvanta.trayIcon().isShown()) << "offscreen has no tray";
    orvanta.mainWindow().close();
    EXPECT_EQ(m_exitCodes, QList<int>{0});
}

// Without a tray icon, the bound dictation key still needs the application
// after its window is closed: it runs on and says so, once.
TEST_F(ShellTest, ClosingTheMainWindowWithoutATrayKeepsDictationRunningAndSaysSoOnce)
{
    OrvantaApp& orvanta = app();
    orvanta.settings().dictation()->setIsEnabled(true);
    TestSupport::LogCapture log("orvanta.App");
    orvanta.start();
    ASSERT_FALSE(orvanta.trayIcon().isShown()) << "offscreen has no tray";
    orvanta.mainWindow().close();
    orvanta.mainWindow().present();
    orvanta.mainWindow().close();
    EXPECT_TRUE(m_exitCodes.isEmpty());
    const QStringList told = withPrefix(log.messages(), "Orvanta keeps running: ");
    ASSERT_EQ(told.size(), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(told.first().startsWith("Dictation needs Orvanta running")) << told.first().toStdString();

    // Once dictation is off, closing the window quits again.
    orvanta.settings().dictation()->setIsEnabled(false);
    orvanta.mainWindow().present();
    orvanta.mainWindow().close();
    EXPECT_EQ(m_exitCodes, QList<int>{0});
}

// Started by a command that only dictates, the application opens no window.
TEST_F(ShellTest, AStartInTheBackgroundOpensNoWindow)
{
    OrvantaApp& orvanta = app();
    TestSupport::LogCapture log("orvanta.App");
    orvanta.start({}, true);
    EXPECT_FALSE(orvanta.mainWindow().isVisible());
    EXPECT_TRUE(log.messages().contains("Started in the background: no window until one is asked for"));
    EXPECT_TRUE(m_exitCodes.isEmpty());
}

TEST_F(ShellTest, CtrlQQuitsFromTheSettingsWindow)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    // The menu bar's items follow the job on screen; the key still quits.
    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("job")));
    SettingsWindow& window = orvanta.settingsWindow();
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(m_exitCodes, QList<int>{0});
}

TEST_F(ShellTest, TheTrayStopsARecordingIntoAJob)
{
    FakeRecorder recorder;
    recorder.file = QUrl::fromLocalFile(m_dir.filePath("Recording.mp4"));
    auto p = parts();
    p.recorder = &recorder;
    OrvantaApp& orvanta = app(std::move(p));
    orvanta.start();
    auto titles = [&] {
        QStringList result;
        for (QAction* action : orvanta.trayIcon().menu()->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    };
    const auto voiceModels = [&]() -> QAction* {
        for (QAction* action : orvanta.trayIcon().menu()->actions()) {
            if (action->text() == QLatin1StringView("Voice model"))
                return action;
        }
        return nullptr;
    };
    EXPECT_EQ(titles().first(), QStringLiteral("New Voice recording"));
    ASSERT_TRUE(voiceModels());
    EXPECT_TRUE(voiceModels()->isEnabled());
    // The microphone picker leads the pickers, then come the dictation
    // items, above Settings.
    const QStringList idle = titles();
    EXPECT_EQ(idle.mid(idle.indexOf("Input device"), 7),
        (QStringList{"Input device", "Voice model", "-", "Dictation history", "Dictation mode", "-", "Settings"}))
        << idle.join(", ").toStdString();
    orvanta.trayIcon().menu()->actions().first()->trigger();
    EXPECT_EQ(recorder.started, 1);
    EXPECT_TRUE(recorder.recordSystemAudio());

    recorder.setState({Recording::State::recording});
    EXPECT_EQ(titles().first(), QStringLiteral("Stop recording"));
    EXPECT_FALSE(voiceModels()->isEnabled()) << "no model change while recording";
    for (QAction* action : orvanta.trayIcon().menu()->actions()) {
        if (action->text() == QLatin1StringView("Input device")) {
            EXPECT_FALSE(action->isEnabled()) << "no microphone change while recording";
        }
    }
    EXPECT_EQ(Menus::TrayIcon::iconName(recorder.state()), QStringLiteral("MenuBarExtraIcon.rec"));
    orvanta.trayIcon().menu()->actions().first()->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return orvanta.model().currentJob() != nullptr; }));
    EXPECT_EQ(m_jobs->requests.at(0).category, Store::JobCategory::recording);
}

TEST_F(ShellTest, PrintWritesTheTranscriptAsAPdf)
{
    const QString pdf = m_dir.filePath("transcript.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    Menus::printText(QStringLiteral("Speaker one said <b>hello</b>\n\nand left."), printer);

    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Speaker one said <b>hello</b>"))
        << "plain text, never markup: " << printed.toStdString();
    EXPECT_TRUE(printed.contains("and left."));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Point), QMarginsF(20, 40, 20, 40));
}

} // namespace
