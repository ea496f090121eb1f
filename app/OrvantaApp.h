#pragma once

#include <QStringList>

#include <memory>

class Settings;

namespace Views {
class MainWindow;
}

// Owns the application's long-lived objects for the life of the process and
// wires the real platform services once, at start-up.
class OrvantaApp {
public:
    explicit OrvantaApp(QStringList filesToOpen);
    ~OrvantaApp();

    OrvantaApp(const OrvantaApp&) = delete;
    OrvantaApp& operator=(const OrvantaApp&) = delete;

    void show();

private:
    // Connects the shared services to each other and to the desktop.
    void wireServices();

    QStringList m_filesToOpen;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Views::MainWindow> m_mainWindow;
};
