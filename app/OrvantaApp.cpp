#include "OrvantaApp.h"

#include "Views/MainView/MainWindow.h"

OrvantaApp::OrvantaApp(QStringList filesToOpen)
    : m_filesToOpen(std::move(filesToOpen))
    , m_mainWindow(std::make_unique<Views::MainWindow>())
{
}

OrvantaApp::~OrvantaApp() = default;

void OrvantaApp::show()
{
    m_mainWindow->show();
}
