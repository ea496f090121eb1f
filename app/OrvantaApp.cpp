#include "OrvantaApp.h"

#include "Models/Settings/AnalyticsPreference.h"
#include "Models/Settings/Settings.h"
#include "Services/Notifications/Notifications.h"
#include "Services/SpeechModels/SpeechModels.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/LogCollector.h"
#include "Views/MainView/MainWindow.h"
#include "Views/Platform/PlatformServices.h"

#include <QCoreApplication>

OrvantaApp::OrvantaApp(QStringList filesToOpen)
    : m_filesToOpen(std::move(filesToOpen))
{
    Views::installPlatformServices();
    // The settings build the speech-model catalogue, which looks for model
    // files where the speech package is told they are.
    SpeechModels::install();
    m_settings = std::make_unique<Settings>(SettingsSection::general);
    wireServices();
    m_mainWindow = std::make_unique<Views::MainWindow>();
}

OrvantaApp::~OrvantaApp() = default;

void OrvantaApp::wireServices()
{
    Analytics::instance().setPreferenceSource(std::make_shared<AnalyticsPreference>(SettingsStore::shared()));
    Notifications::shared().registerCategories();
    // Edits still waiting for their write reach the disk before the process ends.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
        [] { Store::JobStoreRegistry::shared().flushAll(); });
    LogCollector::setNotifier([](const QString& title, const QString& body) {
        Notifications::shared().notify(title, body, Notifications::Category::info, [](Notifications::Category) {});
    });
}

void OrvantaApp::show()
{
    m_mainWindow->show();
}
