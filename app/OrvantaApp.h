#pragma once

#include "Screens/Main/Models/Commands.h"
#include "OrvantaApp/QuitSequence.h"
#include "Services/DeviceMonitor/DeviceMonitor.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/CoreAudio/Devices.h"
#include "Screens/Main/Views/MainView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AboutWindow;
class AppDelegate;
class LabelManager;
class Settings;
class SettingsWindow;
class SingleInstance;
class UpdateManager;

namespace AlwaysOnTop {
class WindowLevels;
}
namespace AppIntents {
class DBusActions;
class Hub;
class Service;
} // namespace AppIntents
namespace CalendarIntegration {
class Service;
}
namespace Dictation {
class BusActions;
}
namespace Dictation::Models {
class HistoryContainer;
class HistoryStore;
}
namespace Dictation::Views {
class HistoryPanel;
}
namespace History {
class Model;
}
namespace MeetingRecording {
class CalendarPrompt;
class PanelManager;
} // namespace MeetingRecording
namespace Model {
class DownloadController;
class JobFactory;
class WaitingFiles;
class LeaveAsker;
class Main;
} // namespace Model
namespace Menus {
class CommandHandlers;
class KeyboardShortcutsWindow;
class MainMenuBar;
class TrayIcon;
} // namespace Menus
namespace Permissions {
class Model;
class StartupQuestions;
} // namespace Permissions
namespace Recording {
class Manager;
class RecoveredRecordings;
class SessionManager;
}
namespace Views {
class DetachedVideoWindow;
class MainView;
class MainWindow;
} // namespace Views

// The application object: builds the long-lived objects in their fixed
// order, sets up the services beside the interface, owns the windows, the
// menu bar and the tray icon, does the launch work each time the main
// window is shown, and ends everything in one orderly quit. Main thread.
class OrvantaApp : public QObject {
    Q_OBJECT

public:
    // What a start may install in place of the defaults (features that are
    // not built yet, fakes in tests). Empty members take the defaults.
    struct Parts {
        std::shared_ptr<Model::JobFactory> jobs;
        // Tests pass a player of their own; none: the desktop's.
        std::unique_ptr<MediaPlayer> player;
        std::shared_ptr<AlwaysOnTop::WindowLevels> windowLevels;
        // None: the sound server's capture devices and their monitor.
        std::unique_ptr<Devices> devices;
        std::unique_ptr<DeviceMonitor> deviceMonitor;
        Recording::Manager* recorder = nullptr;
        MeetingRecording::PanelManager* panels = nullptr;
        // None: the history of the jobs folder.
        History::Model* history = nullptr;
        // Asks before leaving a job that still works; none: a message box.
        std::shared_ptr<Model::LeaveAsker> leaveAsker;
        // Where the dictation history lives; empty: the data folder.
        QString dictationFolder;
        // Writes the desktop entry at start.
        bool installDesktopEntry = true;
        // How the process ends after the quit steps (tests record it).
        std::function<void(int)> exit;
        // Starts the application again after a restart's quit steps.
        std::function<void()> relaunch;
    };

    OrvantaApp();
    explicit OrvantaApp(Parts parts);
    ~OrvantaApp() override;

    // Launching: the delegate's steps, the tray icon, the main window, then
    // `files` as if handed over. `inBackground` (a start by a command that
    // needs the application but no window): no window opens until one is
    // asked for.
    void start(const QList<QUrl>& files = {}, bool inBackground = false);

    // Takes hand-overs from later starts.
    void listen(SingleInstance& instance);

    // Addresses handed over (files and "orvanta:" links) go through the main
    // view's intake; none asks for the main window.
    void receive(const QList<QUrl>& addresses);

    // The one orderly way out; `restart` starts the application again.
    void quit(bool restart = false);

    // The tray icon's "Stop recording".
    void stopRecordingAndCreateTranscribeJob();

    Settings& settings() { return *m_settings; }
    Model::Main& model() { return *m_model; }
    UpdateManager& updateManager() { return *m_updateManager; }
    AppDelegate& delegate() { return *m_delegate; }
    Views::MainWindow& mainWindow() { return *m_mainWindow; }
    Views::MainView& mainView() { return *m_mainView; }
    Menus::CommandHandlers& commands() { return *m_commands; }
    Menus::MainMenuBar& menuBar() { return *m_menuBar; }
    Menus::TrayIcon& trayIcon() { return *m_tray; }
    Permissions::Model& permissions() { return *m_permissions; }
    const QuitSequence& quitSequence() const { return m_quit; }
    Views::DetachedVideoWindow* detachedVideoWindow() const;
    // The settings window, made on first use and kept.
    SettingsWindow& settingsWindow();
    // The About window, made on first use and kept; shown and raised.
    void showAboutPanel();
    AboutWindow* aboutWindow() const { return m_aboutWindow.get(); }
    // The keyboard shortcuts window, likewise.
    void showKeyboardShortcuts();
    Menus::KeyboardShortcutsWindow* shortcutsWindow() const { return m_shortcutsWindow.get(); }

    // Runs the launch work (the main window calls it each time it is shown).
    void launchWork();

Q_SIGNALS:
    // A launch-work step ran (tests).
    void launchStep(const QString& name);

private:
    void construct();
    void installCommands();
    void buildQuitSequence();
    Commands::Focus focus() const;
    Commands::TrayState trayState() const;
    void updateTray();
    void followDetachedVideo(bool shown);
    void checkPermissions();
    // Tells of the recordings a crash left behind, one after another.
    void offerRecoveredRecordings(QStringList files);
    // Without a tray icon, closing the main window quits, unless dictation
    // or watched folders need the application running: then it says so,
    // once.
    void windowClosed();
    // Hands the clean-up manager this application's settings, jobs in use and
    // history, and starts its schedule when it is automatic.
    void startCleanup();

    Parts m_parts;
    // The device list that was shared before this application's, given back
    // when it ends.
    std::unique_ptr<Devices> m_previousDevices;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<History::Model> m_history;
    // The recorder when the start names none.
    std::unique_ptr<Recording::SessionManager> m_recorder;
    // What the recorder recovered at this start, offered to the user.
    std::unique_ptr<Recording::RecoveredRecordings> m_recovered;
    std::unique_ptr<Model::Main> m_model;
    // Gone before the screen it opens files on.
    std::unique_ptr<Model::WaitingFiles> m_waitingFiles;
    // The landing page's web-address download; after the model it drives.
    std::unique_ptr<Model::DownloadController> m_downloads;
    // The floating meeting panel's owner when the start names none.
    std::unique_ptr<MeetingRecording::PanelManager> m_panelManager;
    // What the meeting monitor offers its meetings to; outlives the monitor.
    std::unique_ptr<MeetingRecording::CalendarPrompt> m_meetingPrompt;
    // The meeting monitor, while a meeting panel can be opened.
    std::unique_ptr<CalendarIntegration::Service> m_calendar;
    std::unique_ptr<LabelManager> m_labelManager;
    std::unique_ptr<UpdateManager> m_updateManager;
    std::unique_ptr<Dictation::Models::HistoryContainer> m_dictationHistory;
    std::unique_ptr<Dictation::Models::HistoryStore> m_dictationStore;
    std::unique_ptr<AppIntents::Hub> m_intents;
    std::unique_ptr<AppIntents::Service> m_intentService;
    std::unique_ptr<AppIntents::DBusActions> m_actions;
    std::unique_ptr<Dictation::BusActions> m_dictationActions;
    // Makes a dictation history panel over the history store.
    std::function<std::unique_ptr<Dictation::Views::HistoryPanel>()> m_makeHistoryPanel;
    std::unique_ptr<Permissions::Model> m_permissions;
    std::unique_ptr<Permissions::StartupQuestions> m_startupQuestions;
    std::unique_ptr<Menus::CommandHandlers> m_commands;
    std::unique_ptr<Views::MainWindow> m_mainWindow;
    QPointer<Views::MainView> m_mainView;
    std::unique_ptr<Menus::MainMenuBar> m_menuBar;
    std::unique_ptr<Menus::TrayIcon> m_tray;
    std::unique_ptr<Views::DetachedVideoWindow> m_detachedVideo;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<AboutWindow> m_aboutWindow;
    std::unique_ptr<Menus::KeyboardShortcutsWindow> m_shortcutsWindow;
    QPointer<SingleInstance> m_instance;
    QuitSequence m_quit;
    bool m_launchedOnce = false;
    bool m_toldRunningOn = false;
};
