#include "OrvantaApp.h"

#include "AppDelegate/AppDelegate.h"
#include "Features/AlwaysOnTop/Services/Service.h"
#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/DBusActions.h"
#include "Features/AppIntents/Service.h"
#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"
#include "Features/CalendarIntegration/Services/EdsCalendarSource.h"
#include "Features/CalendarIntegration/Services/Service.h"
#include "Processing/Diarization/OstrelSpeakerModel.h"
#include "Features/DeveloperAPI/Services/ServerManager.h"
#include "Features/Summarization/Services/AutoSummaryStep.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Cleanup/CleanupManager.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Features/Summarization/Views/SummaryView.h"
#include "Features/Dictation/Models/HistoryContainer.h"
#include "Features/Dictation/Models/HistoryStore.h"
#include "Features/Dictation/Services/BusActions.h"
#include "Features/Dictation/Services/DesktopDelivery.h"
#include "Features/Dictation/Services/NotificationIndicator.h"
#include "Features/Dictation/Services/Service.h"
#include "Features/Dictation/Models/PromptMenuModel.h"
#include "Features/Dictation/Views/HistoryPanel.h"
#include "Features/Dictation/Views/HistoryPanels.h"
#include "Features/Dictation/Views/Indicator.h"
#include "Features/Dictation/Views/PromptMenu.h"
#include "Features/Dictation/Views/TrayItems.h"
#include "Features/History/Models/Model.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/AutoSendStep.h"
#include "Features/Integrations/Services/Service.h"
#include "Features/Permissions/Models/Permissions.h"
#include "Features/Permissions/Views/MainView.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Recording/Models/CalendarPrompt.h"
#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/RecoveredRecordings.h"
#include "Models/ShownJob/WaitingFiles.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/Recording/SessionManager.h"
#include "Features/VoiceConfig/Views/PickerMenu.h"
#include "Features/TitleGeneration/Services/AutoTitleStep.h"
#include "Features/WatchFolders/Services/Service.h"
#include "Models/Export/ExportMenuJob.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Screens/Main/Models/Intake.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/SearchCommands.h"
#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Processing/Downloading/YtDlpPluginManager.h"
#include "Models/NewFeatures/LabelManager.h"
#include "Models/Settings/AnalyticsPreference.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "OrvantaApp/SingleInstance.h"
#include "Services/DeviceMonitor/DeviceMonitor.h"
#include "Services/DeviceMonitor/PulseDeviceMonitor.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/MediaPlayer/PlayerControls.h"
#include "Services/Desktop/DesktopSession.h"
#include "Services/Notifications/Notifications.h"
#include "Services/SpeechModels/SpeechModels.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/CoreAudio/LidState.h"
#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/CoreAudio/PulseDevices.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/KeyStore/ProviderKeys.h"
#include "Utilities/LogCollector/LogCollector.h"
#include "Views/Components/ExportMenu.h"
#include "Views/Components/MicrophonePickerView/MicrophonePickerView.h"
#include "Features/Recording/Views/RecordingPanelView/FloatingPanelManager.h"
#include "Views/Components/SettingsButton.h"
#include "Screens/Transcript/Views/DetachedVideoWindow.h"
#include "Screens/Main/Views/BatchTranscribeView/BatchTranscribeView.h"
#include "Screens/Main/Views/ButtonsRow/ButtonsRow.h"
#include "Screens/Main/Views/DownloadView/DownloadView.h"
#include "Screens/Main/Views/LandingView/LandingView.h"
#include "Screens/Main/Views/MainView.h"
#include "Screens/Main/Views/MainWindow.h"
#include "Screens/Main/Views/RecordingBar/RecordingBar.h"
#include "Screens/Main/Views/RecordingView/RecordingView.h"
#include "Screens/Menus/CommandHandlers.h"
#include "Screens/Menus/FocusCommand.h"
#include "Screens/Menus/KeyboardShortcutsWindow.h"
#include "Screens/Menus/MainMenuBar.h"
#include "Screens/Menus/Printing.h"
#include "Screens/Menus/TrayIcon.h"
#include "Views/Platform/PlatformServices.h"
#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/X11InputFocus.h"
#include "Screens/Settings/Views/AboutWindow.h"
#include "Screens/Settings/Views/SettingsWindow.h"

#include "Karvex/Client.h"
#include "Karvex/ModelsRegistry.h"

#include <QDir>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>
#include <cstdlib>

namespace {
Q_LOGGING_CATEGORY(lcApp, "orvanta.App")

void step(const char* name)
{
    qCInfo(lcApp, "Start step: %s", name);
}

// Menus and dialogs hand only web addresses to the desktop.
void openWebAddress(const QUrl& url)
{
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

} // namespace

OrvantaApp::OrvantaApp()
    : OrvantaApp(Parts{})
{
}

OrvantaApp::OrvantaApp(Parts parts)
    : m_parts(std::move(parts))
{
    // The prompts of earlier versions wait in the summaries' store until the
    // library first seeds its summarization prompts.
    Prompts::Registry::useOlderPrompts(
        []() -> const Prompts::OlderPrompts& { return Summarization::Storage::shared(); });
    Views::installPlatformServices();
    PulseConnection& server = PulseConnection::shared();
    if (!m_parts.devices)
        m_parts.devices = std::make_unique<PulseDevices>(server, std::make_unique<UPowerLidState>(), &server);
    m_previousDevices = Devices::replaceShared(std::move(m_parts.devices));
    if (!m_parts.deviceMonitor)
        m_parts.deviceMonitor = std::make_unique<PulseDeviceMonitor>(server, &server);
    construct();
}

OrvantaApp::~OrvantaApp()
{
    // Quitting stops the sends; the automatic ones stay pending and are
    // finished at the next start.
    Integrations::Service::shared().cancelAll();
    AlwaysOnTop::Service::shared().stop();
    // It keeps the settings and the history store it was set up with.
    Dictation::Service::shared().stop();
    // Its desktop parts are widgets and workers of this application.
    Dictation::Service::shared().setIndicator(nullptr);
    Dictation::Service::shared().setDelivery(nullptr);
    Dictation::Service::shared().setHistoryPanels(nullptr);
    CleanupManager::shared().cancelAutomaticCleanup();
    SettingsButton::setWindow({});
    Summarization::SummaryView::registerMaker({});
    Views::ButtonsRow::setRecordingView({});
    m_settingsWindow.reset();
    m_aboutWindow.reset();
    m_detachedVideo.reset();
    m_tray.reset();
    m_menuBar.reset();
    m_mainWindow.reset();
    Devices::replaceShared(std::move(m_previousDevices));
}

void OrvantaApp::construct()
{
    qCInfo(lcApp).noquote() << QStringLiteral("Window system: ") + windowSystem(QGuiApplication::platformName(),
                                   qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
    step("delegate");
    m_delegate = std::make_unique<AppDelegate>(
        std::move(m_parts.deviceMonitor), [] { return Dictation::Service::shared().isActive(); });

    step("settings");
    // The settings build the speech-model catalogue, which looks for model
    // files where the speech package is told they are.
    SpeechModels::install();
    Speakers::OstrelSpeakerModel::install();
    ProviderKeys::install();
    // Every feature asks a language model through this one client, whose
    // engines read the keys installed just before.
    Karvex::Client::replaceShared(Karvex::Client::make(
        Karvex::Client::engines(Karvex::Environment::production()), Karvex::ModelsRegistry::shared()));
    m_settings = std::make_unique<Settings>(SettingsSection::general);
    // What a finished transcription ends with: its title and its summary side
    // by side, then the integrations, which send what those made.
    AfterRunSteps::setShared(AfterRunSteps{
        TitleGeneration::autoTitleStep(), Summarization::autoSummaryStep(), Integrations::autoSendStep()});
    // Media from web addresses: the installed plug-in or the system's program.
    if (!Downloading::PluginManager::shared())
        Downloading::PluginManager::replaceShared(std::make_shared<Downloading::YtDlpPluginManager>(
            Downloading::YtDlpPluginManager::applicationConfig()));
    Analytics::instance().setPreferenceSource(std::make_shared<AnalyticsPreference>(SettingsStore::shared()));
    LogCollector::setNotifier([](const QString& title, const QString& body) {
        Notifications::shared().notify(title, body, Notifications::Category::info, [](Notifications::Category) {});
    });

    step("interface model");
    auto jobs = m_parts.jobs ? m_parts.jobs : std::make_shared<Model::TranscribeJobFactory>();
    auto player = m_parts.player ? std::move(m_parts.player) : std::make_unique<MediaPlayer>();
    m_model = std::make_unique<Model::Main>(std::move(player), std::move(jobs));
    m_waitingFiles = std::make_unique<Model::WaitingFiles>(*m_model, *m_settings, Model::WaitingFiles::defaultPath());
    if (!m_parts.recorder) {
        Recording::SessionManager::Parts recorderParts;
        recorderParts.dictation = &Dictation::Service::shared();
        recorderParts.recoverFolder
            = QDir(m_settings->general()->recordingsFolder()).filePath(AppInfo::main().displayName());
        const QString recoverFolder = recorderParts.recoverFolder;
        m_recorder = std::make_unique<Recording::SessionManager>(std::move(recorderParts));
        m_recovered = std::make_unique<Recording::RecoveredRecordings>(
            *m_model, *m_settings, recoverFolder, Recording::RecoveredRecordings::Reveal(), m_waitingFiles.get());
        m_parts.recorder = m_recorder.get();
        // A start the tray asked for and that failed is told, not only logged.
        connect(m_recorder.get(), &Recording::SessionManager::lastErrorChanged, this, [this] {
            if (!m_recorder->lastError().isEmpty())
                m_model->alert().show(QStringLiteral("Recording"), m_recorder->lastError());
        });
    }
    m_model->setRecordingManager(m_parts.recorder);
    if (!m_parts.history)
        m_history = std::make_unique<History::Model>();
    m_model->setHistory(m_parts.history ? m_parts.history : m_history.get());

    step("label manager");
    m_labelManager = std::make_unique<LabelManager>();

    step("meeting panel manager");
    if (!m_parts.panels) {
        m_panelManager = std::make_unique<MeetingRecording::FloatingPanelManager>();
        m_parts.panels = m_panelManager.get();
    }
    step("update manager");
    m_updateManager = std::make_unique<UpdateManager>();

    step("dictation history");
    QString reason;
    const QString folder
        = m_parts.dictationFolder.isEmpty() ? Directories::applicationSupport() : m_parts.dictationFolder;
    auto container = Dictation::Models::HistoryContainer::open(folder, &reason);
    if (!container) {
        // Nothing can be kept of a dictation: the application cannot start.
        const QString message = QStringLiteral("cannot setup persistence: ") + reason;
        qCCritical(lcApp, "%s", qUtf8Printable(message));
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        std::fflush(stderr);
        std::exit(1);
    }
    m_dictationHistory = std::make_unique<Dictation::Models::HistoryContainer>(std::move(*container));

    step("dictation service");
    m_dictationStore = std::make_unique<Dictation::Models::HistoryStore>(*m_dictationHistory);
    {
        // The clipboard delivery tells the indicator of the start-up that
        // made it; a restart makes a new one.
        auto current = std::make_shared<std::weak_ptr<Dictation::Views::Indicator>>();
        // A Wayland window of ours is an ordinary one that the compositor
        // places, tiles and focuses as it likes, so the capsule would take
        // the focus from the application dictated into; the surfaces that
        // stay above without it (layer-shell) have no Qt 6 library here.
        const bool placeable = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        // There the desktop's notifications stand in for it, one for all
        // dictations, each state in place of the last.
        const auto standIn = placeable ? nullptr : std::make_shared<Dictation::NotificationIndicator>();
        if (!placeable)
            qCInfo(lcApp, "Wayland: no dictation indicator is shown, since its window would take the focus from "
                          "the application dictated into; the desktop's notifications tell what dictation does");
        Dictation::Service::shared().setIndicatorFactory(
            [current, placeable, standIn]() -> std::shared_ptr<Dictation::IndicatorControl> {
                if (!placeable)
                    return standIn;
                auto indicator = std::make_shared<Dictation::Views::Indicator>();
                *current = indicator;
                return indicator;
            });
        // A past dictation delivered from the history has no indicator of
        // its own: one is made for what is told, and kept until the next;
        // none where no indicator can be placed.
        const auto indicatorNow = [current, placeable,
                                      kept = std::make_shared<std::shared_ptr<Dictation::Views::Indicator>>()]()
            -> std::shared_ptr<Dictation::Views::Indicator> {
            if (auto indicator = current->lock())
                return indicator;
            if (!placeable)
                return nullptr;
            *kept = std::make_shared<Dictation::Views::Indicator>();
            return *kept;
        };
        // A past dictation goes the way of a new one, after any delivery
        // still under way.
        auto desktop = std::make_shared<std::weak_ptr<Dictation::DesktopDelivery>>();
        m_makeHistoryPanel = [this, desktop] {
            Dictation::Views::HistoryPanel::Parts parts;
            parts.paste = [desktop](const QString& text) {
                if (const auto delivery = desktop->lock())
                    delivery->paste(text);
            };
            return std::make_unique<Dictation::Views::HistoryPanel>(*m_dictationStore, *m_settings, std::move(parts));
        };
        auto panels = std::make_shared<Dictation::Views::DesktopHistoryPanels>(m_makeHistoryPanel);
        Dictation::DesktopDelivery::Parts delivery;
        delivery.copied = [indicatorNow, standIn] {
            if (standIn)
                standIn->showCopied();
            else if (const auto indicator = indicatorNow())
                indicator->showCopied();
        };
        // The text is kept in the history: the user finds it there.
        delivery.undelivered = [indicatorNow, standIn, panels = std::weak_ptr(panels)](const QString& message) {
            if (standIn)
                standIn->showUndelivered(message);
            else if (const auto indicator = indicatorNow())
                indicator->showUndelivered(message);
            // Shown beside the window the user is in, which keeps the
            // keyboard: the next dictation goes there, not into the panel.
            if (const auto shown = panels.lock())
                shown->showNewPanelAside(message);
        };
        delivery.focusedWindow = [] { return Views::X11::inputFocus(); };
        delivery.focusedClass = [] { return Views::X11::focusedWindowClass(); };
        delivery.pasteboard.selection = std::make_shared<Views::DesktopClipboard>(QClipboard::Selection);
        auto made = std::make_shared<Dictation::DesktopDelivery>(std::move(delivery));
        *desktop = made;
        Dictation::Service::shared().setDelivery(made);
        Dictation::Service::shared().setHistoryPanels(std::move(panels));
    }
    Dictation::Service::shared().setup(*m_settings, SettingsStore::shared(), *m_dictationStore);
    m_dictationActions = std::make_unique<Dictation::BusActions>(Dictation::Service::shared());
    m_dictationActions->publish();
    step("always on top");
    AlwaysOnTop::Service::shared().setup(
        *m_settings, m_parts.windowLevels ? m_parts.windowLevels : std::make_shared<AlwaysOnTop::WidgetWindowLevels>());
    step("shortcuts actions");
    m_intents = std::make_unique<AppIntents::Hub>();
    m_intentService = std::make_unique<AppIntents::Service>(
        *m_model, *m_settings, m_parts.panels, AppIntents::Service::Announcer(), m_waitingFiles.get());
    m_intentService->setup(*m_intents);
    m_actions = std::make_unique<AppIntents::DBusActions>(
        *m_intents, [this] { return m_model->recordingManager() != nullptr; });
    m_actions->publish(QDBusConnection::sessionBus(), AppIntents::DBusActions::serviceName());
    step("watch folders");
    WatchFolders::Service::shared().setup(*m_settings);
    // Automatic sends that the last run left unfinished, by a quit or a crash.
    Integrations::Service::shared().resumePending(*m_settings->integrations());
    step("calendar");
    if (m_parts.panels) {
        m_meetingPrompt = std::make_unique<MeetingRecording::CalendarPrompt>(
            *m_model, [this] { return m_model->recordingManager(); }, *m_settings, *m_parts.panels);
        m_calendar = std::make_unique<CalendarIntegration::Service>(
            std::make_shared<CalendarIntegration::EdsCalendarSource>());
        m_calendar->setup(*m_settings, *m_meetingPrompt);
    }

    // Every way into the settings opens this one window, made when first asked for.
    SettingsButton::setWindow([this]() -> QWidget* { return &settingsWindow(); });
    // The transcript window's summary mode.
    Summarization::SummaryView::install(*m_settings);
    // The main window's record button opens the recording sheet.
    if (m_parts.recorder) {
        Views::ButtonsRow::setRecordingView([this](Model::Main& model) -> Views::ButtonsRow::RecordingSheetParts {
            auto* view = new RecordingView(model, *m_parts.recorder,
                {*m_settings, Devices::shared(), PulseConnection::shared(),
                    [this] { return m_delegate->deviceStates(); },
                    [] { return Permissions::Control(Permissions::Kind::screen).isAllowed(); }});
            return {view, view->takeToolbar()};
        });
    }

    m_permissions = std::make_unique<Permissions::Model>();
    m_startupQuestions = std::make_unique<Permissions::StartupQuestions>(SettingsStore::shared());
    m_commands = std::make_unique<Menus::CommandHandlers>();
    installCommands();

    m_mainWindow = std::make_unique<Views::MainWindow>(*m_model);
    m_mainView = new Views::MainView(*m_model, *m_settings, m_parts.leaveAsker);
    auto* landing = new Views::LandingView(*m_model, *m_settings, *m_updateManager, *m_labelManager);
    m_downloads = std::make_unique<Model::DownloadController>(
        *m_model, *m_settings, Downloading::PluginManager::shared());
    landing->downloadSlot()->layout()->addWidget(new Views::DownloadView(*m_downloads, *m_settings, m_mainView->asker()));
    m_mainView->setLandingView(landing);
    m_mainView->intake().setDownloads(m_downloads.get());
    m_mainWindow->setMainView(m_mainView);
    m_mainWindow->setWaitingFiles(*m_waitingFiles);
    if (m_parts.recorder) {
        m_mainWindow->setTopBar(new Views::RecordingBar(
            *m_model, m_parts.panels, [this] { stopRecordingAndCreateTranscribeJob(); }));
    }
    BatchTranscribeView::presentWhileShown(*m_model, *m_settings, m_mainWindow.get());
    m_menuBar = std::make_unique<Menus::MainMenuBar>(
        *m_mainWindow->menuBar(), [this] { return focus(); },
        [this]() -> const SettingsSections::Transcript* { return m_settings ? m_settings->transcript() : nullptr; },
        *m_commands);
    const auto rebuildMenus = [this] { m_menuBar->rebuild(); };
    connect(m_model.get(), &Model::Main::currentJobChanged, m_menuBar.get(), rebuildMenus);
    // The check marks follow the transcript section, also a replaced one.
    const auto followTranscriptSettings = [this, rebuildMenus] {
        auto* transcript = m_settings->transcript();
        connect(transcript, &Settings::Transcript::showSpeakersChanged, m_menuBar.get(), rebuildMenus);
        connect(transcript, &Settings::Transcript::showEndTimeChanged, m_menuBar.get(), rebuildMenus);
    };
    followTranscriptSettings();
    connect(m_settings.get(), &Settings::transcriptChanged, m_menuBar.get(), [followTranscriptSettings, rebuildMenus] {
        followTranscriptSettings();
        rebuildMenus();
    });

    m_tray = std::make_unique<Menus::TrayIcon>(*m_commands);
    const auto makeMicrophonePicker = [this] {
        m_tray->setMicrophoneMenu(std::make_unique<MicrophonePickerView>(
            *m_settings->general(), Devices::shared(), [this] { return m_delegate->deviceStates(); }));
    };
    makeMicrophonePicker();
    connect(m_settings.get(), &Settings::generalChanged, m_tray.get(), makeMicrophonePicker);
    m_tray->setVoiceModelMenu(std::make_unique<VoiceConfig::PickerMenu>(*m_settings));
    m_tray->setDictationSection(std::make_unique<Dictation::Views::TrayItems>(*m_settings,
        std::make_unique<Dictation::Views::PromptMenu>(new Dictation::Models::PromptMenuModel(*m_settings)),
        m_makeHistoryPanel));
    connect(m_tray.get(), &Menus::TrayIcon::activated, m_mainWindow.get(), &Views::MainWindow::present);
    // An action from outside brings the application to the front, as a
    // hand-over does.
    connect(m_intents.get(), &AppIntents::Hub::startRecording, m_mainWindow.get(), &Views::MainWindow::present);
    connect(m_intents.get(), &AppIntents::Hub::stopRecording, m_mainWindow.get(), &Views::MainWindow::present);
    connect(m_intents.get(), &AppIntents::Hub::transcribeFile, m_mainWindow.get(), &Views::MainWindow::present);
    if (m_parts.recorder)
        connect(m_parts.recorder, &Recording::Manager::stateChanged, this, &OrvantaApp::updateTray);
    if (m_parts.panels)
        connect(m_parts.panels, &MeetingRecording::PanelManager::isVisibleChanged, this, &OrvantaApp::updateTray);
    updateTray();

    connect(m_mainWindow.get(), &Views::MainWindow::contentShown, this, &OrvantaApp::launchWork);
    connect(m_mainWindow.get(), &Views::MainWindow::closed, this, &OrvantaApp::windowClosed);
    connect(m_model.get(), &Model::Main::detachedVideoShownChanged, this, &OrvantaApp::followDetachedVideo);
    // The desktop's media controls ask for the window that plays.
    if (MediaPlayer* player = m_model->player())
        connect(player, &MediaPlayer::raiseRequested, m_mainWindow.get(), &Views::MainWindow::present);
    connect(
        m_updateManager.get(), &UpdateManager::userCheckFinished, this, [this](const UpdateManager::Outcome& outcome) {
            QMessageBox box(m_mainWindow->isVisible() ? m_mainWindow.get() : nullptr);
            box.setWindowTitle(tr("Check for Updates"));
            box.setTextFormat(Qt::PlainText);
            QPushButton* download = nullptr;
            switch (outcome.kind) {
            case UpdateManager::Outcome::updateFound:
                box.setIcon(QMessageBox::Information);
                box.setText(tr("Orvanta %1 is available.").arg(outcome.version));
                download = box.addButton(tr("Download"), QMessageBox::AcceptRole);
                box.addButton(QMessageBox::Close);
                break;
            case UpdateManager::Outcome::upToDate:
                box.setIcon(QMessageBox::Information);
                box.setText(tr("Orvanta is up to date."));
                break;
            case UpdateManager::Outcome::failed:
            case UpdateManager::Outcome::unavailable:
                box.setIcon(QMessageBox::Warning);
                box.setText(outcome.message);
                break;
            }
            box.exec();
            if (download && box.clickedButton() == download)
                openWebAddress(outcome.url);
        });

    buildQuitSequence();
}

Commands::Focus OrvantaApp::focus() const
{
    Commands::Focus focus;
    focus.model = m_model.get();
    // The job view publishes its job and player while it shows a job.
    focus.transcribe = m_model->currentJob().get();
    focus.hasPlayer = m_model->currentJob() && m_model->player();
    focus.exportAvailable = m_commands->has(Commands::Id::exportJob);
    focus.updateFeed = m_updateManager->hasFeed();
    return focus;
}

Commands::TrayState OrvantaApp::trayState() const
{
    Commands::TrayState state;
    if (Recording::Manager* recorder = m_model->recordingManager())
        state.recorder = recorder->state();
    if (m_parts.panels)
        state.panelVisible = m_parts.panels->isVisible();
    state.updateFeed = m_updateManager->hasFeed();
    return state;
}

void OrvantaApp::updateTray()
{
    m_tray->update(trayState());
}

void OrvantaApp::installCommands()
{
    using Commands::Id;
    using Item = Commands::Item;
    auto& c = *m_commands;
    c.set(Id::about, [this](const Item&) { showAboutPanel(); });
    c.set(Id::settings, [](const Item&) { SettingsButton::open({}); });
    c.set(Id::checkForUpdates, [this](const Item&) { m_updateManager->checkForUpdates(); });
    c.set(Id::roadmap, [](const Item&) { openWebAddress(AppInfo::main().roadmapUrl()); });
    c.set(Id::quit, [this](const Item&) { quit(); });
    c.set(Id::quitFromTray, [this](const Item&) {
        Analytics::instance().track(QStringLiteral("App_MenuBar_Quit_clicked"));
        quit();
    });
    // As the main window's recording button: the flag brings up its sheet.
    c.set(Id::newRecording, [this](const Item&) { m_model->setRecorderShown(true); });
    c.set(Id::open, [this](const Item&) {
        const auto url = Files::pickAFile();
        if (!url)
            return;
        m_model->openFromOutside(*url, *m_settings);
    });
    c.setMenu(Id::exportJob, [this](QWidget* parent) -> QMenu* {
        const auto shown = std::dynamic_pointer_cast<Model::TranscribeJobOnScreen>(m_model->currentJob());
        if (!shown)
            return nullptr;
        // The model outlives its menu while an export it started runs, so
        // the end of that export still clears the busy state and shows its
        // alert; otherwise it goes with the menu.
        auto* model = new ExportMenuModel(
            ExportMenuJob::of(shown->job()), m_model->busy(), ExportMenuModel::Services::desktop(), m_mainWindow.get());
        auto* menu = new ExportMenu(model, parent);
        connect(menu, &QObject::destroyed, model, [model] {
            if (!model->exporting())
                model->deleteLater();
            else
                connect(model, &ExportMenuModel::exportEnded, model, [model] {
                    if (!model->exporting())
                        model->deleteLater();
                });
        });
        return menu;
    });
    c.set(Id::print, [this](const Item&) {
        if (const auto& job = m_model->currentJob())
            Menus::printJob(*job, m_mainWindow.get());
    });
    c.set(Id::undo, [](const Item&) { Menus::sendToFocus("undo"); });
    c.set(Id::redo, [](const Item&) { Menus::sendToFocus("redo"); });
    c.set(Id::cut, [](const Item&) { Menus::sendToFocus("cut"); });
    c.set(Id::copy, [](const Item&) { Menus::sendToFocus("copy"); });
    // Where nothing takes text, Paste takes files like a drop.
    c.set(Id::paste, [this](const Item&) {
        if (!Menus::sendToFocus("paste") && m_mainView)
            m_mainView->paste();
    });
    c.set(Id::selectAll, [](const Item&) { Menus::sendToFocus("selectAll"); });
    c.set(Id::find, [](const Item&) { Q_EMIT SearchCommands::shared().showSearch(); });
    c.set(Id::findNext, [](const Item&) { Q_EMIT SearchCommands::shared().searchNext(); });
    c.set(Id::findPrevious, [](const Item&) { Q_EMIT SearchCommands::shared().searchPrev(); });
    c.set(Id::showSpeakers, [this](const Item&) {
        auto* t = m_settings->transcript();
        t->setShowSpeakers(!t->showSpeakers());
    });
    c.set(Id::showFullTimestamp, [this](const Item&) {
        auto* t = m_settings->transcript();
        t->setShowEndTime(!t->showEndTime());
    });
    c.set(Id::increaseFontSize, [this](const Item&) {
        auto* t = m_settings->transcript();
        t->setFontSize(Commands::increasedFontSize(t->fontSize()));
    });
    c.set(Id::decreaseFontSize, [this](const Item&) {
        auto* t = m_settings->transcript();
        t->setFontSize(Commands::decreasedFontSize(t->fontSize()));
    });
    c.set(
        Id::defaultFontSize, [this](const Item&) { m_settings->transcript()->setFontSize(Commands::defaultFontSize); });

    const auto withPlayer = [this](std::function<void(PlayerControls&, Model::ShownJob&)> action) {
        return [this, action](const Item&) {
            MediaPlayer* player = m_model->player();
            const auto& job = m_model->currentJob();
            if (!player || !job)
                return;
            auto controls = PlayerControls::of(*player);
            action(*controls, *job);
        };
    };
    c.set(Id::playPause, withPlayer([](PlayerControls& p, Model::ShownJob&) {
        if (p.isPlaying())
            p.pause();
        else
            p.play();
    }));
    c.set(Id::skipForward, withPlayer([](PlayerControls& p, Model::ShownJob&) { p.goForward(); }));
    c.set(Id::rewind, withPlayer([](PlayerControls& p, Model::ShownJob&) { p.goBackward(); }));
    c.set(Id::nextSpeaker, withPlayer([](PlayerControls& p, Model::ShownJob& job) {
        if (job.transcript()) {
            if (const auto time = Commands::nextSpeakerTime(*job.transcript(), p.currentTime()))
                p.seek(*time);
        }
    }));
    c.set(Id::previousSpeaker, withPlayer([](PlayerControls& p, Model::ShownJob& job) {
        if (job.transcript()) {
            if (const auto time = Commands::previousSpeakerTime(*job.transcript(), p.currentTime()))
                p.seek(*time);
        }
    }));
    c.set(Id::increaseVolume,
        withPlayer([](PlayerControls& p, Model::ShownJob&) { p.setVolume(Commands::increasedVolume(p.volume())); }));
    c.set(Id::decreaseVolume,
        withPlayer([](PlayerControls& p, Model::ShownJob&) { p.setVolume(Commands::decreasedVolume(p.volume())); }));
    c.set(Id::setRate, [this](const Item& item) {
        if (MediaPlayer* player = m_model->player(); player && m_model->currentJob())
            PlayerControls::of(*player)->setRate(item.rate);
    });

    c.set(Id::helpCenter, [](const Item&) { openWebAddress(AppInfo::main().helpCenterUrl()); });
    c.set(Id::keyboardShortcuts, [this](const Item&) { showKeyboardShortcuts(); });
    c.set(Id::reportIssue, [](const Item&) { openWebAddress(AppInfo::main().supportURL()); });
    c.set(Id::copyLogs, [](const Item&) { LogCollector::copyLogsToClipboardWithFeedback(); });
    c.set(Id::suggestFeature, [](const Item&) { openWebAddress(AppInfo::main().feedbackURL()); });

    if (m_parts.recorder) {
        c.set(Id::stopRecording, [this](const Item&) { stopRecordingAndCreateTranscribeJob(); });
        c.set(Id::resumeRecording, [this](const Item&) {
            if (Recording::Manager* recorder = m_model->recordingManager())
                recorder->resumeRecording();
        });
        c.set(Id::startRecording, [this](const Item&) {
            Recording::Manager* recorder = m_model->recordingManager();
            if (!recorder)
                return;
            if (!recorder->recordSystemAudio())
                recorder->setRecordSystemAudio(true);
            // The tray shows no choice of one application: all are recorded.
            m_settings->general()->setSystemAudioTargetApp(QString());
            if (recorder->state().kind != Recording::State::starting)
                recorder->setState({Recording::State::starting});
            if (m_parts.panels)
                m_parts.panels->showPanel(*m_model, *recorder, *m_settings, std::nullopt, 60);
            recorder->startRecording(*m_settings);
            Analytics::instance().track(QStringLiteral("App_MenuBar_StartRecording_clicked"));
        });
    }
    if (m_parts.panels) {
        c.set(Id::toggleRecordingPanel, [this](const Item&) {
            if (m_parts.panels->isVisible())
                m_parts.panels->orderOut();
            else
                m_parts.panels->orderFront();
        });
    }
}

void OrvantaApp::stopRecordingAndCreateTranscribeJob()
{
    // Failures were shown by the model's alert; the recording stays.
    m_model->stopRecordingAndCreateTranscribeJob(*m_settings, m_parts.panels);
}

void OrvantaApp::buildQuitSequence()
{
    m_quit.add(QStringLiteral("stop taking addresses"), [this] {
        if (m_instance)
            m_instance->stopListening();
        m_actions->withdraw();
        // Before the job on screen stops: what waits for it stays for the
        // next start rather than opening now.
        m_waitingFiles->stop();
    });
    m_quit.add(QStringLiteral("finalise the recorder"), [this] {
        if (Recording::Manager* recorder = m_model->recordingManager())
            recorder->finalize();
    });
    m_quit.add(QStringLiteral("cancel job tasks and wait"), [this] {
        if (const auto& job = m_model->currentJob())
            job->cancelTasksAndWait();
    });
    m_quit.add(QStringLiteral("stop services"), [this] {
        // The reverse of their start: the calendar first, watch folders, then
        // always on top; dictation last. The actions from outside stopped
        // with the addresses.
        if (m_calendar)
            m_calendar->stopMonitoring();
        WatchFolders::Service::shared().stop();
        AlwaysOnTop::Service::shared().stop();
        Dictation::Service::shared().stop();
        if (MediaPlayer* player = m_model->player())
            player->stop();
    });
    m_quit.add(QStringLiteral("close windows"), [this] {
        m_tray->setWanted(false);
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    });
    // Its thread is joined before the objects its routes read go.
    m_quit.add(QStringLiteral("stop the developer server"), [] { DeveloperAPI::ServerManager::shared().stop(); });
    m_quit.add(QStringLiteral("flush job stores"), [] { Store::JobStoreRegistry::shared().flushAll(); });
    m_quit.add(QStringLiteral("close the dictation store"), [this] { m_dictationHistory->close(); });
}

void OrvantaApp::quit(bool restart)
{
    if (!m_quit.run())
        return;
    if (restart) {
        if (m_instance)
            m_instance->release();
        if (m_parts.relaunch)
            m_parts.relaunch();
        else
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    }
    qCInfo(lcApp, "Quit: done");
    if (m_parts.exit)
        m_parts.exit(0);
    else
        QCoreApplication::exit(0);
}

void OrvantaApp::start(const QList<QUrl>& files, bool inBackground)
{
    m_delegate->applicationDidFinishLaunching();
    m_tray->setWanted(m_settings->general()->menubarEnabled());
    connect(m_settings->general(), &Settings::General::menubarEnabledChanged, m_tray.get(),
        [this] { m_tray->setWanted(m_settings->general()->menubarEnabled()); });
    if (inBackground && files.isEmpty()) {
        qCInfo(lcApp, "Started in the background: no window until one is asked for");
        // What a first showing of the window starts otherwise.
        launchWork();
    } else {
        m_mainWindow->present();
    }
    if (!files.isEmpty())
        receive(files);
}

void OrvantaApp::windowClosed()
{
    if (m_tray->isShown())
        return;
    // Without a tray icon the window is the only way back in; the
    // application still runs on while a key or a folder may need it.
    const bool dictation = m_settings->dictation() && m_settings->dictation()->isEnabled();
    const WatchFolders::Settings* folders = m_settings->watchFolders();
    const bool watching = folders && folders->isEnabled() && !folders->folders().isEmpty();
    if (!dictation && !watching) {
        quit();
        return;
    }
    if (std::exchange(m_toldRunningOn, true))
        return;
    const QString needs = dictation && watching ? tr("Dictation and watched folders need")
        : dictation                              ? tr("Dictation needs")
                                                 : tr("Watched folders need");
    const QString title = tr("Orvanta keeps running");
    const QString body
        = tr("%1 Orvanta running, so closing its window does not quit it. To quit, open Orvanta and choose Quit.")
              .arg(needs);
    qCInfo(lcApp).noquote() << title + QStringLiteral(": ") + body;
    // Posting may wait for the desktop; the interface does not.
    (void)QtConcurrent::run([title, body] {
        Notifications::shared().notify(title, body, Notifications::Category::info, [](Notifications::Category) {});
    });
}

void OrvantaApp::listen(SingleInstance& instance)
{
    m_instance = &instance;
    connect(&instance, &SingleInstance::received, this, &OrvantaApp::receive);
}

void OrvantaApp::receive(const QList<QUrl>& addresses)
{
    if (m_quit.hasRun())
        return;
    m_mainWindow->present();
    for (const QUrl& url : addresses)
        m_mainView->intake().handleUrl(url);
}

void OrvantaApp::launchWork()
{
    m_delegate->handOver(m_settings.get(), m_parts.panels, m_model.get());
    Q_EMIT launchStep(QStringLiteral("hand-over"));
    if (!m_launchedOnce) {
        m_launchedOnce = true;
        Analytics::instance().track(QStringLiteral("App_launched"),
            {{QStringLiteral("analyticsEnabled"),
                m_settings->general()->sendAnalytics() ? QStringLiteral("true") : QStringLiteral("false")}});
        Q_EMIT launchStep(QStringLiteral("App_launched"));
        startCleanup();
        DeveloperAPI::ServerManager& developer = DeveloperAPI::ServerManager::shared();
        developer.setSummaryLookup([](const QString& jobId) -> std::optional<QString> {
            const std::optional<Summarization::CachedSummary> cached
                = Summarization::Storage::shared().loadSummary(jobId);
            return cached ? std::optional<QString>(cached->text) : std::nullopt;
        });
        developer.setup(*m_settings, m_model->history());
        // What waited for the last run's job on screen.
        m_waitingFiles->openNext();
        if (m_recovered)
            offerRecoveredRecordings(m_recovered->pending());
    }
    QPointer<UpdateManager> updates = m_updateManager.get();
    QTimer::singleShot(std::chrono::seconds(5), m_updateManager.get(), [updates] {
        if (updates)
            updates->checkForUpdatesInBackground();
    });
    Q_EMIT launchStep(QStringLiteral("update check"));
    checkPermissions();
}

void OrvantaApp::startCleanup()
{
    CleanupManager& cleanup = CleanupManager::shared();
    Cleanup::Models::Settings* section = m_settings->cleanup();
    cleanup.setSettings(section);
    QPointer<Model::Main> main = m_model.get();
    cleanup.setActiveJobIDs([main]() -> QSet<QString> {
        if (!main || !main->currentJob())
            return {};
        return {main->currentJob()->id()};
    });
    // The history keeps a store open for every job it lists, so an open store
    // says nothing here: the job on screen, and every job a window, export
    // or queue holds or a run works on (which the manager asks about
    // itself), are what is in use.
    cleanup.setHeldElsewhere([](const QString&) { return false; });
    if (History::Model* history = m_model->history()) {
        QPointer<History::Model> listed = history;
        connect(&cleanup, &CleanupManager::cleanupCompleted, history, [listed] {
            if (listed)
                listed->load();
        });
    }
    connect(section, &Cleanup::Models::Settings::audioCleanupModeChanged, this, [section] {
        if (section->cleanupMode() == Cleanup::Models::CleanupMode::automatic)
            CleanupManager::shared().startAutomaticCleanupOnEnable();
        else
            CleanupManager::shared().stopAutomaticCleanup();
    });
    if (section->cleanupMode() == Cleanup::Models::CleanupMode::automatic)
        cleanup.startAutomaticCleanupOnLaunch();
}

void OrvantaApp::checkPermissions()
{
    // Only what a feature the user turned on lacks, and each lack once: what
    // asking cannot change (no microphone, a Wayland session) is kept for the
    // settings' permissions page rather than shown at every start.
    const bool dictation = m_settings->dictation() && m_settings->dictation()->isEnabled();
    const bool meetings = m_settings->general() && m_settings->general()->autoRecordMeetings();
    const QList<Permissions::Kind> unasked
        = m_startupQuestions->unasked(Permissions::neededKinds(dictation, meetings, isWaylandSession()));
    QPointer<OrvantaApp> self(this);
    Permissions::lacking(unasked).then(this, [self, dictation, meetings](const QList<Permissions::Kind>& lacking) {
        if (!self)
            return;
        if (lacking.isEmpty()) {
            qCInfo(lcApp) << "Permissions: nothing to ask at start";
            return;
        }
        // Every outcome is logged, so that the log always tells whether the
        // sheet comes.
        if (self->m_permissions->permissionsSheetShown()) {
            qCInfo(lcApp) << "Permissions: the sheet is already open, nothing more to ask at start";
            return;
        }
        if (!self->m_mainWindow->isVisible()) {
            qCInfo(lcApp) << "Permissions: the window is hidden, nothing asked until it is shown";
            return;
        }
        QStringList names;
        for (const Permissions::Kind kind : lacking)
            names << Permissions::rawValue(kind);
        qCInfo(lcApp).noquote() << "Permissions: asking once about" << names.join(u',');
        self->m_startupQuestions->markAsked(lacking);
        Permissions::MainView::present(
            *self->m_permissions,
            [self] {
                if (self)
                    self->quit(true);
            },
            self->m_mainWindow.get(), lacking, Permissions::startReason(dictation, meetings, lacking));
    });
}

void OrvantaApp::offerRecoveredRecordings(QStringList files)
{
    if (files.isEmpty() || !m_recovered)
        return;
    const QString file = files.takeFirst();
    qCInfo(lcApp, "Offering the recording %s kept after an unexpected stop", qUtf8Printable(file));
    // Not modal to the whole application: the window stays usable while
    // the offer waits, and the file stays offered until it is answered.
    auto* box = new QMessageBox(m_mainWindow.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(Recording::RecoveredRecordings::title());
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(Recording::RecoveredRecordings::text());
    box->setInformativeText(Recording::RecoveredRecordings::detail(file));
    QPushButton* open = box->addButton(tr("Open"), QMessageBox::AcceptRole);
    QPushButton* reveal = box->addButton(tr("Show in Folder"), QMessageBox::ActionRole);
    box->addButton(QMessageBox::Close);
    box->setDefaultButton(open);
    QPointer<OrvantaApp> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, open, reveal, file, files] {
        if (!self || !self->m_recovered)
            return;
        const QAbstractButton* clicked = box->clickedButton();
        if (clicked == open)
            self->m_recovered->open(file);
        else if (clicked == reveal)
            self->m_recovered->showInFolder(file);
        else
            self->m_recovered->dismiss(file);
        self->offerRecoveredRecordings(files);
    });
    // The offer comes as the window first shows, before the window is on
    // screen: shown at once it would lie beneath the window. Shown once the
    // window's showing has ended, raised above it, the user meets it.
    QTimer::singleShot(0, box, [box] {
        box->show();
        box->raise();
        box->activateWindow();
    });
}

void OrvantaApp::followDetachedVideo(bool shown)
{
    if (shown) {
        if (!m_detachedVideo)
            m_detachedVideo = std::make_unique<Views::DetachedVideoWindow>(*m_model);
        m_detachedVideo->show();
        m_detachedVideo->raise();
    } else if (m_detachedVideo) {
        m_detachedVideo->hide();
    }
}

SettingsWindow& OrvantaApp::settingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<SettingsWindow>(*m_settings, *m_updateManager,
            SettingsPageRegistry::standard([] { return std::make_shared<CalendarIntegration::EdsCalendarSource>(); }),
            [this] { quit(true); });
        // The menu bar lives in the main window, so its keys reach no other
        // window; quitting works from the settings too.
        auto* quitAction = new QAction(tr("Quit"), m_settingsWindow.get());
        const QAction* menuQuit = m_menuBar->action(Commands::Id::quit);
        quitAction->setShortcut(menuQuit ? menuQuit->shortcut() : QKeySequence(QKeySequence::Quit));
        connect(quitAction, &QAction::triggered, this,
            [this] { m_commands->dispatch(Commands::Item::action(QStringLiteral("Quit"), Commands::Id::quit)); });
        m_settingsWindow->addAction(quitAction);
    }
    return *m_settingsWindow;
}

void OrvantaApp::showAboutPanel()
{
    if (!m_aboutWindow)
        m_aboutWindow = std::make_unique<AboutWindow>();
    m_aboutWindow->present();
}

void OrvantaApp::showKeyboardShortcuts()
{
    if (!m_shortcutsWindow)
        m_shortcutsWindow = std::make_unique<Menus::KeyboardShortcutsWindow>();
    m_shortcutsWindow->present(Commands::keyboardShortcuts(*m_settings->transcript()));
}

Views::DetachedVideoWindow* OrvantaApp::detachedVideoWindow() const
{
    return m_detachedVideo.get();
}
