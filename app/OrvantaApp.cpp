#include "OrvantaApp.h"

#include "Services/Notifications/Notifications.h"
#include "Utilities/LogCollector/LogCollector.h"
#include "Views/MainView/MainWindow.h"
#include "Views/Platform/PlatformServices.h"

OrvantaApp::OrvantaApp(QStringList filesToOpen)
    : m_filesToOpen(std::move(filesToOpen))
{
    Views::installPlatformServices();
    wireServices();
    m_mainWindow = std::make_unique<Views::MainWindow>();
}

OrvantaApp::~OrvantaApp() = default;

void OrvantaApp::wireServices()
{
    Notifications::shared().registerCategories();
    LogCollector::setNotifier([](const QString& title, const QString& body) {
        Notifications::shared().notify(title, body, Notifications::Category::info, [](Notifications::Category) {});
    });
}

void OrvantaApp::show()
{
    m_mainWindow->show();
}
